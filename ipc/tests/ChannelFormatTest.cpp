#include "ipc/IPCImpl.h"

#include "ProcbusFixture.h"

#include <cstring>
#include <filesystem>

namespace {

TEST(ChannelNames, FollowTheChannelFormat) {
  struct Case {
    std::string actual, expected;
  } cases[] = {
      {IPCChannelMutexName(1000), "PROCBUSMutex_03e8"},
      {IPCChannelMapName(1000), "PROCBUSMap_03e8"},
      {IPCSubscriptionMutexName(1000), "PROCBUSSubscMutex_03e8"},
      {IPCBlockMutexName(1000, 100), "PROCBUSBlockMutex_03e8_0064"},
      {IPCBlockMappingName(1000, 100, 1), "PROCBUSBlock_03e8_0064_0001"},
      {IPCBlockMappingName(1000, 200, 1), "PROCBUSBlock_03e8_00c8_0001"},
      {IPCBlockMutexName(1000, 200), "PROCBUSBlockMutex_03e8_00c8"},
      {IPCLogMutexName(1000), "PROCBUSLogMutex_003e8"},
      {IPCLogFolderName(1000), "Server_01000"},
      {IPCLogFolderName(0), "Server_00000"},
      {IPCBlockMappingName(0xabcd, 0xffff, 0), "PROCBUSBlock_abcd_ffff_0000"},
      {IPCLogFolderName(65535), "Server_65535"},
      {IPCBlockMappingPrefix(1000), "PROCBUSBlock_03e8_"},
      {IPCBlockMutexPrefix(1000), "PROCBUSBlockMutex_03e8_"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

using ChannelFormat = TProcbusTest;

TEST_F(ChannelFormat, ObjectsAreTheUsersOwnAndNamedByTheFormat) {
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 77));
  std::uint64_t value = 1;
  ASSERT_TRUE(server.Write(&value, sizeof value, 100));
  ASSERT_TRUE(server.Write(&value, sizeof value, 101));
  for (const std::string& name : {IPCChannelMutexName(Channel), IPCChannelMapName(Channel),
                                  IPCBlockMutexName(Channel, 100), IPCBlockMutexName(Channel, 101),
                                  IPCBlockMappingName(Channel, 100, 1)}) {
    std::filesystem::path path = platform::TSharedMemory::PathOf(name);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << path;
    EXPECT_EQ(path.filename().string(), name + ".u" + std::to_string(::geteuid()));
  }
  EXPECT_EQ(std::filesystem::file_size(platform::TSharedMemory::PathOf(IPCChannelMapName(Channel))), 24596u);
}

TEST_F(ChannelFormat, ObjectsVanishWithTheirLastHolder) {
  {
    TIPCImpl server, client;
    ASSERT_TRUE(server.StartServer(Channel, 77));
    std::uint32_t value = 5;
    ASSERT_TRUE(server.Write(&value, sizeof value, 9));
    ASSERT_TRUE(client.OpenMap(Channel));
    server.CloseMap();
    EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCChannelMapName(Channel))));
  }
  for (const std::string& name : {IPCChannelMutexName(Channel), IPCChannelMapName(Channel),
                                  IPCBlockMutexName(Channel, 9), IPCBlockMappingName(Channel, 9, 1)})
    EXPECT_FALSE(std::filesystem::exists(platform::TSharedMemory::PathOf(name))) << name;
}

TEST_F(ChannelFormat, SecondOpenerSeesTheRecordAndOnlyTheCreatorZeroes) {
  TIPCImpl first, second;
  ASSERT_TRUE(first.StartServer(Channel, 42));
  std::uint16_t value = 7;
  ASSERT_TRUE(first.Write(&value, sizeof value, 3));
  ASSERT_TRUE(first.Subscribe(500, 3));
  ASSERT_TRUE(second.OpenMap(Channel));
  EXPECT_EQ(second.Header()->ServerWindow, 42u);
  EXPECT_EQ(second.Header()->BlockCount, 1);
  EXPECT_EQ(second.Header()->Blocks[0].Id, 3);
  EXPECT_EQ(second.Header()->Blocks[0].Size, 2u);
  EXPECT_EQ(second.Header()->SubscriptionCount, 1);
  EXPECT_EQ(second.Header()->Subscriptions[0].Window, 500u);
}

