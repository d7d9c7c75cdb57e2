// Two real processes on one channel: the test and the stand-in serving program, which the
// test's Connect starts from the program folder.
#include "ipc/IPCImpl.h"
#include "platform/ProcessStart.h"
#include "platform/WinMsg.h"
#include "platform/tests/ProcessGone.h"
#include "platform/tests/ReachableCopy.h"

#include "ProcbusFixture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <grp.h>
#include <sys/wait.h>

namespace {

constexpr std::uint16_t ControlBlock = 0xFFFE;

struct TControl {
  std::uint32_t Sequence, Command, Value;
};

class CrossProcess : public TProcbusTest {
protected:
  void TearDown() override {
    for (std::uint32_t pid : FStarted)
      if (!ProcessGone(pid)) SignalStarted(pid, SIGKILL, StandIn());
    for (std::uint32_t pid : FStarted) WaitUntil([&] { return ProcessGone(pid); });
    TIPCImpl().OpenMap(Channel);  // the first opener removes what the killed ones left
    TProcbusTest::TearDown();
  }

  std::string CommandLine() const { return "procbus_standin serve " + std::to_string(Channel); }
  // The stand-in's program: a pid the channel's header gives is signalled only while it runs it.
  static std::string StandIn() { return std::string(PROCBUS_STANDIN_FOLDER) + "/procbus_standin"; }

  std::unique_ptr<TIPCImpl> NewClient() {
    auto client = std::make_unique<TIPCImpl>();
    client->SetProgramFolder(PROCBUS_STANDIN_FOLDER);
    return client;
  }

  // Connects a client, which starts the stand-in, and waits until it has registered.
  std::uint32_t ConnectAndStart(TIPCImpl& client) {
    EXPECT_TRUE(client.Connect(Channel, CommandLine().c_str()));
    std::uint32_t pid = client.Header() ? client.Header()->ServiceThreadId : 0;
    EXPECT_NE(pid, 0u);
    if (pid) FStarted.insert(pid);
    EXPECT_TRUE(WaitForMark(pid, "ready"));
    return pid;
  }

  bool WaitForMark(std::uint32_t pid, const std::string& state) {
    std::string path = FTemp + "/standin." + std::to_string(pid) + "." + state;
    return WaitUntil([&] { return std::filesystem::exists(path); });
  }

  // Hands a command to the stand-in through the control block and waits until it is done.
  bool Command(TIPCImpl& client, std::uint32_t pid, std::uint32_t command, std::uint32_t value,
               const std::string& doneMark = "") {
    TControl control{++FSequence, command, value};
    if (!client.Write(&control, sizeof control, ControlBlock)) return false;
    return WaitForMark(pid, doneMark.empty() ? "done." + std::to_string(control.Sequence) : doneMark);
  }

  std::string ReadText(TIPCImpl& client, std::uint16_t block) {
    char buffer[256];
    std::uint32_t size = sizeof buffer;
    if (!client.Read(buffer, &size, block)) return "<failed>";
    return std::string(buffer, std::min<std::uint32_t>(size, sizeof buffer));
  }

