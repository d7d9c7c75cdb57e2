#include "ipc/IPCImpl.h"
#include "platform/NamedMutex.h"

#include "ProcbusFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>

namespace {

using Operations = TProcbusTest;

TEST_F(Operations, ReadCopiesAtMostTheCapacityAndReportsTheBlockSize) {
  TIPCImpl server, client;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  const char eight[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_TRUE(server.Write(eight, 8, 0));  // 0 is an ordinary block id

  struct Case {
    std::uint32_t capacity;
    std::string expected;
  } cases[] = {{2, "ab"}, {8, "abcdefgh"}, {12, "abcdefgh"}, {0, ""}};
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '.', sizeof buffer);
    std::uint32_t size = c.capacity;
    ASSERT_TRUE(client.Read(buffer, &size, 0)) << c.capacity;
    EXPECT_EQ(size, 8u) << c.capacity;
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    EXPECT_EQ(buffer[c.expected.size()], '.') << "copied past the capacity " << c.capacity;
  }
}

TEST_F(Operations, ReadOfABlockNeverWrittenFailsSilently) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  char buffer[4];
  std::uint32_t size = sizeof buffer;
  EXPECT_FALSE(client.Read(buffer, &size, 77));
  EXPECT_TRUE(LogMessages(Channel).empty());
}

TEST_F(Operations, WriteSizeLimits) {
  TIPCImpl server, client;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  std::vector<unsigned char> data(IPCMaxBlockSize + 1, 0x5A);
  data[IPCMaxBlockSize - 1] = 0xEE;

  EXPECT_FALSE(server.Write(data.data(), IPCMaxBlockSize + 1, 1));
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::Write Incorrect size"));
  EXPECT_EQ(server.Header()->BlockCount, 0) << "a refused write must leave no descriptor";

  ASSERT_TRUE(server.Write(data.data(), IPCMaxBlockSize, 1));
  std::vector<unsigned char> got(IPCMaxBlockSize);
  std::uint32_t size = IPCMaxBlockSize;
  ASSERT_TRUE(client.Read(got.data(), &size, 1));
  EXPECT_EQ(size, IPCMaxBlockSize);
  EXPECT_EQ(got.back(), 0xEE);

  EXPECT_FALSE(server.Write(data.data(), 0, 2));  // a block mapping cannot be empty
  size = 4;
  EXPECT_FALSE(client.Read(got.data(), &size, 2));
}

TEST_F(Operations, AWriteThatFindsNoRoomFailsAndIsLogged) {
  const int status = InSmallShm([&] {
    TIPCImpl server;
    if (!server.StartServer(Channel, 1)) return 2;
    std::vector<unsigned char> frame(2 << 20, 0x5A);  // twice the room there is
    if (server.Write(frame.data(), static_cast<std::uint32_t>(frame.size()), 4)) return 3;
    std::uint32_t small = 7;
    return server.Write(&small, sizeof small, 5) ? 0 : 4;  // the channel keeps working
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a small /dev/shm";
  ASSERT_EQ(status, 0) << "-1: killed by a signal while writing";
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::OpenBlock Create file mapping error +LE { " +
                                                 std::string(std::strerror(ENOSPC)) + " }"));
}

TEST_F(Operations, The1025thBlockIsRefusedAndTheOthersKeepWorking) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);  // two descriptors per block
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, 4096u) << "the test needs a few thousand descriptors";

  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  for (std::uint32_t id = 0; id < IPCMaxBlocks; ++id) ASSERT_TRUE(server.Write(&id, 4, static_cast<std::uint16_t>(id)));
  std::uint32_t value = 1024;
  EXPECT_FALSE(server.Write(&value, 4, 1024));
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::Write Block count overflow"));
  EXPECT_EQ(server.Header()->BlockCount, 1024);
  value = 0xBEEF;
  EXPECT_TRUE(server.Write(&value, 4, 1023));
  std::uint32_t got = 0, size = 4;
  EXPECT_TRUE(server.Read(&got, &size, 1023));
  EXPECT_EQ(got, 0xBEEFu);
}

