// The exchange between two posts through real folders: the cache writer, the mover thread
// (also across file systems), the importer with its one-packet ticks, stuck files and the
// "Error/" folder, and two journal databases compared with the sqlite3 tool.
#include "station/packets/tests/PacketFixture.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <ctime>
#include <set>
#include <fstream>
#include <thread>

#include "core/Options.h"
#include "core/StringTools.h"
#include "platform/Files.h"
#include "station/packets/MeasurementPacket.h"
#include "station/weighing/VehicleSave.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketExchange.h"
#include "station/packets/PacketReceiver.h"
#include "station/packets/PacketTransmit.h"

namespace {

// A folder on tmpfs (another file system than the temporary folder's disk), removed at the end.
class TShmFolder {
 public:
  TShmFolder() {
    char pattern[] = "/dev/shm/rlk-packets-XXXXXX";
    FPath = ::mkdtemp(pattern) ? pattern : "";
  }
  ~TShmFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  std::string Dir() const { return FPath + "/"; }

 private:
  std::string FPath;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The base name of the one packet in a folder whose name is not among `others` ("" when none or many).
std::string OnlyPacketBesides(const std::string& folder, const std::vector<std::string>& others) {
  std::string found;
  for (const std::string& name : platform::FileNamesIn(folder)) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
    const std::string base = name.substr(0, name.size() - 4);
    if (std::find(others.begin(), others.end(), base) != others.end()) continue;
    if (!found.empty()) return "";
    found = base;
  }
  return found;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST_F(TPacketFixture, CacheHoldsThePacketWithItsPhotosUnderTheirNames) {
  TDEJournal j;
  FillDynamic(j, 3, true);
  const std::string cache = FFolder.File("Cache/");
  platform::CreateDirectories(cache);
  const std::string base = TransmitPacketTo(j, cache);
  ASSERT_EQ(base.size(), 28u) << base;
  EXPECT_EQ(base.substr(0, 24), "2025.12.09_12.00.00.000_");
  EXPECT_EQ(Sorted(platform::FileNamesIn(cache)),
            Sorted({base + "_1.jpg", base + "_2.jpg", base + ".xml"}));
  EXPECT_EQ(VerifyWithPython(cache), "ok 1");
  // A record without photos leaves none; a cache that cannot be written leaves nothing.
  TDEJournal bare;
  FillDynamic(bare, 2, false);
  const std::string second = TransmitPacketTo(bare, cache);
  EXPECT_EQ(platform::FileNamesIn(cache).size(), 4u);
  EXPECT_TRUE(platform::FileExists(cache + second + ".xml"));
  EXPECT_EQ(TransmitPacketTo(bare, FFolder.File("missing/")), "");
  EXPECT_FALSE(platform::DirectoryExists(FFolder.File("missing/")));
}

// Two packets at one scan, to a target on the same disk and on tmpfs: each arrives with its
// own photos, nothing stays in the cache, no ".tmp" name stays anywhere.
TEST_F(TPacketFixture, MoverPublishesEveryPacketWithItsPhotos) {
  TShmFolder shm;
  const std::string sameDisk = FFolder.File("exchange/");
  platform::CreateDirectories(sameDisk);
  for (const std::string& target : {sameDisk, shm.Dir()}) {
    SCOPED_TRACE(target);
    const std::string cache = FFolder.File("Cache/");
    platform::CreateDirectories(cache);
    TDEJournal a, b;
    FillDynamic(a, 2, true, 46000.5);
    FillDynamic(b, 3, true, 46000.6);
    const std::string baseA = TransmitPacketTo(a, cache), baseB = TransmitPacketTo(b, cache);
    std::ofstream(cache + "2025.12.09_13.00.00.000_0001.tmp") << "a packet still being written";
    TNetThread mover(cache, target, TNetThread::TNoStart{});
    mover.Scan();
    EXPECT_EQ(mover.Published(), 6u);
    EXPECT_EQ(platform::FileNamesIn(cache), std::vector<std::string>{"2025.12.09_13.00.00.000_0001.tmp"});
    std::vector<std::string> expected;
    for (const std::string& base : {baseA, baseB})
      for (const char* tail : {"_1.jpg", "_2.jpg", ".xml"}) expected.push_back(base + tail);
    EXPECT_EQ(Sorted(platform::FileNamesIn(target)), Sorted(expected));
    EXPECT_EQ(VerifyWithPython(target), "ok 2");
    platform::DeleteFilesIn(target);
    platform::DeleteFilesIn(cache);
  }
}

// A packet that cannot be moved (no target folder) stays in the cache. Once the target is there
// and another file stands under the packet's name, the packet goes under another name of its
// moment with its photos (those that went ahead come back first), the file there stays as it
// was, and the log says so once.
TEST_F(TPacketFixture, FilesThatCannotBeMovedStayInTheCache) {
  const std::string cache = FFolder.File("Cache/"), target = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  TDEJournal a;
  FillDynamic(a, 2, true);
  const std::string base = TransmitPacketTo(a, cache);
  const std::string text = ReadFileBytes(std::filesystem::path(cache) / (base + ".xml"));
  TNetThread mover(cache, target, TNetThread::TNoStart{});
  mover.Scan();  // no target folder
  EXPECT_EQ(platform::FileNamesIn(cache).size(), 3u);
  platform::CreateDirectories(target);
  std::ofstream(target + base + ".xml") << "another post's packet of the same name";
  mover.Scan();  // the packet's name is taken: its photos, gone ahead, come back, and it takes another name
  mover.Scan();
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "exchange" / (base + ".xml")), "another post's packet of the same name");
  const std::string fresh = OnlyPacketBesides(target, {base});
  ASSERT_EQ(fresh.size(), base.size()) << platform::FileNamesIn(target).size();
  EXPECT_EQ(fresh.substr(0, 24), base.substr(0, 24)) << "a name of the same moment";
  EXPECT_EQ(ReadFileBytes(std::filesystem::path(target) / (fresh + ".xml")), text);
  EXPECT_EQ(Sorted(platform::FileNamesIn(target)), Sorted({base + ".xml", fresh + ".xml", fresh + "_1.jpg", fresh + "_2.jpg"}));
  EXPECT_EQ(VerifyWithPython(target + fresh + ".xml"), "ok 1");
  EXPECT_EQ(mover.Renamed(), 1u);
  const std::string line = "Передача пакетов: имя " + base + ".xml в " + target + " занято (файл пользователя ";
  EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("пакет " + base + " передаётся под именем " + fresh), std::string::npos) << LogText();
}

