#include "capture_server/NetCaptureThread.h"

// One run of StreamTap:
//   start [StartCaptureProcess] -> Connecting -> Header [accept]
//   Header -> StampTail [12 bytes opening a stamp record] -> Header [4 more, checked]
//   Header -> ClockTail [12 bytes opening a clock record] -> Header [4 more, checked, logged]
//   Header -> Pixels [12 bytes of a header, checked] -> Header [Size bytes, published]
//   any state -> run ends [StreamTap ended, short read, bad header or stamp, silence, new address, Stop]
//   run ends -> StreamTap stopped [StopCaptureProcess] -> next run, at most one start per 5 s,
//   unless stopped or StreamTap cannot run here (exit code 127).
// A frame's time is its stamp record's; without one, the moment its header's first byte came when
// the thread had seen the socket empty shortly before (TArrivalWatch), else it is not known.
// The address is read and replaced under FLock; everything else belongs to the thread.

#include "core/IniFile.h"
#include "core/Logger.h"
#include "platform/ChildProcess.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/Text1251.h"
#include "platform/UnixStream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string SocketPath() {
  const std::string folder = platform::UserRuntimeFolder();
  if (folder.empty()) throw std::runtime_error("Pipe creation failed");
  char name[64];
  std::snprintf(name, sizeof name, "/VideoCapturePipe.%08x.%08x", static_cast<unsigned>(platform::ProcessId()),
                static_cast<unsigned>(platform::ThreadId()));
  return folder + name;
}

}  // namespace

TNetCaptureThread::TNetCaptureThread(const TCaptureInitialParams& params, std::string streamTapPath,
                                     TCaptureDialogs dialogs)
    : TCaptureThread(params, TCaptureKind::Network),
      FStreamTapPath(std::move(streamTapPath)),
      FDialogs(std::move(dialogs)) {
  SetHeaderBytesPerPixel(3);
  FFrame.BytesPerPixel = 3;
  if (params.Ini) LoadSettings(*params.Ini);
}

TNetCaptureThread::~TNetCaptureThread() { StopAndJoin(); }

void TNetCaptureThread::LoadSettings(const TIniFile& ini) {
  std::lock_guard guard(FLock);
  FUrl = ini.ReadString(Name(), "url", "");
  FClockSet = ini.ReadBool(Name(), "clockset", false);
  FCameraTimeoutMs = static_cast<std::uint32_t>(std::max(1, ini.ReadInteger("Options", "CameraTimeout", 30))) * 1000;
  SetCaptionLocked(ini.ReadString(Name(), "caption", Name()));
}

void TNetCaptureThread::SaveSettingsLocked() {
  TIniFile* ini = IniLocked();
  if (!ini) return;
  ini->WriteString(Name(), "url", FUrl);
  ini->WriteString(Name(), "caption", CaptionLocked());
  std::string error;
  if (!ini->UpdateFile(&error)) Logger.Error("FrameHost.ini not saved: %s", error.c_str());
}

std::string TNetCaptureThread::Url() const {
  std::lock_guard guard(FLock);
  return FUrl;
}

void TNetCaptureThread::ShowSettingsDialog() {
  TIniFile* ini = nullptr;
  {
    std::lock_guard guard(FLock);
    ini = IniLocked();  // only the window thread, which runs this, takes it away (Stop)
  }
  if (!FDialogs.NetCameraSettings || !ini) return;
  const auto edited = FDialogs.NetCameraSettings(*ini, {Caption(), Url()});
  if (!edited) return;
  std::lock_guard guard(FLock);
  if (edited->Url != FUrl) {
    FUrl = edited->Url;
    ReopenRequested = true;
  }
  SetCaptionLocked(edited->Caption);
  SaveSettingsLocked();
}

bool TNetCaptureThread::OpenDevice() {
  ResetFrameCount();
  return true;
}

void TNetCaptureThread::CaptureLoop() {
  std::unique_ptr<platform::TUnixStreamListener> listener;
  try {
    listener = std::make_unique<platform::TUnixStreamListener>(SocketPath());
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Pipe creation failed");
  }
  if (!Sleep(StartDelayMs)) return;
  OpenDevice();
  while (!StopRequested() && !FNoRetry) {
    WaitBeforeStart();
    if (StopRequested()) break;
    RunOnce(*listener);
  }
}