TEST_F(ChannelFormat, LeftoversOfACrashAreStartedAfresh) {
  // Objects of the right names that nobody holds, full of junk, as a crash leaves them.
  for (const std::string& name : {IPCChannelMutexName(Channel), IPCChannelMapName(Channel)}) {
    std::string path = platform::TSharedMemory::PathOf(name);
    std::ofstream(path, std::ios::binary) << std::string(24596, '\xA5');
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  TIPCImpl impl;
  ASSERT_TRUE(impl.OpenMap(Channel));
  const auto* bytes = reinterpret_cast<const unsigned char*>(impl.Header());
  EXPECT_EQ(std::count(bytes, bytes + sizeof(TIPCMapHeader), 0), static_cast<long>(sizeof(TIPCMapHeader)));
  std::uint32_t value = 1;
  EXPECT_TRUE(impl.Write(&value, sizeof value, 1));  // and its mutex works
}

TEST_F(ChannelFormat, TheFirstOpenerRemovesTheChannelsLeftoversThatNobodyHolds) {
  auto leave = [](const std::string& name) {  // as a crashed holder leaves an object
    const std::string path = platform::TSharedMemory::PathOf(name);
    std::ofstream(path, std::ios::binary) << std::string(64, '\x5A');
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  };
  std::uint16_t other = FreeChannel();
  while (other == Channel) other = FreeChannel();
  const std::string leftovers[] = {leave(IPCBlockMappingName(Channel, 5, 7)), leave(IPCBlockMutexName(Channel, 5)),
                                   leave(IPCSubscriptionMutexName(Channel)), leave(IPCLogMutexName(Channel))};
  const std::string othersLeftover = leave(IPCBlockMappingName(other, 5, 7));
  auto held = platform::TSharedMemory::Open(IPCBlockMappingName(Channel, 6, 3), 16);
  ASSERT_TRUE(held);

  TIPCImpl first;
  ASSERT_TRUE(first.OpenMap(Channel));
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 6, 3))))
      << "an object someone holds stays";
  EXPECT_TRUE(std::filesystem::exists(othersLeftover)) << "another channel's objects are not ours to remove";
  std::filesystem::remove(othersLeftover);

  const std::string late = leave(IPCBlockMappingName(Channel, 5, 8));
  TIPCImpl second;  // the channel is open: only its first opener cleans up
  ASSERT_TRUE(second.OpenMap(Channel));
  EXPECT_TRUE(std::filesystem::exists(late));
  std::filesystem::remove(late);
}

TEST_F(ChannelFormat, AnObjectOfAnotherOwnerOrModeIsRefused) {
  std::string path = platform::TSharedMemory::PathOf(IPCChannelMutexName(Channel));
  std::ofstream(path, std::ios::binary) << std::string(64, '\0');
  std::filesystem::permissions(path, std::filesystem::perms::all);  // readable and writable by all
  TIPCImpl impl;
  EXPECT_FALSE(impl.OpenMap(Channel));
  EXPECT_FALSE(impl.IsConnected());
  EXPECT_TRUE(Contains(LogMessages(Channel),
                       "Connect : Create mutex error +LE { " + std::string(std::strerror(EACCES)) + " }"));
  std::filesystem::remove(path);
}