// The other way round: a photo's name is taken in the target by another account's folder while
// the packet's is free. The packet never goes ahead of its photo: it takes another name with
// both photos, the folder stays, no file is copied under the taken name's ".tmp", and the log
// names the folder's owner once, however many packets it stops.
TEST_F(TPacketFixture, APacketWhosePhotoNameIsTakenGoesUnderAnotherName) {
  const std::string cache = FFolder.File("Cache/"), target = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(target);
  std::vector<std::string> bases;
  for (int i = 0; i < 2; ++i) {
    TDEJournal a;
    FillDynamic(a, 2, true, 46000.5 + i / 86400.0);
    bases.push_back(TransmitPacketTo(a, cache));
    ASSERT_TRUE(platform::CreateDirectories(target + bases.back() + "_1.jpg"));
    ASSERT_EQ(::chown((target + bases.back() + "_1.jpg").c_str(), 4242, 4242), 0);
  }
  TCreations created(target);
  TNetThread mover(cache, target, TNetThread::TNoStart{});
  for (int scan = 0; scan < 3; ++scan) mover.Scan();
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  EXPECT_EQ(mover.Renamed(), 2u);
  for (const std::string& base : bases) {
    EXPECT_TRUE(std::filesystem::is_directory(target + base + "_1.jpg"));
    EXPECT_FALSE(platform::PathExists(target + base + ".xml"));
    EXPECT_FALSE(platform::PathExists(target + base + "_2.jpg"));
    EXPECT_EQ(created.Of(base + "_1.tmp"), 0) << "the clashing photo was copied";
  }
  EXPECT_EQ(VerifyWithPython(target), "ok 2");
  const std::string line = "Передача пакетов: имя " + bases[0] + "_1.jpg в " + target + " занято (папка пользователя uid 4242)";
  EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
  EXPECT_EQ(CountOf(LogText(), "Передача пакетов: имя "), 1u) << "the owner is named once: " << LogText();
}

