#include "capture_server/CameraDialogs.h"

#include "capture_server/DsCaptureAddForm.h"
#include "capture_server/NetCaptureSettingsForm.h"

std::optional<std::string> TCameraDialogs::ChooseDevice(IDeviceCatalog& catalog,
                                                        const std::vector<std::string>& namesInUse, QWidget* parent) {
  TDsCaptureAddForm form(catalog, namesInUse, parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.ChosenName();
}

std::optional<TNetCameraEntry> TCameraDialogs::NewNetCamera(TIniFile& ini, QWidget* parent) {
  TNetCaptureSettingsForm form(ini, parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return TNetCameraEntry{form.UrlText(), form.CaptionText()};
}
