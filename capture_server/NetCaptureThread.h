// The capture thread of a network camera: runs the helper program StreamTap with the camera's
// address and a private socket, reads the frames StreamTap writes there (PipeProtocol.h), each
// with the time its stamp record gives or else the moment its header came, publishes them, logs
// what StreamTap's clock records say of the camera's clock, and starts StreamTap again when it
// ends, breaks the protocol or falls silent.
#pragma once

#include "capture_server/ArrivalWatch.h"
#include "capture_server/CaptureDialogs.h"
#include "capture_server/CaptureThread.h"
#include "capture_server/PipeProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {
class TChildProcess;
class TUnixStreamListener;
}  // namespace platform

class TNetCaptureThread : public TCaptureThread {
public:
  static constexpr int MaxFrameSide = PipeMaxFrameSide;
  // The wait step while frames come without stamp records: the thread looks at the socket at
  // least this often, so that it sees a frame's header come (TArrivalWatch).
  static constexpr std::uint32_t ArrivalLookMs = 40;
  static constexpr int ExitCodeCannotRun = 127;  // the loader's code: a library is missing

  // streamTapPath: the helper's absolute path.
  TNetCaptureThread(const TCaptureInitialParams& params, std::string streamTapPath, TCaptureDialogs dialogs = {});
  ~TNetCaptureThread() override;

  // Window thread: the network camera dialog; a new address ends the running StreamTap.
  void ShowSettingsDialog() override;
  std::string Url() const;

  // How long StreamTap has to end after its input is closed before it is killed.
  std::uint32_t ExitWaitMs = 5000;

protected:
  bool OpenDevice() override;
  void CloseDevice() override {}
  void GrabFrame() override {}
  void CaptureLoop() override;

private:
  enum class TProtocolState { Connecting = 0, Header = 1, Pixels = 2, StampTail = 3, ClockTail = 4 };

  void LoadSettings(const TIniFile& ini);
  void SaveSettingsLocked();  // caller holds FLock
  void RunOnce(platform::TUnixStreamListener& listener);
  bool StartCaptureProcess(platform::TChildProcess& process, const std::string& socketPath);
  void StopCaptureProcess(platform::TChildProcess& process);
  // One readiness of the socket handled; false ends the run.
  bool OnSocketReady(platform::TUnixStreamListener& listener);
  bool TakeHeader();
  bool TakeStampRecord();
  bool TakeClockRecord();
  // The socket had nothing waiting at this moment.
  void SawNothing();
  void WaitBeforeStart();

  const std::string FStreamTapPath;
  const TCaptureDialogs FDialogs;
  std::string FUrl;                    // guarded by FLock
  // the installer says the camera's clock is set as this machine's: its stream's own times of its
  // pictures (RTSP sender reports) place them; guarded by FLock
  bool FClockSet = false;
  std::uint32_t FCameraTimeoutMs = 30000;
  bool FNoRetry = false;
  bool FStarted = false;               // a StreamTap was started before
  std::uint32_t FLastStartTick = 0;
  std::uint32_t FSilenceStartTick = 0;
  TProtocolState FState = TProtocolState::Connecting;
  TPipeHeaderBytes FHeaderBytes{};
  TPipeStampBytes FRecordBytes{};      // a stamp or clock record
  std::size_t FReceived = 0;           // bytes of the current header, record or frame
  TVideoFrame FFrame;                  // the frame is read straight into its pixels
  std::optional<std::int64_t> FStampUs;       // the stamp record's time of the frame being read
  std::optional<std::int64_t> FHeaderCameUs;  // when its header came, when that is vouched for
  bool FStamped = false;               // this run's StreamTap sends stamp records
  std::int64_t FRunStartUs = 0;        // when this run's StreamTap was started
  std::int64_t FLastStampUs = 0;       // the last stamp record's time in this run
  std::uint32_t FSkipped = 0;          // pictures this run's StreamTap left out, as it last said
  TArrivalWatch FArrival;
};
