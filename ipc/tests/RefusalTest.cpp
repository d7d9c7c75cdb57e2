// Objects under our names that procbus must not use (here: ours, but open to other users, which
// is refused like another user's; the two-user suite has the other user): the host program hears
// of each once, and the channel log repeats a refusal at most once a minute, with a count.
#include "ProcbusFixture.h"
#include "platform/tests/FullShm.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

struct TReport {
  std::uint16_t Channel;
  int Block;
  int Error;
  std::string Text;
};

class Refusals : public TProcbusTest {
protected:
  void TearDown() override {
    for (const std::string& path : FSquatted) ::unlink(path.c_str());
    TProcbusTest::TearDown();
  }

  // Makes the object `name` first, open to everybody, as someone else would.
  void Squat(const std::string& name) {
    const std::string path = platform::TSharedMemory::PathOf(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    FSquatted.push_back(path);
  }
  void Unsquat(const std::string& name) { ::unlink(platform::TSharedMemory::PathOf(name).c_str()); }

  void Watch(TIPCImpl& impl) {
    impl.SetReportHandler(
        [](void* context, std::uint16_t channel, int block, int error, const char* text) {
          static_cast<std::vector<TReport>*>(context)->push_back({channel, block, error, text});
        },
        &Reports);
    impl.Log().SetTicks([this] { return Ticks; });
  }

  std::size_t LinesStartingWith(const std::string& start) const {
    const auto lines = LogMessages(Channel);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
  // The line that begins with `start` and carries a count, "" when there is none.
  std::string CountedLine(const std::string& start, unsigned count) const {
    const std::string tail = " [" + std::to_string(count) + " more times since the line of ";
    for (const std::string& line : LogMessages(Channel))
      if (line.rfind(start, 0) == 0 && line.find(tail) == start.size()) return line;
    return "";
  }

  std::vector<TReport> Reports;
  std::uint32_t Ticks = 1000;
  std::vector<std::string> FSquatted;
};

TEST_F(Refusals, AWriterHearsOnceAndTheChannelLogRepeatsOnceAMinuteWithACount) {
  const std::string mutexName = IPCBlockMutexName(Channel, 100);
  Squat(mutexName);
  TIPCImpl server;
  Watch(server);
  ASSERT_TRUE(server.StartServer(Channel, 1));
  const std::uint32_t frame = 0x11223344;
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(server.Write(&frame, sizeof frame, 100));

  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Channel, Channel);
  EXPECT_EQ(Reports[0].Block, 100);
  EXPECT_EQ(Reports[0].Text, "объект общей памяти " + platform::TSharedMemory::PathOf(mutexName) +
                                 " с режимом 0666 открыт другим пользователям: не используется");
  const std::string failure = "TIPC::InitBlockMutex Can't create/open mutex";
  EXPECT_EQ(LinesStartingWith(failure), 1u);
  EXPECT_EQ(LinesStartingWith(Reports[0].Text), 1u);

  // A minute later the next refusal is written with what came meanwhile, and the count starts
  // again from there.
  Ticks += TIPCLog::RepeatIntervalMs;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(server.Write(&frame, sizeof frame, 100));
  EXPECT_NE(CountedLine(failure, 999), "");
  EXPECT_NE(CountedLine(Reports[0].Text, 999), "");
  Ticks += TIPCLog::RepeatIntervalMs - 1;
  EXPECT_FALSE(server.Write(&frame, sizeof frame, 100));
  EXPECT_EQ(LinesStartingWith(failure), 2u) << "not yet a minute since the last line";
  Ticks += 1;
  EXPECT_FALSE(server.Write(&frame, sizeof frame, 100));
  EXPECT_NE(CountedLine(failure, 5), "");
  EXPECT_EQ(LinesStartingWith(failure), 3u);
  EXPECT_EQ(Reports.size(), 1u) << "the host program hears of an object once";

  // Once the object is gone the block works, and other blocks never stopped working.
  EXPECT_TRUE(server.Write(&frame, sizeof frame, 101));
  Unsquat(mutexName);
  EXPECT_TRUE(server.Write(&frame, sizeof frame, 100));
}

TEST_F(Refusals, AReaderHearsOnceOfARefusedMapping) {
  TIPCImpl server, client;
  Watch(client);
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  const std::uint32_t frame = 7;
  ASSERT_TRUE(server.Write(&frame, sizeof frame, 3));
  // The next size is the next generation, whose mapping someone made first.
  const std::string next = IPCBlockMappingName(Channel, 3, 2);
  Squat(next);
  const std::uint64_t larger = 9;
  EXPECT_FALSE(server.Write(&larger, sizeof larger, 3));
  std::uint64_t got = 0;
  for (int i = 0; i < 300; ++i) {
    std::uint32_t size = sizeof got;
    EXPECT_FALSE(client.Read(&got, &size, 3));
  }
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Block, 3);
  EXPECT_NE(Reports[0].Text.find(platform::TSharedMemory::PathOf(next)), std::string::npos);
  EXPECT_EQ(LinesStartingWith("BlockLink->Data = 0"), 1u);