// A StreamTap that cannot reach its camera ends at once; it is started again at most once per
// reopen period, and a stop request ends the wait within one wait step. A new address from the
// operator is tried at once.
void TNetCaptureThread::WaitBeforeStart() {
  if (FStarted) {
    while (Clock().TickMs() - FLastStartTick < ReopenPeriodMs && Sleep(WaitStepMs)) {
    }
  }
  FStarted = true;
  FLastStartTick = Clock().TickMs();
}

void TNetCaptureThread::RunOnce(platform::TUnixStreamListener& listener) {
  platform::TChildProcess process;
  FRunStartUs = Clock().MonotonicUs();   // no picture of this run is older
  FLastStampUs = 0;
  const bool started = StartCaptureProcess(process, listener.Path());
  FSilenceStartTick = Clock().TickMs();
  FState = TProtocolState::Connecting;
  FReceived = 0;
  FStampUs.reset();
  FStamped = false;
  FSkipped = 0;
  FArrival.Forget();
  if (!started) Logger.Trace("Wait fails");
  while (started && !StopRequested() && !ReopenRequested) {
    const int fds[2] = {listener.Connected() ? listener.ConnectionFd() : listener.ListenFd(), process.ProcessFd()};
    // Without stamp records the thread looks before it waits, so that it sees a header come.
    const bool watching = listener.Connected() && !FStamped;
    if (watching && platform::WaitReadable(fds, 1, 0) < 0) SawNothing();
    const int ready = platform::WaitReadable(fds, 2, static_cast<int>(watching ? ArrivalLookMs : WaitStepMs));
    if (ready == -1 && listener.Connected()) SawNothing();
    if (ready == 0 && !OnSocketReady(listener)) break;
    if ((ready == 1 || process.ProcessFd() < 0) && process.Poll()) {
      Logger.Trace("Capture process terminated");
      break;
    }
    process.DrainOutput();
    if (Clock().TickMs() - FSilenceStartTick > FCameraTimeoutMs) {
      Logger.Info("Capture process timeout");
      break;
    }
  }
  if (FSkipped > 0)
    Logger.Info("StreamTap left out %u pictures: newer ones were ready before FrameHost could take them, "
                "or they were damaged", FSkipped);
  if (StopRequested()) Logger.Trace("Termination event");
  if (ReopenRequested) FStarted = false;  // the operator's new address is tried at once
  ReopenRequested = false;
  Logger.Trace("Close capture process");
  StopCaptureProcess(process);
  listener.Disconnect();
}

