// The receiving post killed with SIGKILL at 100 random moments while the sending side's mover
// drops packets into the exchange folder, which lies on another file system than the cache
// (tmpfs and disk both ways): no packet is stored twice, none is lost (each ends as a journal
// record or in "Error/"), and no ".tmp" file is ever taken for a packet.
#include "station/packets/tests/PacketFixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketTransmit.h"

namespace {

constexpr int KillCount = 100;
constexpr int PacketCount = 120;

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::set<std::string> Bases(const std::vector<std::string>& names, const std::string& tail) {
  std::set<std::string> bases;
  for (const std::string& n : names)
    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
      bases.insert(n.substr(0, n.size() - tail.size()));
  return bases;
}

}  // namespace

class TPacketKillTest : public TPacketFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TPacketKillTest, KilledReceiverStoresEveryPacketOnce) {
  char pattern[] = "/dev/shm/rlk-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string shm = std::string(pattern) + "/";
  const bool exchangeOnTmpfs = GetParam();
  const std::string cache = exchangeOnTmpfs ? FFolder.File("Cache/") : shm + "Cache/";
  const std::string exchange = exchangeOnTmpfs ? shm + "exchange/" : FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(exchange);
  const std::string receiverDb = FFolder.File("receiver.db3");
  std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", receiverDb);
  const std::string receiverIni = FFolder.File("receiver-config.ini");
  std::ofstream(receiverIni) << "[Security]\r\nPacketHashPrefix=" << TestPacketPrefix << "\r\n";

  // The sending side: packets into the cache, the mover thread into the exchange folder; every
  // seventh vehicle has one axle, which a receiver rejects.
  std::set<std::string> valid, invalid;
  std::atomic<bool> written{false};
  std::thread sender([&] {
    TNetThread mover(cache, exchange);
    for (int i = 0; i < PacketCount; ++i) {
      TDEJournal j;
      const bool single = i % 7 == 3;
      FillDynamic(j, single ? 1 : 2 + i % 8, i % 3 == 0, 46000.5 + i / 86400.0);
      const std::string base = TransmitPacketTo(j, cache);
      (single ? invalid : valid).insert(base);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    while (!platform::FileNamesIn(cache).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    written = true;
  });

  // Receivers are killed at random moments at least KillCount times and, on a loaded machine
  // where a short-lived one may die before its first import, until the killed ones have stored
  // a good part of the packets.
  std::mt19937 random(12345);
  const std::string sql = "sqlite3 '" + receiverDb + "' ";
  auto stored = [&] { return std::stoi("0" + RunTool(sql + "'SELECT count(*) FROM packet_import'")); };
  for (int k = 0; k < KillCount || (k < 20 * KillCount && (!written || stored() <= PacketCount / 4)); ++k) {
    platform::TChildProcess receiver;
    ASSERT_TRUE(receiver.Start(PACKET_RECEIVER_RUN, {receiverDb, exchange, receiverIni}));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(40, 300)(random)));
    receiver.Kill();
  }
  sender.join();
  ASSERT_TRUE(written);
  const int storedByKilled = stored();
  EXPECT_GT(storedByKilled, PacketCount / 4) << "the receivers that were killed did import";
  platform::TChildProcess drain;
  ASSERT_TRUE(drain.Start(PACKET_RECEIVER_RUN, {receiverDb, exchange, receiverIni, "--drain"}));
  EXPECT_EQ(drain.WaitExit(120000), 0);

  ASSERT_EQ(valid.size() + invalid.size(), static_cast<size_t>(PacketCount));
  EXPECT_EQ(Lines(RunTool(sql + "'SELECT name FROM packet_import'")), valid);
  EXPECT_EQ(RunTool(sql + "'SELECT count(*) FROM packet_import'"), std::to_string(valid.size()));
  EXPECT_EQ(RunTool(sql + "'SELECT count(*) FROM journal'"), std::to_string(valid.size()));
  EXPECT_EQ(RunTool(sql + "'SELECT count(DISTINCT journal_id) FROM packet_import JOIN journal ON journal.id = journal_id'"),
            std::to_string(valid.size()));
  const std::vector<std::string> rejected = platform::FileNamesIn(exchange + "Error/");
  EXPECT_EQ(Bases(rejected, ".xml"), invalid);
  EXPECT_TRUE(Bases(rejected, ".tmp").empty());
  EXPECT_TRUE(platform::FileNamesIn(exchange).empty());
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}

INSTANTIATE_TEST_SUITE_P(ExchangeFolder, TPacketKillTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnTmpfs" : "OnDisk"; });
