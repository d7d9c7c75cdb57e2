// The real FrameHost program in a temporary program folder, started through procbus by this
// test as its client, with generated test sources for cameras. Each test process gets a
// /dev/shm and window-message names of its own, so that it can use the video channel 1000
// while other tests run.
#include "ipc/video/VideoChannel.h"
#include "platform/tests/OwnDevShm.h"
#include "capture_server/tests/MjpegServer.h"
#include "capture_server/tests/WaitUntil.h"
#include "ipc/IPCImpl.h"
#include "platform/RuntimeFolder.h"
#include "platform/WinMsg.h"
#include "platform/tests/ProcessGone.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t Channel = 1000;
constexpr std::uint32_t WM_QUIT = 0x0012;

// Before main, while the process has one thread: a mount namespace with a fresh /dev/shm, so
// that channel 1000's objects are this process's (and its children's) alone. Where the
// machine allows no namespace, the tests still run on the shared /dev/shm.
const bool PrivateShm = TakeOwnDevShm("64m");

class TFrameHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(FFolder.Path().empty());
    ::setenv("RLK_WM_NAMESPACE", ("framehost" + std::to_string(::getpid())).c_str(), 1);
    if (const char* temp = std::getenv("TEMP")) FOldTemp = temp;
    ::setenv("TEMP", FFolder.Path().c_str(), 1);
    fs::create_directories(FFolder.Path() / "post");
    fs::copy_file(FRAMEHOST_PATH, ProgramFolder() + "/FrameHost");
    fs::copy_file(PROCBUS_PATH, ProgramFolder() + "/" + fs::path(PROCBUS_PATH).filename().string());
    TTestFolder::Write(ProgramFolder() + "/FrameHost.ini",
                       "[Cameras]\r\nCount=2\r\nCamera1=TestSource 64x48 YUY2 50\r\n"
                       "Camera2=TestSource 32x16 RGB32 50\r\n");
    ASSERT_TRUE(FObserver.OpenMap(Channel));  // keeps the channel and shows it after FrameHost left
    FWindow = std::make_unique<platform::TMsgWindow>(FQueue, [this](std::uint32_t m, std::uint32_t w, std::uint32_t) {
      if (m == WM_IPC_NOTIFY && (w >> 16) == Channel) {
        std::lock_guard guard(FLock);
        FEvents.insert(static_cast<std::uint16_t>(w & 0xFFFF));
      }
      return 0u;
    });
    FClient.SetProgramFolder(ProgramFolder());
  }

  void TearDown() override {
    if (!ProcessGone(FPid)) SignalStarted(FPid, SIGKILL, ProgramFolder() + "/FrameHost");
    if (FOldTemp) ::setenv("TEMP", FOldTemp->c_str(), 1);
    else ::unsetenv("TEMP");
  }

  std::string ProgramFolder() const { return (FFolder.Path() / "post").string(); }

  // Connects as the video window does, which starts FrameHost; returns its pid.
  pid_t ConnectAndStart(const std::string& commandLine = "FrameHost -s") {
    TClientIPC& client = FClient;
    EXPECT_TRUE(client.Connect(Channel, commandLine.c_str()));
    EXPECT_TRUE(client.Subscribe(FWindow->Handle(), 0));
    FPid = static_cast<pid_t>(FObserver.Header()->ServiceThreadId);
    EXPECT_GT(FPid, 0);
    return FPid;
  }

  bool SawEvent(std::uint16_t event) {
    FQueue.Pump(0);
    std::lock_guard guard(FLock);
    return FEvents.count(event) > 0;
  }

  void ForgetEvents() {
    FQueue.Pump(0);
    std::lock_guard guard(FLock);
    FEvents.clear();
  }

  std::vector<std::uint8_t> ReadBlock(std::uint16_t block, std::uint32_t capacity = 1 << 20) {
    std::vector<std::uint8_t> data(capacity);
    std::uint32_t size = capacity;
    TClientIPC& observer = FObserver;
    if (!observer.Read(data.data(), &size, block)) return {};
    data.resize(std::min(size, capacity));
    return data;
  }

  std::optional<TVideoServerStatus> Status() {
    auto bytes = ReadBlock(0);
    return DecodeStatus(bytes.data(), bytes.size());
  }

  std::optional<TVideoFrameHeader> Header(std::uint16_t block) {
    auto bytes = ReadBlock(block);
    return DecodeHeader(bytes.data(), bytes.size());
  }

  // The frame number that the test source stamped into a frame's first bytes.
  std::uint64_t FrameNumber(std::uint16_t block) {
    auto bytes = ReadBlock(block);
    std::uint64_t number = 0;
    if (bytes.size() >= 8) std::memcpy(&number, bytes.data(), 8);
    return number;
  }

  // Runs FrameHost directly, as an operator would, and returns its exit status (-1: still
  // running after 5 s, killed).
  int RunSecondInstance() {
    const std::string program = ProgramFolder() + "/FrameHost";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), "FrameHost", "-s", nullptr);
      ::_exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TTestFolder FFolder;
  TIPCImpl FObserver;
  TIPCImpl FClient;
  platform::TMsgQueue FQueue;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::mutex FLock;  // guards FEvents
  std::set<std::uint16_t> FEvents;
  pid_t FPid = -1;
  std::optional<std::string> FOldTemp;
};