// A packet of one photo (a camera without a frame of the moment leaves its slot empty) whose
// name is taken, at each of its names in turn: it goes under another name of its moment with its
// one photo, and nothing is taken back for the photo it never had.
TEST_F(TPacketFixture, APacketOfOnePhotoWhoseNameIsTakenGoesUnderAnotherName) {
  const struct {
    const char* Taken;  // the name taken, after the base
    bool Folder;
  } cases[] = {{".xml", false}, {".xml", true}, {".tmp", true}, {"_1.jpg", false}, {"_1.tmp", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Taken) + (c.Folder ? " (a folder)" : " (a file)"));
    const std::string tag = std::to_string(&c - cases);
    const std::string cache = FFolder.File("Cache" + tag + "/"), target = FFolder.File("exchange" + tag + "/");
    platform::CreateDirectories(cache);
    platform::CreateDirectories(target);
    TDEJournal a;
    FillDynamic(a, 2, true);
    a.Photos.SetBitmap(1, nullptr);
    const std::string base = TransmitPacketTo(a, cache);
    ASSERT_EQ(Sorted(platform::FileNamesIn(cache)), Sorted({base + ".xml", base + "_1.jpg"}));
    const std::string photo = ReadFileBytes(std::filesystem::path(cache) / (base + "_1.jpg"));
    const std::string taken = target + base + c.Taken;
    if (c.Folder) {
      ASSERT_TRUE(platform::CreateDirectories(taken));
    } else {
      std::ofstream(taken) << "a member's";
    }
    ASSERT_EQ(::chown(taken.c_str(), 4242, 4242), 0);
    TNetThread mover(cache, target, TNetThread::TNoStart{});
    for (int scan = 0; scan < 3; ++scan) mover.Scan();
    EXPECT_TRUE(platform::FileNamesIn(cache).empty()) << platform::FileNamesIn(cache).size();
    EXPECT_EQ(mover.Renamed(), 1u);
    const std::string fresh = OnlyPacketBesides(target, {base});
    ASSERT_EQ(fresh.size(), base.size()) << LogText();
    EXPECT_EQ(fresh.substr(0, 24), base.substr(0, 24)) << "a name of the same moment";
    EXPECT_EQ(ReadFileBytes(std::filesystem::path(target) / (fresh + "_1.jpg")), photo);
    EXPECT_FALSE(platform::PathExists(target + fresh + "_2.jpg"));
    EXPECT_EQ(VerifyWithPython(target + fresh + ".xml"), "ok 1");
    EXPECT_EQ(LogText().find("не возвращено"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("другое имя ему дать не удалось"), std::string::npos) << LogText();
  }
}

// A member who watches the exchange folder has taken every name of a packet's moment, and takes
// each new name the packet takes as soon as it shows. The mover never gives up: each new name is
// of the packet's second; once the packet has been held HeldAfter, the log says which packet,
// since when and by whose entries, and again every HeldRepeat while it lasts, and so does the
// text for the operator's screen. Once the member stops, the packet goes with its photos and the
// log says so.
TEST_F(TPacketFixture, APacketWhoseEveryNameIsTakenIsSaidToBeWithheldUntilItGoes) {
  const std::string cache = FFolder.File("Cache/"), target = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(target);
  TDEJournal a;
  FillDynamic(a, 2, true);
  const std::string base = TransmitPacketTo(a, cache);
  const std::string moment = base.substr(0, 24);
  const auto take = [&](const std::string& name) {
    ASSERT_TRUE(platform::CreateDirectories(target + name + ".xml"));
    ASSERT_EQ(::chown((target + name + ".xml").c_str(), 4242, 4242), 0);
  };
  for (int digits = 0; digits < 10000; ++digits) {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", digits);
    take(moment + name);
  }
  const auto inCache = [&] { return OnlyPacketBesides(cache, {}); };
  TNetThread mover(cache, target, TNetThread::TNoStart{});
  mover.HeldAfter = std::chrono::milliseconds(300);
  mover.HeldRepeat = std::chrono::milliseconds(500);
  const auto start = std::chrono::system_clock::now();
  std::set<std::string> names;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300); std::chrono::steady_clock::now() < end;) {
    const std::string now = inCache();
    ASSERT_FALSE(now.empty()) << "the packet went";
    if (names.insert(now).second && now != base) take(now);  // the member takes the new name as it shows
    mover.Scan();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(names.size(), 3u) << "the mover tries new names at every scan";
  for (const std::string& name : names) {
    EXPECT_EQ(name.substr(0, 19), base.substr(0, 19)) << "a name of the packet's second";
    if (name != base) {
      EXPECT_NE(name.substr(0, 24), moment) << "every name of the moment is taken";
    }
  }
  const std::vector<TNetThread::THeld> held = mover.Held();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].First, base);
  EXPECT_EQ(held[0].Now, inCache());
  EXPECT_EQ(held[0].Owners, std::set<unsigned>{4242});
  EXPECT_LE(std::chrono::abs(held[0].Since - start), std::chrono::seconds(1));
  const std::string line = "Передача пакетов: пакет " + base + " не передан с ";
  EXPECT_GE(CountOf(LogText(), line), 2u) << "said, and said again while it lasts: " << LogText();
  EXPECT_LE(CountOf(LogText(), line), 3u) << LogText();
  EXPECT_NE(LogText().find("занимают файлы пользователя uid 4242"), std::string::npos) << LogText();
  const std::string text = TNetThread::HeldText(held, target);
  const std::time_t since = std::chrono::system_clock::to_time_t(held[0].Since);
  std::tm local{};
  ::localtime_r(&since, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Пакеты (1) не уходят с " + std::string(clock) + ": имена занял uid 4242.") << text;
  EXPECT_NE(text.find("\nИх имена в папке обмена " + target + " занимают файлы пользователя uid 4242;"), std::string::npos) << text;
  EXPECT_NE(text.find("Пакет " + base + " ждёт с "), std::string::npos) << text;

  // The member stops taking names: the packet goes at the next scan.
  mover.Scan();
  mover.Scan();
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  std::string published;  // the one packet among the member's folders
  for (const std::string& name : platform::FileNamesIn(target))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && platform::FileExists(target + name)) published = name.substr(0, name.size() - 4);
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(VerifyWithPython(target + published + ".xml"), "ok 1");
  for (const char* tail : {"_1.jpg", "_2.jpg"}) EXPECT_TRUE(platform::FileExists(target + published + tail)) << tail;
  EXPECT_TRUE(mover.Held().empty());
  EXPECT_NE(LogText().find("Передача пакетов: пакет " + base + ", задержанный с "), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("передан под именем " + published), std::string::npos) << LogText();
}

