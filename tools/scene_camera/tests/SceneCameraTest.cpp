// The scene camera: its pictures show the truck that is crossing, with a plate the plate reader
// of pixwork reads; and the real scenecam program, read as a network camera by the real
// FrameHost through StreamTap, delivers them over the video channel to a procbus client.
#include "tools/scene_camera/SceneRenderer.h"
#include "platform/tests/OwnDevShm.h"

#include "ipc/video/VideoChannel.h"
#include "capture_server/tests/WaitUntil.h"
#include "imaging/pixwork.h"
#include "ipc/IPCImpl.h"
#include "platform/WinMsg.h"
#include "platform/tests/ProcessGone.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t Channel = 1000;

// Before main, while the process has one thread: a fresh /dev/shm of this process's own, so that
// channel 1000 is ours while other tests run (as FrameHost's own tests do).
const bool PrivateShm = TakeOwnDevShm("64m");

TGreyImage ToGrey(const TRgbImage& image) {
  TGreyImage grey{image.Width, image.Height, std::vector<uint8_t>(static_cast<size_t>(image.Width) * image.Height)};
  for (size_t i = 0; i < grey.Pixels.size(); ++i) {
    const uint8_t* p = &image.Pixels[3 * i];
    grey.Pixels[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  }
  return grey;
}

// A published frame (B G R, bottom row first) as a grey picture, top row first.
TGreyImage FrameToGrey(const std::vector<uint8_t>& frame, int width, int height) {
  TGreyImage grey{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
      grey.Pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000);
    }
  return grey;
}

// Mean grey of the plate's white margin (the band between its border and its characters).
double MarginMean(const TGreyImage& g, const TPlateBox& box) {
  double sum = 0;
  int n = 0;
  for (int x = box.X + 3; x < box.X + box.Width - 3; ++x)
    for (int y : {box.Y + 3, box.Y + 6, box.Y + box.Height - 7, box.Y + box.Height - 4}) {
      sum += g.Pixels[static_cast<size_t>(y) * g.Width + x];
      ++n;
    }
  return sum / n;
}

pelosim::TCrossing Truck(const std::string& plate1251, int64_t arriveMs) {
  // 36 km/h: 10 mm/ms; the second axle reaches the platform 380 ms after the first
  return {7, plate1251, "T11", 36, arriveMs - 2000, arriveMs, arriveMs + 440, {6500, 9800}, {3800}};
}

class TSceneCameraTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FRenderer = new TSceneRenderer(PIXWORK_PLATE_FONT);
    FDatabase = new TTestFolder();
    TPlateRenderer plates(PIXWORK_PLATE_FONT);
    std::string report;
    ASSERT_GT(BuildCharacterDatabase(plates, FDatabase->Path().string(), &report), 100) << report;
  }
  static void TearDownTestSuite() {
    delete FDatabase;
    delete FRenderer;
  }
  void SetUp() override {
    FProcess = CreateProcessObject();
    ASSERT_NE(FProcess, nullptr);
    std::snprintf(GetProcessConfig(FProcess)->folder, PixworkFolderSize, "%s", FDatabase->Path().c_str());
  }
  void TearDown() override { DestroyProcessObject(FProcess); }

  // The plate pixwork reads, "" when it finds none.
  std::string Read(TGreyImage picture) {
    ProcessImage image{0, picture.Pixels.data(), picture.Height, picture.Width, 0};
    const ProcessResult* r = ProcessObject(FProcess, &image);
    return r && r->count > 0 && r->score > 0 ? std::string(r->text) : "";
  }

  static inline TSceneRenderer* FRenderer = nullptr;
  static inline TTestFolder* FDatabase = nullptr;
  ProcessContext* FProcess = nullptr;
};