  // Starts a server by hand, as an operator would after the crash of the one whose window was
  // deadWindow, and checks that it takes the channel over while the client stays.
  void ExpectTakeOver(TIPCImpl& client, std::uint32_t deadWindow) {
    // The kernel may close a killed process's sockets a moment after its threads are gone (a
    // loaded machine runs the deferred closes late); the take-over is decided on the window.
    ASSERT_TRUE(WaitUntil([&] { return !platform::IsWindow(deadWindow); }));
    const int pid = platform::StartDetachedProgram(PROCBUS_STANDIN_FOLDER, platform::SplitCommandLine(CommandLine()));
    ASSERT_GT(pid, 0);
    FStarted.insert(static_cast<std::uint32_t>(pid));
    FLastStarted = static_cast<std::uint32_t>(pid);
    ASSERT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(FTemp + "/standin." + std::to_string(pid) + ".ready") ||
             std::filesystem::exists(FTemp + "/standin." + std::to_string(pid) + ".refused");
    }));
    EXPECT_TRUE(std::filesystem::exists(FTemp + "/standin." + std::to_string(pid) + ".ready"))
        << "refused by the dead server's entry";
    EXPECT_NE(client.Header()->ServerWindow, deadWindow);
    EXPECT_EQ(client.Header()->ServiceThreadId, 0u) << "a server that started by itself is never told to quit";
    const std::string text = ReadText(client, 1);
    std::string said;  // taken after the read, so a failed one shows its own line too
    for (const std::string& line : LogMessages(Channel)) said += line + "\n";
    EXPECT_EQ(text, "standin " + std::to_string(pid)) << "procbus log:\n" << said;
  }
  std::uint32_t StartedServer() const { return FLastStarted; }

  // Whether process `pid` has the shared memory object `name` mapped.
  static bool Maps(std::uint32_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    const std::string path = platform::TSharedMemory::PathOf(name);
    std::string line;
    while (std::getline(in, line))
      if (line.find(path) != std::string::npos) return true;
    return false;
  }

  std::set<std::uint32_t> FStarted;
  std::uint32_t FLastStarted = 0;  // by ExpectTakeOver
  std::uint32_t FSequence = 0;
};

TEST_F(CrossProcess, BlocksWrittenByTheServerAreReadByTheClient) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  EXPECT_EQ(client->Header()->StartCount, 1u);
  EXPECT_NE(client->Header()->ServerWindow, 0u);
  EXPECT_EQ(ReadText(*client, 1), "standin " + std::to_string(pid));

  ASSERT_TRUE(Command(*client, pid, 2, 8));
  EXPECT_EQ(ReadText(*client, 2), std::string(8, '\x08'));
  ASSERT_TRUE(Command(*client, pid, 2, 12));  // a new size: the next generation
  EXPECT_EQ(ReadText(*client, 2), std::string(12, '\x0C'));
  const int index = 2;  // blocks 1, the control block, then 2
  EXPECT_EQ(client->Header()->Blocks[index].Id, 2);
  EXPECT_EQ(client->Header()->Blocks[index].Generation, 2);
  EXPECT_EQ(client->Header()->Blocks[index].WriteCount, 2u);
  EXPECT_FALSE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 2, 1))));
}

TEST_F(CrossProcess, BothProcessesWriteIntoOneDailyLog) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  ASSERT_TRUE(Command(*client, pid, 2, IPCMaxBlockSize + 1));  // the stand-in logs the refusal
  std::uint32_t size = 4;
  EXPECT_FALSE(client->Read(nullptr, &size, 1));  // and so do we

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(LogFolder(Channel))) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  char ours[32], theirs[32];
  std::snprintf(ours, sizeof ours, " %03x\\", unsigned(::getpid()));
  std::snprintf(theirs, sizeof theirs, " %03x\\", unsigned(pid));
  EXPECT_NE(all.find(theirs), std::string::npos);
  EXPECT_NE(all.find("  TIPC::Write Incorrect size\r\n"), std::string::npos);
  EXPECT_NE(all.find(ours), std::string::npos);
  EXPECT_NE(all.find("  TIPC::Read Null Buffer\r\n"), std::string::npos);
}

TEST_F(CrossProcess, AServerKilledHoldingABlockMutexLeavesItAbandonedOnce) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  ASSERT_TRUE(Command(*client, pid, 3, 0));
  std::uint32_t got = 0, size = sizeof got;
  ASSERT_TRUE(client->Read(&got, &size, 3));  // now we hold the block mutex object too
  EXPECT_EQ(got, 0x33333333u);
  ASSERT_TRUE(Command(*client, pid, 5, 0, "holding"));
  ASSERT_TRUE(SignalStarted(pid, SIGKILL, StandIn()));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));

  std::uint32_t value = 0x12345678;
  EXPECT_FALSE(client->Write(&value, sizeof value, 3));
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::Write Block mutex abandoned"));
  EXPECT_TRUE(client->Write(&value, sizeof value, 3));
  size = sizeof got;
  EXPECT_TRUE(client->Read(&got, &size, 3));
  EXPECT_EQ(got, value);
}

