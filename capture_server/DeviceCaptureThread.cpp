/*
 * Drives one local capture device. Each open asks the catalog for a new device object, opens it
 * and applies the camera's ini section to its controls. Each grab publishes a frame, comparing
 * bytes per pixel as well, and asks for a reopen once the device is lost. The device pointer is
 * shared under FDeviceLock, so the window thread's settings dialog can keep the device alive while
 * the capture thread closes it. The dialog's changes are written back to the ini and saved.
 */
#include "capture_server/DeviceCaptureThread.h"

#include "capture_server/VideoDeviceControls.h"
#include "core/IniFile.h"
#include "core/Logger.h"

namespace {

// The camera section's keys of the image controls, in TProcAmp order.
const char* const ProcAmpKeys[ProcAmpCount] = {"brightness", "contrast",      "hue",      "saturation", "sharpness",
                                               "gamma",      "color_enable", "white_balance", "backlight"};
constexpr int DefaultWidth = 320;
constexpr int DefaultHeight = 240;

}  // namespace

TDeviceCaptureThread::TDeviceCaptureThread(const TCaptureInitialParams& params, IDeviceCatalog& catalog,
                                           TCaptureDialogs dialogs)
    : TCaptureThread(params, TCaptureKind::Device), FCatalog(catalog), FDialogs(std::move(dialogs)) {}

TDeviceCaptureThread::~TDeviceCaptureThread() { StopAndJoin(); }

bool TDeviceCaptureThread::OpenDevice() {
  // The catalog's unique_ptr becomes a shared_ptr, so a dialog can share the device later.
  std::shared_ptr<ICaptureDevice> device = FCatalog.MakeDevice(Name());
  // The count restarts on every attempt, failed ones included.
  ResetFrameCount();
  // A null device counts as a failed open, and the loop waits out ReopenPeriodMs before it tries
  // again.
  if (!device || !device->Open(Name())) return false;
  if (IVideoDeviceControls* controls = device->Controls()) LoadSettings(*controls);
  // The device is stored only after its settings are applied, so a dialog never gets a
  // half-configured device.
  std::lock_guard guard(FDeviceLock);
  FDevice = std::move(device);
  return true;
}

void TDeviceCaptureThread::CloseDevice() {
  std::shared_ptr<ICaptureDevice> device;
  {
    std::lock_guard guard(FDeviceLock);
    // The pointer is taken out under the lock and Close runs outside it; a device that a dialog
    // still holds is closed, but it is freed only when the dialog lets go.
    device = std::move(FDevice);
  }
  if (device) device->Close();
}

void TDeviceCaptureThread::GrabFrame() {
  if (!FDevice) return;  // only this thread changes FDevice
  if (FDevice->GrabFrame(FFrame)) PublishFrame(FFrame, true);
  // Setting ReopenRequested ends the grab loop, which then closes the device, publishes Active 0
  // and opens it again.
  if (FDevice->Lost()) ReopenRequested = true;
}

std::shared_ptr<ICaptureDevice> TDeviceCaptureThread::OpenedDevice() const {
  std::lock_guard guard(FDeviceLock);
  return FDevice;
}

void TDeviceCaptureThread::ShowSettingsDialog() {
  const std::shared_ptr<ICaptureDevice> device = OpenedDevice();  // kept alive while the dialog runs
  IVideoDeviceControls* controls = device ? device->Controls() : nullptr;
  // Without controls or a dialog handler, nothing is shown and nothing is saved.
  if (!controls || !FDialogs.DeviceSettings) return;
  FDialogs.DeviceSettings(*controls);
  SaveSettings(*controls);
}

// A key missing from the section keeps what the device has now; the size defaults to 320 x 240.
void TDeviceCaptureThread::LoadSettings(IVideoDeviceControls& device) {
  TParamVideo* record = device.GetCapsDevice();
  if (!record) {
    Logger.Error("video->get_capsDevice() = NULL");
    return;
  }
  // These are set before the ini is read, so a missing width or height key gives 320 x 240 and not
  // the device's present size.
  record->Width = DefaultWidth;
  record->Height = DefaultHeight;
  bool deinterlace = false;
  {
    // The ini is read under FLock because Stop sets the ini pointer to null under the same lock.
    std::lock_guard guard(FLock);
    const TIniFile* ini = IniLocked();
    if (!ini) return;
    const std::string& s = Name();
    record->Switcher = ini->ReadInteger(s, "switcher", record->Switcher);
    record->FormatVideo = ini->ReadInteger(s, "formatvideo", record->FormatVideo);
    deinterlace = ini->ReadInteger(s, "deinterlace", 0) != 0;
    device.SetCheckVideoSignal(ini->ReadInteger(s, "check_videosignal", device.CheckVideoSignal() ? 1 : 0) != 0);
    record->Width = ini->ReadInteger(s, "width", record->Width);
    record->Height = ini->ReadInteger(s, "height", record->Height);
    for (int i = 0; i < ProcAmpCount; ++i)
      record->ProcAmp[i].Value = ini->ReadInteger(s, ProcAmpKeys[i], record->ProcAmp[i].Value);
    // Unlike the keys above, these default to 1 and not to the device's present values.
    record->NoOverlay = ini->ReadInteger(s, "no_overlay", 1);
    record->NoPreview = ini->ReadInteger(s, "no_preview", 1);
  }
  // FLock is held only for the ini reads; the device is configured from a copy of the record.
  const TParamVideo wanted = *record;
  device.SetCaptureSize(wanted.Width, wanted.Height);
  device.SetDeinterlace(deinterlace);
  device.SetCaps(wanted);
}

void TDeviceCaptureThread::SaveSettings(IVideoDeviceControls& device) {
  TParamVideo* record = device.GetCapsDevice();
  if (!record) {
    Logger.Error("video->get_capsDevice() = NULL");
    return;
  }
  // The lock is held through UpdateFile, so Stop cannot detach the ini while it is being written.
  std::lock_guard guard(FLock);
  TIniFile* ini = IniLocked();
  if (!ini) return;
  const std::string& s = Name();
  ini->WriteInteger(s, "switcher", record->Switcher);
  ini->WriteInteger(s, "formatvideo", record->FormatVideo);
  ini->WriteInteger(s, "deinterlace", device.Deinterlace() ? 1 : 0);
  ini->WriteInteger(s, "width", record->Width);
  ini->WriteInteger(s, "height", record->Height);
  ini->WriteInteger(s, "check_videosignal", device.CheckVideoSignal() ? 1 : 0);
  for (int i = 0; i < ProcAmpCount; ++i) ini->WriteInteger(s, ProcAmpKeys[i], record->ProcAmp[i].Value);
  ini->WriteInteger(s, "no_overlay", record->NoOverlay);
  ini->WriteInteger(s, "no_preview", record->NoPreview);
  std::string error;
  if (!ini->UpdateFile(&error)) Logger.Error("FrameHost.ini not saved: %s", error.c_str());
}
