/*
 * Shows the Qt modal forms behind the capture and camera dialog seams. Each function builds its
 * form, runs exec, turns anything but Accepted into nullopt and otherwise reads the answer back
 * from the form. The device and network settings open over whatever window is active; ChooseDevice
 * and NewNetCamera use the parent they are given.
 */
#include "capture_server/CameraDialogs.h"

#include "capture_server/DsCaptureAddForm.h"
#include "capture_server/NetCaptureSettingsForm.h"
#include "capture_server/ResolutionInputForm.h"
#include "capture_server/VideoConfig.h"

#include <QApplication>

namespace {

void ShowDeviceSettings(IVideoDeviceControls& device) {
  Tvideo_config form(device, QApplication::activeWindow());
  // The settings form can call this to ask for a width and height; a cancelled input form gives
  // nullopt instead of a size.
  form.AskSize = [](QWidget* parent) -> std::optional<std::pair<int, int>> {
    TResolutionInputForm input(parent);
    if (input.exec() != QDialog::Accepted) return std::nullopt;
    return std::pair{input.ResultWidth(), input.ResultHeight()};
  };
  // The size question is wired in before the device list is filled and the form is run.
  form.FillDeviceList();
  form.exec();
}

std::optional<TNetCameraSettings> ShowNetCameraSettings(TIniFile& ini, const TNetCameraSettings& current) {
  TNetCaptureSettingsForm form(ini, QApplication::activeWindow());
  // The form opens filled with the camera's current caption and address; on cancel nullopt tells
  // the caller to keep its settings.
  form.SetCaptionText(current.Caption);
  form.SetUrlText(current.Url);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return TNetCameraSettings{form.CaptionText(), form.UrlText()};
}

}  // namespace

TCaptureDialogs MakeCaptureDialogs() { return {ShowDeviceSettings, ShowNetCameraSettings}; }

std::optional<std::string> TCameraDialogs::ChooseDevice(IDeviceCatalog& catalog,
                                                        const std::vector<std::string>& namesInUse, QWidget* parent) {
  TDsCaptureAddForm form(catalog, namesInUse, parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.ChosenName();
}

std::optional<TNetCameraEntry> TCameraDialogs::NewNetCamera(TIniFile& ini, QWidget* parent) {
  TNetCaptureSettingsForm form(ini, parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  // TNetCameraEntry is initialised Url first, unlike the settings struct above, so swapping the
  // two form reads would exchange address and caption.
  return TNetCameraEntry{form.UrlText(), form.CaptionText()};
}
