#include "capture_server/NetCaptureThread.h"

#include "capture_server/tests/FakeCaptureClock.h"
#include "capture_server/tests/H264Camera.h"
#include "capture_server/tests/MjpegServer.h"
#include "capture_server/tests/RecordingServer.h"
#include "capture_server/tests/WaitUntil.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace {

// The command lines and environments of this process's children, as /proc shows them (the
// command line to every account of the machine).
std::string ChildrenArgumentsAndEnvironments() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string status = TTestFolder::Read(entry.path() / "status");
    if (status.find("\nPPid:\t" + std::to_string(::getpid()) + "\n") == std::string::npos) continue;
    all += TTestFolder::Read(entry.path() / "cmdline") + "\n" + TTestFolder::Read(entry.path() / "environ") + "\n";
  }
  return all;
}

TEST(TPipeFrameHeader, OnlyAFrameThePictureCanHoldIsTaken) {
  struct Case { std::int32_t w, h, size; bool valid; } cases[] = {
      {640, 480, 640 * 480 * 3, true},  {1, 1, 3, true},        {8192, 8192, 8192 * 8192 * 3, true},
      {640, 480, 640 * 480 * 3 + 1, false}, {640, 480, 640 * 480 * 4, false}, {0, 480, 0, false},
      {-2, -2, 12, false},                 {8193, 1, 8193 * 3, false},         {1, 8193, 8193 * 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidPipeFrameHeader({c.w, c.h, c.size}), c.valid) << c.w << "x" << c.h << " size " << c.size;
  const std::array<std::uint8_t, 12> bytes{0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0, 0x00, 0x10, 0x0E, 0};
  const TPipeFrameHeader h = DecodePipeFrameHeader(bytes);
  EXPECT_EQ((std::array<int, 3>{h.Width, h.Height, h.Size}), (std::array<int, 3>{640, 480, 921600}));
}

// A network camera "NetCam1" of a temporary FrameHost.ini, its log in the same folder, and the
// starts of the fake StreamTap listed in a file.
class TNetCaptureTest : public ::testing::Test {
protected:
  TNetCaptureTest() {
    Logger.SetFileName(Folder / "FrameHost");
    ::setenv("FAKE_STREAMTAP_LOG", (Folder / "starts.txt").c_str(), 1);
  }
  ~TNetCaptureTest() override {
    Thread.reset();
    Logger.SetFileName("");
    ::unsetenv("FAKE_STREAMTAP_LOG");
  }

  TNetCaptureThread& Start(const std::string& url, const std::string& program = FAKE_STREAMTAP_PATH,
                           int cameraTimeoutS = 30, ICaptureClock* clock = nullptr) {
    Ini.WriteString("NetCam1", "url", url);
    Ini.WriteInteger("Options", "CameraTimeout", cameraTimeoutS);
    Thread = std::make_unique<TNetCaptureThread>(TCaptureInitialParams{&Ini, &Server, "NetCam1", clock}, program, Dialogs);
    Thread->Start();
    return *Thread;
  }
  void StopThread() {
    Thread->Stop();
    EXPECT_TRUE(Thread->Join(std::chrono::steady_clock::now() + std::chrono::seconds(3)));
  }
  std::string Log() const { return TTestFolder::Read(Folder / "FrameHost.log"); }
  // The frames the real StreamTap publishes of an H.264 camera until one of its last ten pictures,
  // each (the picture it shows, its stamp's capture time).
  std::vector<std::pair<int, std::int64_t>> StampedFrames(const TH264CameraOptions& options, const TH264Camera& camera) {
    std::mutex lock;
    std::vector<std::pair<int, std::int64_t>> frames;
    int pending = -1;
    Server.OnWrite = [&](std::uint16_t block, const std::uint8_t* bytes, std::uint32_t size) {
      std::lock_guard guard(lock);
      if (block == 100 && size == std::uint32_t(options.Width * options.Height * 3)) {
        pending = TH264Camera::NumberOf(bytes, options.Width, options.Height);
      } else if (block == 300 && pending >= 0) {
        const std::optional<TVideoFrameStamp> stamp = DecodeStamp(bytes, size);
        if (stamp && stamp->Sequence % 2 == 0) frames.emplace_back(pending, stamp->CaptureUs);
        pending = -1;
      }
    };
    Start(camera.Url(), STREAMTAP_PATH);
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard guard(lock);
      return !frames.empty() && frames.back().first >= options.Pictures - 10;
    }, 15000)) << Log();
    StopThread();
    Server.OnWrite = nullptr;
    return frames;
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  int Starts() const {
    const std::string text = TTestFolder::Read(Folder / "starts.txt");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  TTestFolder Folder;
  TIniFile Ini{Folder / "FrameHost.ini"};
  TRecordingServer Server;
  TCaptureDialogs Dialogs;
  std::unique_ptr<TNetCaptureThread> Thread;
};

