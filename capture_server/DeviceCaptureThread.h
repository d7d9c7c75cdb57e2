// The capture thread of a local capture device: opens the device of its name through the
// device catalog, applies the camera's settings from its ini section, grabs its frames and
// publishes them, and opens the device's settings dialog for the operator.
#pragma once

#include "capture_server/CaptureDialogs.h"
#include "capture_server/CaptureThread.h"

#include <memory>
#include <mutex>

class TDeviceCaptureThread : public TCaptureThread {
public:
  // The catalog must outlive the thread.
  TDeviceCaptureThread(const TCaptureInitialParams& params, IDeviceCatalog& catalog, TCaptureDialogs dialogs = {});
  ~TDeviceCaptureThread() override;

  // Window thread: the device dialog while the device is open, then the settings are stored.
  void ShowSettingsDialog() override;

protected:
  bool OpenDevice() override;
  void CloseDevice() override;
  void GrabFrame() override;

private:
  void LoadSettings(IVideoDeviceControls& device);
  void SaveSettings(IVideoDeviceControls& device);
  std::shared_ptr<ICaptureDevice> OpenedDevice() const;

  IDeviceCatalog& FCatalog;
  const TCaptureDialogs FDialogs;
  mutable std::mutex FDeviceLock;           // guards FDevice, which the dialog shares
  std::shared_ptr<ICaptureDevice> FDevice;  // open between OpenDevice and CloseDevice
  TVideoFrame FFrame;                       // reused from frame to frame
};
