#include "capture_server/CaptureThread.h"

// States of a capture thread:
//   created -> delaying [Start] -> opening -> grabbing [OpenDevice true]
//   -> closing [stop or ReopenRequested] -> waiting -> opening ...   (one open per 5 s)
//   opening -> waiting [OpenDevice false];  any step -> halted [exception, logged]
//   any state -> ended [Stop: the stop signal; Execute returns; Join sees it]
// After Stop the server and ini pointers are null, so a grab still under way publishes
// nothing; every publication holds FLock from its header to its last notification.

#include "core/IniFile.h"
#include "core/Logger.h"
#include "ipc/ServerIPC.h"

#include <exception>

TCaptureThread::TCaptureThread(const TCaptureInitialParams& params, TCaptureKind kind)
    : FName(params.Name),
      FKind(kind),
      FClock(params.Clock ? *params.Clock : SystemCaptureClock()),
      FCaption(params.Name),
      FServer(params.Server),
      FIni(params.Ini) {}

TCaptureThread::~TCaptureThread() { StopAndJoin(); }

void TCaptureThread::StopAndJoin() {
  if (!FStop.IsSet()) Stop();
  if (FThread.joinable()) FThread.join();
}

void TCaptureThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Run(); });
}

void TCaptureThread::Run() {
  Execute();
  std::lock_guard guard(FEndLock);
  FEnded = true;
  FEndedChanged.notify_all();
}

bool TCaptureThread::Join(std::chrono::steady_clock::time_point deadline) {
  if (!FThread.joinable()) return true;
  {
    std::unique_lock guard(FEndLock);
    if (!FEndedChanged.wait_until(guard, deadline, [this] { return FEnded; })) return false;
  }
  FThread.join();
  return true;
}

void TCaptureThread::Execute() {
  try {
    CaptureLoop();
  } catch (const std::exception& e) {
    Logger.Error("CaptureThread %d exception '%s'", static_cast<int>(CameraIndex()), e.what());
  } catch (...) {
    Logger.Error("CaptureThread %d unknown exception", static_cast<int>(CameraIndex()));
  }
  // A halted camera stays in the list without frames until the operator restarts it.
  while (!FStop.IsSet()) FStop.WaitFor(1000);
}

void TCaptureThread::CaptureLoop() {
  if (!Sleep(StartDelayMs)) return;
  while (!StopRequested()) {
    const std::uint32_t openTick = FClock.TickMs();
    if (OpenDevice()) {
      while (!StopRequested() && !ReopenRequested) {
        const std::uint32_t grabTick = FClock.TickMs();
        GrabFrame();
        const std::uint32_t took = FClock.TickMs() - grabTick;
        if (took < GrabPeriodMs) Sleep(GrabPeriodMs - took);
      }
      ReopenRequested = false;
      CloseDevice();
      PublishInactive();
    }
    while (FClock.TickMs() - openTick < ReopenPeriodMs && Sleep(WaitStepMs)) {
    }
  }
}

void TCaptureThread::SetIndex(std::uint32_t n) {
  std::lock_guard guard(FLock);
  FCameraIndex = n;
  WriteHeaderLocked(false);
}

void TCaptureThread::UpdateStatistics(std::uint32_t timeoutMs) {
  std::lock_guard guard(FLock);
  const std::uint32_t now = FClock.TickMs();
  const std::uint32_t span = now - FLastUpdateTick;
  FFramesPerSecond = span == 0 ? 0 : static_cast<std::uint32_t>(FFramesSinceUpdate * 1000.0 / span + 0.5);
  FLastUpdateTick = now;
  FFramesSinceUpdate = 0;
  if (FHeader.Active == 1 && now - FLastFrameTick > timeoutMs) {
    FHeader.Active = 0;
    WriteHeaderLocked(true);
  }
}

void TCaptureThread::Stop() {
  {
    std::lock_guard guard(FLock);
    FHeader.Active = 0;
    WriteHeaderLocked(true);
    FServer = nullptr;
    FIni = nullptr;
  }
  FStop.Set();
}

void TCaptureThread::PublishFrame(const TVideoFrame& frame, bool compareBytesPerPixel) {
  std::lock_guard guard(FLock);
  if (!FServer) return;
  const bool changed = FHeader.Active == 0 || FHeader.Width != frame.Width || FHeader.Height != frame.Height ||
                       (compareBytesPerPixel && FHeader.BytesPerPixel != frame.BytesPerPixel);
  if (changed) {
    FHeader.Active = 1;
    FHeader.Width = static_cast<std::uint16_t>(frame.Width);
    FHeader.Height = static_cast<std::uint16_t>(frame.Height);
    FHeader.BytesPerPixel = static_cast<std::uint8_t>(frame.BytesPerPixel);
    WriteHeaderLocked(true);
  }
  if (frame.Pixels.size() <= MaxFrameBytes) {
    FServer->Write(frame.Pixels.data(), static_cast<std::uint32_t>(frame.Pixels.size()), FLayout.FrameBlock(FCameraIndex));
  } else if (!FOversizeLogged) {
    FOversizeLogged = true;
    Logger.Error("capture %u: %dx%d frames of %zu bytes exceed the channel's block limit, not published",
                 FCameraIndex, frame.Width, frame.Height, frame.Pixels.size());
  }
  FServer->Notify(FLayout.FrameEvent(FCameraIndex), 0);
  CountFrameLocked();
}

void TCaptureThread::PublishInactive() {
  std::lock_guard guard(FLock);
  FHeader.Active = 0;
  WriteHeaderLocked(true);
}

void TCaptureThread::WriteHeaderLocked(bool notify) {
  if (!FServer) return;
  const TVideoHeaderBytes bytes = EncodeHeader(FHeader);
  FServer->Write(bytes.data(), bytes.size(), FLayout.HeaderBlock(FCameraIndex));
  if (notify) FServer->Notify(FLayout.HeaderEvent(FCameraIndex), 0);
}

void TCaptureThread::CountFrameLocked() {
  ++FFrameCount;
  ++FFramesSinceUpdate;
  FLastFrameTick = FClock.TickMs();
}

void TCaptureThread::SetCaption(std::string caption) {
  std::lock_guard guard(FLock);
  FCaption = std::move(caption);
}

void TCaptureThread::ResetFrameCount() {
  std::lock_guard guard(FLock);
  FFrameCount = 0;
}

void TCaptureThread::SetHeaderBytesPerPixel(std::uint8_t bytesPerPixel) {
  std::lock_guard guard(FLock);
  FHeader.BytesPerPixel = bytesPerPixel;
}

std::string TCaptureThread::Caption() const {
  std::lock_guard guard(FLock);
  return FCaption;
}

std::uint32_t TCaptureThread::CameraIndex() const {
  std::lock_guard guard(FLock);
  return FCameraIndex;
}

TVideoFrameHeader TCaptureThread::Header() const {
  std::lock_guard guard(FLock);
  return FHeader;
}

std::int32_t TCaptureThread::FrameCount() const {
  std::lock_guard guard(FLock);
  return FFrameCount;
}

std::uint32_t TCaptureThread::FramesPerSecond() const {
  std::lock_guard guard(FLock);
  return FFramesPerSecond;
}