TEST_F(TNetCaptureTest, FramesArePublishedHeaderFirst) {
  TNetCaptureThread& thread = Start("fake:frames:64:48");
  ASSERT_TRUE(WaitUntil([&] { return thread.FrameCount() >= 25; }));
  StopThread();
  const auto lines = Server.Take();
  ASSERT_GE(lines.size(), 7u);
  // The first frame may have come before the thread looked (its time is then not known); one the
  // thread saw come is kept, with its stamp around it.
  const std::vector<std::string> kept{"write 300 16 bytes", "write 400 9240 bytes", "write 100 9216 bytes",
                                      "write 300 16 bytes", "notify 100"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), kept.begin(), kept.end()), lines.end())
      << "a frame kept, and with its stamp around it";
  std::vector<std::string> published;   // without the stamps and the kept frames
  for (const std::string& line : lines)
    if (line.rfind("write 3", 0) != 0 && line.rfind("write 4", 0) != 0) published.push_back(line);
  ASSERT_GE(published.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(published.begin(), published.begin() + 6),
            (std::vector<std::string>{"write 200 01 00 40 00 30 00 03 00", "notify 200", "write 100 9216 bytes",
                                      "notify 100", "write 100 9216 bytes", "notify 100"}));
  EXPECT_EQ(Server.Block(100), std::vector<std::uint8_t>(9216, 0x5A));
  EXPECT_FALSE(Logged("exit code")) << "closing its input ended StreamTap with 0:\n" << Log();

  // From a StreamTap that stamps its pictures every frame's time is known: the first is kept
  // too, with its stamp around it.
  Start("fake:stamped:64:48");
  ASSERT_TRUE(WaitUntil([&] { return Thread->FrameCount() >= 2; }));
  StopThread();
  const auto stamped = Server.Take();
  ASSERT_GE(stamped.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(stamped.begin(), stamped.begin() + 7),
            (std::vector<std::string>{"write 200 01 00 40 00 30 00 03 00", "notify 200", "write 300 16 bytes",
                                      "write 400 9240 bytes", "write 100 9216 bytes", "write 300 16 bytes", "notify 100"}));
}

TEST_F(TNetCaptureTest, ProtocolFaultsEndTheRunWithTheirLogLines) {
  struct Case { const char* url; std::vector<std::string> lines; } cases[] = {
      {"fake:badsize", {"NetCaptureThread read error read = 100, expect = 96", "Close capture process"}},
      {"fake:short", {"NetCaptureThread read error read = 50, expect = 96", "Close capture process"}},
      {"fake:exit:3", {"Capture process terminated", "Close capture process", "Capture process exit code 3 (0x00000003)"}},
      {"fake:stamp:future", {"NetCaptureThread stamp record refused: capture time", "Close capture process"}},
      {"fake:stamp:zero", {"NetCaptureThread stamp record refused: capture time 0 us", "Close capture process"}},
      {"fake:stamp:twice", {"NetCaptureThread stamp record refused: a second one before a frame", "Close capture process"}},
      {"fake:stamp:backwards",
       {"NetCaptureThread stamp record refused: 4 pictures left out after 5", "Close capture process"}},
      {"fake:stamp:past", {"NetCaptureThread stamp record refused: capture time", "Close capture process"}},
      {"fake:stamp:earlier", {"NetCaptureThread stamp record refused: capture time", "Close capture process"}},
      {"fake:clock:unknown", {"NetCaptureThread clock record refused: doubt 9, amount 0", "Close capture process"}},
  };
  for (const auto& c : cases) {
    Start(c.url);
    EXPECT_TRUE(WaitUntil([&] { return Logged(c.lines.back()); })) << c.url << "\n" << Log();
    StopThread();
    const std::string log = Log();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.url << ": " << line << " (in order)\n" << log;
    }
    const bool oneFrameFirst = std::string(c.url) == "fake:stamp:backwards" || std::string(c.url) == "fake:stamp:earlier";
    EXPECT_EQ(Thread->FrameCount(), oneFrameFirst ? 1 : 0) << c.url;
    Logger.SetFileName(Folder / "FrameHost");
    std::filesystem::remove(Folder / "FrameHost.log");
  }
}

