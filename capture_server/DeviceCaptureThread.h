// The capture thread of a local capture device: opens the device of its name through the
// device catalog, grabs its frames and publishes them.
#pragma once

#include "capture_server/CaptureThread.h"

#include <memory>

class TDeviceCaptureThread : public TCaptureThread {
public:
  // The catalog must outlive the thread.
  TDeviceCaptureThread(const TCaptureInitialParams& params, IDeviceCatalog& catalog);
  ~TDeviceCaptureThread() override;

protected:
  bool OpenDevice() override;
  void CloseDevice() override;
  void GrabFrame() override;

private:
  IDeviceCatalog& FCatalog;
  std::unique_ptr<ICaptureDevice> FDevice;  // open between OpenDevice and CloseDevice
  TVideoFrame FFrame;                       // reused from frame to frame
};
