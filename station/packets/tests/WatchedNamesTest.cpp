// The receiving post against members who make, remove and rename names in the exchange folder,
// each as an account of its own: the line that says the watch lost names names the account whose
// entries made its last events, each looked up when its event was met, or says that it cannot be
// told, in every proportion of two and three accounts among those events.
#include "station/packets/tests/PacketFixture.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "core/DateTime.h"
#include "core/StringTools.h"
#include "platform/FolderWatch.h"
#include "platform/Files.h"
#include "station/packets/PacketReceiver.h"
#include "station/packets/PacketTransmit.h"

namespace {

constexpr gid_t PostsGid = 4343;
constexpr uid_t A = 4444, B = 4646, C = 4747;

// The length of a watch's queue in the kernel; 0 (and a failure saying why) when it cannot be
// read or is too long to run over here.
int QueueToRunOver() {
  int queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  EXPECT_GT(queued, 0) << "fs.inotify.max_queued_events not read";
  EXPECT_LE(queued, 200000) << "fs.inotify.max_queued_events is too large for this test to run over";
  return queued > 0 && queued <= 200000 ? queued : 0;
}

// The wait the behind line tells of the one packet at `path`, its file's time set to `file`, as
// a receiver of its folder whose wall clock is `wallNow` (ours when empty) says it; -1 when the
// line tells none, `said` holding the line.
long WaitTold(const std::string& path, std::time_t file, CppSQLite3DB* db, std::function<TDateTime()> wallNow,
              std::string& said) {
  const timespec times[2] = {{file, 0}, {file, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  TUnhurriedReceiver receiver(path.substr(0, path.rfind('/') + 1), db);
  if (wallNow) receiver.WallNow = std::move(wallNow);
  receiver.ReadsPerTick = 0;
  receiver.BehindAfterMs = 0;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  const std::size_t waits = said.find(", самый ранний ");
  const std::size_t at = waits == std::string::npos ? waits : said.find(" ждёт ", waits);
  return at == std::string::npos ? -1 : std::strtol(said.c_str() + at + std::strlen(" ждёт "), nullptr, 10);
}

// What an account does in the folder, an event of the watch for each name made or moved in.
enum class TKind {
  Make,           // files that stay
  MakeAndRemove,  // each file removed at once, before the watch is read
  Rename,         // one file made, then renamed back and forth between two names
};
struct TRun {
  uid_t Account;
  TKind Kind;
  int Events;
  const char* Ending = ".tmp";
};

// Runs `run` as its account (a process of that uid, in the posts' group), its names made from
// `prefix`; false when the account could not be taken or a step failed.
bool RunAs(const std::string& dir, const std::string& prefix, const TRun& run) {
  std::vector<std::string> paths;  // made before the fork: the child only calls the system
  const int files = run.Kind == TKind::Rename ? 2 : run.Events;
  for (int i = 0; i < files; ++i)
    paths.push_back(dir + prefix + "_" + std::to_string(run.Account) + "_" + std::to_string(i) + run.Ending);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {PostsGid};
    if (::setgroups(1, groups) != 0 || ::setgid(run.Account) != 0 || ::setuid(run.Account) != 0) ::_exit(120);
    const auto make = [](const std::string& path) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
      return fd >= 0 && ::close(fd) == 0;
    };
    switch (run.Kind) {
      case TKind::Make:
        for (const std::string& path : paths)
          if (!make(path)) ::_exit(1);
        break;
      case TKind::MakeAndRemove:
        for (const std::string& path : paths)
          if (!make(path) || ::unlink(path.c_str()) != 0) ::_exit(1);
        break;
      case TKind::Rename:
        if (!make(paths[0])) ::_exit(1);
        for (int i = 1; i < run.Events; ++i)
          if (::rename(paths[(i + 1) % 2].c_str(), paths[i % 2].c_str()) != 0) ::_exit(1);
        break;
    }
    ::_exit(0);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of this process renamed back and forth, `events` events of the watch.
void Churn(const std::string& dir, const std::string& name, int events) {
  const std::string a = dir + name + ".tmp", b = dir + name + "-back.tmp";
  WriteBytes(a, "x");
  for (int i = 1; i < events; ++i) ASSERT_EQ(::rename((i % 2 ? a : b).c_str(), (i % 2 ? b : a).c_str()), 0);
}

}  // namespace

class TWatchedNamesTest : public TPacketFixture {
 protected:
  // The receiver reads its watch's events as they come, as the window's event loop does while
  // it waits for its timer.
  static void HandleEvents(TPacketReceiver& receiver) {
    for (int turn = 0; turn < 100000 && receiver.WatchEventsWaiting(); ++turn) QCoreApplication::processEvents();
  }
  // The sending post's packet of the given moment, published as its account; its base name.
  std::string Publish(double stamp) {
    TDEJournal j;
    FillDynamic(j, 2, false, stamp);
    const std::string base = TransmitPacketTo(j, FDir);
    EXPECT_EQ(::chown((FDir + base + ".xml").c_str(), SenderUid, PostsGid), 0);
    EXPECT_EQ(::chmod((FDir + base + ".xml").c_str(), 0640), 0);
    return base;
  }
  static constexpr uid_t SenderUid = 4545;
  void SetUp() override {
    TPacketFixture::SetUp();
    ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0755), 0) << "the accounts reach the exchange folder";
    FDir = FFolder.File("in/");
    platform::CreateDirectories(FDir);
    ASSERT_EQ(::chown(FDir.c_str(), ::geteuid(), PostsGid), 0);
    ASSERT_EQ(::chmod(FDir.c_str(), 03770), 0);
  }
  std::string FDir;
};