// Each frame's time as published, beside the moment its source wrote in its first 8 bytes: the
// stamp written after the frame block, or none when the stamp was left odd.
struct TTimedFrame {
  std::int64_t SentUs = 0;
  std::optional<std::int64_t> StampUs;
};

// A frame's time is its stamp record's; without one, the moment its header came, as long as the
// thread saw it come. Frames that waited in the socket while the thread was held (its channel
// write held 400 ms) are never stamped as new: with stamp records they keep their own time,
// without they have none until the thread has caught up.
TEST_F(TNetCaptureTest, AFramesTimeIsItsStampOrWhenItsHeaderCameAndNeverThatOfABacklog) {
  struct Case {
    const char* url;
    bool hold;
    bool exact;           // the stamp record's time, to the microsecond
    bool backlogUntimed;  // frames read after the hold have no time until the thread caught up
  } cases[] = {
      {"fake:timed:8:4", true, false, true},
      {"fake:slowheader:8:4", false, false, false},
      {"fake:stamped:8:4", true, true, false},
  };
  for (const auto& c : cases) {
    std::mutex lock;
    std::vector<TTimedFrame> frames;
    std::atomic<bool> held{!c.hold};
    Server.OnWrite = [&](std::uint16_t block, const std::uint8_t* bytes, std::uint32_t size) {
      std::lock_guard guard(lock);
      if (block == 100 && size >= 8) {
        TTimedFrame f;
        for (int i = 0; i < 8; ++i) f.SentUs |= std::int64_t{bytes[i]} << (8 * i);
        frames.push_back(f);
        if (!held.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      } else if (block == 300 && !frames.empty()) {
        const std::optional<TVideoFrameStamp> stamp = DecodeStamp(bytes, size);
        if (stamp && stamp->Sequence % 2 == 0) frames.back().StampUs = stamp->CaptureUs;
      }
    };
    TNetCaptureThread& thread = Start(c.url);
    // with a hold, twice the 40 frames that wait through it
    ASSERT_TRUE(WaitUntil([&] { return thread.FrameCount() >= (c.hold ? 80 : 6); }, 10000)) << c.url << "\n" << Log();
    StopThread();
    Server.OnWrite = nullptr;
    std::size_t untimed = 0, timedAfterHold = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const TTimedFrame& f = frames[i];
      if (!f.StampUs) {
        ++untimed;
        // the first may have been there before the thread took the connection
        EXPECT_TRUE(!c.exact && (c.backlogUntimed || i == 0)) << c.url << " frame " << i << " has no time";
        continue;
      }
      if (i > 0 && c.hold) ++timedAfterHold;
      if (c.exact) {
        EXPECT_EQ(*f.StampUs, f.SentUs) << c.url << " frame " << i;
      } else {
        EXPECT_GE(*f.StampUs, f.SentUs) << c.url << " frame " << i;
        EXPECT_LE(*f.StampUs - f.SentUs, TArrivalWatch::MaxUnseenUs) << c.url << " frame " << i << ": not when it came";
      }
    }
    if (c.backlogUntimed) {
      EXPECT_GT(untimed, 5u) << c.url << ": the frames that waited through the hold";
      EXPECT_TRUE(frames.size() > 1 && !frames[1].StampUs) << c.url << ": the first frame after the hold";
    }
    if (c.hold) {
      EXPECT_GT(timedAfterHold, 5u) << c.url << ": frames known again once caught up\n" << Log();
    }
    if (c.exact) {
      EXPECT_TRUE(Logged("StreamTap left out")) << Log();
    }
  }
}

