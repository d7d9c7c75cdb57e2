/*
 * A device catalog lists the machine's V4L2 capture devices followed by the configured test source
 * names, and hands out an unopened device of the matching kind for a listed name.
 */
#include "capture_server/V4l2Catalog.h"

#include "capture_server/TestSourceDevice.h"
#include "capture_server/V4l2Device.h"

TV4l2Catalog::TV4l2Catalog(platform::IV4l2Io& io, std::string registryFile, std::vector<std::string> testSources)
    : FIo(io), FRegistryFile(std::move(registryFile)), FTestSources(std::move(testSources)) {}

std::vector<std::string> TV4l2Catalog::EnumerateDevices() {
  std::vector<std::string> names = TV4l2Device::ListDevices(FIo);
  names.insert(names.end(), FTestSources.begin(), FTestSources.end());
  return names;
}

std::unique_ptr<ICaptureDevice> TV4l2Catalog::MakeDevice(const std::string& name) {
  // Names that ParseTestSourceName accepts get a generated test source; every other name gets a
  // V4L2 device sharing the catalog's io layer and registry file.
  if (ParseTestSourceName(name)) return std::make_unique<TTestSourceDevice>();
  return std::make_unique<TV4l2Device>(FIo, FRegistryFile);
}