// Overflows of the watch's queue, each made by the accounts of a case as its last events, in
// their order, after events of the receiving post's own that fill the queue up to them (and
// more after them, which the queue no longer takes). Each event's entry is looked up when the
// event is met: the line names the account whose entries made the most of the last
// RecentKept events when that is certain whoever made the names gone by then, and otherwise
// says that it cannot be told, with the figures. It was: the owners of the names that still
// stood at the overflow, among the last 32, the account named before kept when none stood,
// and a renaming account counted for the name it stood under alone.
TEST_F(TWatchedNamesTest, TheAccountThatFilledTheWatchsQueueIsNamedOrSaidUnknown) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  const int last = static_cast<int>(platform::TFolderWatch::RecentKept);
  ASSERT_EQ(last, 64) << "the cases below count 64 events";
  const std::string most = "больше всего событий дали файлы пользователя ";
  const std::string cannot = "чьи файлы дали больше всего событий, сказать нельзя: ";
  const std::string gone = "имён, исчезнувших раньше, чем их увидели: ";
  struct TCase {
    std::vector<TRun> Runs;
    std::string Said;
  };
  const std::vector<TCase> cases = {
      {{{A, TKind::Make, 64}}, most + "uid 4444 (64 из последних 64)"},
      {{{A, TKind::Make, 40}, {B, TKind::Make, 24}}, most + "uid 4444 (40 из последних 64)"},
      {{{A, TKind::Make, 24}, {B, TKind::Make, 40}}, most + "uid 4646 (40 из последних 64)"},
      {{{B, TKind::Make, 20}, {A, TKind::Make, 30}, {C, TKind::Make, 14}}, most + "uid 4444 (30 из последних 64)"},
      {{{A, TKind::Make, 10}, {C, TKind::Make, 24}, {B, TKind::Make, 20}, {A, TKind::Make, 10}}, most + "uid 4747 (24 из последних 64)"},
      {{{A, TKind::Make, 40}, {B, TKind::MakeAndRemove, 24}}, most + "uid 4444 (40 из последних 64; " + gone + "24)"},
      // a member made events a minute before; now another makes and removes names alone
      {{{B, TKind::MakeAndRemove, 64}}, cannot + "имена всех последних 64 событий исчезли раньше, чем их увидели"},
      {{{B, TKind::MakeAndRemove, 40}, {A, TKind::Make, 24}}, cannot + "из последних 64 событий файлы пользователя uid 4444 — 24; " + gone + "40"},
      {{{A, TKind::Make, 32}, {B, TKind::Make, 32}},
       cannot + "из последних 64 событий файлы пользователя uid 4444 — 32, файлы пользователя uid 4646 — 32"},
      {{{A, TKind::Rename, 64}}, most + "uid 4444 (32 из последних 64; " + gone + "32)"},
      // a renaming account, then twelve files of another
      {{{A, TKind::Rename, 52}, {B, TKind::Make, 12}},
       cannot + "из последних 64 событий файлы пользователя uid 4444 — 26, файлы пользователя uid 4646 — 12; " + gone + "26"},
      // at the rule's edge: the names gone, were they all the second's, would make it as many as the first, then more
      {{{A, TKind::Make, 32}, {B, TKind::Make, 16}, {C, TKind::MakeAndRemove, 16}}, most + "uid 4444 (32 из последних 64; " + gone + "16)"},
      {{{A, TKind::Make, 31}, {B, TKind::Make, 17}, {C, TKind::MakeAndRemove, 16}},
       cannot + "из последних 64 событий файлы пользователя uid 4444 — 31, файлы пользователя uid 4646 — 17; " + gone + "16"},
      {{{B, TKind::Make, 30}, {A, TKind::MakeAndRemove, 10}, {C, TKind::Make, 24}},
       cannot + "из последних 64 событий файлы пользователя uid 4646 — 30, файлы пользователя uid 4747 — 24; " + gone + "10"},
  };
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.BehindAfterMs = 0;
  receiver.ListingPage = 10;  // the listing that looks for the lost names goes on after the tick
  std::string behind;
  receiver.Behind = [&](const std::string& text) { behind = text; };
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string when = "case " + std::to_string(c);
    int events = 0;
    for (const TRun& run : cases[c].Runs) events += run.Events;
    ASSERT_EQ(events, last) << when;
    Churn(FDir, "fill" + std::to_string(c), queued - last);
    for (std::size_t r = 0; r < cases[c].Runs.size(); ++r)
      ASSERT_TRUE(RunAs(FDir, "c" + std::to_string(c) + "r" + std::to_string(r), cases[c].Runs[r])) << when << ", run " << r;
    Churn(FDir, "over" + std::to_string(c), 100);  // past the queue's end: lost
    const std::size_t logAt = LogText().size();
    nowMs += TPacketReceiver::BehindLogEveryMs;  // each case's loss logged at once
    receiver.ImportNext();
    EXPECT_EQ(receiver.WatchLosses(), c + 1) << when;
    const std::string logged = LogText().substr(logAt);
    EXPECT_NE(logged.find("Приём пакетов: очередь событий слежения за папкой " + FDir + " переполнилась (раз с прошлой записи: 1), " +
                          cases[c].Said + "; новые имена"),
              std::string::npos)
        << when << ": " << logged;
    EXPECT_NE(behind.find("; слежение за папкой теряло новые имена (очередь его событий переполнялась, раз: "), std::string::npos)
        << when << ": " << behind;
    EXPECT_NE(behind.find("; " + cases[c].Said + "), их находит просмотр папки"), std::string::npos) << when << ": " << behind;
    for (int tick = 0; tick < 100 && receiver.HasWork(); ++tick, nowMs += 2000) receiver.ImportNext();
    ASSERT_FALSE(receiver.HasWork()) << when;
  }
}