TEST_F(Operations, SubscriptionTable) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  auto table = [&] {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> rows;
    for (int i = 0; i < client.Header()->SubscriptionCount; ++i)
      rows.emplace_back(client.Header()->Subscriptions[i].Window, client.Header()->Subscriptions[i].Event);
    return rows;
  };
  using Rows = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

  EXPECT_TRUE(client.Subscribe(10, 5));
  EXPECT_TRUE(client.Subscribe(10, 5));
  EXPECT_EQ(table(), (Rows{{10, 5}}));
  EXPECT_TRUE(client.Subscribe(20, 0));
  EXPECT_TRUE(client.Subscribe(20, 5));  // covered by its subscription to every event
  EXPECT_TRUE(client.Subscribe(10, 6));
  EXPECT_TRUE(client.Subscribe(30, 6));
  EXPECT_EQ(table(), (Rows{{10, 5}, {20, 0}, {10, 6}, {30, 6}}));

  EXPECT_TRUE(client.Unsubscribe(20, 5));  // leaves the subscription to every event
  EXPECT_EQ(table(), (Rows{{10, 5}, {20, 0}, {10, 6}, {30, 6}}));
  EXPECT_TRUE(client.Unsubscribe(10, 0));  // removes all of window 10; the last moves in
  EXPECT_EQ(table(), (Rows{{30, 6}, {20, 0}}));
  EXPECT_TRUE(client.Unsubscribe(99, 0));
  EXPECT_TRUE(client.ReplaceSubscriber(30, 31));
  EXPECT_EQ(table(), (Rows{{31, 6}, {20, 0}}));
  EXPECT_TRUE(client.Unsubscribe(20, 0));
  EXPECT_EQ(table(), (Rows{{31, 6}}));
}

// The last entry moves into the gap a removal leaves; it may belong to the same window.
TEST_F(Operations, UnsubscribingAWindowAlsoRemovesTheEntryMovedIntoTheGap) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  ASSERT_TRUE(client.Subscribe(10, 5));
  ASSERT_TRUE(client.Subscribe(20, 0));
  ASSERT_TRUE(client.Subscribe(10, 6));
  EXPECT_TRUE(client.Unsubscribe(10, 0));
  ASSERT_EQ(client.Header()->SubscriptionCount, 1);
  EXPECT_EQ(client.Header()->Subscriptions[0].Window, 20u);
  EXPECT_EQ(client.Header()->Subscriptions[0].Event, 0);
}

// A client that changed its window keeps every subscription, the last entry's too.
TEST_F(Operations, ReplacingASubscriberRenamesEveryOneOfItsEntries) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  ASSERT_TRUE(client.Subscribe(1, 1));
  ASSERT_TRUE(client.Subscribe(2, 2));
  ASSERT_TRUE(client.Subscribe(1, 3));
  EXPECT_TRUE(client.ReplaceSubscriber(1, 9));
  ASSERT_EQ(client.Header()->SubscriptionCount, 3);
  for (int i : {0, 2}) EXPECT_EQ(client.Header()->Subscriptions[i].Window, 9u) << i;
  EXPECT_EQ(client.Header()->Subscriptions[1].Window, 2u);
}

TEST_F(Operations, SubscriptionOverflow) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  for (std::uint32_t w = 1; w <= IPCMaxSubscriptions; ++w) ASSERT_TRUE(client.Subscribe(w, 1));
  EXPECT_FALSE(client.Subscribe(5000, 1));
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::Subscribe() Subscriptions count overflow.  Max = 1024"));
  EXPECT_TRUE(client.Subscribe(7, 1));  // already there
  EXPECT_EQ(client.Header()->SubscriptionCount, 1024);
}

TEST_F(Operations, NotifyReachesTheEventsSubscribersAndThoseOfEveryEvent) {
  Channel = 1000;  // the system's video channel, as the window messages show it
  if (std::filesystem::exists(platform::TSharedMemory::PathOf(IPCChannelMapName(Channel))))
    GTEST_SKIP() << "channel 1000 is in use on this machine";
  TIPCImpl server, client;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  ASSERT_TRUE(client.Subscribe(0x100, 100));
  ASSERT_TRUE(client.Subscribe(0x200, 0));
  ASSERT_TRUE(client.Subscribe(0x300, 101));
  ASSERT_TRUE(server.Notify(100, 0xCAFE));
  const std::uint32_t wParam = (1000u << 16) | 100u;
  EXPECT_EQ(Port.Posted, (std::vector<TPosted>{{0x100, WM_IPC_NOTIFY, wParam, 0xCAFE},
                                               {0x200, WM_IPC_NOTIFY, wParam, 0xCAFE}}));
}

TEST_F(Operations, NotAConnectedObject) {
  TIPCImpl impl;
  std::uint32_t value = 0, size = 4;
  EXPECT_FALSE(impl.Subscribe(1, 1));
  EXPECT_FALSE(impl.Unsubscribe(1, 1));
  EXPECT_FALSE(impl.ReplaceSubscriber(1, 2));
  EXPECT_FALSE(impl.Notify(1, 1));
  EXPECT_FALSE(impl.PostToServer(1, 1));
  EXPECT_FALSE(impl.StopServer());
  EXPECT_TRUE(impl.Disconnect());
  EXPECT_FALSE(impl.Read(&value, &size, 1));
  EXPECT_FALSE(impl.Write(&value, 4, 1));
  EXPECT_TRUE(Port.Posted.empty());
}