TEST_F(TNetCaptureTest, TheRunAfterABrokenFrameStartsClean) {
  TFakeClock clock;  // the next start follows at once
  TNetCaptureThread& thread = Start("fake:short-first", FAKE_STREAMTAP_PATH, 30, &clock);
  ASSERT_TRUE(WaitUntil([&] { return thread.FrameCount() >= 2; })) << Log();
  EXPECT_EQ(Starts(), 2);
  EXPECT_EQ(thread.Header().Width, 8);
  EXPECT_EQ(thread.Header().Height, 4);
  StopThread();
}

TEST_F(TNetCaptureTest, ASilentStreamTapIsReplaced) {
  Start("fake:silent", FAKE_STREAMTAP_PATH, 1);
  EXPECT_TRUE(WaitUntil([&] { return Logged("Capture process timeout"); }, 3000)) << Log();
  EXPECT_TRUE(Logged("Close capture process"));
  StopThread();
}

TEST_F(TNetCaptureTest, AStreamTapThatIgnoresItsInputIsKilled) {
  TNetCaptureThread& thread = Start("fake:deaf");
  thread.ExitWaitMs = 300;  // 5000 in service
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }));
  StopThread();
  EXPECT_TRUE(Logged("Termination event"));
  EXPECT_TRUE(Logged("Capture process timeout")) << Log();
  EXPECT_TRUE(Logged("Capture process exit code 1 (0x00000001)")) << Log();
}

// The camera's address is text of the program (code page 1251); StreamTap reads it as UTF-8, as
// libavformat takes it. A password with Cyrillic letters reaches it letter for letter.
TEST_F(TNetCaptureTest, AnAddressWithACyrillicPasswordReachesStreamTapAsUtf8) {
  const std::string url1251 = "http://оператор:Пароль7@127.0.0.1:1/поток";   // 1251 bytes: the sources compile so
  const char8_t utf8[] = u8"http://оператор:Пароль7@127.0.0.1:1/поток";
  Start(url1251);
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }));
  StopThread();
  EXPECT_EQ(TTestFolder::Read(Folder / "starts.txt"),
            std::string(reinterpret_cast<const char*>(utf8), sizeof utf8 - 1) + "\n");
}

// Fake time moves only while the thread waits between starts, so each start shows when it came.
TEST_F(TNetCaptureTest, AStreamTapThatEndsAtOnceIsStartedAtMostOncePerFiveSeconds) {
  TFakeClock clock;
  Start("fake:exit:3", FAKE_STREAMTAP_PATH, 30, &clock);
  ASSERT_TRUE(WaitUntil([&] { return Starts() >= 3; }));
  StopThread();
  const int starts = Starts();
  EXPECT_GE(clock.Now, std::uint32_t(starts - 1) * 5000);
  EXPECT_LE(clock.Now, std::uint32_t(starts) * 5000);
}

TEST_F(TNetCaptureTest, AStreamTapThatCannotRunHereIsNotStartedAgain) {
  TFakeClock clock;
  Start("fake:exit:127", FAKE_STREAMTAP_PATH, 30, &clock);
  ASSERT_TRUE(WaitUntil([&] { return Logged("libavformat."); })) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StopThread();
  EXPECT_EQ(Starts(), 1);
  EXPECT_TRUE(Logged("Capture process exit code 127 (0x0000007F)"));
  EXPECT_EQ(clock.Now, 0u) << "no wait for a next start";
}

TEST_F(TNetCaptureTest, AMissingProgramIsNotStartedAndTriedAgainLater) {
  Start("http://127.0.0.1:1/", Folder / "StreamTap");
  EXPECT_TRUE(WaitUntil([&] { return Logged("Wait fails"); })) << Log();
  EXPECT_TRUE(Logged("Create capture process failed"));
  StopThread();
}