bool TNetCaptureThread::OnSocketReady(platform::TUnixStreamListener& listener) {
  if (FState == TProtocolState::Connecting) {
    const int accepted = listener.Accept();
    if (accepted < 0) {
      Logger.Error("ConnectNamedPipe +LE");
      return false;
    }
    if (accepted > 0) {
      FSilenceStartTick = Clock().TickMs();
      FState = TProtocolState::Header;
    }
    return true;
  }
  const bool header = FState == TProtocolState::Header;
  const bool stampTail = FState == TProtocolState::StampTail;
  const bool clockTail = FState == TProtocolState::ClockTail;
  // a record's first 12 bytes were read as a header's; its last 4 follow them
  const bool record = stampTail || clockTail;
  std::uint8_t* target = header ? FHeaderBytes.data() : record ? FRecordBytes.data() : FFrame.Pixels.data();
  const std::size_t count = header ? FHeaderBytes.size() : record ? FRecordBytes.size() : FFrame.Pixels.size();
  const long n = listener.Read(target + FReceived, count - FReceived);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) Logger.Error("ReadFile error +LE");
    else SawNothing();
    return true;  // the silence rule ends a connection that keeps failing
  }
  if (n == 0 && header && FReceived == 0) {  // closed between frames: StreamTap is ending
    listener.Disconnect();
    FState = TProtocolState::Connecting;
    FStampUs.reset();
    FArrival.Forget();
    return true;
  }
  if (n == 0) {
    Logger.Error("NetCaptureThread read error read = %d, expect = %d", static_cast<int>(FReceived), static_cast<int>(count));
    return false;
  }
  FSilenceStartTick = Clock().TickMs();
  if (header && FReceived == 0 && !FStamped) FHeaderCameUs = FArrival.Found(Clock().MonotonicUs());
  FReceived += static_cast<std::size_t>(n);
  if (FReceived < count) return true;
  FReceived = 0;
  if (header && OpensStampRecord(FHeaderBytes)) {
    if (FStampUs) {
      Logger.Error("NetCaptureThread stamp record refused: a second one before a frame");
      return false;
    }
    std::copy(FHeaderBytes.begin(), FHeaderBytes.end(), FRecordBytes.begin());
    FReceived = FHeaderBytes.size();
    FState = TProtocolState::StampTail;
    return true;
  }
  if (header && OpensClockRecord(FHeaderBytes)) {
    std::copy(FHeaderBytes.begin(), FHeaderBytes.end(), FRecordBytes.begin());
    FReceived = FHeaderBytes.size();
    FState = TProtocolState::ClockTail;
    return true;
  }
  if (header) return TakeHeader();
  if (stampTail) return TakeStampRecord();
  if (clockTail) return TakeClockRecord();
  // a StreamTap that sends stamps vouches for no frame it sends without one
  FFrame.CaptureUs = FStampUs ? FStampUs : FStamped ? std::nullopt : FHeaderCameUs;
  FStampUs.reset();
  PublishFrame(FFrame, false);
  FState = TProtocolState::Header;
  return true;
}

void TNetCaptureThread::SawNothing() { FArrival.SawNothing(Clock().MonotonicUs()); }

// The picture's time must lie between this StreamTap's start and now, never before the picture
// sent ahead of it, and the count of pictures left out only grows.
bool TNetCaptureThread::TakeStampRecord() {
  const std::optional<TPipeStampRecord> record = DecodeStampRecord(FRecordBytes);
  const std::int64_t nowUs = Clock().MonotonicUs();
  if (!record || record->CaptureUs < std::max(FRunStartUs, FLastStampUs) || record->CaptureUs > nowUs) {
    Logger.Error("NetCaptureThread stamp record refused: capture time %lld us, now %lld us",
                 static_cast<long long>(record ? record->CaptureUs : 0), static_cast<long long>(nowUs));
    return false;
  }
  if (record->Skipped < FSkipped) {
    Logger.Error("NetCaptureThread stamp record refused: %u pictures left out after %u", record->Skipped, FSkipped);
    return false;
  }
  FSkipped = record->Skipped;
  FStampUs = FLastStampUs = record->CaptureUs;
  FStamped = true;
  FState = TProtocolState::Header;
  return true;
}

