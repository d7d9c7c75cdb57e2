// The moment of each decoded picture from its presentation time and its data's coming, on a
// camera of 25 pictures a second whose packets come 5 ms after they are sent, one in four 20 ms
// later still, and whether the camera's clock is trusted for it.
#include "capture_server/streamtap/PictureClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t PeriodUs = 40'000, StartUs = 1'000'000'000;

struct TSent {
  int Picture;
  std::int64_t CameUs;
  std::optional<std::int64_t> PtsUs;
};

// How the camera and its network lie.
struct TCamera {
  int count = 72;
  int bFrames = 0;
  int gop = 12;                  // a key picture every gop pictures
  std::int64_t periodUs = PeriodUs;
  // the encoder gives one packet for each picture taken, bFrames pictures behind (a camera or relay
  // that paces its stream) rather than each packet at once when the pictures it needs are taken
  bool paced = false;
  // the runs of B pictures, in turn, where they vary (an encoder's adaptive decision; bFrames is
  // then the longest, by which a paced encoder holds its packets), and whether the middle one of a
  // run is sent first (x264's pyramid: the others refer to it)
  std::vector<int> runs{};
  bool pyramid = false;
  // the stream's clock moved by so much from a picture on (at a key picture)
  std::vector<std::pair<int, std::int64_t>> jumps{};
  bool untimed = false;     // no times at all
  double clockRate = 1.0;   // the stream's clock runs at this rate of ours; 0: its times stand still
  int rateFrom = 0;         // from this picture on (the clock keeps pace before it)
  int rateUntil = 1 << 30;  // up to this one: from it on the clock is set right again and keeps pace
  // every stallEvery-th packet the network holds everything for stallUs and then lets it go at
  // once; every packet comes up to jitterUs later besides (never before the one sent before it)
  int stallEvery = 0;
  std::int64_t stallUs = 0;
  std::int64_t jitterUs = 0;
  std::int64_t holdUs = 0;  // every packet held so long before it is sent (a relay's look-ahead)
  // the stream says when its pictures were taken, on a wall clock so far ahead of ours
  bool ownTimes = false;
  std::int64_t ownClockAheadUs = 0;
  bool ownClockSet = true;  // the installer says that wall clock is set as ours
};

constexpr std::int64_t FirstPtsUs = 5'000'000;
std::optional<std::int64_t> OriginOf(const TCamera& c) {
  return c.ownTimes ? std::optional<std::int64_t>(StartUs - FirstPtsUs + c.ownClockAheadUs) : std::nullopt;
}

// Pictures 0 .. count - 1 taken at StartUs + k x PeriodUs, sent in the order an encoder with
// bFrames B-frames codes them, each once every picture it needs is taken.
std::vector<TSent> Camera(const TCamera& c) {
  std::vector<int> order;
  std::size_t run = 0;
  for (int gop = 0; gop < c.count; gop += c.gop) {
    order.push_back(gop);
    for (int last = gop; last + 1 < std::min(gop + c.gop, c.count);) {
      const int bFrames = c.runs.empty() ? c.bFrames : c.runs[run++ % c.runs.size()];
      const int shown = std::min({last + bFrames + 1, gop + c.gop - 1, c.count - 1});
      order.push_back(shown);
      const int middle = (last + shown) / 2;
      if (c.pyramid && shown - last > 2) order.push_back(middle);
      for (int b = last + 1; b < shown; ++b)
        if (!c.pyramid || shown - last <= 2 || b != middle) order.push_back(b);
      last = shown;
    }
  }
  std::vector<TSent> sent;
  std::int64_t shiftUs = FirstPtsUs, heldUntilUs = 0, lastCameUs = 0;
  unsigned random = 12345;
  int taken = 0, n = 0;
  for (const int k : order) {
    for (const auto& [at, byUs] : c.jumps)
      if (at == k) shiftUs += byUs;
    taken = std::max(taken, c.paced ? n + c.bFrames : k);
    std::int64_t cameUs = StartUs + taken * c.periodUs + c.holdUs + 5'000 + (n % 4 == 3 ? 20'000 : 0);
    random = random * 1103515245u + 12345u;
    if (c.jitterUs > 0) cameUs += static_cast<std::int64_t>((random >> 8) % static_cast<unsigned>(c.jitterUs));
    if (c.stallEvery > 0 && n % c.stallEvery == c.stallEvery - 1) heldUntilUs = cameUs + c.stallUs;
    cameUs = std::max({cameUs, heldUntilUs, lastCameUs});
    lastCameUs = cameUs;
    ++n;
    const int sound = std::min(k, c.rateFrom);
    const auto onCamera = k >= c.rateUntil ? k * c.periodUs
                                           : sound * c.periodUs + static_cast<std::int64_t>((k - sound) * c.periodUs * c.clockRate);
    sent.push_back({k, cameUs, c.untimed ? std::nullopt : std::optional<std::int64_t>(shiftUs + onCamera)});
  }
  return sent;
}

