/*
 * Makes an unopened test source device for any name given.
 */
#include "capture_server/TestSourceCatalog.h"

#include "capture_server/TestSourceDevice.h"

std::unique_ptr<ICaptureDevice> TTestSourceCatalog::MakeDevice(const std::string&) { return std::make_unique<TTestSourceDevice>(); }