TEST_F(CrossProcess, ACrashedServerLeavesNoStaleEntry) {
  const std::vector<std::string> args = platform::SplitCommandLine(CommandLine());
  const int crashed = platform::StartDetachedProgram(PROCBUS_STANDIN_FOLDER, args);
  ASSERT_GT(crashed, 0);
  FStarted.insert(static_cast<std::uint32_t>(crashed));
  ASSERT_TRUE(WaitForMark(static_cast<std::uint32_t>(crashed), "ready"));
  ASSERT_TRUE(SignalStarted(crashed, SIGKILL, StandIn()));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(static_cast<std::uint32_t>(crashed)); }));

  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);  // a new server, not the dead one
  EXPECT_NE(pid, static_cast<std::uint32_t>(crashed));
  EXPECT_NE(client->Header()->ServerWindow, 0u);
  EXPECT_EQ(ReadText(*client, 1), "standin " + std::to_string(pid));
}

TEST_F(CrossProcess, AServerStartedAfterACrashWhileAClientStaysTakesTheChannelOver) {
  auto client = NewClient();
  const std::uint32_t crashed = ConnectAndStart(*client);
  const std::uint32_t deadWindow = client->Header()->ServerWindow;
  ASSERT_TRUE(SignalStarted(crashed, SIGKILL, StandIn()));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(crashed); }));
  ASSERT_EQ(client->Header()->ServerWindow, deadWindow) << "the client keeps the record alive";
  ExpectTakeOver(*client, deadWindow);

  // A living server keeps its place: a second one started by hand ends at once.
  const std::uint32_t pid = StartedServer();
  const int second = platform::StartDetachedProgram(PROCBUS_STANDIN_FOLDER, platform::SplitCommandLine(CommandLine()));
  ASSERT_GT(second, 0);
  FStarted.insert(static_cast<std::uint32_t>(second));
  EXPECT_TRUE(WaitForMark(static_cast<std::uint32_t>(second), "refused"));
  EXPECT_EQ(ReadText(*client, 1), "standin " + std::to_string(pid));
}

// The server's own reads of the channel take the channel mutex many times a second, so a crash
// can leave it abandoned; the next server still takes the place.
TEST_F(CrossProcess, AServerKilledHoldingTheChannelMutexIsStillReplaced) {
  auto client = NewClient();
  const std::uint32_t crashed = ConnectAndStart(*client);
  const std::uint32_t deadWindow = client->Header()->ServerWindow;
  ASSERT_TRUE(Command(*client, crashed, 6, 0, "holding"));
  ASSERT_TRUE(SignalStarted(crashed, SIGKILL, StandIn()));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(crashed); }));
  ExpectTakeOver(*client, deadWindow);
  EXPECT_TRUE(Contains(LogMessages(Channel), "Connect : Mutex abandoned"));
}

// The control block outlives a killed stand-in while the client keeps it; the one started in
// its place must not take the last command given to the dead one for its own (a replayed
// "hold the channel mutex" made the take-over above fail now and then).
TEST_F(CrossProcess, AServerInADeadOnesPlaceObeysOnlyCommandsGivenAfterItStarted) {
  auto client = NewClient();
  const std::uint32_t crashed = ConnectAndStart(*client);
  const std::uint32_t deadWindow = client->Header()->ServerWindow;
  ASSERT_TRUE(Command(*client, crashed, 2, 8));  // sequence 1, left in the control block
  ASSERT_TRUE(SignalStarted(crashed, SIGKILL, StandIn()));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(crashed); }));
  ExpectTakeOver(*client, deadWindow);
  const std::uint32_t pid = StartedServer();

  // Once the new one has read the control block, whatever it made of sequence 1 is done
  // before it gets to sequence 2.
  ASSERT_TRUE(WaitUntil([&] { return Maps(pid, IPCBlockMappingName(Channel, ControlBlock, 1)); }));
  ASSERT_TRUE(Command(*client, pid, 2, 12));
  EXPECT_FALSE(std::filesystem::exists(FTemp + "/standin." + std::to_string(pid) + ".done.1"));
  const int index = 2;  // blocks 1, the control block, then 2
  ASSERT_EQ(client->Header()->Blocks[index].Id, 2);
  EXPECT_EQ(client->Header()->Blocks[index].WriteCount, 2u) << "8 bytes by the dead one, 12 by the new one";
  EXPECT_EQ(ReadText(*client, 2), std::string(12, '\x0C'));
}