// A child process takes the named mutex and dies holding it.
void DieHolding(const std::string& name) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto mutex = platform::TNamedMutex::Open(name);
    ::_exit(mutex && mutex->Wait(1000) == platform::TWaitResult::Signalled ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
}

TEST_F(Operations, AMutexLeftByADeadOwnerFailsOneOperationWithItsText) {
  TIPCImpl server, client;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  std::uint32_t value = 5, got = 0, size = 4;
  ASSERT_TRUE(server.Write(&value, 4, 9));
  ASSERT_TRUE(client.Read(&got, &size, 9));
  ASSERT_TRUE(client.Subscribe(1, 1));
  ASSERT_TRUE(server.Notify(1, 1));

  auto write = [&] { return server.Write(&value, 4, 9); };
  auto read = [&] { size = 4; return client.Read(&got, &size, 9); };
  struct Case {
    std::string mutex;
    std::function<bool()> operation;
    std::string text;  // "" = fails without a line
  } cases[] = {
      {IPCChannelMutexName(Channel), write, "TIPC::Write Mutex abandoned"},
      {IPCBlockMutexName(Channel, 9), write, "TIPC::Write Block mutex abandoned"},
      {IPCChannelMutexName(Channel), read, "TIPC::Read Mutex abandoned"},
      {IPCBlockMutexName(Channel, 9), read, "TIPC::Read Block mutex abandoned"},
      {IPCChannelMutexName(Channel), [&] { return client.OpenMap(Channel); }, "Connect : Mutex abandoned"},
      {IPCSubscriptionMutexName(Channel), [&] { return client.Subscribe(2, 2); }, ""},
      {IPCSubscriptionMutexName(Channel), [&] { return client.Unsubscribe(2, 2); }, ""},
      {IPCSubscriptionMutexName(Channel), [&] { return client.ReplaceSubscriber(1, 3); }, ""},
      {IPCSubscriptionMutexName(Channel), [&] { return server.Notify(1, 1); }, ""},
  };
  for (const Case& c : cases) {
    const std::size_t linesBefore = LogMessages(Channel).size();
    DieHolding(c.mutex);
    EXPECT_FALSE(c.operation()) << c.text;
    const auto lines = LogMessages(Channel);
    if (c.text.empty())
      EXPECT_EQ(lines.size(), linesBefore) << c.mutex;
    else
      EXPECT_TRUE(Contains(lines, c.text)) << c.text;
    EXPECT_TRUE(c.operation()) << "the next one goes on: " << c.text << c.mutex;
  }
}

// ---- service bookkeeping; the serving program here is /bin/true, only its pid matters ----

class Service : public TProcbusTest {
protected:
  std::unique_ptr<TIPCImpl> NewClient() {
    auto client = std::make_unique<TIPCImpl>();
    client->SetProgramFolder("/bin");
    return client;
  }
};

TEST_F(Service, FirstClientStartsTheProgramOnceAndTheLastOneAsksItToQuit) {
  auto first = NewClient(), second = NewClient();
  ASSERT_TRUE(first->Connect(Channel, "true -s"));
  const std::uint32_t pid = first->Header()->ServiceThreadId;
  EXPECT_NE(pid, 0u);
  ASSERT_TRUE(second->Connect(Channel, "true -s"));
  EXPECT_EQ(first->Header()->ServiceThreadId, pid) << "the second client must start nothing";
  EXPECT_EQ(first->Header()->StartCount, 2u);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a started program must not be our child";

  EXPECT_TRUE(first->Disconnect());
  EXPECT_TRUE(Port.QuitThreads.empty());
  EXPECT_EQ(second->Header()->StartCount, 1u);
  EXPECT_TRUE(second->Disconnect());
  EXPECT_EQ(Port.QuitThreads, std::vector<std::uint32_t>{pid});
}

TEST_F(Service, AServerStartedByHandIsNeverToldToQuit) {
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 0x4444));
  auto a = NewClient(), b = NewClient();
  ASSERT_TRUE(a->Connect(Channel, "no-such-program"));
  ASSERT_TRUE(b->Connect(Channel, "no-such-program"));
  EXPECT_EQ(server.Header()->StartCount, 2u);
  EXPECT_EQ(server.Header()->ServiceThreadId, 0u);
  a->Disconnect();
  b->Disconnect();
  EXPECT_EQ(server.Header()->StartCount, 0u);
  EXPECT_EQ(server.Header()->ServerWindow, 0x4444u);
  EXPECT_TRUE(Port.QuitThreads.empty());
}

