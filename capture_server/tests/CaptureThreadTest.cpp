#include "capture_server/CaptureThread.h"

#include "capture_server/tests/FakeCaptureClock.h"
#include "capture_server/tests/RecordingServer.h"
#include "capture_server/tests/WaitUntil.h"
#include "core/Logger.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// A capture thread whose device steps the test scripts.
class TProbeThread : public TCaptureThread {
public:
  explicit TProbeThread(const TCaptureInitialParams& params) : TCaptureThread(params, TCaptureKind::Device) {}
  ~TProbeThread() override { StopAndJoin(); }

  std::function<bool()> OnOpen = [] { return false; };
  std::function<void()> OnGrab = [] {};
  std::atomic<int> Closes{0};

  using TCaptureThread::PublishFrame;

protected:
  bool OpenDevice() override { return OnOpen(); }
  void CloseDevice() override { ++Closes; }
  void GrabFrame() override { OnGrab(); }
};

TVideoFrame Frame(int width, int height, int bytesPerPixel, std::optional<std::int64_t> captureUs = 1'000'000) {
  return {width, height, bytesPerPixel, std::vector<std::uint8_t>(std::size_t(width) * height * bytesPerPixel, 7),
          captureUs};
}

class TCaptureThreadTest : public ::testing::Test {
protected:
  TCaptureInitialParams Params() { return {nullptr, &Server, "cam", &Clock}; }
  TRecordingServer Server;
  TFakeClock Clock;
};

TEST_F(TCaptureThreadTest, ADeviceThatCannotOpenIsTriedOnceEveryFiveSeconds) {
  for (std::uint32_t delay : {0u, 3000u}) {
    Clock.Now = 0;
    std::mutex lock;
    std::vector<std::uint32_t> attempts;
    TProbeThread thread(Params());
    thread.StartDelayMs = delay;
    thread.OnOpen = [&] {
      std::lock_guard guard(lock);
      if (attempts.size() < 3) attempts.push_back(Clock.Now);
      return false;
    };
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard guard(lock); return attempts.size() == 3; }));
    thread.Stop();
    EXPECT_EQ(attempts, (std::vector<std::uint32_t>{delay, delay + 5000, delay + 10000})) << "start delay " << delay;
  }
}

TEST_F(TCaptureThreadTest, StopDuringTheWaitEndsTheThreadAtOnce) {
  TProbeThread thread({nullptr, &Server, "cam", nullptr});  // the real clock
  std::atomic<int> opens{0};
  thread.OnOpen = [&] { ++opens; return false; };
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return opens == 1; }));
  thread.Stop();
  EXPECT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::milliseconds(250)));
}

TEST_F(TCaptureThreadTest, TheHeaderGoesOutBeforeTheFirstFrameAndOnEveryChange) {
  TProbeThread thread(Params());
  thread.SetIndex(2);   // a camera past the photo's two: it keeps no frames
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 202 00 00 80 02 e0 01 00 00"}))
      << "a new thread's header, without an event";
  const auto frame = [](const char* bytes) {
    return std::vector<std::string>{"write 302 16 bytes", std::string("write 102 ") + bytes, "write 302 16 bytes", "notify 102"};
  };
  const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  thread.PublishFrame(Frame(4, 2, 3), true);
  EXPECT_EQ(Server.Take(), then({"write 202 01 00 04 00 02 00 03 00", "notify 202"}, frame("24 bytes")));
  thread.PublishFrame(Frame(4, 2, 3), true);
  EXPECT_EQ(Server.Take(), frame("24 bytes")) << "same size: frame only";
  thread.PublishFrame(Frame(4, 2, 4), true);
  EXPECT_EQ(Server.Take(), then({"write 202 01 00 04 00 02 00 04 00", "notify 202"}, frame("32 bytes")))
      << "24 to 32 bits: the header first";
  thread.PublishFrame(Frame(4, 2, 3), false);
  EXPECT_EQ(Server.Take(), frame("24 bytes")) << "a network camera does not compare the bytes per pixel";
  EXPECT_EQ(thread.FrameCount(), 4);
}

