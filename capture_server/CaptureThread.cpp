#include "capture_server/CaptureThread.h"

// States of a capture thread:
//   created -> delaying [Start] -> opening -> grabbing [OpenDevice true]
//   -> closing [stop or ReopenRequested] -> waiting -> opening ...   (one open per 5 s)
//   opening -> waiting [OpenDevice false];  any step -> halted [exception, logged]
//   any state -> ended [Stop: the stop signal; Execute returns; Join sees it]
// After Stop the server and ini pointers are null, so a grab still under way publishes
// nothing; every publication holds FLock from its header to its last notification. A frame's
// stamp is written before (odd) and after (even) its frame block and, for a photo camera, its
// kept block: a frame is kept once KeptFramePeriodMs have passed since the last one kept
// [KeepFrameLocked]. A frame
// whose time its source could not tell is shown, its stamp left odd, and never kept: no reader
// takes it for the picture of a moment.

#include "core/IniFile.h"
#include "core/Logger.h"
#include "ipc/ServerIPC.h"

#include <cstring>
#include <exception>
#include <random>

namespace {

// A number no earlier run of a camera in this list position is likely to have had (never 0).
std::uint32_t NewSource() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard guard(lock);
  std::uint32_t source = 0;
  while (source == 0) source = random();
  return source;
}

}  // namespace

TCaptureThread::TCaptureThread(const TCaptureInitialParams& params, TCaptureKind kind)
    : FName(params.Name),
      FKind(kind),
      FClock(params.Clock ? *params.Clock : SystemCaptureClock()),
      FCaption(params.Name),
      FSource(NewSource()),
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
  if (n != FCameraIndex) FKeptCount = 0;  // the kept blocks of the new position start again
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
    if (FUntimedFrames > 0)
      Logger.Info("capture %u stopped: %llu frames of no known capture time were shown and kept for no photo",
                  FCameraIndex, static_cast<unsigned long long>(FUntimedFrames));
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
    WriteFrameLocked(frame, frame.CaptureUs);
  } else if (!FOversizeLogged) {
    FOversizeLogged = true;
    Logger.Error("capture %u: %dx%d frames of %zu bytes exceed the channel's block limit, not published",
                 FCameraIndex, frame.Width, frame.Height, frame.Pixels.size());
  }
  FServer->Notify(FLayout.FrameEvent(FCameraIndex), 0);
  CountFrameLocked();
}

void TCaptureThread::WriteFrameLocked(const TVideoFrame& frame, std::optional<std::int64_t> captureUs) {
  const TVideoFrameStamp stamp{FStampSequence + 1, FSource, captureUs.value_or(0)};
  const TVideoStampBytes replacing = EncodeStamp(stamp);
  FServer->Write(replacing.data(), replacing.size(), StampBlock(FCameraIndex));
  // Kept while the stamp is odd, as the frame block is written: a kept block that a kill leaves
  // half copied is the one after the newest kept head, or newer than the stamp (VideoChannel.h).
  // Before the frame block, so that the block a reader copies next is the one last written.
  if (captureUs) KeepFrameLocked(frame, *captureUs);
  FServer->Write(frame.Pixels.data(), static_cast<std::uint32_t>(frame.Pixels.size()), FLayout.FrameBlock(FCameraIndex));
  FStampSequence += 2;
  if (!captureUs) {
    if (FUntimedFrames++ == 0)
      Logger.Info("capture %u: a frame of no known capture time (the capture was behind its source): shown, kept "
                  "for no photo", FCameraIndex);
    return;
  }
  const TVideoStampBytes written = EncodeStamp({FStampSequence, FSource, *captureUs});
  FServer->Write(written.data(), written.size(), StampBlock(FCameraIndex));
}

void TCaptureThread::KeepFrameLocked(const TVideoFrame& frame, std::int64_t captureUs) {
  if (FCameraIndex >= static_cast<std::uint32_t>(KeptFrameCameras)) return;
  if (FKeptCount > 0 && captureUs - FLastKeptUs < std::int64_t{KeptFramePeriodMs} * 1000) return;
  if (frame.Pixels.empty() || frame.Pixels.size() + sizeof(TVideoKeptHeadBytes) > MaxFrameBytes) return;
  TVideoKeptFrameHead head;
  head.Sequence = FStampSequence + 2;   // the stamp the frame block gets next
  head.Source = FSource;
  head.CaptureUs = captureUs;
  head.Width = static_cast<std::uint16_t>(frame.Width);
  head.Height = static_cast<std::uint16_t>(frame.Height);
  head.BytesPerPixel = static_cast<std::uint8_t>(frame.BytesPerPixel);
  const TVideoKeptHeadBytes bytes = EncodeKeptHead(head);
  FKeptBlock.resize(bytes.size() + frame.Pixels.size());
  std::memcpy(FKeptBlock.data(), bytes.data(), bytes.size());
  std::memcpy(FKeptBlock.data() + bytes.size(), frame.Pixels.data(), frame.Pixels.size());
  const std::uint32_t slot = FKeptCount % KeptFrameSlots;
  FServer->Write(FKeptBlock.data(), static_cast<std::uint32_t>(FKeptBlock.size()), KeptFrameBlock(FCameraIndex, slot));
  ++FKeptCount;
  FLastKeptUs = captureUs;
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