// A member makes and removes 90,000 packet names in bursts, the receiver reading its watch as the
// events come, while no listing would meet a packet soon: each name waited in the watch's queue
// to be looked at, a look each out of a third of a tick's looks (10,000 here), so the sending
// post's packet that came after them waited ten ticks. Names already gone cost no look: it is
// stored at the next tick.
TEST_F(TWatchedNamesTest, NamesMadeAndRemovedHoldNoPacketBehindThem) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 30000;
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  receiver.ListingPage = 0;  // as 600,000 names standing: no listing meets the packet in the ticks that count
  for (int burst = 0; burst < 9; ++burst) {
    ASSERT_TRUE(RunAs(FDir, "b" + std::to_string(burst), {B, TKind::MakeAndRemove, 10000, ".xml"}));
    HandleEvents(receiver);
  }
  ASSERT_EQ(receiver.WatchedWaiting(), 90000u);
  const std::string real = Publish(46000.5);
  HandleEvents(receiver);
  int ticks = 0;
  for (bool stored = false; !stored && ticks < 20; ++ticks, nowMs += 2000) {
    receiver.ImportNext();
    stored = !platform::PathExists(FDir + real + ".xml");
  }
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(receiver.WatchLosses(), 0u);
}

// Names wait in the watch's queue (a member's 2,000 that stand, another's 1,000 made and removed
// after them) longer than a tick's looks reach: the behind figures counted them with no word of
// whose they are. They name the accounts, by names spread over the queue, and those gone.
TEST_F(TWatchedNamesTest, TheBehindFiguresNameWhoseNamesFillTheWatchsQueue) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 300;
  receiver.ReadsPerTick = 0;
  receiver.BehindAfterMs = 0;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  ASSERT_TRUE(RunAs(FDir, "stand", {A, TKind::Make, 2000, ".xml"}));
  ASSERT_TRUE(RunAs(FDir, "went", {B, TKind::MakeAndRemove, 1000, ".xml"}));
  HandleEvents(receiver);
  nowMs += 2000;
  receiver.ImportNext();
  const std::size_t at = said.find("; новых имён от слежения за папкой, ещё не рассмотренных: ");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_NE(said.find(" (пакеты среди них не сосчитаны; из 16 взятых на пробу: файлы пользователя uid 4444 — ", at), std::string::npos)
      << said;
  EXPECT_NE(said.find(", уже исчезнувших (чьи, сказать нельзя) — ", at), std::string::npos) << said;
  EXPECT_EQ(said.find("uid 4646", at), std::string::npos) << said;
}