TEST_F(TSceneCameraTest, TheFrontViewShowsTheCrossingTrucksPlateForTheReaderOnlyWhileInView) {
  const int64_t arrive = 1'800'000'000'000;
  struct Case {
    const char* Plate;
    int64_t At;         // ms relative to the first axle's arrival
    bool Shown;
  } cases[] = {
      {"А123ВС77", 0, true},      {"Е001КХ99", -2000, true},   {"М777ОР50", 440 + TSceneRenderer::TailMs, true},
      {"Т456УН19", -2001, false}, {"В908СЕ02", 441 + TSceneRenderer::TailMs, false},
      {"Х555АМ78", 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Plate);
    const auto truck = std::make_optional(Truck(c.Plate, arrive));
    const TGreyImage picture = ToGrey(FRenderer->Render(TSceneView::Front, truck, arrive + c.At, 1280, 720));
    const TPlateBox box = FRenderer->FrontPlateBox(c.Plate, 1280, 720);
    EXPECT_EQ(Read(picture), c.Shown ? c.Plate : "");
    if (c.Shown) EXPECT_GT(MarginMean(picture, box), 200) << "a white plate";
    else EXPECT_LT(MarginMean(picture, box), 140) << "the empty road";
  }
  EXPECT_EQ(Read(ToGrey(FRenderer->Render(TSceneView::Front, std::nullopt, arrive, 1280, 720))), "") << "no truck";
}

// Side view, 640 x 360: 32 m of road, the platform at the middle; a wheel's hub is over the
// platform exactly when its axle reaches it.
TEST_F(TSceneCameraTest, TheSideViewPutsEachAxleOnThePlatformWhenItReachesIt) {
  const int64_t arrive = 1'800'000'000'000;
  const auto truck = std::make_optional(Truck("А123ВС77", arrive));
  const int hubY = 360 * 3 / 4 - static_cast<int>(std::lround(500 * 640 / 32000.0));
  struct Case {
    int64_t At;
    bool HubOnPlatform;
  } cases[] = {{0, true}, {380, true}, {190, false}, {-500, false}, {380 + 600, false}};
  for (const Case& c : cases) {
    const TRgbImage image = FRenderer->Render(TSceneView::Side, truck, arrive + c.At, 640, 360);
    const uint8_t* p = &image.Pixels[(static_cast<size_t>(hubY) * 640 + 320) * 3];
    EXPECT_EQ(p[0] == 140 && p[1] == 140 && p[2] == 140, c.HubOnPlatform) << c.At;
  }
}

