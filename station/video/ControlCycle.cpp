// The control cycle's step tables and its tick. Without a switch two tables run side by side:
// the plate reader's steps, then the retake's steps, in each state.
#include "station/video/ControlCycle.h"

#include <optional>
#include <span>

namespace {

using K = TCycleStepKind;
using TTable = std::span<const TCycleStep>;

// Plates read from the camera on channel 0.
constexpr TCycleStep SwitchOcrCamera0[] = {
    {K::Channel, 0}, {K::WaitSwitchDelay}, {K::FrameToSlot, 0}, {K::OcrStart},   {K::WaitOcrTime}, {K::OcrStop},
    {K::Channel, 1}, {K::WaitSwitchDelay}, {K::FrameToSlot, 1}, {K::Channel, 0}, {K::Stop}};
// Plates read from the camera on channel 1.
constexpr TCycleStep SwitchOcrCamera1[] = {
    {K::Channel, 0}, {K::WaitSwitchDelay}, {K::FrameToSlot, 0}, {K::Channel, 1}, {K::WaitSwitchDelay},
    {K::FrameToSlot, 1}, {K::OcrStart}, {K::WaitOcrTime}, {K::OcrStop}, {K::Channel, 0}, {K::Stop}};
constexpr TCycleStep SwitchOnly[] = {{K::Channel, 0},     {K::WaitSwitchDelay}, {K::FrameToSlot, 0}, {K::Channel, 1},
                                     {K::WaitSwitchDelay}, {K::FrameToSlot, 1}, {K::Channel, 0},     {K::Stop}};
constexpr TCycleStep OcrOnly[] = {{K::OcrStart}, {K::WaitOcrTime}, {K::OcrStop}, {K::Stop}};
constexpr TCycleStep Retake[] = {{K::WaitCameraDelay}, {K::AllFrames}, {K::Stop}};

void AddStep(std::vector<TCycleStep>& steps, TTable table, int state) {
  if (state >= 1 && state <= static_cast<int>(table.size())) steps.push_back(table[state - 1]);
}

// A wait of 0 (or less) chooses nothing; a later wait of the same state replaces an earlier one.
void Wait(std::optional<int>& chosen, int ms) {
  if (ms > 0) chosen = ms;
}

}  // namespace

std::vector<TCycleStep> CycleSteps(const TCycleConfig& config, int state) {
  std::vector<TCycleStep> steps;
  if (config.HasSwitch) {
    if (!config.HasOcr)
      AddStep(steps, SwitchOnly, state);
    else if (config.OcrCamera == 0)
      AddStep(steps, SwitchOcrCamera0, state);
    else if (config.OcrCamera == 1)
      AddStep(steps, SwitchOcrCamera1, state);
    return steps;
  }
  if (config.HasOcr) AddStep(steps, OcrOnly, state);
  if (config.CameraDelayMs != 0) AddStep(steps, Retake, state);
  return steps;
}

void TControlCycle::Start() {
  FState = 1;
  FIntervalMs = 1;
  FEnabled = true;
}

void TControlCycle::Tick(const TCycleConfig& config) {
  if (!FEnabled) return;
  if (FState == 1) FIntervalMs = 10000;  // a fallback: every table waits or stops before this
  bool waitChosen = false;
  while (!waitChosen && FEnabled) {
    const std::vector<TCycleStep> steps = CycleSteps(config, FState);
    if (steps.empty()) {
      FEnabled = false;
      break;
    }
    std::optional<int> waitMs;
    for (const TCycleStep& step : steps) {
      switch (step.Kind) {
        case K::Channel: FHost.SelectChannel(step.Arg); break;
        case K::WaitSwitchDelay: Wait(waitMs, config.SwitchDelayMs); break;
        case K::WaitOcrTime: Wait(waitMs, config.OcrTimeMs); break;
        case K::WaitCameraDelay: Wait(waitMs, config.CameraDelayMs); break;
        case K::FrameToSlot: FHost.PutCurrentFrame(step.Arg); break;
        case K::AllFrames: FHost.PutAllFrames(); break;
        case K::OcrStart: FHost.OcrStart(); break;
        case K::OcrStop: FHost.OcrStop(); break;
        case K::Stop: FEnabled = false; break;
      }
    }
    ++FState;
    if (waitMs) {
      FIntervalMs = *waitMs;
      waitChosen = true;
    }
  }
}