// The exchange folder is replaced while a member's 50 names wait in it: the figures went on
// saying them for as long as the next listings took to miss them. They go with their folder.
TEST_F(TWatchedNamesTest, AReplacedFoldersNamesGoWithIt) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.ReadsPerTick = 0;
  receiver.BehindAfterMs = 0;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  ASSERT_TRUE(RunAs(FDir, "2099.12.31_10.00.00.000", {A, TKind::Make, 50, ".xml"}));
  nowMs += 2000;
  receiver.ImportNext();
  ASSERT_EQ(receiver.Waiting(), 50u) << said;
  const std::string folder = FDir.substr(0, FDir.size() - 1);
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".aside").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_EQ(receiver.Waiting(), 0u) << said;
  EXPECT_EQ(receiver.Remembered(), 0u);
  EXPECT_EQ(said.find("uid 4444"), std::string::npos) << said;
  receiver.ReadsPerTick = TPacketReceiver::DefaultReadsPerTick;
  const std::string real = Publish(46000.5);
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "the new folder is watched";
}

// How long a packet has waited, by the moment its name carries and its file's time: the earlier
// of the two while they agree, and when they lie more than a week apart either way (a member's
// name of now whose file time it set to 1970 was said to wait 57 years), the later of them that
// is not ahead of now.
TEST_F(TWatchedNamesTest, AWaitIsToldByWhatCanBeKnownWhenNameAndFileDisagree) {
  struct TCase {
    double MomentAgoS;
    double FileAgoS;
    long Waited;
  };
  const double year = 365.25 * 86400;
  const std::vector<TCase> cases = {
      {100, 60, 100},                // agree: the earlier
      {60, 100, 100},
      {0, 56 * year, 0},             // a name of now, its file of 1970
      {28 * year, 30, 30},           // a name of 1998, its file of now
      {200, -70 * year, 200},        // its file ahead by decades
      {-70 * year, 40, 40},          // its name ahead by decades
      {9 * 86400, 30, 30},           // more than a week apart
      {6 * 86400, 30, 6 * 86400},    // less than a week apart
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string when = "case " + std::to_string(c), dir = FFolder.File("wait" + std::to_string(c) + "/");
    platform::CreateDirectories(dir);
    const TDateTime now = Now();
    TDEJournal j;
    FillDynamic(j, 2, false, now - cases[c].MomentAgoS / 86400);
    const std::string path = dir + TransmitPacketTo(j, dir) + ".xml";
    const std::time_t file = static_cast<std::time_t>(static_cast<double>(::time(nullptr)) - cases[c].FileAgoS);
    std::string said;
    const long waited = WaitTold(path, file, &FDb, {}, said);
    ASSERT_GE(waited, 0) << when << ": " << said;
    EXPECT_GE(waited, cases[c].Waited) << when << ": " << said;
    EXPECT_LE(waited, cases[c].Waited + (Now() - now) * 86400 + 2) << when << ": " << said;
  }
}