TEST_F(Service, AProgramThatCannotStartIsLoggedAndTheChannelStaysOpen) {
  auto client = NewClient();
  EXPECT_FALSE(client->Connect(Channel, "no-such-program -s"));
  auto lines = LogMessages(Channel);
  EXPECT_TRUE(Contains(lines, "StartService( \"no-such-program -s\" ) CreateProcess failed+LE { " +
                                  std::string(std::strerror(ENOENT)) + " }"));
  EXPECT_TRUE(Contains(lines, "StartService( \"no-such-program -s\" ) failed."));
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(client->Subscribe(1, 1));
  EXPECT_EQ(client->Header()->StartCount, 0u);
}

TEST_F(Service, OnlyABareNameInTheProgramFolderIsStarted) {
  for (const char* commandLine : {"/bin/true", "../bin/true", "", "\"\""}) {
    auto client = NewClient();
    EXPECT_FALSE(client->Connect(Channel, commandLine)) << commandLine;
    EXPECT_EQ(client->Header()->ServiceThreadId, 0u) << commandLine;
  }
}

TEST_F(Service, ASecondServerIsRefusedAndItsChannelClosed) {
  TIPCImpl first, second;
  ASSERT_TRUE(first.StartServer(Channel, 0x10));
  EXPECT_FALSE(second.StartServer(Channel, 0x20));
  EXPECT_FALSE(second.IsConnected());
  EXPECT_EQ(first.Header()->ServerWindow, 0x10u);
}

TEST_F(Service, TheEntryOfAServerWhoseWindowIsGoneIsTakenOver) {
  struct Case {
    std::uint32_t threadId;  // of the program a client started, 0 when none
    bool oldWindowAlive;
    bool registers;
  } cases[] = {{0, true, false}, {4242, true, false}, {0, false, true}, {4242, false, true}};
  for (const Case& c : cases) {
    TIPCImpl keeper;  // a client that keeps the record while the old server dies
    ASSERT_TRUE(keeper.OpenMap(Channel));
    Mutable(keeper).ServiceThreadId = c.threadId;
    Mutable(keeper).ServerWindow = 0x10;
    Port.DeadWindows.clear();
    if (!c.oldWindowAlive) Port.DeadWindows.insert(0x10);

    TIPCImpl next;
    EXPECT_EQ(next.StartServer(Channel, 0x20), c.registers) << c.threadId << " " << c.oldWindowAlive;
    EXPECT_EQ(keeper.Header()->ServerWindow, c.registers ? 0x20u : 0x10u);
    EXPECT_EQ(keeper.Header()->ServiceThreadId, c.registers ? 0u : c.threadId);
  }
}

TEST_F(Service, PostToServerNeedsARegisteredServer) {
  TIPCImpl client;
  ASSERT_TRUE(client.OpenMap(Channel));
  EXPECT_FALSE(client.PostToServer(1, 5));
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 0x77));
  EXPECT_TRUE(client.PostToServer(2, 9));
  EXPECT_EQ(Port.Posted, (std::vector<TPosted>{{0x77, WM_IPC_NOTIFY, (std::uint32_t{Channel} << 16) | 2u, 9}}));
}

TEST_F(Service, DeletingAServerLetsTheNextOneRegisterAtOnce) {
  TIPCImpl keeper;  // holds the channel open meanwhile
  ASSERT_TRUE(keeper.OpenMap(Channel));
  auto server = std::make_unique<TIPCImpl>();
  ASSERT_TRUE(server->StartServer(Channel, 0x10));
  server.reset();
  EXPECT_EQ(keeper.Header()->ServerWindow, 0u);
  TIPCImpl next;
  EXPECT_TRUE(next.StartServer(Channel, 0x20));
}

TEST_F(Service, AnOldServerStoppingLeavesTheNewRegistration) {
  auto client = NewClient();
  ASSERT_TRUE(client->Connect(Channel, "true"));
  TIPCImpl oldServer;
  ASSERT_TRUE(oldServer.StartServer(Channel, 0x10));
  client->Disconnect();  // the last client: asks it to quit and clears the entry
  ASSERT_EQ(Port.QuitThreads.size(), 1u);
  TIPCImpl newServer;
  ASSERT_TRUE(newServer.StartServer(Channel, 0x20));
  EXPECT_TRUE(oldServer.StopServer());  // the old one shuts down late
  EXPECT_EQ(newServer.Header()->ServerWindow, 0x20u);

  TIPCImpl stranger;  // an object that never registered clears nothing either
  ASSERT_TRUE(stranger.OpenMap(Channel));
  stranger.StopServer();
  EXPECT_EQ(newServer.Header()->ServerWindow, 0x20u);
}

}  // namespace