TEST_F(ChannelFormat, SizeChangeMovesTheBlockToTheNextGeneration) {
  TIPCImpl server, reader;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  ASSERT_TRUE(reader.OpenMap(Channel));
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(server.Write(eight, 8, 20));
  unsigned char buffer[16] = {};
  std::uint32_t size = sizeof buffer;
  ASSERT_TRUE(reader.Read(buffer, &size, 20));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(reader.Header()->Blocks[0].Generation, 1);

  const unsigned char twelve[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 12};
  ASSERT_TRUE(server.Write(twelve, 12, 20));
  EXPECT_EQ(reader.Header()->Blocks[0].Generation, 2);
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 20, 2))));
  // The reader still holds generation 1 until its next read.
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 20, 1))));
  size = sizeof buffer;
  ASSERT_TRUE(reader.Read(buffer, &size, 20));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(std::memcmp(buffer, twelve, 12), 0);
  EXPECT_FALSE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 20, 1))));

  ASSERT_TRUE(server.Write(twelve, 12, 20));  // an equal size keeps the generation
  EXPECT_EQ(reader.Header()->Blocks[0].Generation, 2);
  EXPECT_EQ(reader.Header()->Blocks[0].WriteCount, 3u);
}

TEST_F(ChannelFormat, GenerationWrapsToZeroAndANewReaderStillMapsIt) {
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  std::uint32_t four = 0x04040404;
  ASSERT_TRUE(server.Write(&four, 4, 5));
  Mutable(server).Blocks[0].Generation = 65535;  // as after 65534 more size changes
  std::uint64_t eight = 0x0808080808080808ull;
  ASSERT_TRUE(server.Write(&eight, 8, 5));
  EXPECT_EQ(server.Header()->Blocks[0].Generation, 0);
  EXPECT_TRUE(std::filesystem::exists(platform::TSharedMemory::PathOf(IPCBlockMappingName(Channel, 5, 0))));

  TIPCImpl reader;  // its link starts at generation 0 with nothing mapped
  ASSERT_TRUE(reader.OpenMap(Channel));
  std::uint64_t got = 0;
  std::uint32_t size = sizeof got;
  ASSERT_TRUE(reader.Read(&got, &size, 5));
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(got, eight);
}

// After 65536 size changes the generation is the one a reader mapped (the object it still
// holds, which the writer opens again when the new size fits): the size tells the change.
TEST_F(ChannelFormat, AReaderSeesTheNewSizeOfABlockWhoseGenerationCameRound) {
  TIPCImpl server, reader;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  std::uint64_t eight = 0x0808080808080808ull;
  ASSERT_TRUE(server.Write(&eight, 8, 5));
  ASSERT_TRUE(reader.OpenMap(Channel));
  std::uint64_t got = 0;
  std::uint32_t size = sizeof got;
  ASSERT_TRUE(reader.Read(&got, &size, 5));
  ASSERT_EQ(size, 8u);
  const std::uint16_t mapped = server.Header()->Blocks[0].Generation;
  Mutable(server).Blocks[0].Generation = static_cast<std::uint16_t>(mapped - 1);  // one change before it
  std::uint32_t four = 0x04040404;
  ASSERT_TRUE(server.Write(&four, 4, 5));
  ASSERT_EQ(server.Header()->Blocks[0].Generation, mapped);
  std::uint32_t got4 = 0;
  size = sizeof got4;
  ASSERT_TRUE(reader.Read(&got4, &size, 5));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(got4, four);
}

TEST_F(ChannelFormat, ImplausibleSizesInTheRecordAreNotTrusted) {
  TIPCImpl server, reader;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  std::uint32_t four = 4;
  ASSERT_TRUE(server.Write(&four, 4, 5));
  ASSERT_TRUE(reader.OpenMap(Channel));
  TIPCMapHeader& header = Mutable(server);
  header.Blocks[0].Size = 0x7FFFFFFF;  // a damaged descriptor
  ++header.Blocks[0].Generation;
  std::uint32_t got = 0, size = sizeof got;
  EXPECT_FALSE(reader.Read(&got, &size, 5));
  EXPECT_TRUE(Contains(LogMessages(Channel), "BlockLink->Data = 0"));

  header.BlockCount = 60000;  // counts beyond the table are cut to it
  header.SubscriptionCount = 60000;
  size = sizeof got;
  EXPECT_FALSE(reader.Read(&got, &size, 999));
  EXPECT_FALSE(reader.Subscribe(1, 1));
  EXPECT_TRUE(reader.Unsubscribe(1, 0));
  EXPECT_LE(header.SubscriptionCount, IPCMaxSubscriptions);
}