// Each frame goes out between two writes of its stamp (its sequence odd while the frame block is
// replaced, even after) with the time it was captured; a photo camera (positions 0 and 1) also
// keeps its frames KeptFramePeriodMs apart in its kept blocks, round and round, each with its
// stamp in its head and written between the same two writes of the stamp. A frame of no known time is shown with its stamp left odd and never kept.
// A new list position starts its kept blocks again.
TEST_F(TCaptureThreadTest, AFrameGoesOutWithItsStampAndAPhotoCameraKeepsItsLastSeconds) {
  TProbeThread thread(Params());
  thread.SetIndex(1);
  Server.Take();
  const auto stamp = [&](std::uint16_t block) { return DecodeStamp(Server.Block(block).data(), Server.Block(block).size()); };
  std::vector<std::pair<int, std::int64_t>> kept;   // (slot, capture us) in the order written
  std::uint32_t source = 0;
  for (int i = 0; i < 40; ++i) {
    Clock.Now = 1000 + 100 * i;   // a frame every 100 ms
    const bool untimed = i == 21;   // would have been kept: 300 ms after the last one kept
    TVideoFrame f = Frame(4, 2, 3, untimed ? std::nullopt : std::optional<std::int64_t>(std::int64_t{Clock.Now} * 1000));
    f.Pixels[0] = static_cast<std::uint8_t>(i);
    thread.PublishFrame(f, false);
    const std::vector<std::string> lines = Server.Take();
    ASSERT_GE(lines.size(), 3u);
    std::size_t first = lines[0].rfind("write 201", 0) == 0 ? 2 : 0;   // the header before the first
    ASSERT_EQ(lines[first], "write 301 16 bytes") << i;
    // the kept frame while the stamp is odd, before the frame
    const bool keptNow = lines[first + 1].rfind("write 4", 0) == 0;
    const std::string keptLine = keptNow ? lines[first + 1] : "";
    if (keptNow) ++first;
    ASSERT_EQ(lines[first + 1], "write 101 24 bytes") << i;
    const std::optional<TVideoFrameStamp> s = stamp(301);
    ASSERT_TRUE(s);
    if (untimed) {
      EXPECT_FALSE(keptNow);
      EXPECT_EQ(lines.size(), first + 3) << "no even stamp after it";
      EXPECT_EQ(s->Sequence, 2u * (i + 1) - 1) << "left odd: a time no reader takes";
      EXPECT_EQ(lines.back(), "notify 101");
      continue;
    }
    ASSERT_EQ(lines[first + 2], "write 301 16 bytes") << i;
    EXPECT_EQ(s->Sequence, 2u * (i + 1)) << "even once the frame is written";
    EXPECT_EQ(s->CaptureUs, std::int64_t{Clock.Now} * 1000);
    if (i == 0) source = s->Source;
    EXPECT_NE(source, 0u);
    EXPECT_EQ(s->Source, source);
    if (keptNow) {
      const int slot = std::stoi(keptLine.substr(6, 3)) - KeptFrameBlock(1, 0);
      EXPECT_EQ(keptLine.substr(9), " 48 bytes") << keptLine;
      const std::vector<std::uint8_t> block = Server.Block(KeptFrameBlock(1, slot));
      const std::optional<TVideoKeptFrameHead> head = DecodeKeptHead(block.data(), block.size());
      ASSERT_TRUE(head);
      EXPECT_EQ(head->Sequence, s->Sequence);
      EXPECT_EQ(head->Source, source);
      EXPECT_EQ(head->CaptureUs, s->CaptureUs);
      EXPECT_EQ(block[24], i) << "the frame's own bytes after the head";
      kept.emplace_back(slot, head->CaptureUs);
    }
    EXPECT_EQ(lines.back(), "notify 101");
  }
  // 100 ms frames: every third is kept (250 ms apart at least), slots 0..15 and round again; the
  // untimed 21st is not, and the 22nd is in its place
  ASSERT_EQ(kept.size(), 13u);
  EXPECT_EQ(kept[7].second, 3'200'000);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(kept[k].first, static_cast<int>(k % KeptFrameSlots)) << k;
    if (k > 0) {
      EXPECT_GE(kept[k].second - kept[k - 1].second, 250000) << k;
    }
  }
  thread.SetIndex(0);
  Server.Take();
  Clock.Now = 9000;
  thread.PublishFrame(Frame(4, 2, 3), false);
  std::vector<std::string> lines = Server.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "write " + std::to_string(KeptFrameBlock(0, 0)) + " 48 bytes"),
            lines.end())
      << "a new position's first kept block";
}