// Packets withheld since different moments, the longest for 26 hours: the strip's first line
// says since when by the one held longest, with its day ("dd.mm hh:mm": it read as a date without
// the space), whatever order they come in, and the packets follow the longest held first.
TEST(NetThreadHeldText, TheStripSaysSinceTheLongestHeldPacketWithItsDay) {
  const auto now = std::chrono::system_clock::now();
  const TNetThread::THeld longest{"2025.12.14_21.12.00.000_0001", "2025.12.14_21.12.00.000_0002", now - std::chrono::hours(26), {4242}};
  const TNetThread::THeld lately{"2025.12.15_23.10.00.000_0003", "2025.12.15_23.10.00.000_0004", now - std::chrono::minutes(5), {4242}};
  const std::time_t since = std::chrono::system_clock::to_time_t(longest.Since);
  std::tm local{};
  ::localtime_r(&since, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m %H:%M", &local);
  for (const auto& held : {std::vector<TNetThread::THeld>{longest, lately}, std::vector<TNetThread::THeld>{lately, longest}}) {
    const std::string said = TNetThread::HeldText(held, "/exchange/");
    EXPECT_EQ(said.substr(0, said.find('\n')), "Пакеты (2) не уходят с " + std::string(text) + ": имена занял uid 4242.") << said;
    EXPECT_LT(said.find("\nПакет " + longest.First + " ждёт с "), said.find("\nПакет " + lately.First + " ждёт с ")) << said;
  }
}

// A mover killed after a file arrived under its name and before the cache's copy was deleted
// finds the same bytes there on its next start: that file is published, only the cache's copy
// goes, nothing is copied again, and the packet follows its photos.
TEST_F(TPacketFixture, AFileThatArrivedBeforeAKillIsNotCopiedAgain) {
  const std::string cache = FFolder.File("Cache/"), target = FFolder.File("exchange/");
  platform::CreateDirectories(cache);
  platform::CreateDirectories(target);
  TDEJournal a;
  FillDynamic(a, 2, true);
  const std::string base = TransmitPacketTo(a, cache);
  for (const char* tail : {"_1.jpg", "_2.jpg"}) std::filesystem::copy_file(cache + base + tail, target + base + tail);
  TCreations created(target);
  TNetThread mover(cache, target, TNetThread::TNoStart{});
  mover.Scan();
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  EXPECT_EQ(created.Of(base + "_1.tmp") + created.Of(base + "_2.tmp"), 0);
  EXPECT_EQ(created.Of(base + ".tmp"), 1);
  EXPECT_EQ(mover.Published(), 3u);
  EXPECT_EQ(VerifyWithPython(target), "ok 1");
}

// What stands under a file's name in the exchange folder decides whether a publish cut short is
// finished: only a file of this account with the same bytes is. A different file of the same
// size, or the same bytes in another account's file (a member's copy, which it may change at
// will), is a clash: the packet goes under another name, and the log names the owner once.
TEST_F(TPacketFixture, OnlyTheSendersOwnCopyFinishesAPublish) {
  const struct {
    const char* Name;
    bool SameBytes;
    uid_t Owner;
    bool Finished;
  } cases[] = {{"the same bytes of this account", true, 0, true},
               {"another file of the same size", false, 0, false},
               {"the same bytes of another account", true, 4242, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string tag = std::to_string(&c - cases);
    const std::string cache = FFolder.File("Cache" + tag + "/"), target = FFolder.File("exchange" + tag + "/");
    platform::CreateDirectories(cache);
    platform::CreateDirectories(target);
    TDEJournal a;
    FillDynamic(a, 2, true);
    const std::string base = TransmitPacketTo(a, cache);
    std::string photo = ReadFileBytes(std::filesystem::path(cache) / (base + "_1.jpg"));
    if (!c.SameBytes) photo.back() = static_cast<char>(photo.back() ^ 1);
    WriteBytes(std::filesystem::path(target) / (base + "_1.jpg"), photo);
    ASSERT_EQ(::chown((target + base + "_1.jpg").c_str(), c.Owner, c.Owner), 0);
    TNetThread mover(cache, target, TNetThread::TNoStart{});
    mover.Scan();
    mover.Scan();
    EXPECT_TRUE(platform::FileNamesIn(cache).empty());
    EXPECT_EQ(ReadFileBytes(std::filesystem::path(target) / (base + "_1.jpg")), photo) << "the file there stays as it was";
    EXPECT_EQ(platform::FileExists(target + base + ".xml"), c.Finished);
    EXPECT_EQ(mover.Renamed(), c.Finished ? 0u : 1u) << "the packet went under another name";
    const std::string line = "Передача пакетов: имя " + base + "_1.jpg в " + target + " занято (файл пользователя ";
    EXPECT_EQ(LogText().find(line) != std::string::npos, !c.Finished) << LogText();
    EXPECT_EQ(LogText().find(line), LogText().rfind(line)) << LogText();
  }
}

// A "Cache" that is a symbolic link is refused, with or without its trailing '/', and its target
// keeps its mode; the window's exchange then writes no packet and says why.
TEST_F(TPacketFixture, ACacheThatIsALinkIsRefused) {
  const std::string elsewhere = FFolder.File("elsewhere");
  platform::CreateDirectories(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  const std::string post = FFolder.File("post/");
  platform::CreateDirectories(post);
  std::filesystem::create_directory_symlink(elsewhere, post + "Cache");
  for (const std::string& cache : {post + "Cache/", post + "Cache"}) {
    SCOPED_TRACE(cache);
    std::string error;
    EXPECT_FALSE(PrepareCacheFolder(cache, error));
    EXPECT_EQ(error, "символическая ссылка, а не папка");
    EXPECT_EQ(ModeOf(elsewhere), 0755u);
  }
  const std::string exchangeDir = FFolder.File("exchange/");
  platform::CreateDirectories(exchangeDir);
  IniFile->WriteBool("config", "NetTransmit", true);
  IniFile->WriteString("config", "NetTransmitDir", exchangeDir);
  TPacketExchange exchange(post, nullptr);
  EXPECT_FALSE(exchange.Transmitting());
  EXPECT_NE(LogText().find("Передача измерений: папка " + post + "Cache/ не используется (символическая ссылка, а не папка)"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(ModeOf(elsewhere), 0755u);
}

// The sending post says once at its start when the exchange folder hands no group to new files
// (no set-group-id bit), and when it lets every member remove, rename or replace the packets of
// others (no sticky bit), each with the fix; a folder of mode 3770 gets no such line.
TEST_F(TPacketFixture, TheSenderSaysWhenTheExchangeFolderPassesNoGroup) {
  const std::string post = FFolder.File("post/");
  platform::CreateDirectories(post);
  const struct {
    const char* Name;
    mode_t Mode;
    bool Said;
    bool StickySaid;
  } cases[] = {{"a plain group folder", 0770, true, true},
               {"a set-group-id folder", 02770, false, true},
               {"a set-group-id folder with the sticky bit", 03770, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string exchangeDir = FFolder.File(std::string("exchange-") + std::to_string(&c - cases) + "/");
    platform::CreateDirectories(exchangeDir);
    ASSERT_EQ(::chmod(exchangeDir.c_str(), c.Mode), 0);
    IniFile->WriteBool("config", "NetTransmit", true);
    IniFile->WriteString("config", "NetTransmitDir", exchangeDir);
    const size_t logBefore = LogText().size();
    {
      TPacketExchange exchange(post, nullptr);
      EXPECT_TRUE(exchange.Transmitting());
    }
    const std::string log = LogText().substr(logBefore);
    const std::string line = "Передача измерений: у папки обмена " + exchangeDir + " нет бита set-group-id";
    EXPECT_EQ(log.find(line) != std::string::npos, c.Said) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    const std::string sticky = "Передача измерений: у папки обмена " + exchangeDir + " нет бита sticky";
    EXPECT_EQ(log.find(sticky) != std::string::npos, c.StickySaid) << log;
    EXPECT_EQ(log.find(sticky), log.rfind(sticky)) << log;
    EXPECT_EQ(log.find("chmod 3770") != std::string::npos, c.Said || c.StickySaid) << log;
  }
}

// With the exchange switched on but no exchange folder set, the window's saves write no packet
// (nothing would ever take it from the cache), and the log says so once.
TEST_F(TPacketFixture, NoPacketIsWrittenWithoutAnExchangeFolder) {
  const std::string oldExeDir = Options.ExeDir;
  Options.ExeDir = FFolder.File("post/");
  platform::CreateDirectories(Options.ExeDir);
  const std::string cache = Options.ExeDir + "Cache/";
  IniFile->WriteBool("config", "NetTransmit", true);
  IniFile->WriteString("config", "NetTransmitDir", "");
  {
    TPacketExchange exchange(Options.ExeDir, nullptr);
    EXPECT_FALSE(exchange.Transmitting());
    for (int i = 0; i < 3; ++i) {
      TDEJournal j;
      FillDynamic(j, 2, true, 46000.5 + i);
      TransmitPacket(j);
    }
    EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  }
  const std::string log = LogText();
  const std::string line = "Передача измерений включена, но каталог для выгрузки данных не задан";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  // With the folder set, the same saves reach it.
  const std::string exchangeDir = FFolder.File("exchange/");
  platform::CreateDirectories(exchangeDir);
  IniFile->WriteString("config", "NetTransmitDir", exchangeDir);
  {
    TPacketExchange exchange(Options.ExeDir, nullptr);
    EXPECT_TRUE(exchange.Transmitting());
    TDEJournal j;
    FillDynamic(j, 2, true);
    TransmitPacket(j);
    EXPECT_TRUE(WaitFor([&] { return platform::FileNamesIn(exchangeDir).size() == 3; }));
  }
  // Once the window's exchange has stopped its mover, nothing is written either.
  TDEJournal late;
  FillDynamic(late, 2, true, 46002.5);
  TransmitPacket(late);
  EXPECT_TRUE(platform::FileNamesIn(cache).empty());
  Options.ExeDir = oldExeDir;
  EXPECT_EQ(VerifyWithPython(exchangeDir), "ok 1");
}

// A packet whose ".tmp" cannot be renamed to ".xml" (a folder holds the name) leaves nothing in
// the cache: not its ".tmp", and not the photos already written.
TEST_F(TPacketFixture, APacketThatCannotBeFinishedLeavesNothingInTheCache) {
  const std::string cache = FFolder.File("Cache/");
  TDEJournal j;
  FillDynamic(j, 2, true);
  const std::string base = PacketBaseName(j, 42);
  platform::CreateDirectories(cache + base + ".xml/taken");
  EXPECT_EQ(TransmitPacketTo(j, cache, 42), "");
  EXPECT_TRUE(platform::FileNamesIn(cache).empty()) << platform::FileNamesIn(cache).front();
  EXPECT_NE(LogText().find("Пакет измерения " + base + " не записан"), std::string::npos);
}

namespace {

gid_t GroupOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_gid : 0;
}

// A default ACL (the kernel's xattr layout): the owner reads and writes, group and others nothing.
bool SetOwnerOnlyDefaultAcl(const std::string& folder) {
  struct Entry {
    uint16_t Tag, Perm;
    uint32_t Id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x04, 0, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  std::string blob(reinterpret_cast<const char*>(&version), 4);
  blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return ::setxattr(folder.c_str(), "system.posix_acl_default", blob.data(), blob.size(), 0) == 0;
}

}  // namespace

// The cache is the post's alone, an older open one included: the folder 0700, the packet and
// both photos 0600. Published files get the exchange folder's group and no access for others:
// 0640 whatever the umask, or what the folder's default ACL gives.
TEST_F(TPacketFixture, CacheFilesAreThePostsOwnAndPublishedOnesTheFolderGroups) {
  const std::string cache = FFolder.File("Cache/");
  platform::CreateDirectories(cache);
  ::chmod(cache.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(PrepareCacheFolder(cache, error)) << error;
  EXPECT_EQ(ModeOf(cache), 0700u);
  TDEJournal j;
  FillDynamic(j, 2, true);
  const std::string base = TransmitPacketTo(j, cache);
  for (const char* tail : {".xml", "_1.jpg", "_2.jpg"}) EXPECT_EQ(ModeOf(cache + base + tail), 0600u) << tail;

  const gid_t folderGroup = 4242;  // no group of this process's user
  const struct {
    const char* Name;
    mode_t FolderMode;
    bool OwnerOnlyAcl;
    mode_t Expected;
  } cases[] = {{"group folder", 0770, false, 0640},
               {"set-group-id folder", 02770, false, 0640},
               {"default ACL for the owner alone", 0770, true, 0600}};
  const mode_t oldMask = ::umask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = FFolder.File(std::string("exchange-") + std::to_string(&c - cases) + "/");
    platform::CreateDirectories(target);
    ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), folderGroup), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.FolderMode), 0);
    if (c.OwnerOnlyAcl) {
      ASSERT_TRUE(SetOwnerOnlyDefaultAcl(target));
    }
    TDEJournal k;
    FillDynamic(k, 2, true);
    const std::string sent = TransmitPacketTo(k, cache);
    TNetThread mover(cache, target, TNetThread::TNoStart{});
    mover.Scan();
    for (const char* tail : {".xml", "_1.jpg", "_2.jpg"}) {
      EXPECT_EQ(ModeOf(target + sent + tail), c.Expected) << tail;
      EXPECT_EQ(GroupOf(target + sent + tail), folderGroup) << tail;
    }
    platform::DeleteFilesIn(cache);
  }
  ::umask(oldMask);
}

TEST_F(TPacketFixture, ReceiverTakesOnePacketPerTickInNameOrder) {
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir);
  std::vector<std::string> bases;
  for (double stamp : {46000.75, 46000.5, 46000.625}) {
    TDEJournal j;
    FillDynamic(j, 2, stamp == 46000.5, stamp);
    bases.push_back(TransmitPacketTo(j, dir));
  }
  std::ofstream(dir + "2025.12.09_11.00.00.000_0001.tmp") << "being moved";
  TUnhurriedReceiver receiver(dir, &FDb);
  std::vector<int> imported;
  receiver.Imported = [&](TDEJournal& r) { imported.push_back(r.Id); };
  const int before = Count("journal");
  for (int tick = 1; tick <= 3; ++tick) {
    ASSERT_TRUE(receiver.ImportNext());
    EXPECT_EQ(Count("journal"), before + tick);
  }
  EXPECT_FALSE(receiver.ImportNext());
  ASSERT_EQ(imported.size(), 3u);
  EXPECT_EQ(Sql("SELECT time_stamp FROM journal WHERE id IN (" + std::to_string(imported[0]) + "," +
                std::to_string(imported[1]) + "," + std::to_string(imported[2]) + ") ORDER BY id"),
            "2025-12-09 12:00:00\n2025-12-09 15:00:00\n2025-12-09 18:00:00");
  // The packet without photo files got empty photos; the one with photos got both.
  EXPECT_EQ(Sql("SELECT photo1_id IS NOT NULL, photo2_id IS NOT NULL FROM journal WHERE id = " +
                std::to_string(imported[0])),
            "1|1");
  EXPECT_EQ(Sql("SELECT photo1_id IS NULL AND photo2_id IS NULL FROM journal WHERE id = " +
                std::to_string(imported[1])),
            "1");
  EXPECT_EQ(platform::FileNamesIn(dir), std::vector<std::string>{"2025.12.09_11.00.00.000_0001.tmp"});
}

// A vehicle received from another post was not weighed here: it goes to the shift open here when
// it is received, whenever the sending post weighed it, and to no shift while none is open.
TEST_F(TPacketFixture, AReceivedVehicleGoesToTheShiftOpenWhenItIsReceived) {
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir);
  const TDateTime day = EncodeDate(2025, 12, 9);
  TManualClock clock(day + EncodeTime(11, 0, 0, 0));
  TDESession session(&clock);
  ASSERT_TRUE(session.OpenChosen(2, 0, 0));
  const int first = session.Id;
  clock.Set(day + EncodeTime(12, 30, 0, 0));
  ASSERT_TRUE(session.OpenChosen(1, 0, 1));
  const int second = session.Id;
  ASSERT_NE(first, second);
  FContext.Session = &session;
  struct TRestore {
    TWorkContext& Context;
    TDESession* Old;
    ~TRestore() { Context.Session = Old; }
  } restore{FContext, FSession.get()};
  clock.Set(day + EncodeTime(12, 35, 0, 0));
  struct {
    const char* Name;
    TDateTime Weighed;   // at the sending post
    bool OpenHere;
    std::string Shift;   // of the stored record, "" for NULL
  } cases[] = {
      {"weighed before every shift here", day + EncodeTime(10, 0, 0, 0), true, std::to_string(second)},
      {"weighed while the first shift was open here", day + EncodeTime(12, 0, 0, 0), true, std::to_string(second)},
      {"weighed a minute before its receipt", day + EncodeTime(12, 34, 0, 0), true, std::to_string(second)},
      {"received while no shift is open", day + EncodeTime(12, 0, 30, 0), false, ""},
  };
  TUnhurriedReceiver receiver(dir, &FDb);
  int imported = 0;
  receiver.Imported = [&](TDEJournal& r) { imported = r.Id; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.OpenHere) session.Close(1);
    TDEJournal j;
    FillDynamic(j, 2, false, c.Weighed);
    TransmitPacketTo(j, dir);
    imported = 0;
    ASSERT_TRUE(receiver.ImportNext());
    ASSERT_GT(imported, 0);
    EXPECT_EQ(Sql("SELECT ifnull(session_id, '') FROM journal WHERE id = " + std::to_string(imported)), c.Shift);
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM journal WHERE session_id = " + std::to_string(first)), "0");
}

