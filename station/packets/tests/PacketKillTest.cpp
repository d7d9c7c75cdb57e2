// The receiving post killed with SIGKILL at 100 random moments of its work (more while the
// sender still writes) while the sending side's mover drops packets into the exchange folder,
// which lies on another file system than the cache (tmpfs and disk both ways): no packet is
// stored twice, none is lost (each ends as a journal record or in "Error/"), and no ".tmp" file
// is ever taken for a packet. And the mover itself killed at random moments while it publishes
// and renames: every file arrives once, none stays in the cache, and none that had arrived is
// copied again.
#include "station/packets/tests/PacketFixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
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

// Whether the receiving program said it has started (on its standard error) within a minute.
bool WaitStarted(platform::TChildProcess& program) {
  std::string said;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (said.find("started\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::string more;
    if (program.ReadOutput(more, 4096, 100) == platform::TChildProcess::TOutputEnd::Closed) return false;
    said += more;
  }
  return said.find("started\n") != std::string::npos;
}

// The mover (a program of its own) started and killed at random moments until the cache is
// empty (400 kills at most), then a last run to the end, which must empty it; the kills.
int KillMoverUntilTheCacheIsEmpty(const std::string& cache, const std::string& exchange, unsigned seed) {
  std::mt19937 random(seed);
  int kills = 0;
  while (!platform::FileNamesIn(cache).empty() && kills < 400) {
    platform::TChildProcess mover;
    EXPECT_TRUE(mover.Start(PACKET_MOVER_RUN, {cache, exchange}));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 80)(random)));
    mover.Kill();
    ++kills;
  }
  platform::TChildProcess drain;
  EXPECT_TRUE(drain.Start(PACKET_MOVER_RUN, {cache, exchange, "--drain"}));
  const std::optional<int> drained = drain.WaitExit(60000);
  if (!drained) drain.Kill();
  EXPECT_EQ(drained, std::optional<int>(0)) << "the last run never emptied the cache";
  EXPECT_TRUE(platform::FileNamesIn(cache).empty()) << platform::FileNamesIn(cache).size() << " files left in the cache";
  return kills;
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

  // Receivers are killed at random moments of their work: each once it has started (one killed
  // before it starts does nothing, and on a loaded machine many would be), 40 to 300 ms later;
  // KillCount of them, and on while the sender still writes.
  std::mt19937 random(12345);
  const std::string sql = "sqlite3 '" + receiverDb + "' ";
  auto stored = [&] { return std::stoi("0" + RunTool(sql + "'SELECT count(*) FROM packet_import'")); };
  for (int k = 0; k < KillCount || !written; ++k) {
    platform::TChildProcess receiver;
    ASSERT_TRUE(receiver.Start(PACKET_RECEIVER_RUN, {receiverDb, exchange, receiverIni}));
    ASSERT_TRUE(WaitStarted(receiver)) << "receiver " << k << " never started";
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

// 50 packets with their photos in the cache; the mover (a program of its own) started and killed
// at random moments until the cache is empty, then a last run to the end. Every file arrives with
// its bytes, nothing stays in the cache or under a ".tmp" name, and the copies made into the
// exchange folder are at most one per file plus one per kill (the copy the kill cut short).
TEST_F(TPacketFixture, AKilledMoverPublishesEveryFileOnceAndCopiesNothingTwice) {
  const std::string cache = FFolder.File("Cache/"), exchange = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(exchange);
  for (int i = 0; i < 50; ++i) {
    TDEJournal j;
    FillDynamic(j, 2 + i % 8, true, 46000.5 + i / 86400.0);
    ASSERT_FALSE(TransmitPacketTo(j, cache).empty());
  }
  std::map<std::string, std::string> files;
  for (const std::string& name : platform::FileNamesIn(cache)) files[name] = ReadFileBytes(std::filesystem::path(cache) / name);
  ASSERT_EQ(files.size(), 150u);
  TCreations created(exchange);
  const int kills = KillMoverUntilTheCacheIsEmpty(cache, exchange, 58);
  std::map<std::string, std::string> arrived;
  for (const std::string& name : platform::FileNamesIn(exchange))
    arrived[name] = ReadFileBytes(std::filesystem::path(exchange) / name);
  EXPECT_EQ(arrived, files);
  int copies = 0;
  for (const auto& [name, count] : created.Counts()) {
    EXPECT_NE(name, "(overflow)");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) copies += count;
  }
  EXPECT_GE(copies, 150);
  EXPECT_LE(copies, 150 + kills) << "files were copied again after they had arrived (" << kills << " kills)";
  EXPECT_EQ(VerifyWithPython(exchange), "ok 50");
}