// The wait in whole seconds of moments that are whole milliseconds: a packet named 15.52.11.712
// and read at 15.55.31.712 was said to wait 199 s, the difference of the two in days coming out
// a little short of 200 s, as it does for about a third of the moments of a day.
TEST_F(TWatchedNamesTest, AWaitIsToldInWholeSecondsOfTheMillisecondsBetween) {
  struct TCase {
    int NameMs;    // of the day, 2026.12.16
    long WaitMs;   // from the name's moment to the reading
    long Waited;
  };
  const std::vector<TCase> cases = {
      {57131712, 200000, 200},   // 15.52.11.712: 199.9999996 s in days
      {57131712, 199999, 199},
      {57131712, 1000, 1},
      {57131712, 999, 0},
      {57131712, 3600000, 3600},
      {86398999, 1000, 1},       // across midnight
      {0, 200000, 200},
      {43200000, 0, 0},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string when = "case " + std::to_string(c), dir = FFolder.File("whole" + std::to_string(c) + "/");
    platform::CreateDirectories(dir);
    const int ms = cases[c].NameMs;
    const auto ofDay = [](long long of) {  // a moment of 2026.12.16, in ms from its midnight
      return EncodeDate(2026, 12, 16) + of / 86400000 +
             EncodeTime(of % 86400000 / 3600000, of / 60000 % 60, of / 1000 % 60, of % 1000);
    };
    TDEJournal j;
    FillDynamic(j, 2, false, ofDay(ms));
    const std::string base = TransmitPacketTo(j, dir), path = dir + base + ".xml";
    ASSERT_EQ(base.substr(0, 10), "2026.12.16") << when << ": " << base;
    std::tm local{};  // the file a minute after its name, so the name's moment is the earlier
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = ms / 3600000;
    local.tm_min = ms / 60000 % 60;
    local.tm_sec = ms / 1000 % 60 + 60;
    local.tm_isdst = -1;
    std::string said;
    const TDateTime readAt = ofDay(ms + cases[c].WaitMs);
    EXPECT_EQ(WaitTold(path, std::mktime(&local), &FDb, [&] { return readAt; }, said), cases[c].Waited)
        << when << ": " << said;
  }
}

// A member renames a file more times than the watch's queue holds, again and again, so the
// listing that looks for the names the watch lost runs between ticks for as long as that goes on:
// its slices followed each other turn after turn of the window's event loop, a whole core's worth
// of the window's thread. After each slice the loop is left to the window for SliceRestTimes the
// slice's time (100 here, 5 ms slices of a clock that moves a millisecond at each look at it): no
// other slice runs in the turns that follow at once, and the listing still ends.
TEST_F(TWatchedNamesTest, TheListingBetweenTicksLeavesTheWindowItsShare) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  for (int i = 0; i < 30000; ++i) {
    const int fd = ::open((FDir + StringTools::Format("%05d.part", i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  for (int tick = 0; tick < 10 && (tick == 0 || receiver.HasWork()); ++tick, nowMs += 2000) receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  ASSERT_FALSE(receiver.HasWork());
  receiver.SliceMs = 5;
  receiver.SliceRestTimes = 100;
  receiver.Ticks = [&] { return ++nowMs; };
  Churn(FDir, "churn", queued + 1000);
  for (int turn = 0; turn < 100000 && receiver.BetweenTicks().Slices == 0; ++turn) QCoreApplication::processEvents();
  ASSERT_EQ(receiver.BetweenTicks().Slices, 1u);
  for (int turn = 0; turn < 2000; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(receiver.BetweenTicks().Slices, 1u) << "the next slice waits for its turn";
  EXPECT_TRUE(receiver.FindingLostNames());
  for (int turn = 0; turn < 1000 && receiver.FindingLostNames(); ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  EXPECT_FALSE(receiver.FindingLostNames());
  EXPECT_GE(receiver.BetweenTicks().Slices, 30000u / (4 * 1024));
}

// More names come between two ticks than the receiver keeps from its watch (5 here): the names
// past that bound are lost as when the watch's queue runs over, and the line says whose entries
// made the events then, a member's files among another's names made and removed.
TEST_F(TWatchedNamesTest, NamesPastTheWatchsBoundAreSaidWithWhoseTheyWere) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.WatchedHeld = 5;
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  ASSERT_TRUE(RunAs(FDir, "went", {B, TKind::MakeAndRemove, 20, ".xml"}));
  ASSERT_TRUE(RunAs(FDir, "stand", {A, TKind::Make, 40, ".xml"}));
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_EQ(receiver.WatchLosses(), 1u);
  EXPECT_NE(LogText().find("переполнилась (раз с прошлой записи: 1), больше всего событий дали файлы пользователя uid 4444 (40 из "
                           "последних 60; имён, исчезнувших раньше, чем их увидели: 20); "),
            std::string::npos)
      << LogText();
}
