// Stand-in for the network camera's capture thread until the network capture is built: it
// carries the camera's caption and kind so that the camera list handles network cameras,
// and never delivers a frame.
#pragma once

#include "capture_server/CaptureThread.h"

class TNetCaptureThread : public TCaptureThread {
public:
  explicit TNetCaptureThread(const TCaptureInitialParams& params);
  ~TNetCaptureThread() override;

protected:
  bool OpenDevice() override { return false; }
  void CloseDevice() override {}
  void GrabFrame() override {}
};