  Unsquat(next);
  EXPECT_TRUE(server.Write(&larger, sizeof larger, 3));
  std::uint32_t size = sizeof got;
  ASSERT_TRUE(client.Read(&got, &size, 3));
  EXPECT_EQ(got, 9u);
}

TEST_F(Refusals, AnObjectTakenAgainAfterItOpenedIsNewsAgain) {
  TIPCImpl server, client;
  Watch(client);
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(client.OpenMap(Channel));
  const std::string name = IPCSubscriptionMutexName(Channel);
  Squat(name);
  EXPECT_FALSE(client.Subscribe(5, 1));
  EXPECT_FALSE(client.Subscribe(5, 1));
  EXPECT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Block, IPCReportChannel);
  Unsquat(name);
  EXPECT_TRUE(client.Subscribe(5, 1));
  client.CloseMap();  // nobody holds the mutex now, so it can be taken again
  Squat(name);
  ASSERT_TRUE(client.OpenMap(Channel));
  EXPECT_FALSE(client.Subscribe(5, 1));
  EXPECT_EQ(Reports.size(), 2u);
}

// In one running program: an object squatted, the same object opening soundly once the squat
// is gone, and a second squat after the program let go of it make two reports, for the objects
// of the channel itself as for a block's.
TEST_F(Refusals, EveryObjectTakenAgainAfterItOpenedIsNewsAgain) {
  const std::uint32_t frame = 7;
  const struct {
    const char* Name;
    std::string Object;
    std::function<bool(TIPCImpl&)> Use;  // true when the object served
  } cases[] = {
      {"channel mutex", IPCChannelMutexName(Channel), [this](TIPCImpl& impl) { return impl.OpenMap(Channel); }},
      {"channel map", IPCChannelMapName(Channel), [this](TIPCImpl& impl) { return impl.OpenMap(Channel); }},
      {"block mutex", IPCBlockMutexName(Channel, 100),
       [&](TIPCImpl& impl) { return impl.StartServer(Channel, 1) && impl.Write(&frame, sizeof frame, 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Reports.clear();
    TIPCImpl impl;
    Watch(impl);
    Squat(c.Object);
    EXPECT_FALSE(c.Use(impl));
    EXPECT_FALSE(c.Use(impl));
    EXPECT_EQ(Reports.size(), 1u);
    Unsquat(c.Object);
    EXPECT_TRUE(c.Use(impl));
    impl.CloseMap();  // nobody holds the object now, so it can be taken again
    Squat(c.Object);
    EXPECT_FALSE(c.Use(impl));
    EXPECT_EQ(Reports.size(), 2u);
    if (Reports.size() == 2) {
      EXPECT_EQ(Reports[0].Text, Reports[1].Text);
      EXPECT_NE(Reports[1].Text.find(platform::TSharedMemory::PathOf(c.Object)), std::string::npos) << Reports[1].Text;
    }
    Unsquat(c.Object);
    impl.CloseMap();
  }
}

// A count still pending is not lost: it gets its line when the channel closes, and when its
// message is forgotten to make room for a flood of other texts within the minute.
TEST_F(Refusals, PendingCountsAreWrittenOnCloseAndWhenForgotten) {
  TIPCImpl server;
  Watch(server);
  ASSERT_TRUE(server.StartServer(Channel, 1));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(server.Write(nullptr, 4, 1));
  EXPECT_EQ(LinesStartingWith("TIPC::Write Null Buffer"), 1u);
  server.CloseMap();
  EXPECT_NE(CountedLine("TIPC::Write Null Buffer", 9), "");
  EXPECT_EQ(LinesStartingWith("TIPC::Write Null Buffer"), 2u);

  TIPCLog log;
  log.SetTicks([this] { return Ticks; });
  for (int i = 0; i < 3; ++i) log.Write(Channel, 0, "repeated");
  for (int i = 0; i < 300; ++i) log.Write(Channel, 0, "other %d", i);
  EXPECT_NE(CountedLine("repeated", 2), "");
  EXPECT_EQ(LinesStartingWith("repeated"), 2u);
  EXPECT_EQ(LinesStartingWith("other "), 300u);
}

// A /dev/shm that any account (or a leak) has filled: an object that cannot be made is said with its
// cause (the call, the object, what is free), once to the host program and in the channel log,
// for a block as for the channel of a client; a channel log whose mutex cannot be made says why.
TEST_F(Refusals, NoRoomInDevShmIsSaidWithItsCauseOnce) {
  const std::string said = FTemp + "/said.txt";
  const std::uint16_t other = static_cast<std::uint16_t>(Channel + 1);
  const int status = InSmallShm([&] {
    TIPCImpl server, client;
    Watch(server);
    Watch(client);
    if (!server.StartServer(Channel, 1)) return 2;
    server.Write(nullptr, 4, 1);   // a first line: the channel log's mutex is made while there is room
    if (!FillShm()) return 3;
    const std::uint32_t frame = 7;
    for (int i = 0; i < 5; ++i)
      if (server.Write(&frame, sizeof frame, 7)) return 4;
    if (client.OpenMap(other)) return 5;
    std::ofstream out(said);
    for (const std::string& name : {IPCBlockMutexName(Channel, 7), IPCLogMutexName(other), IPCChannelMutexName(other)})
      out << platform::TSharedMemory::PathOf(name) << "\n";   // where the objects are in the child's /dev/shm
    for (const TReport& r : Reports) out << r.Channel << "|" << r.Block << "|" << r.Error << "|" << r.Text << "\n";
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a small /dev/shm: the machine allows none to this user";
  ASSERT_EQ(status, 0);
  std::ifstream in(said);
  std::string blockMutex, logMutex, channelMutex;
  std::getline(in, blockMutex);
  std::getline(in, logMutex);
  std::getline(in, channelMutex);
  std::vector<std::string> reports;
  for (std::string line; std::getline(in, line);) reports.push_back(line);
  const auto noRoom = [](const std::string& path) {
    return "нет места в /dev/shm для объекта общей памяти " + path + " размером 64 байт (posix_fallocate: " +
           std::strerror(ENOSPC) + ", свободно 0 из 1048576 байт)";
  };
  const std::string enospc = "|" + std::to_string(ENOSPC) + "|";
  EXPECT_EQ(reports, (std::vector<std::string>{
                         std::to_string(Channel) + "|7" + enospc + noRoom(blockMutex),
                         std::to_string(other) + "|" + std::to_string(IPCReportLog) + enospc + "журнал канала " +
                             std::to_string(other) + " не пишется, его строки теряются: " + noRoom(logMutex),
                         std::to_string(other) + "|" + std::to_string(IPCReportChannel) + enospc + noRoom(channelMutex),
                     }));
  // the channel log says it once, and its count of the other four when the server closed the channel
  EXPECT_EQ(LinesStartingWith(noRoom(blockMutex)), 2u);
  EXPECT_NE(CountedLine(noRoom(blockMutex), 4), "");
}

TEST_F(Refusals, AnUnusableLogFolderIsReportedOnce) {
  std::filesystem::create_directories(FTemp + "/elsewhere");
  std::filesystem::create_directory_symlink(FTemp + "/elsewhere", FTemp + "/" + IPCLogRootFolderName());
  TIPCImpl server;
  Watch(server);
  ASSERT_TRUE(server.StartServer(Channel, 1));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(server.Write(nullptr, 4, 1));
  server.CloseMap();  // the next line sets the log up again, and finds the same folder
  ASSERT_TRUE(server.StartServer(Channel, 1));
  EXPECT_FALSE(server.Write(nullptr, 4, 1));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Block, IPCReportLog);
  EXPECT_EQ(Reports[0].Text, "папка журнала канала " + std::to_string(Channel) + " " + FTemp + "/" + IPCLogRootFolderName() +
                                 " не годится (символическая ссылка), поэтому строки журнала канала теряются");
  EXPECT_TRUE(std::filesystem::is_empty(FTemp + "/elsewhere"));
}

}  // namespace
