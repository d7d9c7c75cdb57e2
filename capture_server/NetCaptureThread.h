// The capture thread of a network camera: runs the helper program StreamTap with the camera's
// address and a private socket, reads the frames StreamTap writes there, publishes them, and
// starts StreamTap again when it ends, breaks the protocol or falls silent.
#pragma once

#include "capture_server/CaptureDialogs.h"
#include "capture_server/CaptureThread.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {
class TChildProcess;
class TUnixStreamListener;
}  // namespace platform

// Before each frame on the socket; then Size bytes of B G R pixels, bottom row first.
struct TPipeFrameHeader {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Size;
};
static_assert(sizeof(TPipeFrameHeader) == 12);
static_assert(offsetof(TPipeFrameHeader, Height) == 4 && offsetof(TPipeFrameHeader, Size) == 8);

// The header decoded from its 12 little-endian bytes.
TPipeFrameHeader DecodePipeFrameHeader(const std::array<std::uint8_t, 12>& bytes);
// True for a frame that can be taken: sides 1..8192 and Size = Width x Height x 3.
bool IsValidPipeFrameHeader(const TPipeFrameHeader& header);

class TNetCaptureThread : public TCaptureThread {
public:
  static constexpr int MaxFrameSide = 8192;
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
  enum class TProtocolState { Connecting = 0, Header = 1, Pixels = 2 };

  void LoadSettings(const TIniFile& ini);
  void SaveSettingsLocked();  // caller holds FLock
  void RunOnce(platform::TUnixStreamListener& listener);
  bool StartCaptureProcess(platform::TChildProcess& process, const std::string& socketPath);
  void StopCaptureProcess(platform::TChildProcess& process);
  // One readiness of the socket handled; false ends the run.
  bool OnSocketReady(platform::TUnixStreamListener& listener);
  bool TakeHeader();
  void WaitBeforeStart();

  const std::string FStreamTapPath;
  const TCaptureDialogs FDialogs;
  std::string FUrl;                    // guarded by FLock
  std::uint32_t FCameraTimeoutMs = 30000;
  bool FNoRetry = false;
  bool FStarted = false;               // a StreamTap was started before
  std::uint32_t FLastStartTick = 0;
  std::uint32_t FSilenceStartTick = 0;
  TProtocolState FState = TProtocolState::Connecting;
  std::array<std::uint8_t, 12> FHeaderBytes{};
  std::size_t FReceived = 0;           // bytes of the current header or frame
  TVideoFrame FFrame;                  // the frame is read straight into its pixels
};