TEST_F(TCaptureThreadTest, AFrameAboveTheBlockLimitIsNotPublishedButItsEventFollows) {
  TProbeThread thread(Params());
  thread.SetIndex(0);
  Server.Take();
  thread.PublishFrame(Frame(2560, 1440, 3), true);
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 200 01 00 00 0a a0 05 03 00", "notify 200", "notify 100"}));
}

TEST_F(TCaptureThreadTest, AfterStopNothingIsPublished) {
  TProbeThread thread(Params());
  thread.SetIndex(1);
  thread.PublishFrame(Frame(2, 2, 3), true);
  Server.Take();
  thread.Stop();
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 201 00 00 02 00 02 00 03 00", "notify 201"}));
  thread.PublishFrame(Frame(2, 2, 3), true);
  thread.SetIndex(0);
  thread.UpdateStatistics(0);
  EXPECT_TRUE(Server.Take().empty());
}

TEST_F(TCaptureThreadTest, StopDuringAGrabLetsItFinishAndClosesTheDevice) {
  TProbeThread thread(Params());
  std::atomic<bool> grabbing{false}, release{false};
  thread.OnOpen = [] { return true; };
  thread.OnGrab = [&] {
    grabbing = true;
    while (!release) std::this_thread::yield();
  };
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return grabbing.load(); }));
  thread.Stop();
  Server.Take();
  release = true;
  ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  EXPECT_EQ(thread.Closes, 1);
  EXPECT_TRUE(Server.Take().empty()) << "no header after the one Stop wrote";
}

TEST_F(TCaptureThreadTest, FramesPerSecondAndTheSignalTimeout) {
  TProbeThread thread(Params());
  thread.UpdateStatistics(5000);  // at 0
  for (int i = 0; i < 31; ++i) thread.PublishFrame(Frame(2, 2, 3), true);
  Clock.Now = 1500;
  thread.UpdateStatistics(5000);
  EXPECT_EQ(thread.FramesPerSecond(), 21u) << "31 frames in 1500 ms: 20.67 + 0.5 truncated";
  thread.UpdateStatistics(5000);
  EXPECT_EQ(thread.FramesPerSecond(), 0u) << "twice in the same millisecond";
  Clock.Now = 3000;
  thread.UpdateStatistics(60000);
  EXPECT_EQ(thread.FramesPerSecond(), 0u) << "no frame since the last update";
  thread.PublishFrame(Frame(2, 2, 3), true);
  Clock.Now = 4000;
  thread.UpdateStatistics(60000);
  EXPECT_EQ(thread.FramesPerSecond(), 1u);

  Server.Take();
  Clock.Now = 3000 + 5000;  // the last frame came at 3000
  thread.UpdateStatistics(5000);
  EXPECT_EQ(thread.Header().Active, 1) << "exactly the timeout is not yet silence";
  Clock.Now = 3000 + 5001;
  thread.UpdateStatistics(5000);
  EXPECT_EQ(thread.Header().Active, 0);
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 200 00 00 02 00 02 00 03 00", "notify 200"}));
  thread.PublishFrame(Frame(2, 2, 3), true);
  EXPECT_EQ(Server.Take().front(), "write 200 01 00 02 00 02 00 03 00") << "the next frame makes it active again";
}

TEST_F(TCaptureThreadTest, AnExceptionHaltsTheThreadWithALogLine) {
  TTestFolder folder;
  Logger.SetFileName(folder / "FrameHost");
  for (bool standard : {true, false}) {
    TProbeThread thread(Params());
    thread.SetIndex(2);
    std::atomic<int> grabs{0};
    thread.OnOpen = [] { return true; };
    thread.OnGrab = [&] {
      ++grabs;
      if (standard) throw std::runtime_error("no signal");
      throw 5;
    };
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return grabs == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(grabs, 1) << "the loop is not resumed";
    thread.Stop();
    EXPECT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(1)));
  }
  const std::string log = TTestFolder::Read(folder / "FrameHost.log");
  Logger.SetFileName("");
  EXPECT_NE(log.find("  CaptureThread 2 exception 'no signal'\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  CaptureThread 2 unknown exception\r\n"), std::string::npos) << log;
}

}  // namespace
