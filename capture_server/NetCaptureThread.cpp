#include "capture_server/NetCaptureThread.h"

#include "core/IniFile.h"

TNetCaptureThread::TNetCaptureThread(const TCaptureInitialParams& params)
    : TCaptureThread(params, TCaptureKind::Network) {
  SetHeaderBytesPerPixel(3);
  if (params.Ini) SetCaption(params.Ini->ReadString(params.Name, "caption", params.Name));
}

TNetCaptureThread::~TNetCaptureThread() { StopAndJoin(); }