// The real StreamTap reading an MJPEG camera served on the loopback address.
TEST_F(TNetCaptureTest, StreamTapPublishesACamerasFramesAndFollowsAnAddressChange) {
  TMjpegServer camera;
  const std::string url = camera.Url("/small");
  const std::string withPassword = "http://operator:s3cret@" + url.substr(7);
  std::string shownUrl;
  Dialogs.NetCameraSettings = [&](TIniFile&, const TNetCameraSettings& current) {
    shownUrl = current.Url;
    return std::optional<TNetCameraSettings>{{"Въезд", camera.Url("/large")}};
  };
  TNetCaptureThread& thread = Start(withPassword, STREAMTAP_PATH);
  ASSERT_TRUE(WaitUntil([&] { return thread.FrameCount() >= 3; }, 10000)) << Log();
  const std::string children = ChildrenArgumentsAndEnvironments();
  EXPECT_NE(children.find(STREAMTAP_PATH), std::string::npos) << "StreamTap runs: " << children;
  EXPECT_EQ(children.find("s3cret"), std::string::npos) << "the password in StreamTap's arguments: " << children;
  EXPECT_EQ(thread.Header().Width, 32);
  EXPECT_EQ(thread.Header().Height, 16);
  const auto pixels = Server.Block(100);
  ASSERT_EQ(pixels.size(), 32u * 16 * 3);
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size())) << "a picture, not black";

  thread.ShowSettingsDialog();
  EXPECT_EQ(shownUrl, withPassword);
  EXPECT_TRUE(WaitUntil([&] { return thread.Header().Width == 48; }, 10000)) << Log();
  EXPECT_EQ(thread.Header().Height, 32);
  EXPECT_EQ(thread.Caption(), "Въезд");
  EXPECT_EQ(camera.Connections(), 2);
  EXPECT_EQ(TIniFile(Folder / "FrameHost.ini").ReadString("NetCam1", "url", ""), camera.Url("/large"));
  StopThread();
  const std::string log = Log();
  EXPECT_NE(log.find("Close capture process"), std::string::npos);
  EXPECT_EQ(log.find("exit code"), std::string::npos) << "StreamTap ended by itself when its input closed\n" << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// The real StreamTap reading an H.264 camera: with B-frames (sent out of showing order) and with the
