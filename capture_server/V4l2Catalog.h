// The capture devices of the machine: the V4L2 capture devices, followed by the generated test
// sources named for this run (see TestSourceDevice.h), each opened by its own kind of device.
#pragma once

#include "capture_server/CaptureDevice.h"
#include "platform/V4l2.h"

class TV4l2Catalog : public IDeviceCatalog {
public:
  // The io layer must outlive the catalog and its devices. registryFile: where the devices
  // keep the settings the dialog saves ("" keeps none).
  TV4l2Catalog(platform::IV4l2Io& io, std::string registryFile, std::vector<std::string> testSources = {});
  std::vector<std::string> EnumerateDevices() override;
  std::unique_ptr<ICaptureDevice> MakeDevice(const std::string& name) override;

private:
  platform::IV4l2Io& FIo;
  const std::string FRegistryFile;
  const std::vector<std::string> FTestSources;
};
