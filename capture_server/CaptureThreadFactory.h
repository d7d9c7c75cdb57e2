// Makes the capture thread that a camera name calls for: "NetCam" + number is a network
// camera, any other name a local capture device of the catalog.
#pragma once

#include "capture_server/CaptureDialogs.h"
#include "capture_server/CaptureThread.h"

#include <memory>

class ICaptureThreadFactory {
public:
  virtual ~ICaptureThreadFactory() = default;
  // A created, not yet started thread for params.Name.
  virtual std::unique_ptr<TCaptureThread> MakeThread(const TCaptureInitialParams& params) = 0;
};

bool IsNetCameraName(const std::string& name);

class TCaptureThreadFactory : public ICaptureThreadFactory {
public:
  // The catalog must outlive every thread made. streamTapPath: the network cameras' helper,
  // an absolute path.
  explicit TCaptureThreadFactory(IDeviceCatalog& catalog, std::string streamTapPath = "", TCaptureDialogs dialogs = {})
      : FCatalog(catalog), FStreamTapPath(std::move(streamTapPath)), FDialogs(std::move(dialogs)) {}
  std::unique_ptr<TCaptureThread> MakeThread(const TCaptureInitialParams& params) override;

private:
  IDeviceCatalog& FCatalog;
  const std::string FStreamTapPath;
  const TCaptureDialogs FDialogs;
};