// Said once per change of StreamTap's trust in the camera's clock, never per frame.
bool TNetCaptureThread::TakeClockRecord() {
  const std::optional<TClockVerdict> verdict = DecodeClockRecord(FRecordBytes);
  if (!verdict) {
    Logger.Error("NetCaptureThread clock record refused: doubt %d, amount %lld",
                 static_cast<int>(le::ReadU32(&FRecordBytes[4])), static_cast<long long>(le::ReadI64(&FRecordBytes[8])));
    return false;
  }
  const unsigned index = CameraIndex();
  const std::string caption = Caption();
  const char* byArrival = "its frames take the moment their data came";
  switch (verdict->Doubt) {
    case TClockDoubt::None:
      Logger.Info("capture %u \"%s\": its clock is trusted again: its frames take the moment its times give", index,
                  caption.c_str());
      break;
    case TClockDoubt::StandsStill:
      Logger.Info("capture %u \"%s\": its clock is not trusted, its times stand still: %s", index, caption.c_str(), byArrival);
      break;
    case TClockDoubt::RunsSlow:
      Logger.Info("capture %u \"%s\": its clock is not trusted, its times run at %lld %% of the rate its data comes: %s",
                  index, caption.c_str(), static_cast<long long>((verdict->Amount + 5) / 10), byArrival);
      break;
    case TClockDoubt::SteppedBack:
      Logger.Info("capture %u \"%s\": its clock is not trusted, its times stepped back by %.2f s: %s", index,
                  caption.c_str(), static_cast<double>(verdict->Amount) / 1e6, byArrival);
      break;
    case TClockDoubt::OwnTimes:
      Logger.Info("capture %u \"%s\": its stream says when its pictures were taken: %.2f s before their data came; "
                  "its frames take that moment",
                  index, caption.c_str(), static_cast<double>(verdict->Amount) / 1e6);
      break;
    case TClockDoubt::OwnTimesWrong:
      Logger.Info("capture %u \"%s\": the times its stream gives for when its pictures were taken are not used: they "
                  "are %.2f s %s their data came (its clock is not set as this machine's)",
                  index, caption.c_str(), static_cast<double>(std::llabs(verdict->Amount)) / 1e6,
                  verdict->Amount > 0 ? "after" : "before");
      break;
    case TClockDoubt::OwnTimesNotSet:
      if (verdict->Amount >= 0)
        Logger.Info("capture %u \"%s\": its stream says its pictures were taken %.2f s before their data came: a hold "
                    "before they were sent (the camera's own coding, a relay's look-ahead) or its clock that much behind "
                    "this machine's, which nothing in the stream tells apart; %s (\"clockset=1\" in its section of "
                    "FrameHost.ini, where its clock is set as this machine's, has them take the moment its stream gives)",
                    index, caption.c_str(), static_cast<double>(verdict->Amount) / 1e6, byArrival);
      else
        Logger.Info("capture %u \"%s\": its stream says its pictures were taken %.2f s after their data came: its "
                    "clock is ahead of this machine's; %s",
                    index, caption.c_str(), static_cast<double>(-verdict->Amount) / 1e6, byArrival);
      break;
  }
  FState = TProtocolState::Header;
  return true;
}

// An announced frame that the picture cannot hold ends the run like a short read.
bool TNetCaptureThread::TakeHeader() {
  const TPipeFrameHeader h = DecodePipeFrameHeader(FHeaderBytes);
  if (!IsValidPipeFrameHeader(h)) {
    const std::int64_t expected = std::int64_t(std::max(h.Width, 0)) * std::max(h.Height, 0) * 3;
    Logger.Error("NetCaptureThread read error read = %d, expect = %d", static_cast<int>(h.Size),
                 static_cast<int>(std::min<std::int64_t>(expected, INT32_MAX)));
    return false;
  }
  FFrame.Width = h.Width;
  FFrame.Height = h.Height;
  FFrame.Pixels.resize(static_cast<std::size_t>(h.Size));
  FState = TProtocolState::Pixels;
  return true;
}

bool TNetCaptureThread::StartCaptureProcess(platform::TChildProcess& process, const std::string& socketPath) {
  std::string url;
  bool clockSet = false;
  {
    std::lock_guard guard(FLock);
    url = FUrl;
    clockSet = FClockSet;
  }
  // The address may carry the camera's password: it goes through StreamTap's standard input,
  // never its command line, which every account of the machine can read.
  const std::string input = platform::Cp1251ToUtf8(url) + "\n" + StampOffer + "\n" + ClockOffer + "\n" +
                            (clockSet ? OwnClockOffer : OwnTimesOffer) + "\n";
  if (process.Start(FStreamTapPath, {socketPath}, input)) return true;
  Logger.Trace("Create capture process failed");
  return false;
}

void TNetCaptureThread::StopCaptureProcess(platform::TChildProcess& process) {
  process.CloseInput();
  process.CloseOutput();
  if (!process.Started()) return;
  std::optional<int> code = process.WaitExit(static_cast<int>(ExitWaitMs));
  if (!code) {
    Logger.Trace("Capture process timeout");
    process.Kill();
    code = 1;  // ended by us
  }
  if (*code == 0) return;
  Logger.Error("Capture process exit code %d (0x%08X)", *code, static_cast<unsigned>(*code));
  if (*code == ExitCodeCannotRun) {
    FNoRetry = true;
    Logger.Error("Возник сбой при инициализации StreamTap. Возможно отсутствует libavformat.");
  }
}