// 60 packets in the cache, twenty of which find a name they need taken in the exchange folder by
// another account's folder (the packet's own name or a photo's); the mover killed at random
// moments while it publishes and renames them. Every packet arrives once, with its photos, under
// its name or another of its moment; no photo is left without its packet, in the cache or in the
// exchange folder, and the other account's folders stay.
TEST_F(TPacketFixture, AKilledMoverThatRenamesPacketsLosesNone) {
  const std::string cache = FFolder.File("Cache/"), exchange = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(exchange);
  std::map<std::string, std::vector<std::string>> packets;  // text -> photos' bytes
  std::vector<std::string> squatted;
  for (int i = 0; i < 60; ++i) {
    TDEJournal j;
    FillDynamic(j, 2 + i % 8, true, 46000.5 + i / 86400.0);
    const std::string base = TransmitPacketTo(j, cache);
    ASSERT_FALSE(base.empty());
    packets[ReadFileBytes(std::filesystem::path(cache) / (base + ".xml"))] = {
        ReadFileBytes(std::filesystem::path(cache) / (base + "_1.jpg")), ReadFileBytes(std::filesystem::path(cache) / (base + "_2.jpg"))};
    if (i % 3 != 1) continue;
    squatted.push_back(base + (i % 2 == 1 ? ".xml" : "_2.jpg"));
    ASSERT_TRUE(platform::CreateDirectories(exchange + squatted.back()));
    ASSERT_EQ(::chown((exchange + squatted.back()).c_str(), 4242, 4242), 0);
  }
  const int kills = KillMoverUntilTheCacheIsEmpty(cache, exchange, 71);
  for (const std::string& name : squatted) EXPECT_TRUE(std::filesystem::is_directory(exchange + name)) << name;
  std::map<std::string, int> arrived;
  std::set<std::string> bases;
  for (const std::string& name : platform::FileNamesIn(exchange)) {
    if (std::find(squatted.begin(), squatted.end(), name) != squatted.end()) continue;
    ASSERT_TRUE(name.ends_with(".xml") || name.ends_with("_1.jpg") || name.ends_with("_2.jpg")) << name;
    if (!name.ends_with(".xml")) continue;
    const std::string base = name.substr(0, name.size() - 4);
    bases.insert(base);
    const std::string text = ReadFileBytes(std::filesystem::path(exchange) / name);
    ++arrived[text];
    ASSERT_EQ(packets.count(text), 1u) << name;
    for (int slot = 0; slot < 2; ++slot)
      EXPECT_EQ(ReadFileBytes(std::filesystem::path(exchange) / (base + PacketPhotoSuffixes[slot])), packets[text][static_cast<size_t>(slot)])
          << name << " photo " << slot + 1;
  }
  EXPECT_EQ(arrived.size(), packets.size()) << kills << " kills";
  for (const auto& [text, count] : arrived) EXPECT_EQ(count, 1);
  for (const std::string& name : platform::FileNamesIn(exchange))
    if (name.ends_with(".jpg") && std::find(squatted.begin(), squatted.end(), name) == squatted.end()) {
      EXPECT_EQ(bases.count(name.substr(0, name.size() - 6)), 1u) << name << ": a photo of no packet";
    }
  std::string paths;
  for (const std::string& base : bases) paths += " '" + exchange + base + ".xml'";
  EXPECT_EQ(VerifyWithPython(paths), "ok 60");
}

INSTANTIATE_TEST_SUITE_P(ExchangeFolder, TPacketKillTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnTmpfs" : "OnDisk"; });