TEST_F(ChannelFormat, LogLinesGoToTheDailyFileOfTheChannel) {
  TIPCImpl impl;
  ASSERT_TRUE(impl.OpenMap(Channel));
  platform::TLocalTime clock{2009, 6, 3, 23, 59, 59, 998};
  impl.Log().SetClock([&] { return clock; });
  std::uint32_t size = 4;
  EXPECT_FALSE(impl.Read(nullptr, &size, 1));
  clock = {2009, 6, 4, 0, 0, 0, 1};
  EXPECT_FALSE(impl.Read(nullptr, &size, 1));

  std::ifstream before(LogFolder(Channel) + "/log_2009_06_03", std::ios::binary);
  std::ifstream after(LogFolder(Channel) + "/log_2009_06_04", std::ios::binary);
  std::string line1((std::istreambuf_iterator<char>(before)), {});
  std::string line2((std::istreambuf_iterator<char>(after)), {});
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "23:59:59.998 %03x\\%03x  ", unsigned(::getpid()), unsigned(::gettid()));
  EXPECT_EQ(line1, std::string(prefix) + "TIPC::Read Null Buffer\r\n");
  std::snprintf(prefix, sizeof prefix, "00:00:00.001 %03x\\%03x  ", unsigned(::getpid()), unsigned(::gettid()));
  EXPECT_EQ(line2, std::string(prefix) + "TIPC::Read Null Buffer\r\n");
  auto mode = std::filesystem::status(LogFolder(Channel)).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(ChannelFormat, ALogLineIsUtf8WithEveryLineBreakAsCrLf) {
  TIPCLog log;
  log.SetClock([] { return platform::TLocalTime{2009, 6, 3, 1, 2, 3, 4}; });
  log.Write(Channel, 0, "Канал %s\nдалее\r\nконец", "1");
  std::ifstream in(LogFolder(Channel) + "/log_2009_06_03", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "01:02:03.004 %03x\\%03x  ", unsigned(::getpid()), unsigned(::gettid()));
  EXPECT_EQ(text, prefix + std::string(reinterpret_cast<const char*>(u8"Канал 1\r\nдалее\r\nконец\r\n")));
}

TEST_F(ChannelFormat, ALineWithoutAChannelGoesToServer00000AndClosingResetsTheLog) {
  TIPCImpl impl;
  std::uint32_t value = 0, size = 4;
  EXPECT_FALSE(impl.Read(&value, &size, 1));
  EXPECT_TRUE(Contains(LogMessages(0), "TIPC::Read Not connected"));
  ASSERT_TRUE(impl.OpenMap(Channel));
  EXPECT_FALSE(impl.Write(nullptr, 4, 1));
  EXPECT_TRUE(Contains(LogMessages(Channel), "TIPC::Write Null Buffer"));
  impl.CloseMap();
  EXPECT_FALSE(impl.Write(&value, 4, 1));
  EXPECT_TRUE(Contains(LogMessages(0), "TIPC::Write Not connected"));
  EXPECT_FALSE(Contains(LogMessages(Channel), "TIPC::Write Not connected"));
}

TEST_F(ChannelFormat, AnUnusableLogFolderDropsLinesButNothingElse) {
  std::filesystem::create_directories(FTemp + "/elsewhere");
  std::filesystem::create_directory_symlink(FTemp + "/elsewhere", FTemp + "/" + IPCLogRootFolderName());
  TIPCImpl server;
  ASSERT_TRUE(server.StartServer(Channel, 1));
  EXPECT_FALSE(server.Write(nullptr, 4, 1));  // logs, but the line has nowhere safe to go
  std::uint32_t value = 1;
  EXPECT_TRUE(server.Write(&value, 4, 1));
  EXPECT_TRUE(std::filesystem::is_empty(FTemp + "/elsewhere"));
}

}  // namespace