struct TVerdictSeen {
  TClockDoubt Doubt;
  std::int64_t Amount;
  int Picture;  // the picture asked for when it was seen
};

// As x264 decides them for a scene camera's side view: the longest runs while the road is empty,
// short ones (none, one, a few) while a truck passes, for 3 s and more.
const std::vector<int> RelayRuns = {12, 12, 12, 1, 0, 0, 1, 0, 1, 3, 0, 1, 0, 0, 5, 1, 0, 0, 1, 0, 4, 0, 1, 0, 0, 1, 2, 12, 9};

TEST(PictureClockTest, APictureHasTheMomentItWasTakenOrWhenItsDataCameWhileTheClockIsNotTrusted) {
  struct Case {
    const char* what;
    TCamera camera;
    std::int64_t lateUs;  // the moments given are this late, at most, from checkFrom on
    std::int64_t earlyUs = 0;
    int checkFrom = 3;
    std::vector<TClockVerdict> verdicts{};  // each amount within 5%, or within a frame interval
    std::int64_t lateAtEndUs = -1;          // of the last second; -1: lateUs
    // before checkFrom (while the clock is not judged yet) the moments are this early at most; -1:
    // not looked at
    std::int64_t earlyBeforeUs = -1;
  } cases[] = {
      {"no B-frames", {.bFrames = 0}, 5'000},
      {"two B-frames", {.bFrames = 2}, 5'000},
      {"three B-frames, a jump ahead", {.bFrames = 3, .jumps = {{36, 3'600'000'000}}}, 5'000},
      {"two B-frames, a jump back", {.bFrames = 2, .jumps = {{36, -4'000'000}}}, 5'000},
      {"two B-frames, a jump back and ahead", {.bFrames = 2, .jumps = {{24, -4'900'000}, {48, 7'200'000'000}}}, 5'000},
      {"no times in the stream: when the data came, never going back", {.bFrames = 2, .untimed = true}, 2 * PeriodUs + 25'000},
      // over 12 s the camera's clock falls 120 ms behind: only the last 2 s of it count
      {"two B-frames, the camera's clock 1% slow", {.count = 300, .bFrames = 2, .clockRate = 0.99}, 5'000,
       TPictureClock::WindowUs / 100 + 1'000},
      {"two B-frames, the camera's clock 1% fast", {.count = 300, .bFrames = 2, .clockRate = 1.01}, 6'000, 1'000},
      // a sound camera on a jittery network: placed as ever, its clock trusted throughout
      {"two B-frames, the network holding everything 300 ms every 2 s and up to 60 ms besides",
       {.count = 300, .bFrames = 2, .stallEvery = 50, .stallUs = 300'000, .jitterUs = 60'000}, 25'000},
      {"no B-frames, the network holding everything 500 ms every 1.2 s",
       {.count = 300, .stallEvery = 30, .stallUs = 500'000}, 5'000},
      // a clock that lies: the moments its data came (a B picture's came with the P picture after it)
      // before the verdict (a second and more) the moments are held to their data's coming but for
      // two frame intervals (as the data's coming measures them: a millisecond more)
      {"two B-frames, the times standing still", {.count = 150, .bFrames = 2, .clockRate = 0.0},
       2 * PeriodUs + 25'000, 0, 40, {{TClockDoubt::StandsStill, 0}}, -1, 2 * PeriodUs + 1'000},
      {"no B-frames, the times at half rate", {.count = 150, .clockRate = 0.5}, 25'000, 0, 40,
       {{TClockDoubt::RunsSlow, 500}}, -1, 2 * PeriodUs + 1'000},
      {"two B-frames, the times standing still from the fourth second on",
       {.count = 200, .bFrames = 2, .clockRate = 0.0, .rateFrom = 75}, 2 * PeriodUs + 25'000, 2 * PeriodUs + 1'000, 3,
       {{TClockDoubt::StandsStill, 0}}},
      // judged over a window that still holds some of its sound second: the rate is the stretch's
      {"no B-frames, the times at half rate from the fourth second on", {.count = 200, .clockRate = 0.5, .rateFrom = 75},
       25'000, 2 * PeriodUs + 1'000, 3, {{TClockDoubt::RunsSlow, 500}}},
      // a hold of the network (while the clock keeps pace) counts for nothing once its packets came:
      // not when the clock stands still later (judged over a window that still holds the hold)
      {"no B-frames, the network holding everything 300 ms every 2.4 s, the times standing still from the fourth second on",
       {.count = 150, .clockRate = 0.0, .rateFrom = 75, .stallEvery = 60, .stallUs = 300'000}, 325'000,
       2 * PeriodUs + 1'000, 3, {{TClockDoubt::StandsStill, 0}}},
      // set right with a jump before its verdict: the new stretch is placed afresh, nothing of the
      // lag before it held over
      {"two B-frames, the times standing still half a second, then set right at a jump",
       {.count = 150, .bFrames = 2, .jumps = {{84, 3'600'000'000}}, .clockRate = 0.0, .rateFrom = 72, .rateUntil = 84},
       5'000, 0, 84, {}, -1, 2 * PeriodUs + 1'000},
      // slow by more than a frame interval a second: not trusted again however long it goes on
      {"no B-frames, the clock 6% slow, set back 0.3 s", {.count = 250, .jumps = {{36, -300'000}}, .clockRate = 0.94},
       25'000, 2 * PeriodUs + 1'000, 3, {{TClockDoubt::SteppedBack, 300'000}}},
      {"two B-frames, the clock set back 0.5 s, placed again 4 s later", {.count = 250, .bFrames = 2, .jumps = {{36, -500'000}}},
       2 * PeriodUs + 25'000, 0, 3, {{TClockDoubt::SteppedBack, 500'000}, {TClockDoubt::None, 0}}, 5'000},
      {"no B-frames, the clock set back 0.3 s twice, 6 s apart", {.count = 350, .jumps = {{36, -300'000}, {192, -300'000}}},
       25'000, 0, 3,
       {{TClockDoubt::SteppedBack, 300'000}, {TClockDoubt::None, 0}, {TClockDoubt::SteppedBack, 300'000}, {TClockDoubt::None, 0}},
       5'000},
      // long runs of B pictures at 10 pictures a second, paced as an encoder gives them: a P picture
      // (the only packet that shows where the clock stands) once a second or less, its B pictures
      // all waiting a second and more, a key picture held as long; a jitter of the network besides
      {"nine B-frames, a P picture once a second, up to 80 ms of jitter",
       {.count = 400, .bFrames = 9, .gop = 41, .periodUs = 100'000, .paced = true, .jitterUs = 80'000}, 110'000},
      {"twelve B-frames, a P picture every 1.3 s", {.count = 300, .bFrames = 12, .gop = 39, .periodUs = 100'000, .paced = true},
       30'000},
      {"two B-frames at 10 pictures a second, paced, up to 80 ms of jitter",
       {.count = 300, .bFrames = 2, .periodUs = 100'000, .paced = true, .jitterUs = 80'000}, 110'000},
      // the clocks that lie are still told with such runs (the rate judged from a P picture of the
      // sound seconds on)
      {"nine B-frames, the times at half rate from the sixth second on",
       {.count = 300, .bFrames = 9, .gop = 41, .periodUs = 100'000, .paced = true, .clockRate = 0.5, .rateFrom = 60},
       1'100'000, 2 * 100'000 + 1'000, 3, {{TClockDoubt::RunsSlow, 500}}},
      {"twelve B-frames, the times at half rate from the sixth second on",
       {.count = 300, .bFrames = 12, .gop = 39, .periodUs = 100'000, .paced = true, .clockRate = 0.5, .rateFrom = 60},
       1'400'000, 2 * 100'000 + 1'000, 3, {{TClockDoubt::RunsSlow, 500}}},
      {"twelve B-frames, the times standing still from the sixth second on",
       {.count = 300, .bFrames = 12, .gop = 39, .periodUs = 100'000, .paced = true, .clockRate = 0.0, .rateFrom = 60},
       1'400'000, 2 * 100'000 + 1'000, 3, {{TClockDoubt::StandsStill, 0}}},
      // a relay coding x264 with twelve B-frames as its adaptive decision makes the runs (the
      // longest while the scene stands still, short ones while a truck passes: for longer than the
      // window) and a pyramid, its packets paced by its look-ahead: a P picture of a short run waits
      // longer against its time than one of a long run, which is no clock that runs slow
      {"a relay's runs of up to twelve B-frames", {.count = 400, .bFrames = 12, .gop = 250, .periodUs = 100'000,
       .paced = true, .runs = RelayRuns, .pyramid = true}, 30'000},
      {"a relay's runs of up to twelve B-frames, up to 80 ms of jitter",
       {.count = 400, .bFrames = 12, .gop = 250, .periodUs = 100'000, .paced = true, .runs = RelayRuns,
        .pyramid = true, .jitterUs = 80'000}, 150'000},
      {"a relay's runs of up to sixteen B-frames", {.count = 400, .bFrames = 16, .gop = 250, .periodUs = 100'000,
       .paced = true, .runs = {16, 0, 1, 0, 0, 2, 0, 1, 0, 0, 1, 0, 3, 0, 0, 1, 0, 0, 16, 16}, .pyramid = true}, 30'000},
      {"a relay's runs of up to twelve B-frames, a jump ahead and back",
       {.count = 400, .bFrames = 12, .gop = 120, .periodUs = 100'000, .paced = true, .runs = RelayRuns,
        .pyramid = true, .jumps = {{120, 3'600'000'000}, {240, -3'500'000'000}}}, 30'000},
      // a clock set back: doubted, then placed from its new place, twice
      {"a relay's runs of up to twelve B-frames, the clock set back 0.5 s twice, 12 s apart",
       {.count = 400, .bFrames = 12, .gop = 120, .periodUs = 100'000, .paced = true, .runs = RelayRuns,
        .pyramid = true, .jumps = {{120, -500'000}, {240, -500'000}}}, 1'500'000, 0, 3,
       {{TClockDoubt::SteppedBack, 500'000}, {TClockDoubt::None, 0}, {TClockDoubt::SteppedBack, 500'000}, {TClockDoubt::None, 0}},
       30'000},
      // set back at a key picture by 0.3 s, it is shown 0.2 s behind the picture before it, two frame
      // intervals: no step back, but its pace falls behind (until that verdict its pictures are at
      // most two frame intervals early); by 0.4 s, three: it stepped back
      {"a relay's runs of up to twelve B-frames, the clock set back 0.3 s",
       {.count = 300, .bFrames = 12, .gop = 120, .periodUs = 100'000, .paced = true, .runs = RelayRuns,
        .pyramid = true, .jumps = {{120, -300'000}}}, 1'500'000, 2 * 100'000 + 1'000, 3,
       {{TClockDoubt::RunsSlow, 927}, {TClockDoubt::None, 0}},
       30'000},
      {"a relay's runs of up to twelve B-frames, the clock set back 0.4 s",
       {.count = 300, .bFrames = 12, .gop = 120, .periodUs = 100'000, .paced = true, .runs = RelayRuns,
        .pyramid = true, .jumps = {{120, -400'000}}}, 1'500'000, 0, 3, {{TClockDoubt::SteppedBack, 400'000}, {TClockDoubt::None, 0}},
       30'000},
      // and its clock that lies is still told
      {"a relay's runs of up to twelve B-frames, the times at half rate from the sixth second on",
       {.count = 300, .bFrames = 12, .gop = 250, .periodUs = 100'000, .paced = true, .runs = RelayRuns, .pyramid = true,
        .clockRate = 0.5, .rateFrom = 60}, 1'500'000, 2 * 100'000 + 1'000, 3, {{TClockDoubt::RunsSlow, 500}}},
      {"a relay's runs of up to twelve B-frames, the times standing still from the sixth second on",
       {.count = 300, .bFrames = 12, .gop = 250, .periodUs = 100'000, .paced = true, .runs = RelayRuns, .pyramid = true,
        .clockRate = 0.0, .rateFrom = 60}, 1'500'000, 2 * 100'000 + 1'000, 3, {{TClockDoubt::StandsStill, 0}}},
      // a relay that holds every picture 0.7 s before coding it: by arrival alone the hold is the
      // clock's place (the pictures are stamped that late), unless the stream says when they were
      // taken on a clock set as ours
      {"two B-frames, every packet held 700 ms", {.bFrames = 2, .holdUs = 700'000}, 706'000, -700'000},
      {"two B-frames, every packet held 700 ms, the stream's own times", {.bFrames = 2, .holdUs = 700'000, .ownTimes = true},
       1'000, 0, 3, {{TClockDoubt::OwnTimes, 705'000}}},
      {"two B-frames, the stream's own times", {.bFrames = 2, .ownTimes = true}, 1'000, 0, 3, {{TClockDoubt::OwnTimes, 5'000}}},
      // a wall clock a little ahead of ours: used, but no picture placed after its data came
      {"two B-frames, the stream's own times 50 ms ahead of ours", {.bFrames = 2, .ownTimes = true, .ownClockAheadUs = 50'000},
       6'000, 0, 3, {{TClockDoubt::OwnTimes, 0}}},
      // the times the stream gave were for its clock before a jump: not used after it
      {"two B-frames, every packet held 700 ms, the stream's own times, its clock set back 1.5 s",
       {.bFrames = 2, .jumps = {{36, -1'500'000}}, .holdUs = 700'000, .ownTimes = true}, 706'000, -700'000, 40},
      // nor on a clock that lies: such a hold stays unseen
      {"two B-frames, every packet held 700 ms, the stream's own times 1 s ahead of ours",
       {.bFrames = 2, .holdUs = 700'000, .ownTimes = true, .ownClockAheadUs = 1'000'000}, 706'000, -700'000, 3,
       {{TClockDoubt::OwnTimesWrong, 295'000}}},
      {"two B-frames, every packet held 700 ms, the stream's own times 10 s behind ours",
       {.bFrames = 2, .holdUs = 700'000, .ownTimes = true, .ownClockAheadUs = -10'000'000}, 706'000, -700'000, 3,
       {{TClockDoubt::OwnTimesWrong, -10'705'000}}},
      // the installer does not say the camera's clock is set as ours: the stream's own times are
      // only told (a hold before sending and a clock behind ours read alike), and its pictures
      // placed by their data's coming, never before they were taken, whatever the hold
      {"two B-frames, the stream's own times 0.3 s behind ours, the clock not said to be set",
       {.bFrames = 2, .ownTimes = true, .ownClockAheadUs = -300'000, .ownClockSet = false}, 5'000, 0, 3,
       {{TClockDoubt::OwnTimesNotSet, 305'000}}},
      {"two B-frames, the stream's own times 1 s behind ours, the clock not said to be set",
       {.bFrames = 2, .ownTimes = true, .ownClockAheadUs = -1'000'000, .ownClockSet = false}, 5'000, 0, 3,
       {{TClockDoubt::OwnTimesNotSet, 1'005'000}}},
      {"two B-frames, the stream's own times 2.5 s behind ours, the clock not said to be set",
       {.bFrames = 2, .ownTimes = true, .ownClockAheadUs = -2'500'000, .ownClockSet = false}, 5'000, 0, 3,
       {{TClockDoubt::OwnTimesNotSet, 2'505'000}}},
      {"two B-frames, every packet held 600 ms, the stream's own times 1 s behind ours, the clock not said to be set",
       {.bFrames = 2, .holdUs = 600'000, .ownTimes = true, .ownClockAheadUs = -1'000'000, .ownClockSet = false},
       606'000, -600'000, 3, {{TClockDoubt::OwnTimesNotSet, 1'605'000}}},
      {"two B-frames, every packet held 700 ms, the stream's own times, the clock not said to be set",
       {.bFrames = 2, .holdUs = 700'000, .ownTimes = true, .ownClockSet = false}, 706'000, -700'000, 3,
       {{TClockDoubt::OwnTimesNotSet, 705'000}}},
      {"two B-frames, the stream's own times 50 ms ahead of ours, the clock not said to be set",
       {.bFrames = 2, .ownTimes = true, .ownClockAheadUs = 50'000, .ownClockSet = false}, 5'000, 0, 3,
       {{TClockDoubt::OwnTimesNotSet, -45'000}}},
      // a jump back longer than the run of B pictures is still a jump
      {"twelve B-frames, a jump back", {.count = 195, .bFrames = 12, .gop = 39, .periodUs = 100'000, .paced = true,
                                        .jumps = {{78, -4'000'000}}}, 30'000},
  };
  for (const Case& c : cases) {
    const std::vector<TSent> sent = Camera(c.camera);
    const int count = c.camera.count;
    std::map<int, std::int64_t> numberOf;  // picture -> packet number
    for (std::size_t i = 0; i < sent.size(); ++i) numberOf[sent[i].Picture] = static_cast<std::int64_t>(i);
    // all asked for at the end: the packets are remembered long enough only for a few
    TPictureClock late(StartUs, c.camera.ownClockSet);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < sent.size(); ++i)
      late.Packet(static_cast<std::int64_t>(i), sent[i].CameUs, sent[i].PtsUs, OriginOf(c.camera));
    EXPECT_FALSE(late.Picture(0)) << c.what << ": a packet no longer remembered";
    // asked for as a decoder gives them: a picture once the packet of the next one shown came
    TPictureClock live(StartUs, c.camera.ownClockSet);
    std::vector<TVerdictSeen> seen;
    std::size_t fed = 0;
    for (int k = 0; k < count; ++k) {
      const std::size_t need = static_cast<std::size_t>(numberOf[std::min(k + 1, count - 1)]) + 1;
      for (; fed < std::max(need, static_cast<std::size_t>(numberOf[k]) + 1); ++fed) {
        live.Packet(static_cast<std::int64_t>(fed), sent[fed].CameUs, sent[fed].PtsUs, OriginOf(c.camera));
        while (const auto change = live.TakeChange()) seen.push_back({change->Doubt, change->Amount, k});
      }
      const std::optional<std::int64_t> us = live.Picture(numberOf[k]);
      while (const auto change = live.TakeChange()) seen.push_back({change->Doubt, change->Amount, k});
      ASSERT_TRUE(us) << c.what << ", picture " << k;
      EXPECT_GE(*us, last) << c.what << ", picture " << k << ": before the picture shown ahead of it";
      last = *us;
      const std::int64_t takenUs = StartUs + k * c.camera.periodUs;
      // a picture placed by its time, with a clock trusted throughout; one of the moment its data
      // came is kept after the one shown before it, which may have come later (B pictures come
      // after the P picture shown after them), and so is the first placed again after them
      if (!c.camera.untimed && c.verdicts.empty()) {
        EXPECT_LE(*us, sent[static_cast<std::size_t>(numberOf[k])].CameUs) << c.what << ", picture " << k << ": after its data came";
      }
      if (k >= c.checkFrom) {
        const std::int64_t lateUs = k >= count - 25 && c.lateAtEndUs >= 0 ? c.lateAtEndUs : c.lateUs;
        EXPECT_GE(*us, takenUs - c.earlyUs) << c.what << ", picture " << k;
        EXPECT_LE(*us - takenUs, lateUs) << c.what << ", picture " << k;
      } else if (c.earlyBeforeUs >= 0) {
        EXPECT_GE(*us, takenUs - c.earlyBeforeUs) << c.what << ", picture " << k << ", before the verdict";
      }
    }
    EXPECT_EQ(seen.size(), c.verdicts.size()) << c.what << ": the changes of the clock's verdict, once each";
    for (std::size_t i = 0; i < std::min(seen.size(), c.verdicts.size()); ++i) {
      EXPECT_EQ(seen[i].Doubt, c.verdicts[i].Doubt) << c.what << ", change " << i << " at picture " << seen[i].Picture;
      const std::int64_t slack = c.verdicts[i].Doubt == TClockDoubt::SteppedBack ? PeriodUs : std::abs(c.verdicts[i].Amount) / 20;
      EXPECT_NEAR(seen[i].Amount, c.verdicts[i].Amount, slack) << c.what << ", change " << i;
    }
    std::vector<TClockVerdict> trust;
    std::copy_if(c.verdicts.begin(), c.verdicts.end(), std::back_inserter(trust), [](const TClockVerdict& v) {
      return v.Doubt != TClockDoubt::OwnTimes && v.Doubt != TClockDoubt::OwnTimesWrong &&
             v.Doubt != TClockDoubt::OwnTimesNotSet;
    });
    EXPECT_EQ(live.Trusted(), trust.empty() || trust.back().Doubt == TClockDoubt::None) << c.what;
  }
}

// A camera that sends a picture of its cache at once (taken before StreamTap started) and then the
// pictures it takes: the cached one has the moment StreamTap started.
TEST(PictureClockTest, NoMomentIsEarlierThanTheFloor) {
  TPictureClock clock(StartUs);
  clock.Packet(0, StartUs + 1'000, 0);
  clock.Packet(1, StartUs + 2'000, PeriodUs);
  EXPECT_EQ(clock.Picture(0), std::optional<std::int64_t>(StartUs));
  EXPECT_EQ(clock.Picture(1), std::optional<std::int64_t>(StartUs + 2'000));
  EXPECT_FALSE(clock.Picture(2)) << "a packet never given";
  EXPECT_FALSE(clock.Picture(-1));
}

}  // namespace