TEST_F(CrossProcess, AnOutsideReaderDecodesTheRecord) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  ASSERT_TRUE(Command(*client, pid, 2, 300));
  ASSERT_TRUE(client->Subscribe(0x1234, 2));
  ASSERT_TRUE(client->Subscribe(0x5678, 0));

  const std::string command = std::string("python3 ") + PROCBUS_TESTS_FOLDER + "/read_header.py " +
                              platform::TSharedMemory::PathOf(IPCChannelMapName(Channel));
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::string hello = "standin " + std::to_string(pid);
  std::ostringstream expected;
  expected << "ServiceThreadId " << pid << "\nServerWindow " << client->Header()->ServerWindow
           << "\nStartCount 1\n"
           << "BlockCount 3\n"
           << "Block 1 " << hello.size() << " 1 1\n"
           << "Block 65534 12 1 1\n"
           << "Block 2 300 1 1\n"
           << "SubscriptionCount 2\nSubscription 4660 2\nSubscription 22136 0\n";
  EXPECT_EQ(output, expected.str());
}

// The same two processes with real window messages: notifications, commands to the server
// and the quit request of the last client.
class CrossProcessMessages : public CrossProcess {
protected:
  void SetUp() override {
    CrossProcess::SetUp();
    SetIPCNotifyPort(nullptr);  // the window-message layer itself
    FWindow = std::make_unique<platform::TMsgWindow>(
        FQueue, [this](std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
          FReceived.push_back({FWindow->Handle(), msg, wParam, lParam});
          return 0u;
        });
  }
  void TearDown() override {
    FWindow.reset();
    CrossProcess::TearDown();
  }

  // Pumps our window until `count` messages have come, at most 5 s.
  bool Receive(std::size_t count) {
    return WaitUntil([&] {
      FQueue.Pump(1);
      return FReceived.size() >= count;
    });
  }

  platform::TMsgQueue FQueue;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::vector<TPosted> FReceived;
};

TEST_F(CrossProcessMessages, SubscribersAreNotifiedAndCommandsReachTheServer) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  const std::uint32_t window = FWindow->Handle();
  ASSERT_TRUE(client->Subscribe(window, 2));
  ASSERT_TRUE(client->PostToServer(2, 16));  // the server writes 16 bytes and notifies event 2
  ASSERT_TRUE(Receive(1));
  const std::uint32_t wParam = (std::uint32_t{Channel} << 16) | 2u;
  EXPECT_EQ(FReceived[0], (TPosted{window, WM_IPC_NOTIFY, wParam, 16}));
  EXPECT_EQ(ReadText(*client, 2), std::string(16, '\x10'));
  EXPECT_TRUE(WaitForMark(pid, "posted.2.16"));

  ASSERT_TRUE(client->Unsubscribe(window, 2));
  ASSERT_TRUE(Command(*client, pid, 2, 4));  // notified to nobody now
  ASSERT_TRUE(client->Subscribe(window, 0));
  ASSERT_TRUE(client->PostToServer(2, 5));
  ASSERT_TRUE(Receive(2));
  EXPECT_EQ(FReceived[1], (TPosted{window, WM_IPC_NOTIFY, wParam, 5}));
  EXPECT_EQ(ReadText(*client, 2), std::string(5, '\x05'));
  EXPECT_EQ(FReceived.size(), 2u);
}

