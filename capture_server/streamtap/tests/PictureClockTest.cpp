// The moment of each decoded picture from its presentation time and its data's coming, on a
// camera of 25 pictures a second whose packets come 5 ms after they are sent, one in four 20 ms
// later still.
#include "capture_server/streamtap/PictureClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t PeriodUs = 40'000, StartUs = 1'000'000'000;

struct TSent {
  int Picture;
  std::int64_t CameUs;
  std::optional<std::int64_t> PtsUs, DtsUs;
};

// Pictures 0 .. count - 1 taken at StartUs + k x PeriodUs, sent in the order an encoder with
// `bFrames` B-frames codes them, each once every picture it needs is taken; the stream's clock
// moved by `jumps` from a picture on (at a key picture every 12) and running at `clockRate` of
// ours; no times at all when `untimed`.
std::vector<TSent> Camera(int count, int bFrames, const std::map<int, std::int64_t>& jumps, bool untimed,
                          double clockRate) {
  std::vector<int> order;
  for (int gop = 0; gop < count; gop += 12) {
    order.push_back(gop);
    for (int p = gop + bFrames + 1; p - bFrames < gop + 12 && p - bFrames < count; p += bFrames + 1) {
      const int shown = std::min({p, gop + 11, count - 1});
      order.push_back(shown);
      for (int b = p - bFrames; b < shown; ++b) order.push_back(b);
    }
  }
  std::vector<TSent> sent;
  std::int64_t shiftUs = 5'000'000;
  int taken = 0, n = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int k = order[i];
    if (jumps.count(k)) shiftUs += jumps.at(k);
    taken = std::max(taken, k);
    const std::int64_t cameUs = StartUs + taken * PeriodUs + 5'000 + (n++ % 4 == 3 ? 20'000 : 0);
    const std::int64_t dtsUs = shiftUs + (static_cast<std::int64_t>(i) - bFrames) * PeriodUs;
    const auto onCamera = [clockRate](std::int64_t us) { return static_cast<std::int64_t>(us * clockRate); };
    if (untimed) sent.push_back({k, cameUs, std::nullopt, std::nullopt});
    else sent.push_back({k, cameUs, shiftUs + onCamera(k * PeriodUs), shiftUs + onCamera(dtsUs - shiftUs)});
  }
  return sent;
}

TEST(PictureClockTest, APictureHasTheMomentItWasTakenInShowingOrderThroughClockJumps) {
  struct Case {
    const char* what;
    int bFrames;
    std::map<int, std::int64_t> jumps;
    bool untimed;
    std::int64_t lateUs;  // the moments given are this late, at most, after the first pictures
    std::int64_t earlyUs = 0;
    double clockRate = 1.0;
    int count = 72;
  } cases[] = {
      {"no B-frames", 0, {}, false, 5'000},
      {"two B-frames", 2, {}, false, 5'000},
      {"three B-frames, a jump ahead", 3, {{36, 3'600'000'000}}, false, 5'000},
      {"two B-frames, a jump back", 2, {{36, -4'000'000}}, false, 5'000},
      {"two B-frames, a jump back and ahead", 2, {{24, -4'900'000}, {48, 7'200'000'000}}, false, 5'000},
      {"no times in the stream: when the data came, never going back", 2, {}, true, 2 * PeriodUs + 25'000},
      // over 12 s the camera's clock falls 120 ms behind: only the last 2 s of it count
      {"two B-frames, the camera's clock 1% slow", 2, {}, false, 5'000, TPictureClock::WindowUs / 100 + 1'000, 0.99, 300},
      {"two B-frames, the camera's clock 1% fast", 2, {}, false, 6'000, 1'000, 1.01, 300},
  };
  for (const Case& c : cases) {
    const std::vector<TSent> sent = Camera(c.count, c.bFrames, c.jumps, c.untimed, c.clockRate);
    std::map<int, std::int64_t> numberOf;  // picture -> packet number
    for (std::size_t i = 0; i < sent.size(); ++i) numberOf[sent[i].Picture] = static_cast<std::int64_t>(i);
    // all asked for at the end: the packets are remembered long enough only for a few
    TPictureClock late(StartUs);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) late.Packet(static_cast<std::int64_t>(i), sent[i].CameUs, sent[i].PtsUs, sent[i].DtsUs);
    EXPECT_FALSE(late.Picture(0)) << c.what << ": a packet no longer remembered";
    // asked for as a decoder gives them: a picture once the packet of the next one shown came
    TPictureClock live(StartUs);
    std::size_t fed = 0;
    for (int k = 0; k < c.count; ++k) {
      const std::size_t need = static_cast<std::size_t>(numberOf[std::min(k + 1, c.count - 1)]) + 1;
      for (; fed < std::max(need, static_cast<std::size_t>(numberOf[k]) + 1); ++fed)
        live.Packet(static_cast<std::int64_t>(fed), sent[fed].CameUs, sent[fed].PtsUs, sent[fed].DtsUs);
      const std::optional<std::int64_t> us = live.Picture(numberOf[k]);
      ASSERT_TRUE(us) << c.what << ", picture " << k;
      EXPECT_GE(*us, last) << c.what << ", picture " << k << ": before the picture shown ahead of it";
      last = *us;
      const std::int64_t takenUs = StartUs + k * PeriodUs;
      if (!c.untimed) {
        EXPECT_LE(*us, sent[static_cast<std::size_t>(numberOf[k])].CameUs) << c.what << ", picture " << k << ": after its data came";
      }
      if (k >= 3) {
        EXPECT_GE(*us, takenUs - c.earlyUs) << c.what << ", picture " << k;
        EXPECT_LE(*us - takenUs, c.lateUs) << c.what << ", picture " << k;
      }
    }
  }
}

// A camera that sends a picture of its cache at once (taken before StreamTap started) and then the
// pictures it takes: the cached one has the moment StreamTap started.
TEST(PictureClockTest, NoMomentIsEarlierThanTheFloor) {
  TPictureClock clock(StartUs);
  clock.Packet(0, StartUs + 1'000, 0, 0);
  clock.Packet(1, StartUs + 2'000, PeriodUs, PeriodUs);
  EXPECT_EQ(clock.Picture(0), std::optional<std::int64_t>(StartUs));
  EXPECT_EQ(clock.Picture(1), std::optional<std::int64_t>(StartUs + 2'000));
  EXPECT_FALSE(clock.Picture(2)) << "a packet never given";
  EXPECT_FALSE(clock.Picture(-1));
}

}  // namespace
