// The catalog of generated test sources: lists the names it was given and opens any test
// source name (see TestSourceDevice.h).
#pragma once

#include "capture_server/CaptureDevice.h"

class TTestSourceCatalog : public IDeviceCatalog {
public:
  explicit TTestSourceCatalog(std::vector<std::string> listed = {}) : FListed(std::move(listed)) {}
  std::vector<std::string> EnumerateDevices() override { return FListed; }
  std::unique_ptr<ICaptureDevice> MakeDevice(const std::string& name) override;

private:
  std::vector<std::string> FListed;
};
