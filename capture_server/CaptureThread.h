// One camera of the capture server on a thread of its own: its name and caption, its place in
// the camera list, its published frame header and counters, the lock around publication, and
// the loop that opens the device, grabs frames at a bounded rate, closes it and tries again.
// Subclasses supply the device (local capture devices, network cameras).
#pragma once

#include "capture_server/CaptureClock.h"
#include "capture_server/CaptureDevice.h"
#include "ipc/video/VideoChannel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TIniFile;
class TServerIPC;

enum class TCaptureKind : std::uint8_t { Base = 0, Device = 1, Network = 2 };

// What the camera list gathers to make a thread.
struct TCaptureInitialParams {
  TIniFile* Ini = nullptr;        // "FrameHost.ini", shared with the whole program
  TServerIPC* Server = nullptr;   // the channel writer, shared with the whole program
  std::string Name;               // the ini section of the camera's settings
  ICaptureClock* Clock = nullptr; // null: the system clock
};

class TCaptureThread {
public:
  static constexpr std::uint32_t GrabPeriodMs = 16;     // at most one grab per period
  static constexpr std::uint32_t ReopenPeriodMs = 5000; // at most one open per period
  static constexpr std::uint32_t WaitStepMs = 250;
  static constexpr std::uint32_t MaxFrameBytes = 0xA00000;  // the channel's block limit

  TCaptureThread(const TCaptureInitialParams& params, TCaptureKind kind);
  // Owners Stop and Join before they free a thread; a subclass's destructor calls
  // StopAndJoin first, so that the loop never runs on a half-destroyed object.
  virtual ~TCaptureThread();
  TCaptureThread(const TCaptureThread&) = delete;
  TCaptureThread& operator=(const TCaptureThread&) = delete;

  // Window thread. Start runs the thread once; SetIndex stores the list position and, while
  // attached, writes the header to its block (no notification).
  void Start();
  void SetIndex(std::uint32_t n);
  // Window thread, every statistics period: frames per second since the last update, and
  // Active := 0 (published with its event) when no frame came for longer than timeoutMs.
  void UpdateStatistics(std::uint32_t timeoutMs);
  // Window thread: publishes Active 0, detaches from the channel and the ini, and asks the
  // thread to end. Nothing is published afterwards.
  void Stop();
  // Waits until the thread has ended or the deadline passed; true when it has ended.
  bool Join(std::chrono::steady_clock::time_point deadline);
  // Window thread: the camera's settings dialog; nothing in the base.
  virtual void ShowSettingsDialog() {}

  const std::string& Name() const { return FName; }
  std::string Caption() const;
  TCaptureKind Kind() const { return FKind; }
  std::uint32_t CameraIndex() const;
  TVideoFrameHeader Header() const;
  std::int32_t FrameCount() const;
  std::uint32_t FramesPerSecond() const;

  // Sleep at the start of the thread; set before Start.
  std::uint32_t StartDelayMs = 0;
  // Ends the grab loop so that the device is closed and opened again.
  std::atomic<bool> ReopenRequested{false};

protected:
  // The capture thread's steps, run by Execute.
  virtual bool OpenDevice() = 0;
  virtual void CloseDevice() = 0;
  virtual void GrabFrame() = 0;
  // The capture loop, run under the thread's exception handler; a network camera replaces it.
  virtual void CaptureLoop();

  // Publishes one frame: the header first when the camera was inactive or the size changed
  // (with compareBytesPerPixel, also the bytes per pixel), then the frame with its stamp (the
  // frame's CaptureUs), kept among the last frames when the camera is a photo camera, each with
  // its event, all under the lock. A frame whose time is not known is shown with its stamp left
  // odd (no time a reader may take) and never kept. The frame's event follows even when the frame
  // was too large.
  void PublishFrame(const TVideoFrame& frame, bool compareBytesPerPixel);
  // Active := 0, published with its event.
  void PublishInactive();
  void StopAndJoin();
  void SetCaption(std::string caption);
  void SetCaptionLocked(std::string caption) { FCaption = std::move(caption); }  // caller holds FLock
  const std::string& CaptionLocked() const { return FCaption; }                 // caller holds FLock
  void ResetFrameCount();
  void SetHeaderBytesPerPixel(std::uint8_t bytesPerPixel);
  bool StopRequested() const { return FStop.IsSet(); }
  // Sleeps up to ms; false when a stop request ended the sleep.
  bool Sleep(std::uint32_t ms) { return FClock.Sleep(FStop, ms); }
  ICaptureClock& Clock() { return FClock; }
  TIniFile* IniLocked() const { return FIni; }  // caller holds FLock
  mutable std::mutex FLock;  // header, counters, caption, server and ini pointers, publication

private:
  void Run();
  void Execute();
  void CountFrameLocked();          // caller holds FLock
  void WriteHeaderLocked(bool notify);  // caller holds FLock
  // The frame block with its stamp around it (odd while it is written, even after; left odd for a
  // frame of no known time).
  void WriteFrameLocked(const TVideoFrame& frame, std::optional<std::int64_t> captureUs);  // caller holds FLock
  // Keeps the frame in the next kept block when the camera keeps frames and the last one kept is
  // KeptFramePeriodMs old.
  void KeepFrameLocked(const TVideoFrame& frame, std::int64_t captureUs);  // caller holds FLock

  const std::string FName;
  const TCaptureKind FKind;
  ICaptureClock& FClock;
  const TVideoChannelLayout FLayout;
  std::string FCaption;
  std::uint32_t FCameraIndex = 0;
  TVideoFrameHeader FHeader;
  std::int32_t FFrameCount = 0;
  std::int32_t FFramesSinceUpdate = 0;
  std::uint32_t FFramesPerSecond = 0;
  std::uint32_t FLastFrameTick = 0;
  std::uint32_t FLastUpdateTick = 0;
  bool FOversizeLogged = false;
  const std::uint32_t FSource;       // this run of the camera, as its stamps and kept frames say
  std::uint32_t FStampSequence = 0;  // of the last frame published (even)
  std::uint64_t FUntimedFrames = 0;  // frames published without a known time, reported at Stop
  std::uint32_t FKeptCount = 0;      // frames kept at the present list position
  std::int64_t FLastKeptUs = 0;
  std::vector<std::uint8_t> FKeptBlock;  // a kept frame's head and bytes, reused
  TServerIPC* FServer;  // not owned; null after Stop
  TIniFile* FIni;       // not owned; null after Stop

  TStopSignal FStop;
  std::mutex FEndLock;  // guards FEnded
  std::condition_variable FEndedChanged;
  bool FEnded = false;
  std::thread FThread;  // last member: it starts after everything it uses exists
};
