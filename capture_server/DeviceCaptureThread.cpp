#include "capture_server/DeviceCaptureThread.h"

TDeviceCaptureThread::TDeviceCaptureThread(const TCaptureInitialParams& params, IDeviceCatalog& catalog)
    : TCaptureThread(params, TCaptureKind::Device), FCatalog(catalog) {}

TDeviceCaptureThread::~TDeviceCaptureThread() { StopAndJoin(); }

bool TDeviceCaptureThread::OpenDevice() {
  auto device = FCatalog.MakeDevice();
  if (!device || !device->Open(Name())) return false;
  FDevice = std::move(device);
  ResetFrameCount();
  return true;
}

void TDeviceCaptureThread::CloseDevice() {
  if (FDevice) FDevice->Close();
  FDevice.reset();
}

void TDeviceCaptureThread::GrabFrame() {
  if (FDevice && FDevice->GrabFrame(FFrame)) PublishFrame(FFrame, true);
}