// stream's clock jumping ahead and back, the run goes on and every frame is published with the
// moment it was taken, never before the frame before it, as without B-frames.
TEST_F(TNetCaptureTest, AnH264CamerasFramesComeStampedWhenTakenWithAndWithoutBFrames) {
  for (const TH264StreamKind& c : H264StreamKinds()) {
    TH264CameraOptions options;
    options.BFrames = c.bFrames;
    options.Pictures = 100;
    options.Jumps = c.jumps;
    TH264Camera camera(options);
    ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
    const std::vector<std::pair<int, std::int64_t>> frames = StampedFrames(options, camera);
    EXPECT_FALSE(Logged("refused")) << c.what << "\n" << Log();
    EXPECT_FALSE(Logged("its clock is")) << c.what << ": a sound clock trusted throughout\n" << Log();
    EXPECT_GE(frames.size(), 40u) << c.what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto [picture, stampUs] = frames[i];
      if (i > 0) {
        EXPECT_GT(picture, frames[i - 1].first) << c.what;
        EXPECT_GE(stampUs, frames[i - 1].second) << c.what << ": picture " << picture;
      }
      if (i < 5) continue;
      EXPECT_GE(stampUs - camera.TakenUs(picture), -1'000) << c.what << ": picture " << picture;
      EXPECT_LT(stampUs - camera.TakenUs(picture), 30'000) << c.what << ": picture " << picture;
    }
    std::filesystem::remove(Folder / "FrameHost.log");
  }
}

// The real StreamTap reading an RTSP camera whose times stand still: FrameHost.log names the
// camera whose clock is not trusted, and why, once; its frames are published with the moment
// their data came (a B picture's with the P picture shown after it), never before they were taken.
TEST_F(TNetCaptureTest, ACameraWhoseTimesStandStillIsNamedOnceInTheLogAndItsFramesHaveTheMomentTheirDataCame) {
  TH264CameraOptions options;
  options.BFrames = 2;
  options.Pictures = 125;
  options.Rtsp = true;
  options.ClockRate = 0;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  Ini.WriteString("NetCam1", "caption", "Въезд");
  const std::vector<std::pair<int, std::int64_t>> frames = StampedFrames(options, camera);
  const std::string log = Log();
  const char8_t line[] = u8"capture 0 \"Въезд\": its clock is not trusted, its times stand still: its frames take "
                         u8"the moment their data came";
  const std::string expected(reinterpret_cast<const char*>(line), sizeof line - 1);
  const std::size_t at = log.find(expected);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("its clock is", at + expected.size()), std::string::npos) << "said once\n" << log;
  ASSERT_GE(frames.size(), 60u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto [picture, stampUs] = frames[i];
    if (i > 0) {
      EXPECT_GE(stampUs, frames[i - 1].second) << "picture " << picture;
    }
    if (picture < frames.front().first + 45) continue;  // decided within the first 1.6 s
    EXPECT_GE(stampUs - camera.TakenUs(picture), -1'000) << "picture " << picture << " stamped before it was taken";
    // when its data came: as late as this machine was slow to read it, on a busy machine too
    EXPECT_LT(stampUs - camera.TakenUs(picture), 4 * TH264Camera::PeriodUs + 250'000) << "picture " << picture;
  }
}

// The real StreamTap reading an RTSP camera that holds every picture 0.6 s before sending it (a
// relay's look-ahead) and says in sender reports when each was taken, its clock set as ours and
// the installer saying so ("clockset=1"): FrameHost.log says once that its frames take that moment
// and how long they were held, and they are published with it.
TEST_F(TNetCaptureTest, ACameraThatSaysWhenItsPicturesWereTakenIsNamedOnceAndItsFramesHaveThatMoment) {
  TH264CameraOptions options;
  options.BFrames = 2;
  options.Pictures = 125;
  options.Rtsp = true;
  options.HoldUs = 600'000;
  options.SenderReports = true;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  Ini.WriteString("NetCam1", "caption", "Въезд");
  Ini.WriteBool("NetCam1", "clockset", true);
  const std::vector<std::pair<int, std::int64_t>> frames = StampedFrames(options, camera);
  const std::string log = Log();
  const char8_t line[] = u8"capture 0 \"Въезд\": its stream says when its pictures were taken: 0.6";
  const std::string expected(reinterpret_cast<const char*>(line), sizeof line - 1);
  const std::size_t at = log.find(expected);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(" s before their data came; its frames take that moment", at), std::string::npos) << log;
  EXPECT_EQ(log.find("its stream says", at + expected.size()), std::string::npos) << "said once\n" << log;
  EXPECT_EQ(log.find("its clock is"), std::string::npos) << log;
  ASSERT_GE(frames.size(), 40u);
  for (std::size_t i = 5; i < frames.size(); ++i) {
    const auto [picture, stampUs] = frames[i];
    EXPECT_GE(stampUs - camera.TakenUs(picture), -1'000) << "picture " << picture << " stamped before it was taken";
    EXPECT_LT(stampUs - camera.TakenUs(picture), 30'000) << "picture " << picture << " stamped when it came";
  }
}

// A camera whose wall clock is 1 s behind ours says in sender reports when its pictures were
// taken, and the installer does not say its clock is set as ours (the default): nothing in the
// stream tells that clock from a hold of 1 s before sending, so FrameHost.log says once what the
// figure may mean, and its frames take the moment by their data's coming, never before they were
// taken.
TEST_F(TNetCaptureTest, ACameraWhoseClockIsNotSaidToBeSetIsPlacedByItsDataAndTheLogSaysWhatItsTimesMayMean) {
  TH264CameraOptions options;
  options.BFrames = 2;
  options.Pictures = 125;
  options.Rtsp = true;
  options.SenderReports = true;
  options.WallClockAheadUs = -1'000'000;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  Ini.WriteString("NetCam1", "caption", "Въезд");
  const std::vector<std::pair<int, std::int64_t>> frames = StampedFrames(options, camera);
  const std::string log = Log();
  const char8_t line[] = u8"capture 0 \"Въезд\": its stream says its pictures were taken 1.0";
  const std::string expected(reinterpret_cast<const char*>(line), sizeof line - 1);
  const std::size_t at = log.find(expected);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(" s before their data came: a hold before they were sent (the camera's own coding, a relay's "
                     "look-ahead) or its clock that much behind this machine's",
                     at),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("its stream says", at + expected.size()), std::string::npos) << "said once\n" << log;
  EXPECT_FALSE(Logged("refused")) << log;
  ASSERT_GE(frames.size(), 40u);
  for (std::size_t i = 5; i < frames.size(); ++i) {
    const auto [picture, stampUs] = frames[i];
    EXPECT_GE(stampUs - camera.TakenUs(picture), -1'000) << "picture " << picture << " stamped before it was taken";
    EXPECT_LT(stampUs - camera.TakenUs(picture), 30'000) << "picture " << picture << " stamped when it came";
  }
}

// One whose wall clock is 10 s behind ours, though the installer says it is set: FrameHost.log says once that its times are not used
// and how far they are off, and its frames take the moment placed by their data's coming (the hold
// unseen).
TEST_F(TNetCaptureTest, ACameraWhoseCaptureTimesAreOffIsNamedOnceAndTheyAreNotUsed) {
  TH264CameraOptions options;
  options.BFrames = 2;
  options.Pictures = 125;
  options.Rtsp = true;
  options.HoldUs = 600'000;
  options.SenderReports = true;
  options.WallClockAheadUs = -10'000'000;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  Ini.WriteString("NetCam1", "caption", "Въезд");
  Ini.WriteBool("NetCam1", "clockset", true);
  const std::vector<std::pair<int, std::int64_t>> frames = StampedFrames(options, camera);
  const std::string log = Log();
  const char8_t line[] = u8"capture 0 \"Въезд\": the times its stream gives for when its pictures were taken are not "
                         u8"used: they are 10.6";
  const std::string expected(reinterpret_cast<const char*>(line), sizeof line - 1);
  const std::size_t at = log.find(expected);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(" s before their data came (its clock is not set as this machine's)", at), std::string::npos) << log;
  EXPECT_EQ(log.find("its stream", at + expected.size()), std::string::npos) << "said once\n" << log;
  ASSERT_GE(frames.size(), 40u);
  for (std::size_t i = 5; i < frames.size(); ++i) {
    const auto [picture, stampUs] = frames[i];
    EXPECT_GE(stampUs - camera.TakenUs(picture), options.HoldUs - 1'000) << "picture " << picture;
  }
}

TEST_F(TNetCaptureTest, ACameraThatFallsSilentEndsTheRun) {
  TMjpegServer camera;
  camera.Sending = false;
  TNetCaptureThread& thread = Start(camera.Url("/small"), STREAMTAP_PATH, 1);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Close capture process"); }, 3000)) << Log();
  StopThread();
  EXPECT_TRUE(Logged("Capture process timeout")) << Log();
  EXPECT_FALSE(Logged("exit code")) << "StreamTap, still opening the stream, ended when its input closed\n" << Log();
  EXPECT_EQ(thread.FrameCount(), 0);
}

TEST_F(TNetCaptureTest, ARefusedConnectionEndsStreamTapWithoutAStartStorm) {
  std::string url;  // a port that was free a moment ago: nobody listens there now
  {
    TMjpegServer closed;
    url = closed.Url("/cam");
  }
  TNetCaptureThread& thread = Start(url, STREAMTAP_PATH);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Capture process exit code 1 (0x00000001)"); }, 5000)) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  StopThread();
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find("Capture process terminated"); at != std::string::npos;
       at = log.find("Capture process terminated", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << "one start in the first 5 s\n" << log;
  EXPECT_EQ(thread.FrameCount(), 0);
}

}  // namespace