class TSceneCameraProcessTest : public TSceneCameraTest {
protected:
  void SetUp() override {
    TSceneCameraTest::SetUp();
    ::setenv("RLK_WM_NAMESPACE", ("scenecam" + std::to_string(::getpid())).c_str(), 1);
    if (const char* temp = std::getenv("TEMP")) FOldTemp = temp;
    ::setenv("TEMP", FFolder.Path().c_str(), 1);
    fs::create_directories(Post());
    fs::copy_file(FRAMEHOST_PATH, Post() + "/FrameHost");
    fs::copy_file(STREAMTAP_PATH, Post() + "/StreamTap");
    fs::copy_file(PROCBUS_PATH, Post() + "/" + fs::path(PROCBUS_PATH).filename().string());
    FBoard = std::make_unique<pelosim::TCrossingBoard>(Crossing());
    FClient.SetProgramFolder(Post());
  }
  void TearDown() override {
    for (pid_t pid : FPids) {
      if (!ProcessGone(pid)) SignalStarted(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
    // The folder goes with the test: the next test must not inherit it as its temporary folder.
    if (FOldTemp) ::setenv("TEMP", FOldTemp->c_str(), 1);
    else ::unsetenv("TEMP");
    TSceneCameraTest::TearDown();
  }
  // A slow truck: in view since a moment ago and for the whole test, its axles still minutes
  // away from the platform.
  static pelosim::TCrossing TruckInViewNow(const std::string& plate1251) {
    const int64_t now = pelosim::WallClockMs();
    pelosim::TCrossing truck = Truck(plate1251, now + 600'000);
    truck.InViewMs = now - 2000;
    return truck;
  }
  std::string Post() const { return (FFolder.Path() / "post").string(); }
  std::string Crossing() const { return (FFolder.Path() / "crossing").string(); }

  // Starts scenecam on a free port; its base URL ("http://127.0.0.1:N").
  std::string StartCamera() {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = SCENECAM_PATH, crossing = Crossing();
    char* argv[] = {program.data(), const_cast<char*>("--crossing"), crossing.data(), const_cast<char*>("--fps"),
                    const_cast<char*>("5"), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FPids.push_back(pid);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string ready = "ready ";
    EXPECT_EQ(line.rfind(ready, 0), 0u) << line;
    return line.substr(ready.size(), line.rfind('/') - ready.size());
  }

  std::vector<uint8_t> ReadBlock(std::uint16_t block) {
    std::vector<uint8_t> data(4 << 20);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    TClientIPC& observer = FObserver;
    if (!observer.Read(data.data(), &size, block)) return {};
    data.resize(std::min<size_t>(size, data.size()));
    return data;
  }

  // The plate pixwork reads in camera 1's newest frame ("" for none).
  std::string ReadCameraOne() {
    const auto bytes = ReadBlock(200);
    const auto header = DecodeHeader(bytes.data(), bytes.size());
    if (!header || header->Active != 1 || header->BytesPerPixel != 3) return "";
    const auto frame = ReadBlock(100);
    if (frame.size() != FrameBytes(*header)) return "";
    return Read(FrameToGrey(frame, header->Width, header->Height));
  }

  TTestFolder FFolder;
  std::unique_ptr<pelosim::TCrossingBoard> FBoard;
  TIPCImpl FObserver;
  TIPCImpl FClient;
  std::vector<pid_t> FPids;
  std::optional<std::string> FOldTemp;
};

// Both kinds of stream: MJPEG, and H.264 with B-frames (each picture decoded a reorder delay
// after its time, as from a camera or a relay that sends them).
TEST_F(TSceneCameraProcessTest, FrameHostServesTheSceneCameraAndItsFramesShowThePlateOfTheTruckCrossingNow) {
  const std::string camera = StartCamera();
  ASSERT_TRUE(FObserver.OpenMap(Channel));
  struct TKind {
    const char* Name;
    const char* Front;
    const char* Side;
  } kinds[] = {{"MJPEG", "/front", "/side"}, {"H.264 with two B-frames", "/front.ts", "/side.ts"}};
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    ASSERT_TRUE(FBoard->Publish(TruckInViewNow("А123ВС77")));
    TTestFolder::Write(Post() + "/FrameHost.ini", "[Cameras]\r\nCount=2\r\nCamera1=NetCam1\r\nCamera2=NetCam2\r\n"
                                                  "[NetCam1]\r\nurl=" + camera + kind.Front + "\r\ncaption=Front\r\n"
                                                  "[NetCam2]\r\nurl=" + camera + kind.Side + "\r\ncaption=Side\r\n");
    TClientIPC& client = FClient;
    ASSERT_TRUE(client.Connect(Channel, "FrameHost -s"));   // starts FrameHost, as the video window does
    const pid_t frameHost = static_cast<pid_t>(FObserver.Header()->ServiceThreadId);
    FPids.push_back(frameHost);

    ASSERT_TRUE(WaitUntil([&] { return ReadCameraOne() == "А123ВС77"; }, 20000)) << "the plate through FrameHost";
    // each camera has a StreamTap of its own: the second may give its first picture a moment later
    std::vector<uint8_t> sideHeader;
    WaitUntil([&] {
      sideHeader = ReadBlock(201);
      const auto header = DecodeHeader(sideHeader.data(), sideHeader.size());
      return header && header->Active == 1;
    }, 20000);
    EXPECT_EQ(DecodeHeader(sideHeader.data(), sideHeader.size()), (TVideoFrameHeader{1, 0, 640, 360, 3, 0}))
        << "the side view on the second camera";
    auto frontHeader = ReadBlock(200);
    EXPECT_EQ(DecodeHeader(frontHeader.data(), frontHeader.size()), (TVideoFrameHeader{1, 0, 1280, 720, 3, 0}));

    ASSERT_TRUE(FBoard->Publish(TruckInViewNow("Е001КХ99")));
    EXPECT_TRUE(WaitUntil([&] { return ReadCameraOne() == "Е001КХ99"; }, 5000)) << "the next truck follows at once";

    ASSERT_TRUE(FBoard->Publish(Truck("М777ОР50", pelosim::WallClockMs() - 10'000)));   // long gone
    // no plate where plates are (a picture coded against the one before may take a moment to clear)
    const auto emptyRoad = [&] {
      const auto header = ReadBlock(200);
      const auto decoded = DecodeHeader(header.data(), header.size());
      if (!decoded || !ReadCameraOne().empty()) return false;
      const TGreyImage road = FrameToGrey(ReadBlock(100), decoded->Width, decoded->Height);
      return MarginMean(road, FRenderer->FrontPlateBox("М777ОР50", 1280, 720)) < 140;
    };
    EXPECT_TRUE(WaitUntil(emptyRoad, 5000)) << "the road is empty again";

    client.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(frameHost); }, 5000)) << "FrameHost and its StreamTaps end";
  }
}

}  // namespace