TEST_F(TFrameHostTest, ServesTheCamerasOfItsIniUntilTheClientLeaves) {
  ConnectAndStart();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(1) && SawEvent(200) && SawEvent(100) && SawEvent(201) && SawEvent(101); }))
      << "status, headers and frames of both cameras, each with its event";
  EXPECT_EQ(Status(), (TVideoServerStatus{1, 2}));
  EXPECT_EQ(Header(200), (TVideoFrameHeader{1, 0, 64, 48, 3, 0}));
  EXPECT_EQ(Header(201), (TVideoFrameHeader{1, 0, 32, 16, 4, 0}));
  EXPECT_EQ(ReadBlock(100).size(), 64u * 48 * 3);
  EXPECT_EQ(ReadBlock(101).size(), 32u * 16 * 4);
  const std::uint64_t first = FrameNumber(100);
  EXPECT_TRUE(WaitUntil([&] { return FrameNumber(100) > first; })) << "frames keep coming";

  const auto disconnected = std::chrono::steady_clock::now();
  TClientIPC& client = FClient;
  client.Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(FPid); }, 2000)) << "FrameHost must end within 2 s";
  EXPECT_LT(std::chrono::steady_clock::now() - disconnected, std::chrono::seconds(2));
  EXPECT_EQ(Status(), (TVideoServerStatus{0, 0})) << "the last publication is the empty status";
  EXPECT_EQ(Header(200)->Active, 0) << "each camera published Active 0 when it stopped";
  EXPECT_EQ(Header(201)->Active, 0);
  EXPECT_EQ(FObserver.Header()->ServerWindow, 0u) << "FrameHost left the channel";
  EXPECT_TRUE(fs::exists(ProgramFolder() + "/FrameHost.log"));
}

// SIGTERM, as the system sends at shutdown, ends FrameHost as its last client's leaving does: its
// cameras stopped and the empty status published, not a process gone with its blocks still "on".
TEST_F(TFrameHostTest, SigtermEndsItAsTheLastClientsLeavingDoes) {
  ConnectAndStart();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(1) && SawEvent(100) && SawEvent(101); }));
  ASSERT_EQ(Status(), (TVideoServerStatus{1, 2}));
  ASSERT_TRUE(SignalStarted(FPid, SIGTERM, ProgramFolder() + "/FrameHost"));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(FPid); }, 10000)) << "FrameHost ends on SIGTERM";
  EXPECT_EQ(Status(), (TVideoServerStatus{0, 0})) << "the last publication is the empty status";
  EXPECT_EQ(Header(200)->Active, 0) << "each camera published Active 0 when it stopped";
  EXPECT_EQ(Header(201)->Active, 0);
  EXPECT_EQ(FObserver.Header()->ServerWindow, 0u) << "FrameHost left the channel";
}