// A subscriber whose whole process is stopped (a paused rlk) never holds the server (FrameHost):
// once its window's queue is full, every further notice is dropped at once, since the blocks hold
// what it announced. Before, each waited 200 ms for room, and a capture thread holding its lock
// over the notice stalled its camera.
TEST_F(CrossProcessMessages, NoticesToAStoppedSubscriberAreDroppedWithoutWaiting) {
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  const std::uint32_t stopped = client->Header()->ServerWindow;   // a window of the stand-in's process
  ASSERT_NE(stopped, 0u);
  TIPCImpl server;
  const std::uint16_t channel = FreeChannel();
  ASSERT_TRUE(server.StartServer(channel, FWindow->Handle()));
  ASSERT_TRUE(server.Subscribe(stopped, 5));
  ASSERT_TRUE(SignalStarted(pid, SIGSTOP, StandIn()));
  const auto start = std::chrono::steady_clock::now();
  int notified = 0;
  // far more than a window's queue holds (net.unix.max_dgram_qlen is 10 to 512)
  for (; notified < 1000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5); ++notified)
    ASSERT_TRUE(server.Notify(5, static_cast<std::uint32_t>(notified)));
  const auto took = std::chrono::steady_clock::now() - start;
  SignalStarted(pid, SIGCONT, StandIn());
  EXPECT_EQ(notified, 1000) << "the notices waited for the stopped subscriber";
  EXPECT_LT(took, std::chrono::seconds(2)) << "no notice waits for room";
}

TEST_F(CrossProcessMessages, TheLastClientsDisconnectionEndsTheServer) {
  auto first = NewClient(), second = NewClient();
  const std::uint32_t pid = ConnectAndStart(*first);
  ASSERT_TRUE(second->Connect(Channel, CommandLine().c_str()));
  EXPECT_EQ(second->Header()->ServiceThreadId, pid) << "started once";
  EXPECT_EQ(second->Header()->StartCount, 2u);

  EXPECT_TRUE(first->Disconnect());
  ASSERT_TRUE(Command(*second, pid, 2, 3)) << "the server must still serve after the first leaves";
  EXPECT_FALSE(ProcessGone(pid));

  EXPECT_TRUE(second->Disconnect());
  EXPECT_TRUE(WaitForMark(pid, "quit"));
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the server must not be left as our child";

  TIPCImpl after;
  ASSERT_TRUE(after.OpenMap(Channel));
  EXPECT_EQ(after.Header()->ServiceThreadId, 0u);
  EXPECT_EQ(after.Header()->ServerWindow, 0u);
}

TEST_F(CrossProcessMessages, AMessageFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The stranger runs a copy: the build tree may lie where user "nobody" cannot enter.
  TReachableCopy copy({std::string(PROCBUS_STANDIN_FOLDER) + "/procbus_standin"});
  if (!copy.IsReady()) GTEST_SKIP() << copy.Reason();
  auto client = NewClient();
  const std::uint32_t pid = ConnectAndStart(*client);
  const std::string window = std::to_string(client->Header()->ServerWindow);
  const std::string channel = std::to_string(Channel);
  const std::string program = copy.Path("procbus_standin");
  pid_t stranger = ::fork();
  if (stranger == 0) {
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    ::execl(program.c_str(), "procbus_standin", "post", window.c_str(), channel.c_str(), "2", "99", nullptr);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_LE(WEXITSTATUS(status), 1) << "the stranger did not get to post";  // 1: not even addressable
  ASSERT_TRUE(client->PostToServer(2, 7));  // ours comes after the stranger's
  ASSERT_TRUE(WaitForMark(pid, "posted.2.7"));
  EXPECT_FALSE(std::filesystem::exists(FTemp + "/standin." + std::to_string(pid) + ".posted.2.99"));
  EXPECT_EQ(ReadText(*client, 2), std::string(7, '\x07'));
}

}  // namespace