// A stored packet whose files cannot be removed is never stored again: not on the next tick,
// and not by the next run of the program; later packets still come through.
TEST_F(TPacketFixture, PacketWhoseFilesStayIsNotImportedTwice) {
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir);
  TDEJournal j;
  FillDynamic(j, 2, false);
  const std::string stuck = TransmitPacketTo(j, dir);
  platform::CreateDirectories(dir + stuck + "_2.jpg");  // a folder: unlink refuses it, even for root
  const int before = Count("journal");
  {
    TUnhurriedReceiver receiver(dir, &FDb);
    ASSERT_TRUE(receiver.ImportNext());
    EXPECT_EQ(Count("journal"), before + 1);
    EXPECT_EQ(receiver.Stuck().count(stuck), 1u);
    EXPECT_FALSE(receiver.ImportNext());
    TDEJournal later;
    FillDynamic(later, 3, false, 46001.5);
    TransmitPacketTo(later, dir);
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_EQ(Count("journal"), before + 2);
    EXPECT_NE(LogText().find("Пакет данных " + stuck + " сохранён, но его файлы не удалены"), std::string::npos);
  }
  TUnhurriedReceiver restarted(dir, &FDb);
  EXPECT_TRUE(restarted.ImportNext());
  EXPECT_FALSE(restarted.ImportNext());
  EXPECT_EQ(Count("journal"), before + 2);
  EXPECT_EQ(Sql("SELECT count(*) FROM packet_import WHERE name = '" + stuck + "'"), "1");
}