// A post whose FrameHost.ini lists no cameras yet discovers them: the test sources named on
// the command line join the machine's devices; nothing in the environment adds any.
TEST_F(TFrameHostTest, DiscoversTheTestSourcesOfItsCommandLineOnly) {
  fs::remove(ProgramFolder() + "/FrameHost.ini");
  ::setenv("RLK_TEST_CAMERAS", "TestSource 32x16 RGB32 50", 1);
  ConnectAndStart("FrameHost -s -testsource \"TestSource 64x48 YUY2 50\"");
  ::unsetenv("RLK_TEST_CAMERAS");
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(1) && SawEvent(200) && SawEvent(100); }));
  const std::string ini = TTestFolder::Read(ProgramFolder() + "/FrameHost.ini");
  EXPECT_NE(ini.find("=TestSource 64x48 YUY2 50\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("32x16"), std::string::npos) << ini;
  const auto status = Status();
  ASSERT_TRUE(status);
  bool served = false;
  for (std::uint16_t i = 0; i < status->CameraCount; ++i)
    served = served || Header(static_cast<std::uint16_t>(200 + i)) == TVideoFrameHeader{1, 0, 64, 48, 3, 0};
  EXPECT_TRUE(served) << "the test source is served";
}

// A network camera read by the real StreamTap from the post folder, from an MJPEG camera
// served on the loopback address, reaches this process through the channel.
TEST_F(TFrameHostTest, ServesANetworkCameraThroughStreamTap) {
  TMjpegServer camera;
  fs::copy_file(STREAMTAP_PATH, ProgramFolder() + "/StreamTap");
  TTestFolder::Write(ProgramFolder() + "/FrameHost.ini",
                     "[Cameras]\r\nCount=1\r\nCamera1=NetCam1\r\n[NetCam1]\r\nurl=" + camera.Url("/small") +
                         "\r\ncaption=Gate\r\n");
  ConnectAndStart();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(200) && SawEvent(100); }, 10000)) << "header and frame, each with its event";
  EXPECT_EQ(Header(200), (TVideoFrameHeader{1, 0, 32, 16, 3, 0}));
  EXPECT_EQ(ReadBlock(100).size(), 32u * 16 * 3);
  TClientIPC& client = FClient;
  client.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(FPid); }, 2000)) << "StreamTap ends with FrameHost";
}

TEST_F(TFrameHostTest, ASecondFrameHostEndsSilently) {
  ConnectAndStart();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(100); }));
  const std::uint32_t window = FObserver.Header()->ServerWindow;
  ASSERT_NE(window, 0u);

  EXPECT_EQ(RunSecondInstance(), 0);
  EXPECT_EQ(FObserver.Header()->ServerWindow, window) << "the first keeps the channel";
  EXPECT_EQ(Status(), (TVideoServerStatus{1, 2}));
  ForgetEvents();
  EXPECT_TRUE(WaitUntil([&] { return SawEvent(100); })) << "and keeps serving";
  EXPECT_FALSE(ProcessGone(FPid));
}

// A window message from another user never reaches FrameHost, although it is addressed to its
// window exactly as one of ours would be: the user's socket folder keeps it out. The same
// message from us arrives.
TEST_F(TFrameHostTest, OnlyItsOwnUserCanTellItToQuit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ConnectAndStart();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(100); }));
  const std::uint32_t window = FObserver.Header()->ServerWindow;
  const std::string folder = platform::WindowSocketFolder();
  ASSERT_FALSE(folder.empty());
  const auto sendQuit = [&] {
    // the posted-message datagram of the window-message layer, addressed by uid and handle
    struct {
      std::uint32_t Magic = 0x4D574B52, KindAndReserved = 1, Target, Seq = 1, Msg = WM_QUIT, WParam = 0, LParam = 0,
                    Reserved = 0, PostedUsLow = 0, PostedUsHigh = 0;   // no post time: the kernel's stamp counts
    } wire;
    wire.Target = window;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", window);
    const std::string name = folder + "/w." + hex;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    const bool sent = ::sendto(fd, &wire, sizeof wire, 0, reinterpret_cast<sockaddr*>(&addr), len) == sizeof wire;
    ::close(fd);
    return sent;
  };

  pid_t stranger = ::fork();
  if (stranger == 0) {
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    ::_exit(sendQuit() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 4) << "the stranger's message reached the socket";
  ForgetEvents();
  ASSERT_TRUE(WaitUntil([&] { return SawEvent(100); })) << "FrameHost goes on serving";
  EXPECT_FALSE(ProcessGone(FPid));

  ASSERT_TRUE(sendQuit());
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(FPid); }, 2000)) << "the same message from its own user ends it";
}

}  // namespace
