/*
 * Chooses the thread class by the name's prefix: "NetCam" gives a network capture thread with the
 * helper path and dialogs, any other name a device thread over the catalog.
 */
#include "capture_server/CaptureThreadFactory.h"

#include "capture_server/DeviceCaptureThread.h"
#include "capture_server/NetCaptureThread.h"

bool IsNetCameraName(const std::string& name) { return name.rfind("NetCam", 0) == 0; }

std::unique_ptr<TCaptureThread> TCaptureThreadFactory::MakeThread(const TCaptureInitialParams& params) {
  if (IsNetCameraName(params.Name)) return std::make_unique<TNetCaptureThread>(params, FStreamTapPath, FDialogs);
  return std::make_unique<TDeviceCaptureThread>(params, FCatalog, FDialogs);
}
