// The video window's control cycle: after a vehicle's photo is buffered it switches the video
// switch, waits for the picture to settle, puts frames into the photo and starts and stops the
// plate reader, one table of steps per kind of post. The tables are data; the window runs the
// cycle on its timer and carries out the steps.
#pragma once

#include <vector>

enum class TCycleStepKind {
  Channel,          // select switch channel Arg
  WaitSwitchDelay,  // wait [video] SwitchDelay ms
  WaitOcrTime,      // wait [Ocr] OcrTime ms
  WaitCameraDelay,  // wait [video] CameraDelay ms
  FrameToSlot,      // the current camera's frame into photo slot Arg
  AllFrames,        // every active camera's frame into its photo slot
  OcrStart,
  OcrStop,
  Stop,
};

struct TCycleStep {
  TCycleStepKind Kind;
  int Arg = 0;
  bool operator==(const TCycleStep&) const = default;
};

// What the tables are chosen by, and the waits.
struct TCycleConfig {
  bool HasSwitch = false;
  bool HasOcr = false;
  int OcrCamera = 1;  // [Ocr] Camera
  int SwitchDelayMs = 500;
  int OcrTimeMs = 250;
  int CameraDelayMs = 0;
};

// The steps of a state in the order they run; empty when no table has a step for it.
std::vector<TCycleStep> CycleSteps(const TCycleConfig& config, int state);

// What the steps act on.
class ICycleHost {
 public:
  virtual ~ICycleHost() = default;
  virtual void SelectChannel(int channel) = 0;
  virtual void PutCurrentFrame(int slot) = 0;
  virtual void PutAllFrames() = 0;
  virtual void OcrStart() = 0;
  virtual void OcrStop() = 0;
};

// idle (Enabled false) -> running from state 1 [Start] -> ... -> idle [a stop step, or a state no
// table has]. A Start while running begins again at state 1.
class TControlCycle {
 public:
  explicit TControlCycle(ICycleHost& host) : FHost(host) {}
  // State 1, due in 1 ms.
  void Start();
  // One timer tick: runs states until one chooses a wait (IntervalMs becomes the wait) or the
  // cycle stops.
  void Tick(const TCycleConfig& config);

  bool Enabled() const { return FEnabled; }
  int IntervalMs() const { return FIntervalMs; }
  int State() const { return FState; }

 private:
  ICycleHost& FHost;
  bool FEnabled = false;
  int FIntervalMs = 1;
  int FState = 0;
};