TEST_F(TPacketFixture, RejectedPacketReplacesAnOlderOneOfTheSameNameInTheErrorFolder) {
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir + "Error/");
  const std::string base = "2025.12.09_12.00.00.000_0042";
  std::ofstream(dir + "Error/" + base + ".xml") << "old";
  std::ofstream(dir + base + ".xml") << "new and broken";
  TUnhurriedReceiver receiver(dir, &FDb);
  ASSERT_TRUE(receiver.ImportNext());
  EXPECT_FALSE(receiver.ImportNext());
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "in" / "Error" / (base + ".xml")), "new and broken");
  EXPECT_TRUE(receiver.Stuck().empty());
}

// Two posts: the sender saves vehicles and writes packets through TransmitPacket, its mover thread
// publishes them into a tmpfs folder, the receiver imports them into its own database.
TEST_F(TPacketFixture, TwoPostsExchangeRecordsThatMatchColumnForColumn) {
  TShmFolder exchange;
  const std::string senderDir = FFolder.File("sender/");
  platform::CreateDirectories(senderDir + "Cache/");
  const std::string oldExeDir = Options.ExeDir;
  Options.ExeDir = senderDir;
  std::vector<int> sent;
  {
    TNetThread mover(senderDir + "Cache/", exchange.Dir());
    for (int i = 0; i < 4; ++i) {
      TDEJournal j;
      FillDynamic(j, 2 + i, i != 2, 46000.5 + i / 24.0);
      if (i == 3) {  // static: the axles carry their weights alone, the total no tolerance
        j.FirstMeasurement.Type = 0;
        j.FirstMeasurement.TotalError = 0;
        for (TAxle& axle : j.FirstMeasurement.Axles) axle.PlatformTime = axle.SpacingTime = axle.Spacing = 0;
      }
      StoreWeighedRecord(j);   // the station's save: one guarded transaction and the shift's event
      TransmitPacket(j);
      sent.push_back(j.Id);
    }
    EXPECT_TRUE(WaitFor([&] { return platform::FileNamesIn(senderDir + "Cache/").empty(); }));
  }
  Options.ExeDir = oldExeDir;
  EXPECT_EQ(VerifyWithPython(exchange.Dir()), "ok 4");

  const std::string receiverDb = FFolder.File("receiver.db3");
  std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", receiverDb);
  CppSQLite3DB db;
  db.OpenFile(receiverDb, false);
  TUnhurriedReceiver receiver(exchange.Dir(), &db);
  int ticks = 0;
  while (receiver.ImportNext()) ++ticks;
  EXPECT_EQ(ticks, 4);
  EXPECT_TRUE(platform::FileNamesIn(exchange.Dir()).empty());

  const std::string columns =
      "j.time_stamp, m.speed, m.type, a.reg_number, j.vtype, j.type, j.axle_count, m.total_weight, m.total_error, "
      "m.axle_weight, m.axle_spacing, m.axle_error, m.axle_scales_time, m.axle_before_time, m.axle_time, "
      "j.photo1_id IS NOT NULL, j.photo2_id IS NOT NULL";
  const std::string query = "SELECT " + columns +
                            " FROM journal j JOIN measurement m ON m.id = j.measurement_id LEFT JOIN vehicle a ON "
                            "a.id = j.automobile_id WHERE j.id > %d ORDER BY j.time_stamp";
  const int firstSent = sent.front() - 1;
  const std::string senderRows = Sql(StringTools::Format(query.c_str(), firstSent));
  const std::string receiverRows = RunTool("sqlite3 '" + receiverDb + "' \"" + StringTools::Format(query.c_str(), 0) + "\"");
  EXPECT_EQ(std::count(senderRows.begin(), senderRows.end(), '\n'), 3) << senderRows;
  EXPECT_EQ(receiverRows, senderRows);
  EXPECT_NE(receiverRows.find("А123ВС77"), std::string::npos);
}
