// The receiving post against an exchange folder that others write into: links, pipes and a
// squatted "Error/" lead nowhere; packets nested too deep are refused before parsing; a flood of
// junk is cleared in one tick; a packet that keeps failing to be stored is set aside after three
// attempts with one message for the operator, and no message stacks on another; a failure of the
// receiving post itself sets nothing aside; a packet unreadable for now waits; a replay is not
// stored again; other files in the folder are listed a page a tick.
#include "station/packets/tests/AccountReach.h"
#include "station/packets/tests/PacketFixture.h"
#include "station/packets/tests/SteppedReceiver.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include "core/Options.h"
#include "core/StringTools.h"
#include "journal/records/tests/ForgedJpeg.h"
#include "platform/ChildProcess.h"
#include "platform/FileMove.h"
#include "platform/Files.h"
#include "platform/UiPrompt.h"
#include "station/packets/PacketExchange.h"
#include "station/packets/PacketReceiver.h"
#include "station/packets/PacketTransmit.h"

namespace fs = std::filesystem;

namespace {

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace

class TPacketReceiverTest : public TPacketFixture {
 protected:
  void SetUp() override {
    TPacketFixture::SetUp();
    FDir = FFolder.File("in/");
    platform::CreateDirectories(FDir);
    ::chmod(FDir.c_str(), 0700);
  }
  // A folder of the receiving account (uid 4242) with its journal, config.ini and a copy of the
  // receiving program, the folders above it open for that account to reach; the test is skipped,
  // saying why, where the account cannot reach them (a temporary folder only root enters).
  std::string PrepareAccountFolder() {
    const std::string folder = FFolder.File("account/");
    platform::CreateDirectories(folder);
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", folder + "receiver.db3");
    std::ofstream(folder + "receiver-config.ini") << "[Security]\r\nPacketHashPrefix=" << TestPacketPrefix << "\r\n";
    accountreach::CopyInto(PACKET_RECEIVER_RUN, folder);
    for (const std::string& path : {folder, folder + "receiver.db3", folder + "receiver-config.ini"})
      EXPECT_EQ(::chown(path.c_str(), 4242, 4242), 0) << path;
    EXPECT_EQ(::chmod(FFolder.Path().c_str(), 0755), 0);
    SkipUnlessTheAccountReaches(folder);
    return folder;
  }
  void SkipUnlessTheAccountReaches(const std::string& folder) {
    const std::string why = accountreach::WhyOutOfReach(
        [] { return ::setgroups(0, nullptr) == 0 && ::setgid(4242) == 0 && ::setuid(4242) == 0; },
        {folder + "packet_receiver_run"}, {folder});
    if (!why.empty()) GTEST_SKIP() << "the tests of another account cannot run here: " << why;
  }
  // A valid packet of the given time in the exchange folder; its base name.
  std::string Valid(double stamp, int axles = 2, bool photos = false) {
    TDEJournal j;
    FillDynamic(j, axles, photos, stamp);
    return TransmitPacketTo(j, FDir);
  }
  std::string FDir;
};

// Another user's links and pipes in the exchange folder: "Error" as a link into the operator's
// home, then as another user's folder; a packet that is a link to a valid packet outside, a
// packet that is a pipe, a valid packet whose photo is a link to the operator's file (the packet
// is stored without it). Nothing is followed, nothing hangs, and each refusal is one line of the
// log.
TEST_F(TPacketReceiverTest, NothingInTheExchangeFolderIsFollowedOutOfIt) {
  const std::string home = FFolder.File("home/");
  platform::CreateDirectories(home);
  WriteBytes(fs::path(home) / "secret.jpg", "the operator's own file");
  const std::string junk = "2025.12.09_10.00.00.000_0001";
  WriteBytes(fs::path(FDir) / (junk + ".xml"), "junk");
  fs::create_directory_symlink(home, FDir + "Error");
  const int journalBefore = Count("journal");
  {
    TUnhurriedReceiver receiver(FDir, &FDb);
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_FALSE(receiver.ImportNext()) << "the junk waits, it is not taken again";
    EXPECT_EQ(receiver.Stuck().count(junk), 1u);
  }
  EXPECT_EQ(platform::FileNamesIn(home), std::vector<std::string>{"secret.jpg"});
  EXPECT_TRUE(platform::FileExists(FDir + junk + ".xml"));
  EXPECT_EQ(CountOf(LogText(), "Папка " + FDir + "Error/ не используется (символическая ссылка, а не папка)"), 1u) << LogText();

  // "Error" as another user's folder.
  fs::remove(FDir + "Error");
  platform::CreateDirectories(FDir + "Error");
  ASSERT_EQ(::chown((FDir + "Error").c_str(), 4242, 4242), 0);
  {
    TUnhurriedReceiver receiver(FDir, &FDb);
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_TRUE(platform::FileNamesIn(FDir + "Error").empty());
    EXPECT_NE(LogText().find("Папка " + FDir + "Error/ не используется (принадлежит пользователю с uid 4242)"), std::string::npos);
  }

  // With no "Error" the receiver makes its own, and links and pipes move into it as they are.
  fs::remove(FDir + "Error");
  TDEJournal outsidePacket;
  FillDynamic(outsidePacket, 3, false);
  ASSERT_TRUE(WriteMeasurementPacket(outsidePacket, home + "packet.xml"));
  const std::string linked = "2025.12.09_10.00.00.000_0002", pipe = "2025.12.09_10.00.00.000_0003";
  fs::create_symlink(home + "packet.xml", FDir + linked + ".xml");
  ASSERT_EQ(::mkfifo((FDir + pipe + ".xml").c_str(), 0666), 0);
  const std::string linkedPhoto = Valid(46000.25);
  fs::create_symlink(home + "secret.jpg", FDir + linkedPhoto + "_1.jpg");
  const std::string good = Valid(46000.75, 2, true);
  TUnhurriedReceiver receiver(FDir, &FDb);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_FALSE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), journalBefore + 2) << "the good packet is stored, and the one whose photo was a link";
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  EXPECT_TRUE(S_ISREG(StatOf(FDir + "Error/" + junk + ".xml").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(FDir + "Error/" + linked + ".xml").st_mode));
  EXPECT_TRUE(S_ISFIFO(StatOf(FDir + "Error/" + pipe + ".xml").st_mode));
  EXPECT_FALSE(platform::PathExists(FDir + "Error/" + linkedPhoto + ".xml"));
  EXPECT_TRUE(S_ISLNK(StatOf(FDir + "Error/" + linkedPhoto + "_1.jpg").st_mode));
  EXPECT_EQ(Sorted(platform::FileNamesIn(home)), Sorted({"packet.xml", "secret.jpg"}));
  EXPECT_EQ(ReadFileBytes(fs::path(home) / "secret.jpg"), "the operator's own file");
  const std::string log = LogText();
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + linked + ".xml (символическая ссылка)"), std::string::npos) << log;
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + pipe + ".xml (не обычный файл)"), std::string::npos) << log;
  EXPECT_NE(log.find("Фото " + FDir + linkedPhoto + "_1.jpg не принято (символическая ссылка)"), std::string::npos) << log;
  EXPECT_EQ(Sql("SELECT count(*) FROM packet_import WHERE name = '" + good + "'"), "1");
}

// A missing "Error/" is made for the post alone, or, in a folder its group may enter, with that
// group and read access for it.
TEST_F(TPacketReceiverTest, TheErrorFolderIsMadeForThePostAloneOrItsGroup) {
  const struct {
    const char* Name;
    mode_t FolderMode;
    gid_t FolderGroup;
    mode_t ErrorMode;
  } cases[] = {{"the post's own folder", 0700, 0, 0700},
               {"a group folder", 0770, 4242, 0750},
               {"a set-group-id group folder", 02770, 4242, 02750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = FFolder.File("in-" + std::to_string(&c - cases) + "/");
    platform::CreateDirectories(dir);
    ASSERT_EQ(::chown(dir.c_str(), 0, c.FolderGroup), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.FolderMode), 0);
    WriteBytes(fs::path(dir) / "2025.12.09_10.00.00.000_0001.xml", "junk");
    const mode_t oldMask = ::umask(077);
    TUnhurriedReceiver receiver(dir, &FDb);
    EXPECT_TRUE(receiver.ImportNext());
    ::umask(oldMask);
    const struct stat st = StatOf(dir + "Error");
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.ErrorMode);
    EXPECT_EQ(st.st_gid, c.FolderGroup);
    EXPECT_TRUE(platform::FileExists(dir + "Error/2025.12.09_10.00.00.000_0001.xml"));
  }
}

// A packet nested deeper than "measurement" with its "axle" elements is refused before the XML
// parser sees it and moved into "Error/": one nested 140,000 deep (which overflowed the parser's
// stack, in a loop after every start) through the receiving program, and an otherwise valid
// packet with one level too many.
TEST_F(TPacketReceiverTest, APacketNestedDeeperThanItsFormatIsRefusedBeforeParsing) {
  const std::string deep = "2025.12.09_10.00.00.000_0001";
  WriteBytes(fs::path(FDir) / (deep + ".xml"),
             "<?xml version=\"1.0\" ?>\n<measurement>" + Repeat("<a>", 140000) + Repeat("</a>", 140000) + "</measurement>\n");
  const std::string receiverDb = FFolder.File("receiver.db3");
  fs::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", receiverDb);
  const std::string receiverIni = FFolder.File("receiver-config.ini");
  std::ofstream(receiverIni) << "[Security]\r\nPacketHashPrefix=" << TestPacketPrefix << "\r\n";
  platform::TChildProcess program;
  ASSERT_TRUE(program.Start(PACKET_RECEIVER_RUN, {receiverDb, FDir, receiverIni, "--drain"}));
  EXPECT_EQ(program.WaitExit(120000), 0) << "the receiving program ends normally";
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + deep + ".xml"));
  EXPECT_NE(platform::Utf8ToCp1251(ReadFileBytes(receiverDb + "-log.log"))
                .find("Некорректный пакет данных: " + FDir + deep + ".xml (элементы вложены глубже 2 уровней)"),
            std::string::npos);

  TDEJournal j;
  FillDynamic(j, 2, false);
  const std::string text = MeasurementPacketText(j);
  const size_t axleEnd = text.find("/>", text.find("<axle"));
  ASSERT_NE(axleEnd, std::string::npos);
  const std::string oneLevelMore = text.substr(0, axleEnd) + "><note /></axle>" + text.substr(axleEnd + 2);
  TDEJournal back;
  EXPECT_TRUE(ReadMeasurementPacketText(Replaced(oneLevelMore, "<note />", ""), back)) << "the hash still holds";
  const std::string base = "2025.12.09_10.00.00.000_0002";
  WriteBytes(fs::path(FDir) / (base + ".xml"), oneLevelMore);
  const int before = Count("journal");
  TUnhurriedReceiver receiver(FDir, &FDb);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before);
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + base + ".xml"));
  EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + base + ".xml (элементы вложены глубже 2 уровней)"),
            std::string::npos) << LogText();
}

// 25 junk packets ahead of two real ones: the first tick moves all the junk into "Error/" and
// stores the first real packet; ten junk packets have their own line, the rest one summary.
TEST_F(TPacketReceiverTest, AFloodOfJunkIsClearedInOneTick) {
  TDEJournal j;
  FillDynamic(j, 3, false);
  const std::string good = MeasurementPacketText(j);
  const std::string kinds[] = {"junk", "", good.substr(0, good.size() / 2), Replaced(good, "weight=\"8000\"", "weight=\"9000\""),
                               "<measurement>" + Repeat("<a>", 1000) + Repeat("</a>", 1000) + "</measurement>"};
  for (int i = 0; i < 25; ++i)
    WriteBytes(fs::path(FDir) / StringTools::Format("2025.12.09_11.00.00.000_%04d.xml", i), kinds[i % std::size(kinds)]);
  const std::string first = Valid(46000.5), second = Valid(46000.625);
  const int before = Count("journal");
  TUnhurriedReceiver receiver(FDir, &FDb);
  const size_t logBefore = LogText().size();
  ASSERT_TRUE(receiver.ImportNext());
  const std::string log = LogText().substr(logBefore);
  EXPECT_EQ(platform::FileNamesIn(FDir + "Error").size(), 25u);
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(Sorted(platform::FileNamesIn(FDir)), Sorted({second + ".xml"}));
  EXPECT_EQ(CountOf(log, "Некорректный пакет данных: "), 10u) << log;
  EXPECT_EQ(CountOf(log, "Ещё некорректных пакетов данных в " + FDir + ": 15 (всего за проход 25, выше названы первые 10)"), 1u)
      << log;
  ASSERT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 2);
  EXPECT_FALSE(receiver.ImportNext());
}

// A tick ends once its time is gone, whatever its bounds of work still allow: on a clock that
// finds 5 ms gone at every reading, 400 junk packets ahead of a real one are set aside over
// several ticks, the first leaving work for the next, and the real packet is stored after them.
TEST_F(TPacketReceiverTest, ATickEndsOnceItsTimeIsGone) {
  for (int i = 0; i < 400; ++i) WriteBytes(fs::path(FDir) / StringTools::Format("2025.12.09_11.00.00.000_%04d.xml", i), "junk");
  const std::string real = Valid(46000.5);
  const int before = Count("journal");
  TPacketReceiver receiver(FDir, &FDb);
  ASSERT_EQ(receiver.TickBudgetMs, TPacketReceiver::DefaultTickBudgetMs);
  receiver.ReadsPerTick = 1000;  // time alone bounds these ticks
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs += 5; };
  ASSERT_TRUE(receiver.ImportNext());
  const std::size_t first = platform::FileNamesIn(FDir + "Error").size();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 100u) << "a tick of 150 ms, 5 ms a reading of the clock";
  EXPECT_TRUE(receiver.HasWork());
  EXPECT_EQ(Count("journal"), before);
  int ticks = 1;
  for (; ticks < 100 && platform::FileExists(FDir + real + ".xml"); ++ticks, nowMs += 2000) receiver.ImportNext();
  EXPECT_GE(ticks, 400 / 100);
  EXPECT_FALSE(platform::FileExists(FDir + real + ".xml"));
  EXPECT_EQ(platform::FileNamesIn(FDir + "Error").size(), 400u);
  EXPECT_EQ(Count("journal"), before + 1);
}

// More names than the receiver holds at once: another account's met past the bound are not
// remembered, so a later listing offers them again, while the sending post's name is remembered
// wherever the listing meets it: the real packet is stored at the first tick, every junk entry
// is set aside over the passes after, and the receiver says it is behind and, once, that it
// caught up.
TEST_F(TPacketReceiverTest, NamesMetPastTheBoundAreListedAgain) {
  for (int i = 0; i < 400; ++i) {
    const std::string path = FDir + StringTools::Format("2025.12.09_11.00.00.000_%04d.xml", i);
    WriteBytes(path, "junk");
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  }
  const std::string real = Valid(46000.5);
  const int before = Count("journal");
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.NamesHeld = 2;  // the real packet's name is past the bound in all but a few listings
  receiver.OwnNamesHeld = 10;
  std::vector<std::string> said;
  receiver.Behind = [&](const std::string& text) { said.push_back(text); };
  receiver.ImportNext();
  EXPECT_FALSE(platform::FileExists(FDir + real + ".xml"));
  EXPECT_EQ(Count("journal"), before + 1);
  int ticks = 0;
  for (; ticks < 100 && !platform::FileNamesIn(FDir).empty(); ++ticks, nowMs += 2000) {
    receiver.ImportNext();
    EXPECT_LE(receiver.Remembered(), 10u) << "tick " << ticks;
  }
  EXPECT_GE(ticks, 400 / 10) << "ten junk entries remembered a pass";
  receiver.ImportNext();
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty()) << "the junk set aside, " << platform::FileNamesIn(FDir).size() << " left";
  EXPECT_EQ(CountOf(LogText(), "Приём пакетов из " + FDir + " снова успевает за папкой"), 1u) << LogText();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said.back(), "");
  EXPECT_EQ(receiver.Remembered(), 0u);
}

// A packet the journal keeps refusing is tried on three ticks, each failure logged with its
// reason, and then set aside into "Error/" with one message for the operator; the packets after
// it come through. The timer that fires while the message is open starts no second tick (and no
// second message). A packet that fails once and then goes in is stored, not set aside.
TEST_F(TPacketReceiverTest, APacketThatKeepsFailingIsSetAsideAfterThreeAttempts) {
  IniFile->WriteBool("config", "NetReceive", true);
  IniFile->WriteString("config", "NetReceiveDir", FDir);
  const std::string failing = Valid(46000.5, 3), second = Valid(46000.625, 2), third = Valid(46000.75, 4);
  FDb.Execute("CREATE TEMP TRIGGER refuse_three BEFORE INSERT ON journal WHEN NEW.axle_count = 3 "
              "BEGIN SELECT RAISE(ABORT, 'the journal refuses three axles'); END");
  TPacketExchange exchange(FFolder.File("post/"), nullptr);
  ASSERT_TRUE(exchange.Receiving());
  GiveTimeToSpare(*exchange.Receiver());
  std::vector<std::string> messages;
  const auto oldPrompt = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    messages.push_back(r.Text);
    exchange.NetReceiveTimerTimer();  // the receive timer fires while the message is open
    return true;
  });
  const int before = Count("journal");
  for (int tick = 1; tick <= 2; ++tick) {
    exchange.NetReceiveTimerTimer();
    EXPECT_EQ(Count("journal"), before);
    EXPECT_TRUE(platform::FileExists(FDir + failing + ".xml"));
    EXPECT_NE(LogText().find("Пакет данных " + FDir + failing + ".xml не сохранён (попытка " + std::to_string(tick) + " из 3)"),
              std::string::npos);
  }
  EXPECT_TRUE(messages.empty());
  exchange.NetReceiveTimerTimer();
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + failing + ".xml"));
  EXPECT_NE(LogText().find("Пакет данных " + FDir + failing + ".xml не сохранён и после 3 попыток"), std::string::npos);
  EXPECT_NE(LogText().find("the journal refuses three axles"), std::string::npos);
  EXPECT_EQ(Count("journal"), before + 1) << "the next packet came through, and only one in the tick";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(failing), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("the journal refuses three axles"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Пакет перенесён в папку " + FDir + "Error."), std::string::npos) << messages[0];
  EXPECT_TRUE(platform::FileExists(FDir + third + ".xml")) << "no tick ran inside the message";
  exchange.NetReceiveTimerTimer();
  EXPECT_EQ(Count("journal"), before + 2);

  // Once refused, then taken: the count of failures starts again for every packet.
  const std::string once = Valid(46001.5, 5);
  FDb.Execute("CREATE TEMP TRIGGER refuse_five BEFORE INSERT ON journal WHEN NEW.axle_count = 5 "
              "BEGIN SELECT RAISE(ABORT, 'busy for a moment'); END");
  exchange.NetReceiveTimerTimer();
  FDb.Execute("DROP TRIGGER refuse_five");
  exchange.NetReceiveTimerTimer();
  EXPECT_EQ(Count("journal"), before + 3);
  EXPECT_FALSE(platform::PathExists(FDir + "Error/" + once + ".xml"));
  EXPECT_EQ(messages.size(), 1u);
  platform::SetPromptHandler(oldPrompt);
}

// The journal read-only for a while (this post's own failure) while ten packets arrive: none is
// set aside, the operator hears once, the pause between tries grows to a minute and no further,
// and once the journal takes records again all ten are stored in name order. A later failure is
// told again and waits 2 s first.
TEST_F(TPacketReceiverTest, TheReceiversOwnFailureParksNoPacket) {
  IniFile->WriteBool("config", "NetReceive", true);
  IniFile->WriteString("config", "NetReceiveDir", FDir);
  TPacketExchange exchange(FFolder.File("post/"), nullptr);
  ASSERT_TRUE(exchange.Receiving());
  GiveTimeToSpare(*exchange.Receiver());
  std::uint32_t nowMs = 1000;
  exchange.Receiver()->Ticks = [&] { return nowMs; };
  std::vector<std::string> messages;
  const auto oldPrompt = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    messages.push_back(r.Text);
    return true;
  });
  std::vector<std::string> bases;
  for (int i = 0; i < 10; ++i) bases.push_back(Valid(46000.5 + i / 100.0, 2 + i % 5));
  const int before = Count("journal");
  FDb.Execute("PRAGMA query_only = ON");
  for (int tick = 0; tick < 120; ++tick, nowMs += 2000) exchange.NetReceiveTimerTimer();  // four minutes
  EXPECT_EQ(Count("journal"), before);
  EXPECT_FALSE(platform::PathExists(FDir + "Error"));
  for (const std::string& base : bases) EXPECT_TRUE(platform::FileExists(FDir + base + ".xml")) << base;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Журнал не принимает записи"), std::string::npos) << messages[0];
  const std::string log = LogText();
  for (const char* pause : {"на 2 с", "на 4 с", "на 8 с", "на 16 с", "на 32 с", "на 60 с"})
    EXPECT_NE(log.find("Приём пакетов из " + FDir + " приостановлен " + pause), std::string::npos) << pause << "\n" << log;
  EXPECT_EQ(log.find("приостановлен на 120 с"), std::string::npos) << log;
  EXPECT_LE(CountOf(log, "приостановлен на"), 10u) << "tries wait for their pause: " << log;

  FDb.Execute("PRAGMA query_only = OFF");
  for (int tick = 0; tick < 60 && Count("journal") < before + 10; ++tick, nowMs += 2000) exchange.NetReceiveTimerTimer();
  EXPECT_EQ(Count("journal"), before + 10);
  std::string stored;
  for (const std::string& base : bases) stored += (stored.empty() ? "" : "\n") + base;
  EXPECT_EQ(Sql("SELECT name FROM packet_import ORDER BY rowid"), stored);
  EXPECT_FALSE(platform::PathExists(FDir + "Error"));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_NE(LogText().find("Приём пакетов из " + FDir + " возобновлён"), std::string::npos);

  // A later failure is news again, and its pauses start short again.
  const std::string late = Valid(46001.5);
  FDb.Execute("PRAGMA query_only = ON");
  const size_t logBefore = LogText().size();
  exchange.NetReceiveTimerTimer();
  FDb.Execute("PRAGMA query_only = OFF");
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_NE(LogText().substr(logBefore).find("приостановлен на 2 с"), std::string::npos) << LogText().substr(logBefore);
  platform::SetPromptHandler(oldPrompt);
}

// A packet whose open fails for a passing reason (an I/O error, a share answering ESTALE) is no
// bad packet: it stays for the next tick, which stores it; only its content could set it aside.
TEST_F(TPacketReceiverTest, APacketThatCannotBeReadForNowWaitsForTheNextTick) {
  const struct {
    const char* Name;
    int Errno;
  } cases[] = {{"EIO", EIO}, {"ESTALE", ESTALE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string base = Valid(46000.5 + (&c - cases));
    const int before = Count("journal");
    TUnhurriedReceiver receiver(FDir, &FDb);
    platform::TOpenFolder::FailNextReads(c.Errno, 1);
    EXPECT_FALSE(receiver.ImportNext()) << "nothing was done";
    EXPECT_EQ(Count("journal"), before);
    EXPECT_TRUE(platform::FileExists(FDir + base + ".xml"));
    EXPECT_FALSE(platform::PathExists(FDir + "Error/" + base + ".xml"));
    EXPECT_NE(LogText().find("Пакеты данных в " + FDir + " сейчас не читаются (" + base + ".xml: не открывается: " +
                             platform::ErrorText(c.Errno) + ")"),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_EQ(Count("journal"), before + 1);
    EXPECT_FALSE(platform::PathExists(FDir + base + ".xml"));
  }
}

// Copies of a stored packet under another name. A copy of its bytes under a later name of its
// second is a replay; one that differs where the hash does not look (its direction, its photos)
// or where digits moved between values (the plate into the vehicle type) is a conflict. Either
// moves into "Error/" with its reason, the conflict's naming the stored packet; under an earlier
// name of another second (which a member used to push the real packet aside) the name gives it
// away, and the real one is stored.
TEST_F(TPacketReceiverTest, AReplayedPacketIsNotStoredTwice) {
  // a conflict's line goes on to say whose each packet is (the test's account's both)
  const std::string conflict = "конфликт: то же измерение, что в сохранённом пакете %s, но другое содержимое; сохранён %s, этот пакет "
                               "отложен. Пакет %s — файл пользователя " + platform::UserNameOf(::geteuid()) + ", ";
  const struct {
    const char* Name;
    std::string Copy;
    std::string (*Change)(const std::string& text);
    bool Photo;          // the copy carries a photo of its own
    std::string Reason;  // %s: the original's name
  } cases[] = {
      {"the same bytes under a later name of the second", "2025.12.09_12.00.00.999_0009", [](const std::string& t) { return t; },
       false, "то же измерение, что в уже сохранённом пакете %s"},
      {"another direction", "2025.12.09_12.00.00.999_0009",
       [](const std::string& t) { return Replaced(t, "direction=\"0\"", "direction=\"1\""); }, false, conflict},
      {"a photo of its own", "2025.12.09_12.00.00.999_0009", [](const std::string& t) { return t; }, true, conflict},
      {"the plate's last digit moved into the vehicle type", "2025.12.09_12.00.00.999_0009",
       [](const std::string& t) { return Replaced(t, "regnum=\"А123ВС77\" vtype=\"1-1.T3\"", "regnum=\"А123ВС7\" vtype=\"71-1.T3\""); },
       false, conflict},
      {"an earlier name of another second", "2025.12.09_11.59.59.999_0009", [](const std::string& t) { return t; }, false,
       "время в имени пакета не совпадает с datetime 2025-12-09 12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(FDir + "Error");
    const std::string original = Valid(46000.5, 3);
    const std::string text = ReadFileBytes(std::filesystem::path(FDir) / (original + ".xml"));
    WriteBytes(std::filesystem::path(FDir) / (c.Copy + ".xml"), c.Change(text));
    if (c.Photo) WriteBytes(std::filesystem::path(FDir) / (c.Copy + "_1.jpg"), forged_jpeg::Baseline(64, 48));
    const int before = Count("journal");
    TUnhurriedReceiver receiver(FDir, &FDb);
    FDb.Execute("DELETE FROM packet_import");
    for (int tick = 0; tick < 5 && receiver.ImportNext(); ++tick) {
    }
    EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
    EXPECT_EQ(Count("journal"), before + 1);
    EXPECT_EQ(Sql("SELECT name FROM packet_import"), original) << "the real packet is the one stored";
    EXPECT_TRUE(platform::FileExists(FDir + "Error/" + c.Copy + ".xml"));
    EXPECT_EQ(platform::FileExists(FDir + "Error/" + c.Copy + "_1.jpg"), c.Photo);
    const std::string reason = StringTools::Format(c.Reason.c_str(), original.c_str(), original.c_str(), original.c_str());
    EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + c.Copy + ".xml (" + reason + (c.Reason == conflict ? "" : ")")),
              std::string::npos)
        << LogText();
  }
}

// A member copies a published packet under an earlier name of its second, with photos of its own
// or with the plate's digits moved into the vehicle type (the hash holds): the copy comes first
// and is stored, but not silently: the real packet is set aside as a conflict whose line names
// both, and a copy of the copy's bytes is a replay.
TEST_F(TPacketReceiverTest, ACopyAheadOfTheRealPacketIsAConflictThatNamesBoth) {
  const struct {
    const char* Name;
    std::string (*Change)(const std::string& text);
    bool Photo;
  } cases[] = {
      {"the member's photo", [](const std::string& t) { return t; }, true},
      {"the plate's last digit moved into the vehicle type",
       [](const std::string& t) { return Replaced(t, "regnum=\"А123ВС77\" vtype=\"1-1.T3\"", "regnum=\"А123ВС7\" vtype=\"71-1.T3\""); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDEJournal j;
    FillDynamic(j, 3, true, 46000.5 + (&c - cases) / 86400.0);
    const std::string real = TransmitPacketTo(j, FDir, 5000);
    const std::string copy = real.substr(0, 20) + "000_0000";
    WriteBytes(std::filesystem::path(FDir) / (copy + ".xml"), c.Change(ReadFileBytes(std::filesystem::path(FDir) / (real + ".xml"))));
    if (c.Photo) WriteBytes(std::filesystem::path(FDir) / (copy + "_1.jpg"), forged_jpeg::Baseline(32, 32));
    const int before = Count("journal");
    TUnhurriedReceiver receiver(FDir, &FDb);
    for (int tick = 0; tick < 5 && receiver.ImportNext(); ++tick) {
    }
    EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
    EXPECT_EQ(Count("journal"), before + 1);
    EXPECT_EQ(Sql("SELECT name FROM packet_import ORDER BY rowid DESC LIMIT 1"), copy);
    EXPECT_TRUE(platform::FileExists(FDir + "Error/" + real + ".xml"));
    EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + real + ".xml (конфликт: то же измерение, что в сохранённом пакете " +
                             copy + ", но другое содержимое; сохранён " + copy + ", этот пакет отложен. Пакет " + copy +
                             " — файл пользователя " + platform::UserNameOf(::geteuid()) + ", "),
              std::string::npos)
        << LogText();
  }
}

// Another account puts a file under a photo's name of a packet whose sender left it free (one
// camera, a camera without a frame), or beside a photo of the packet's own: the record is stored
// with the sender's photo only, the other account's file goes into "Error/" as it is, and the log
// names its owner once, however many packets it meets. A packet of that account takes that
// account's photos.
TEST_F(TPacketReceiverTest, APhotoOfAnotherOwnerThanThePacketsIsSetAsideAndItsOwnerNamedOnce) {
  const struct {
    const char* Name;
    bool OwnFirstPhoto;  // the sender wrote photo 1
    uid_t PacketOwner;   // of the packet and its own photo
    bool Taken;          // the other file is taken as photo 2
  } cases[] = {{"no photo of the sender's", false, 0, false},
               {"beside the sender's own photo", true, 0, false},
               {"the packet of the photo's owner", true, 4242, true}};
  const std::string forged = forged_jpeg::Baseline(24, 24);
  // The photo of a slot stored with the packet's record, as stored; "(none)" when the slot is empty.
  const auto storedPhoto = [&](const std::string& base, int slot) {
    CppSQLite3Query q = FDb.ExecuteQuery(("SELECT image FROM photo WHERE id = (SELECT photo" + std::to_string(slot) +
                                          "_id FROM journal WHERE id = (SELECT journal_id FROM packet_import WHERE name = '" +
                                          base + "'))").c_str());
    if (q.AtEnd()) return std::string("(none)");
    int length = 0;
    const unsigned char* blob = q.BlobColumn(0, length);
    return std::string(reinterpret_cast<const char*>(blob), static_cast<size_t>(length));
  };
  std::vector<std::string> bases, ownPhotos;
  for (const auto& c : cases) {
    TDEJournal j;
    FillDynamic(j, 2, true, 46000.5 + (&c - cases) / 86400.0);
    if (!c.OwnFirstPhoto) j.Photos.SetBitmap(0, nullptr);
    j.Photos.SetBitmap(1, nullptr);
    const std::string base = bases.emplace_back(TransmitPacketTo(j, FDir));
    for (const char* tail : {".xml", "_1.jpg"}) {
      if (platform::PathExists(FDir + base + tail)) {
        ASSERT_EQ(::chown((FDir + base + tail).c_str(), c.PacketOwner, c.PacketOwner), 0);
      }
    }
    ASSERT_EQ(platform::PathExists(FDir + base + "_1.jpg"), c.OwnFirstPhoto);
    ownPhotos.push_back(c.OwnFirstPhoto ? ReadFileBytes(fs::path(FDir) / (base + "_1.jpg")) : "(none)");
    WriteBytes(fs::path(FDir) / (base + "_2.jpg"), forged);
    ASSERT_EQ(::chown((FDir + base + "_2.jpg").c_str(), 4242, 4242), 0);
  }
  const int before = Count("journal");
  TUnhurriedReceiver receiver(FDir, &FDb);
  for (int tick = 0; tick < 6 && receiver.ImportNext(); ++tick) {
  }
  EXPECT_EQ(Count("journal"), before + 3) << LogText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string& base = bases[static_cast<std::size_t>(&c - cases)];
    EXPECT_EQ(storedPhoto(base, 1), ownPhotos[static_cast<std::size_t>(&c - cases)]);
    EXPECT_EQ(storedPhoto(base, 2), c.Taken ? forged : "(none)");
    EXPECT_EQ(platform::FileExists(FDir + "Error/" + base + "_2.jpg"), !c.Taken);
    if (!c.Taken) {
      EXPECT_EQ(ReadFileBytes(fs::path(FDir) / "Error" / (base + "_2.jpg")), forged);
    }
    EXPECT_FALSE(platform::PathExists(FDir + base + "_2.jpg"));
    EXPECT_FALSE(platform::PathExists(FDir + base + ".xml"));
  }
  const std::string line = " — файл пользователя uid 4242, а пакет ";
  EXPECT_EQ(CountOf(LogText(), line), 1u) << "the owner is named once, however many packets it meets: " << LogText();
  EXPECT_NE(LogText().find("— пользователя root (uid 0): фото другого пользователя"), std::string::npos) << LogText();
}

// A copy of a packet listed while the original's photos are still decoded (the check against
// stored measurements ran only before the decoding: both were stored when the decoding outlasted
// a tick): the copy is stored, and the original, once decoded, is checked again in the
// transaction that would store it and set aside as a conflict.
TEST_F(TPacketReceiverTest, ACopyStoredWhileTheOriginalsPhotosAreDecodedKeepsTheOriginalOut) {
  TDEJournal j;
  FillDynamic(j, 2, true);
  const std::string original = TransmitPacketTo(j, FDir, 5000);
  TUnhurriedReceiver receiver(FDir, &FDb);
  receiver.PhotoWaitMs = 0;
  auto release = std::make_shared<std::promise<void>>();
  const std::shared_future<void> released = release->get_future().share();
  const auto decode = receiver.DecodePhoto;
  receiver.DecodePhoto = [released, decode](const std::string& jpeg, std::string* problem) {
    released.wait();
    return decode(jpeg, problem);
  };
  const int before = Count("journal");
  EXPECT_FALSE(receiver.ImportNext()) << "the original's photos are being decoded";
  const std::string copy = original.substr(0, 20) + "000_0000";
  WriteBytes(std::filesystem::path(FDir) / (copy + ".xml"), ReadFileBytes(std::filesystem::path(FDir) / (original + ".xml")));
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 1) << "the copy, without photos, is stored";
  release->set_value();
  for (int tick = 0; tick < 500 && platform::PathExists(FDir + original + ".xml"); ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    receiver.ImportNext();
  }
  EXPECT_EQ(Count("journal"), before + 1) << "one record of the measurement";
  EXPECT_EQ(Sql("SELECT name FROM packet_import"), copy);
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + original + ".xml"));
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + original + "_1.jpg"));
  EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + original + ".xml (конфликт: то же измерение, что в сохранённом пакете " +
                           copy + ", но другое содержимое"),
            std::string::npos)
      << LogText();
}

// Another account's folder under a packet's name (which kept the sending post from publishing
// under it): the receiving post passes it over and says so once, naming its owner, however many
// ticks meet it; the packets beside it are stored.
TEST_F(TPacketReceiverTest, AFolderUnderAPacketsNameIsPassedOverAndSaidOnce) {
  const std::string squat = "2025.12.09_12.00.00.000_0001";
  ASSERT_TRUE(platform::CreateDirectories(FDir + squat + ".xml"));
  ASSERT_EQ(::chown((FDir + squat + ".xml").c_str(), 4242, 4242), 0);
  const std::string real = Valid(46000.625);
  TUnhurriedReceiver receiver(FDir, &FDb);
  receiver.RelistMs = 0;  // every tick lists the folder anew
  for (int tick = 0; tick < 5; ++tick) receiver.ImportNext();
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
  EXPECT_TRUE(std::filesystem::is_directory(FDir + squat + ".xml"));
  const std::string line = "В папке приёма пакетов " + FDir + " под именем пакета " + squat + ".xml стоит папка пользователя uid 4242";
  EXPECT_EQ(CountOf(LogText(), line), 1u) << LogText();
}

// A folder full of other files is listed a page a tick: no tick reads more than a page of names
// (a pass over 5,000 names of a page of 1,000 takes five ticks), and the packets among them are
// stored as the listing meets them, one a tick.
TEST_F(TPacketReceiverTest, OtherFilesInTheFolderAreListedAPageATick) {
  for (int i = 0; i < 5000; ++i) WriteBytes(std::filesystem::path(FDir) / StringTools::Format("other%05d.dat", i), "");
  const std::string first = Valid(46000.5), second = Valid(46000.625);
  const int before = Count("journal");
  TUnhurriedReceiver receiver(FDir, &FDb);
  receiver.ListingPage = 1000;
  int ticks = 0;
  do {
    receiver.ImportNext();
    EXPECT_LE(Count("journal"), before + ticks + 1) << "one packet a tick";
    ++ticks;
  } while (receiver.HasWork() && ticks < 20);
  EXPECT_GE(ticks, 5) << "a tick read more than a page of names";
  EXPECT_LE(ticks, 6);
  EXPECT_EQ(Count("journal"), before + 2);
  EXPECT_FALSE(platform::PathExists(FDir + first + ".xml"));
  EXPECT_FALSE(platform::PathExists(FDir + second + ".xml"));
}

namespace {

// In a forked child: becomes the other account (uid and gid 4242) with the groups given and runs
// the receiving program in `mode` on the folders given; never returns.
[[noreturn]] void ExecReceiverAsAccount(const std::string& folder, const std::string& exchange,
                                        const std::vector<gid_t>& groups, const char* mode) {
  const std::vector<std::string> args = {folder + "packet_receiver_run", folder + "receiver.db3", exchange,
                                         folder + "receiver-config.ini", mode};
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(120);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The receiving program run under another account (uid and gid 4242) with the groups given, to
// the end of its --drain; its exit code, or -1.
int ReceiveAsAccount(const std::string& folder, const std::string& exchange, const std::vector<gid_t>& groups) {
  const pid_t pid = ::fork();
  if (pid == 0) ExecReceiverAsAccount(folder, exchange, groups, "--drain");
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The receiving program under another account (uid and gid 4242) with the groups given, one tick
// at a time.
std::unique_ptr<TSteppedReceiver> StepAsAccount(const std::string& folder, const std::string& exchange,
                                                const std::vector<gid_t>& groups, const std::vector<std::string>& bounds = {}) {
  return std::make_unique<TSteppedReceiver>(
      std::vector<std::string>{folder + "packet_receiver_run", folder + "receiver.db3", exchange, folder + "receiver-config.ini"},
      [groups] { return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(4242) == 0 && ::setuid(4242) == 0; },
      bounds);
}

}  // namespace

// Packets published for a group (0640, group 4343) that the receiving account is not in: the
// receiving program leaves them where they are and logs one line for the folder (its account,
// the packets' group and mode, the fix), not one per packet and no "invalid packet"; run again
// with the group, it stores them all.
TEST_F(TPacketReceiverTest, APacketTheAccountMayNotOpenStaysAndIsSaidOncePerFolder) {
  const std::string folder = PrepareAccountFolder();
  if (IsSkipped()) return;
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(::chown(FDir.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(FDir.c_str(), 02770), 0);
  std::vector<std::string> bases;
  for (int i = 0; i < 3; ++i) bases.push_back(Valid(46000.5 + i / 100.0, 2, i == 0));
  for (const std::string& name : platform::FileNamesIn(FDir)) {
    ASSERT_EQ(::chown((FDir + name).c_str(), 0, 4343), 0);
    ASSERT_EQ(::chmod((FDir + name).c_str(), 0640), 0);
  }
  const std::vector<std::string> published = Sorted(platform::FileNamesIn(FDir));
  ASSERT_EQ(published.size(), 5u);

  EXPECT_EQ(ReceiveAsAccount(folder, FDir, {}), 0);
  EXPECT_EQ(Sorted(platform::FileNamesIn(FDir)), published) << "the packets stay where they are";
  const std::string log = platform::Utf8ToCp1251(ReadFileBytes(folder + "receiver.db3-log.log"));
  const std::string line = "Пакеты данных в " + FDir + " не читаются: учётной записи 4242 нет доступа к ";
  EXPECT_EQ(CountOf(log, line), 1u) << log;
  EXPECT_NE(log.find("(группа gid 4343, режим 0640)"), std::string::npos) << log;
  EXPECT_NE(log.find("chmod 3770"), std::string::npos) << log;
  EXPECT_EQ(log.find("Некорректный пакет данных"), std::string::npos) << log;

  EXPECT_EQ(ReceiveAsAccount(folder, FDir, {4343}), 0);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty()) << "every packet was stored and removed";
  EXPECT_EQ(RunTool("sqlite3 '" + folder + "receiver.db3' 'SELECT count(*) FROM packet_import'"), "3");
}

// Files of another member that keep the group out (mode 0600: a sender with a wrong umask, or a
// member): 2,000 of them ahead of the real packets. The receiving program (an account of the
// folder's group) opens each once: later ticks open only the packet they store, so the real
// packets go at the pace of the ticks. A refused file is opened again once it has changed and
// RelookMs has passed since the last look: its owner's chmod 0400 is still refused, 0640 lets
// it in. The log names the owner once, however often the modes change, and says nothing about
// the folder's group, which is right.
TEST_F(TPacketReceiverTest, APacketTheAccountMayNotOpenIsLookedAtAgainOnlyWhenItChanges) {
  const std::string folder = PrepareAccountFolder();
  if (IsSkipped()) return;
  ASSERT_EQ(::chown(FDir.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(FDir.c_str(), 03770), 0);
  TDEJournal j;
  FillDynamic(j, 2, false, 46000.25);
  const std::string packet = MeasurementPacketText(j);
  std::vector<std::string> refused;
  for (int i = 0; i < 2000; ++i) {
    refused.push_back(StringTools::Format("2025.12.09_06.00.00.000_%04d", i));
    WriteBytes(fs::path(FDir) / (refused.back() + ".xml"), packet);
  }
  std::vector<std::string> real;
  for (int i = 0; i < 3; ++i) real.push_back(Valid(46000.5 + i / 100.0));
  for (const std::string& name : platform::FileNamesIn(FDir)) {
    ASSERT_EQ(::chown((FDir + name).c_str(), 0, 4343), 0);
    ASSERT_EQ(::chmod((FDir + name).c_str(), name.starts_with("2025.12.09_06") ? 0600 : 0640), 0);
  }
  const auto stepped = StepAsAccount(folder, FDir, {4343});
  TSteppedReceiver& receiver = *stepped;
  TSteppedReceiver::TWork work = receiver.Tick();
  EXPECT_EQ(work.Read, 2001) << "each refused packet is opened once, and the first real one stored";
  EXPECT_EQ(work.Stored, 1);
  for (int tick = 0; tick < 2; ++tick) {
    work = receiver.Tick();
    EXPECT_EQ(work.Read, 1) << "a tick opens only the packet it stores";
    EXPECT_EQ(work.Stored, 1);
  }
  work = receiver.Tick();
  EXPECT_EQ(work.Read, 0);
  // The owner changes the modes back and forth: a change is one more look once RelookMs has
  // passed since the last look (the clock moves 2 s a tick), never sooner, then none.
  work = receiver.Tick(TPacketReceiver::RelookMs);
  EXPECT_EQ(work.Read, 0) << "unchanged, a refused packet is examined, not opened";
  EXPECT_GE(work.Looks, 2000);
  std::uint32_t sinceLook = 0;  // on the program's clock
  for (const mode_t mode : {0400, 0600, 0400}) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(::chmod((FDir + refused[i] + ".xml").c_str(), mode), 0);
    for (sinceLook += 2000; sinceLook < TPacketReceiver::RelookMs; sinceLook += 2000)
      EXPECT_EQ(receiver.Tick().Read, 0) << std::oct << mode << ": looked at again " << std::dec << sinceLook << " ms after the last look";
    work = receiver.Tick();
    sinceLook = 0;
    EXPECT_EQ(work.Read, 10) << std::oct << mode;
    EXPECT_EQ(work.Stored, 0);
    EXPECT_EQ(receiver.Tick().Read, 0);
    sinceLook += 2000;
  }
  ASSERT_EQ(::chmod((FDir + refused[0] + ".xml").c_str(), 0640), 0);
  work = receiver.Tick(TPacketReceiver::RelookMs);
  EXPECT_EQ(work.Stored, 1) << "a packet let in is stored";
  const std::string log = platform::Utf8ToCp1251(ReadFileBytes(folder + "receiver.db3-log.log"));
  EXPECT_EQ(CountOf(log, "Пакеты данных в " + FDir + " не читаются"), 1u) << log;
  EXPECT_EQ(CountOf(log, "файлы владельца root (uid 0) закрыты от группы gid 4343"), 1u) << log;
  EXPECT_EQ(log.find("chmod 3770"), std::string::npos) << "the folder's group is right: " << log;
  EXPECT_EQ(log.find("Некорректный пакет данных"), std::string::npos) << log;
  for (const std::string& base : real) EXPECT_FALSE(platform::PathExists(FDir + base + ".xml")) << base;
}

// Sockets, a pipe and a device under packet names (a socket gave "no such device or address"
// and was tried, and logged under its name, at every tick for ever): the receiving program sets
// them aside into "Error/" in one tick, with ten lines and one summary, and the real packet
// behind them is stored.
TEST_F(TPacketReceiverTest, SocketsPipesAndDevicesUnderPacketNamesAreSetAside) {
  const std::string folder = PrepareAccountFolder();
  if (IsSkipped()) return;
  ASSERT_EQ(::chown(FDir.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(FDir.c_str(), 03770), 0);
  std::vector<std::string> odd;
  std::vector<int> sockets;
  for (int i = 0; i < 200; ++i) {
    odd.push_back(StringTools::Format("2025.12.09_11.00.00.000_%04d", i));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = FDir + odd.back() + ".xml";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::listen(fd, 1);
    sockets.push_back(fd);
  }
  odd.push_back("2025.12.09_11.00.00.000_8000");
  ASSERT_EQ(::mkfifo((FDir + odd.back() + ".xml").c_str(), 0600), 0);
  odd.push_back("2025.12.09_11.00.00.000_8001");
  ASSERT_EQ(::mknod((FDir + odd.back() + ".xml").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0) << "a device like /dev/null";
  for (const std::string& base : odd) ASSERT_EQ(::lchown((FDir + base + ".xml").c_str(), 0, 4343), 0);
  const std::string good = Valid(46000.5);
  ASSERT_EQ(::chown((FDir + good + ".xml").c_str(), 0, 4343), 0);
  ASSERT_EQ(::chmod((FDir + good + ".xml").c_str(), 0640), 0);
  {
    const auto stepped = StepAsAccount(folder, FDir, {4343});
    TSteppedReceiver& receiver = *stepped;
    const TSteppedReceiver::TWork work = receiver.Tick();
    EXPECT_EQ(work.Stored, 1);
    for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(receiver.Tick().Read, 0);
  }
  for (int fd : sockets) ::close(fd);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  for (const std::string& base : odd) EXPECT_TRUE(platform::PathExists(FDir + "Error/" + base + ".xml")) << base;
  const std::string log = platform::Utf8ToCp1251(ReadFileBytes(folder + "receiver.db3-log.log"));
  EXPECT_EQ(CountOf(log, "Некорректный пакет данных: "), 10u) << log;
  EXPECT_EQ(CountOf(log, "(не обычный файл)"), 10u) << log;
  EXPECT_EQ(log.find("сейчас не читаются"), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "Ещё некорректных пакетов данных в " + FDir + ": 192"), 1u) << log;
}

// Two 1 MB packets whose root carries about 112,000 attributes (the parser compares each with
// every earlier one: they held the receiving window for 50 s each) ahead of a real packet: the
// receiving program refuses them before parsing, moves them into "Error/" with that reason and
// stores the real one.
TEST_F(TPacketReceiverTest, APacketOfManyAttributesIsRefusedBeforeParsing) {
  const std::string folder = PrepareAccountFolder();
  if (IsSkipped()) return;
  std::string attributes;
  for (int i = 0; attributes.size() < (1u << 20) - 200; ++i) attributes += StringTools::Format(" a%d=\"1\"", i);
  std::vector<std::string> forged;
  for (int i = 0; i < 2; ++i) {
    forged.push_back(StringTools::Format("2025.12.09_11.00.00.000_%04d", i));
    const std::string text = "<?xml version=\"1.0\" ?>\n<measurement" + attributes + " />\n";
    ASSERT_LE(text.size(), MaxPacketBytes);
    WriteBytes(fs::path(FDir) / (forged.back() + ".xml"), text);
  }
  const std::string good = Valid(46000.5);
  ASSERT_EQ(::chown(FDir.c_str(), 4242, 4242), 0);
  for (const std::string& name : platform::FileNamesIn(FDir)) ASSERT_EQ(::chown((FDir + name).c_str(), 4242, 4242), 0);
  EXPECT_EQ(ReceiveAsAccount(folder, FDir, {}), 0);
  EXPECT_EQ(platform::FileNamesIn(FDir + "Error").size(), 2u);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty()) << "the real packet was stored";
  const std::string log = platform::Utf8ToCp1251(ReadFileBytes(folder + "receiver.db3-log.log"));
  for (const std::string& base : forged)
    EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + base + ".xml (у элемента больше 16 атрибутов)"),
              std::string::npos) << log;
}

// A copy of a stored packet under another name of its second, carrying a photo of 10,000 scans:
// it is set aside as a conflict before its photos are decoded (no line about its photo), and so
// costs no decoding.
TEST_F(TPacketReceiverTest, AReplayIsRefusedBeforeItsPhotosAreLookedAt) {
  const std::string original = Valid(46000.5, 3);
  const std::string text = ReadFileBytes(fs::path(FDir) / (original + ".xml"));
  TUnhurriedReceiver receiver(FDir, &FDb);
  ASSERT_TRUE(receiver.ImportNext());
  const std::string replay = original.substr(0, 24) + (original.substr(24) == "0000" ? "0001" : "0000");
  WriteBytes(fs::path(FDir) / (replay + ".xml"), text);
  WriteBytes(fs::path(FDir) / (replay + "_1.jpg"), forged_jpeg::WithRepeatedScans(forged_jpeg::Progressive(64, 48), 10000));
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + replay + ".xml"));
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + replay + "_1.jpg"));
  const std::string log = LogText();
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + replay + ".xml (конфликт: то же измерение, что в сохранённом пакете " +
                     original + ", но другое содержимое"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("Фото "), std::string::npos) << "the replay's photo was decoded: " << log;
}

// Photos are decoded on a worker within what a sending post makes: a progressive photo of
// 10,000 scans is refused with its reason and the packet stored without it; a tick that may not
// wait for the photos leaves the packet where it is, and a later tick stores it with both photos
// once they are decoded.
TEST_F(TPacketReceiverTest, PhotosAreDecodedOnAWorkerWithinBounds) {
  const std::string scans = Valid(46000.5, 2, true);
  WriteBytes(fs::path(FDir) / (scans + "_1.jpg"), forged_jpeg::WithRepeatedScans(forged_jpeg::Progressive(64, 48), 10000));
  TUnhurriedReceiver receiver(FDir, &FDb);
  const int photosBefore = Count("photo");
  ASSERT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("photo"), photosBefore + 1) << "stored with its second photo alone";
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  EXPECT_NE(LogText().find("Фото " + FDir + scans +
                           "_1.jpg не загружено (a frame of kind C2 (not sequential Huffman)): пакет сохраняется без него"),
            std::string::npos) << LogText();

  const std::string later = Valid(46000.625, 2, true);
  receiver.PhotoWaitMs = 0;
  const int before = Count("journal");
  EXPECT_FALSE(receiver.ImportNext()) << "the tick did not wait for the photos";
  EXPECT_EQ(Count("journal"), before);
  EXPECT_TRUE(platform::FileExists(FDir + later + ".xml"));
  for (int tick = 0; tick < 500 && Count("journal") == before; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    receiver.ImportNext();
  }
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(Count("photo"), photosBefore + 3);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
}

// A received photo is stored as the file that came, byte for byte: nothing is encoded again on
// the window thread.
TEST_F(TPacketReceiverTest, AReceivedPhotoIsStoredAsItsFile) {
  const std::string base = Valid(46000.5, 2, true);
  const std::string photo = forged_jpeg::Baseline(640, 480);
  WriteBytes(fs::path(FDir) / (base + "_2.jpg"), photo);
  TUnhurriedReceiver receiver(FDir, &FDb);
  ASSERT_TRUE(receiver.ImportNext());
  ASSERT_TRUE(platform::FileNamesIn(FDir).empty());
  CppSQLite3Query q = FDb.ExecuteQuery("SELECT image FROM photo WHERE id = (SELECT photo2_id FROM journal ORDER BY id DESC LIMIT 1)");
  int length = 0;
  const unsigned char* blob = q.BlobColumn(0, length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob), static_cast<size_t>(length)), photo);
}

// The receiver goes (the post is closed) while a packet's photos are still being decoded: it
// does not wait for the decoding, which ends by itself.
TEST_F(TPacketReceiverTest, ClosingWhilePhotosAreDecodedDoesNotWaitForThem) {
  Valid(46000.5, 2, true);
  IniFile->WriteBool("config", "NetReceive", true);
  IniFile->WriteString("config", "NetReceiveDir", FDir);
  // The decoding lasts until the test lets it end, or 5 s have passed (so that a post that waits
  // for it fails the test rather than hanging it).
  struct TLatch {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Decoding = false, Released = false;
  };
  const auto latch = std::make_shared<TLatch>();
  const auto release = [latch] {
    const std::lock_guard lock(latch->Mutex);
    latch->Released = true;
    latch->Changed.notify_all();
  };
  std::thread watchdog([latch, release] {
    std::unique_lock lock(latch->Mutex);
    if (!latch->Changed.wait_for(lock, std::chrono::seconds(5), [&] { return latch->Released; })) {
      lock.unlock();
      release();
    }
  });
  {
    TPacketExchange exchange(FFolder.File("post/"), nullptr);
    ASSERT_TRUE(exchange.Receiving());
    GiveTimeToSpare(*exchange.Receiver());
    exchange.Receiver()->PhotoWaitMs = 0;
    exchange.Receiver()->DecodePhoto = [latch](const std::string&, std::string*) {
      std::unique_lock lock(latch->Mutex);
      latch->Decoding = true;
      latch->Changed.notify_all();
      latch->Changed.wait(lock, [&] { return latch->Released; });
      return QImage();
    };
    exchange.NetReceiveTimerTimer();
    std::unique_lock lock(latch->Mutex);
    EXPECT_TRUE(latch->Changed.wait_for(lock, std::chrono::seconds(5), [&] { return latch->Decoding; }));
  }
  {
    const std::lock_guard lock(latch->Mutex);
    EXPECT_FALSE(latch->Released) << "the post waited for the decoding";
  }
  release();
  watchdog.join();
}

// A packet rewritten under its name while its photos are decoded is stored as it now reads, not
// as it read when the decoding began.
TEST_F(TPacketReceiverTest, APacketRewrittenWhileItsPhotosAreDecodedIsStoredAsItNowReads) {
  const std::string base = Valid(46000.5, 2, true);
  TUnhurriedReceiver receiver(FDir, &FDb);
  receiver.PhotoWaitMs = 0;
  const int before = Count("journal");
  EXPECT_FALSE(receiver.ImportNext()) << "the tick did not wait for the photos";
  TDEJournal rewritten;
  FillDynamic(rewritten, 3, false, 46000.5);
  WriteBytes(fs::path(FDir) / (base + ".xml"), MeasurementPacketText(rewritten));
  for (int tick = 0; tick < 500 && Count("journal") == before; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    receiver.ImportNext();
  }
  ASSERT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT axle_count FROM journal ORDER BY id DESC LIMIT 1"), 3);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
}

// A photo swapped for a pipe (or a link) is no photo: the packet, whose values the hash covers,
// is stored without it, and the pipe moves into "Error/" as it is, with one line.
TEST_F(TPacketReceiverTest, APhotoThatIsNoFileLeavesThePacketStoredWithoutIt) {
  const std::string base = Valid(46000.5, 2, true);
  fs::remove(FDir + base + "_1.jpg");
  ASSERT_EQ(::mkfifo((FDir + base + "_1.jpg").c_str(), 0666), 0);
  const int before = Count("journal"), photosBefore = Count("photo");
  TUnhurriedReceiver receiver(FDir, &FDb);
  ASSERT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(Count("photo"), photosBefore + 1);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  EXPECT_TRUE(S_ISFIFO(StatOf(FDir + "Error/" + base + "_1.jpg").st_mode));
  EXPECT_FALSE(platform::PathExists(FDir + "Error/" + base + ".xml"));
  EXPECT_EQ(CountOf(LogText(), "Фото " + FDir + base + "_1.jpg не принято (не обычный файл)"), 1u) << LogText();
}

// A photo that cannot be read for a moment (a share answering EIO) says nothing about the
// packet: it stays, and the next tick stores it with both photos.
TEST_F(TPacketReceiverTest, APhotoThatCannotBeReadForNowKeepsThePacketWaiting) {
  const std::string base = Valid(46000.5, 2, true);
  const int before = Count("journal"), photosBefore = Count("photo");
  TUnhurriedReceiver receiver(FDir, &FDb);
  platform::TOpenFolder::FailNextReads(EIO, 1, "_1.jpg");
  EXPECT_FALSE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before);
  EXPECT_TRUE(platform::FileExists(FDir + base + ".xml"));
  EXPECT_TRUE(platform::FileExists(FDir + base + "_1.jpg"));
  EXPECT_FALSE(platform::PathExists(FDir + "Error"));
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_EQ(Count("photo"), photosBefore + 2);
}

// A journal made by the previous version, whose table of imported packets has no hash column,
// with a packet it stored before: the receiving program adds the column, removes the files of
// the packet stored before without storing it again, and stores the new one with its hash.
TEST_F(TPacketReceiverTest, AJournalOfThePreviousVersionGoesOnReceiving) {
  const std::string db = FFolder.File("previous.db3");
  fs::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", db);
  const std::string stored = Valid(46000.5), fresh = Valid(46000.625);
  ASSERT_EQ(RunTool("sqlite3 '" + db + "' \"CREATE TABLE packet_import (name TEXT PRIMARY KEY, journal_id INTEGER); "
                    "INSERT INTO packet_import VALUES ('" + stored + "', 7)\""),
            "");
  const std::string ini = FFolder.File("previous-config.ini");
  std::ofstream(ini) << "[Security]\r\nPacketHashPrefix=" << TestPacketPrefix << "\r\n";
  platform::TChildProcess program;
  ASSERT_TRUE(program.Start(PACKET_RECEIVER_RUN, {db, FDir, ini, "--drain"}));
  EXPECT_EQ(program.WaitExit(60000), 0) << ReadFileBytes(db + "-log.log");
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  EXPECT_EQ(RunTool("sqlite3 '" + db + "' 'SELECT name, journal_id, hash IS NULL FROM packet_import ORDER BY name'"),
            stored + "|7|1\n" + fresh + "|" + RunTool("sqlite3 '" + db + "' 'SELECT max(id) FROM journal'") + "|0");
  EXPECT_EQ(RunTool("sqlite3 '" + db + "' 'SELECT count(*) FROM journal'"), "1");
}

// ---- floods from another member of the posts' group ----
// The receiving program runs as its own account (4242) in the posts' group (4343); the exchange
// folder is its own, 3770. Another member (uid 4444) fills the folder; the sending post (uid
// 4545) publishes its packets 0640 in the group, as a real one does. Under every flood each tick
// keeps within its bounds of work (entries looked at, files read, names listed), and a real
// packet published meanwhile is stored by the next tick. What a tick costs in time is measured
// by bench/packets.

namespace {

constexpr uid_t MemberUid = 4444, SenderUid = 4545;
constexpr gid_t PostsGid = 4343;
// Looks a tick may take past LooksPerTick: a step begun within the bound ends (a packet with its
// photos, a batch of refused packets).
constexpr long LooksPastTheBound = 100;

// `count` files of the member under packet names of 06:00 that day (older than any real packet
// here), each holding `text`, with the mode given.
std::vector<std::string> MemberFiles(const std::string& dir, int count, const std::string& text, mode_t mode,
                                     const char* minute = "00") {
  std::vector<std::string> bases;
  bases.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bases.push_back(StringTools::Format("2025.12.09_06.%s.%02d.%03d_%04d", minute, i / 10000000 % 60, i / 10000 % 1000, i % 10000));
    const std::string path = dir + bases.back() + ".xml";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fchown(fd, MemberUid, PostsGid) != 0 || ::fchmod(fd, mode) != 0)
      ADD_FAILURE() << path;
    if (fd >= 0) ::close(fd);
  }
  return bases;
}

// The length of a watch's queue in the kernel, for a test that runs it over; 0 (and a failure
// saying why) when it cannot be read or is too long to run over here.
int QueueToRunOver() {
  int queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  EXPECT_GT(queued, 0) << "fs.inotify.max_queued_events not read";
  EXPECT_LE(queued, 200000) << "fs.inotify.max_queued_events is too large for this test to run over";
  return queued > 0 && queued <= 200000 ? queued : 0;
}

// A file of the member's renamed between two names `times` times (neither name is a packet's).
void Churn(const std::string& dir, int times) {
  const std::string a = dir + "churn.tmp", b = dir + "churn-back.tmp";
  WriteBytes(a, "x");
  ASSERT_EQ(::chown(a.c_str(), MemberUid, PostsGid), 0);
  for (int i = 0; i < times; ++i) ASSERT_EQ(::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str()), 0);
}

// The member renaming a file of its own back and forth as fast as it can, in a child process of
// the test, until stopped; how many renames it has made so far is counted in memory both share.
class TChurner {
 public:
  explicit TChurner(const std::string& dir) {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    FCount = new (shared) std::atomic<long>(0);
    const std::string a = dir + "churn.tmp", b = dir + "churn-back.tmp";
    WriteBytes(a, "x");
    if (::chown(a.c_str(), MemberUid, PostsGid) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      for (long i = 0;; ++i)
        if (::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str()) == 0) FCount->fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~TChurner() {
    Stop();
    if (FCount) ::munmap(FCount, sizeof(std::atomic<long>));
  }
  bool Running() const { return FPid > 0; }
  // Waits until it has made `renames` more (two minutes at most); false when it has not.
  bool WaitFor(long renames) const {
    const long target = FCount->load() + renames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (FCount->load() < target)
      if (std::chrono::steady_clock::now() > deadline) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void Stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  std::atomic<long>* FCount = nullptr;
  pid_t FPid = -1;
};

}  // namespace

class TPacketFloodTest : public TPacketReceiverTest {
 protected:
  void SetUp() override {
    TPacketReceiverTest::SetUp();
    FAccount = PrepareAccountFolder();
    if (IsSkipped()) return;
    ASSERT_EQ(::chown(FDir.c_str(), 4242, PostsGid), 0);
    ASSERT_EQ(::chmod(FDir.c_str(), 03770), 0);
  }
  // The sending post publishes a real packet of the given time; its base name.
  std::string Publish(double stamp) {
    const std::string base = Valid(stamp);
    EXPECT_EQ(::chown((FDir + base + ".xml").c_str(), SenderUid, PostsGid), 0);
    EXPECT_EQ(::chmod((FDir + base + ".xml").c_str(), 0640), 0);
    return base;
  }
  std::unique_ptr<TSteppedReceiver> Start(const std::vector<std::string>& bounds = {}) {
    return StepAsAccount(FAccount, FDir, {PostsGid}, bounds);
  }
  // One tick, which must keep within its bounds of work.
  TSteppedReceiver::TWork Tick(TSteppedReceiver& receiver, const std::string& when,
                               long looks = static_cast<long>(TPacketReceiver::DefaultLooksPerTick)) {
    const TSteppedReceiver::TWork work = receiver.Tick();
    EXPECT_GE(work.Looks, 0) << when << ": no answer";
    EXPECT_LE(work.Looks, looks + LooksPastTheBound) << when;
    EXPECT_LE(work.Reads, static_cast<long>(TPacketReceiver::DefaultReadsPerTick)) << when;
    EXPECT_LE(work.Listed, 200000) << when;
    return work;
  }
  // Ticks until the receiver opens nothing new for two ticks in a row (at most `most`).
  void TickUntilIdle(TSteppedReceiver& receiver, int most, const std::string& when) {
    for (int tick = 0, idle = 0; tick < most && idle < 2; ++tick)
      idle = Tick(receiver, when + ", tick " + std::to_string(tick)).Read == 0 ? idle + 1 : 0;
  }
  std::string Log() { return platform::Utf8ToCp1251(ReadFileBytes(FAccount + "receiver.db3-log.log")); }
  std::string FAccount;
};

// Thirty texts of 1 MB of tiny elements (TinyXML made a node of each: a second a text, and 30 s
// in one tick) ahead of a real packet: the real packet is stored in the first tick, and the next
// ones (each within its bounds of work, each refusing some) refuse all thirty before parsing, as
// more nodes than a packet holds. Then a hundred texts
// of 1 MB that the check lets through to the parser (one declaration that never ends: some
// milliseconds each, a second all together): each tick reads what its bounds allow (ten files
// here), and a real packet published while most of them wait is stored at the next tick. What
// such a tick costs in time is measured by bench/packets.
TEST_F(TPacketFloodTest, TextsOfTinyElementsAreRefusedBeforeParsing) {
  const std::string tiny = "<?xml version=\"1.0\" ?>\n<measurement>" + Repeat("<a/>", (1 << 20) / 4 - 20) + "</measurement>\n";
  ASSERT_LE(tiny.size(), MaxPacketBytes);
  const std::vector<std::string> forged = MemberFiles(FDir, 30, tiny, 0640);
  const std::string real = Publish(46000.5);
  const auto receiver = Start({"reads=10"});
  const TSteppedReceiver::TWork first = Tick(*receiver, "the first tick");
  EXPECT_EQ(first.Stored, 1);
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
  long refused = first.Read - 1;  // the member's turn may come before the sending post's
  size_t ticks = 1;
  for (; ticks < 30 && refused < 30; ++ticks) {
    const long read = Tick(*receiver, "tick " + std::to_string(ticks + 1)).Read;
    EXPECT_GT(read, 0) << "tick " << ticks + 1;
    refused += read;
  }
  EXPECT_EQ(refused, 30);
  EXPECT_EQ(platform::FileNamesIn(FDir + "Error").size(), 30u);
  const size_t lines = CountOf(Log(), "(больше 11 узлов)");
  EXPECT_GE(lines, 10u) << Log();
  EXPECT_LE(lines, 10u * ticks) << "ten lines a tick at the most\n" << Log();

  const std::string declaration = Repeat("<?xml version='1' ", (1 << 20) / 18 - 1);
  ASSERT_LE(declaration.size(), MaxPacketBytes);
  MemberFiles(FDir, 100, declaration, 0640, "01");
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(Tick(*receiver, "declarations, tick " + std::to_string(tick)).Read, 10);
  const std::string second = Publish(46000.625);
  EXPECT_EQ(Tick(*receiver, "the second real packet").Stored, 1);
  EXPECT_FALSE(platform::PathExists(FDir + second + ".xml"));
  EXPECT_EQ(receiver->Stop(), 0);
}

// 47,917 files of the member that the receiving account may not open (0600), then opened to the
// group all at once, with copies of a real packet under names of another hour (refused for their
// name), while the sending post publishes: they are read at the member's turn, a tick's bounds at
// a time, and the real packets are stored at once.
TEST_F(TPacketFloodTest, RefusedEntriesThatBecomeReadableAtOnceWaitTheirTurn) {
  TDEJournal j;
  FillDynamic(j, 3, false, 46000.125);  // 03:00, under names of 06:00
  const std::vector<std::string> flood = MemberFiles(FDir, 47917, MeasurementPacketText(j), 0600);
  const auto receiver = Start();
  TickUntilIdle(*receiver, 30, "the first look");
  for (const std::string& base : flood) ASSERT_EQ(::chmod((FDir + base + ".xml").c_str(), 0640), 0);
  for (int i = 0; i < 3; ++i) {
    const std::string real = Publish(46000.5 + i / 100.0);
    const TSteppedReceiver::TWork work = Tick(*receiver, "real packet " + std::to_string(i));
    EXPECT_EQ(work.Stored, 1) << "real packet " << i;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "real packet " << i;
  }
  size_t moved = platform::FileNamesIn(FDir + "Error").size();
  for (int tick = 0; tick < 5; ++tick) {
    const long read = Tick(*receiver, "the flood").Read;
    EXPECT_GT(read, 0) << "the flood is read, a tick's bounds at a time";
    moved += static_cast<size_t>(read);
  }
  EXPECT_EQ(platform::FileNamesIn(FDir + "Error").size(), moved);
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_LE(CountOf(Log(), "время в имени пакета не совпадает"), 10u * 8) << "ten named a tick at most";
  EXPECT_GE(CountOf(Log(), "Ещё некорректных пакетов данных"), 5u) << "and the rest of each tick summed up";
}

// 100,000 files of the member that the receiving account may not open, met at the first look
// together with a real packet: the first ticks look at them within their bounds, the real packet
// waits only for the listing to meet its name, never for the look at the flood: it is stored by
// the tick after the one that listed the folder whole (the second: a listing examines two thirds
// of a tick's looks), and one published afterwards by the tick after the next two whole listings
// (one may be under way).
TEST_F(TPacketFloodTest, AHundredThousandUnreadableEntriesAtTheFirstLook) {
  MemberFiles(FDir, 100000, "junk", 0600);
  const std::string first = Publish(46000.5);
  const auto receiver = Start();
  int stored = 0, ticks = 0, wholeAt = -1;
  long listed = 0;
  for (; stored == 0 && ticks < 30 && (wholeAt < 0 || ticks <= wholeAt + 1); ++ticks) {
    const TSteppedReceiver::TWork work = Tick(*receiver, "first look, tick " + std::to_string(ticks));
    stored += work.Stored;
    listed += work.Listed;
    if (wholeAt < 0 && listed >= 100001) wholeAt = ticks;
  }
  EXPECT_EQ(stored, 1) << "in " << ticks << " ticks, the folder listed whole by tick " << wholeAt;
  EXPECT_FALSE(platform::PathExists(FDir + first + ".xml"));
  for (int tick = 0; tick < 10; ++tick) Tick(*receiver, "looking on, tick " + std::to_string(tick));
  const std::string second = Publish(46000.625);
  stored = 0;
  listed = 0;
  wholeAt = -1;
  for (ticks = 0; stored == 0 && ticks < 60 && (wholeAt < 0 || ticks <= wholeAt + 1); ++ticks) {
    const TSteppedReceiver::TWork work = Tick(*receiver, "the second real packet, tick " + std::to_string(ticks));
    stored += work.Stored;
    listed += work.Listed;
    if (wholeAt < 0 && listed >= 2 * 100002) wholeAt = ticks;
  }
  EXPECT_EQ(stored, 1) << "in " << ticks << " ticks";
  EXPECT_FALSE(platform::PathExists(FDir + second + ".xml"));
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_EQ(CountOf(Log(), "не читаются"), 1u) << Log();
}

// 20,000 files of the member that the receiving account may not open, ten times the names it
// may remember (2,000 here, 100 past that for an owner who holds fewer): the first names met
// filled what it remembers and the real packets met after them waited for whole passes, minutes
// with 600,000. The member's names past the bound are met again by later listings, the sending
// post's are remembered wherever the listing meets them: the first real packet is stored within
// two listings of the folder (a listing looks at 2,000 new names a tick here), and once the flood
// was looked at, each later one by the next tick, as the member's names are then passed over
// without a look. Once the
// member's files are gone, what the receiver remembers of them is forgotten.
TEST_F(TPacketFloodTest, AFloodPastTheBoundKeepsNoRealPacketWaitingAndIsForgottenOnceGone) {
  const std::vector<std::string> flood = MemberFiles(FDir, 20000, "junk", 0600);
  const auto receiver = Start({"names_held=2000", "own_names_held=100", "looks=3000"});
  const int passTicks = 20000 / 2000 + 1;
  for (int i = 0; i < 3; ++i) {
    const std::string real = Publish(46000.5 + i / 100.0);
    int ticks = 0;
    for (int stored = 0; stored == 0 && ticks < 3 * passTicks; ++ticks) {
      const TSteppedReceiver::TWork work = Tick(*receiver, "real packet " + std::to_string(i), 3000);
      stored = work.Stored;
      EXPECT_LE(work.Remembered, 2000 + 1) << "real packet " << i << ", tick " << ticks;
    }
    // once the flood was looked at, the member's names are passed over without a look
    EXPECT_LE(ticks, i == 0 ? 2 * passTicks : 2) << "real packet " << i;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "real packet " << i;
    for (int tick = 0; i == 0 && tick < 3 * passTicks; ++tick)  // to the end of the first look at the flood
      if (Tick(*receiver, "the first look", 3000).Listed == 0) break;
  }
  for (const std::string& base : flood) ASSERT_EQ(::unlink((FDir + base + ".xml").c_str()), 0);
  TSteppedReceiver::TWork work;
  for (int tick = 0; tick < 5 && work.Remembered != 0; ++tick) work = Tick(*receiver, "the flood gone", 3000);
  EXPECT_EQ(work.Remembered, 0);
  EXPECT_EQ(work.Waiting, 0);
  EXPECT_EQ(receiver->Stop(), 0);
}

// Ten packets of the sending post, each with two progressive photos of 4096 x 4096 pixels
// (within the bounds of a journal's rows: their decoding took seconds, storing them re-encoded
// each on the window thread for seconds, and rlk grew by hundreds of megabytes): no sending post
// makes such a photo, so it is refused before decoding and the packet is stored without it, one
// a tick, each tick within its bounds.
TEST_F(TPacketFloodTest, PhotosNoSendingPostMakesCostATickNothing) {
  const std::string photo = forged_jpeg::Progressive(4096, 4096);
  ASSERT_LE(photo.size(), size_t(16) << 20) << "within a journal row's bounds";
  std::vector<std::string> packets;
  for (int i = 0; i < 10; ++i) {
    packets.push_back(Publish(46000.5 + i / 100.0));
    for (const char* suffix : PacketPhotoSuffixes) {
      WriteBytes(fs::path(FDir) / (packets.back() + suffix), photo);
      ASSERT_EQ(::chown((FDir + packets.back() + suffix).c_str(), SenderUid, PostsGid), 0);
    }
  }
  const auto receiver = Start();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Tick(*receiver, "packet " + std::to_string(i)).Stored, 1);
    EXPECT_FALSE(platform::PathExists(FDir + packets[i] + ".xml"));
  }
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_EQ(RunTool("sqlite3 '" + FAccount + "receiver.db3' 'SELECT count(*) FROM photo'"), "0");
  EXPECT_EQ(CountOf(Log(), "не загружено (a frame of kind C2 (not sequential Huffman))"), 20u) << Log();
}

// 10,000 files of the member flipped between 0600 and 0400 before every tick (a change each
// time, so each file was opened again at every tick and the window thread was held 85-92 %): a
// refused file is looked at again no sooner than RelookMs after its last look, so over ten
// ticks (20 s) each is opened five times at most, and real packets keep their pace.
TEST_F(TPacketFloodTest, RefusedEntriesThatKeepChangingCostATickBoundedLooks) {
  const std::vector<std::string> flood = MemberFiles(FDir, 10000, "junk", 0600);
  const auto receiver = Start();
  TickUntilIdle(*receiver, 10, "the first look");
  long opened = 0;
  for (int tick = 0; tick < 10; ++tick) {
    for (const mode_t mode : {0400, 0600})
      for (const std::string& base : flood) ASSERT_EQ(::chmod((FDir + base + ".xml").c_str(), mode), 0);
    const std::string real = tick % 3 == 1 ? Publish(46000.5 + tick / 100.0) : "";
    const TSteppedReceiver::TWork work = Tick(*receiver, "flip " + std::to_string(tick));
    opened += work.Read - (real.empty() ? 0 : 1);
    if (!real.empty()) {
      EXPECT_EQ(work.Stored, 1) << "flip " << tick;
    }
  }
  EXPECT_LE(opened, 10000 * (10 * 2000 / static_cast<long>(TPacketReceiver::RelookMs) + 1));
  EXPECT_EQ(receiver->Stop(), 0);
}

// Another account stands 8,000 entries under names that sort before and after a real packet's:
// names were looked at from both ends of their order, so the name between the two floods waited
// for both, and the whole listing's new names were sorted in one tick, however many. Each new
// name is now looked at as the listing meets it, wherever it sorts, and no tick lists more new
// names than it may look at: the real packet is stored by the time every entry was looked at once.
TEST_F(TPacketReceiverTest, FloodsOnBothSidesOfARealPacketsNameLeaveItItsPace) {
  for (int i = 0; i < 4000; ++i)
    for (const char* year : {"2000", "2099"}) {
      const std::string path = FDir + StringTools::Format("%s.12.31_10.00.%02d.%03d_0000.xml", year, i / 1000, i % 1000);
      WriteBytes(path, "junk");
      ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
    }
  const std::string real = Valid(46000.5);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 3000;
  receiver.ImportNext();
  EXPECT_LE(receiver.Listed(), receiver.LooksPerTick) << "a tick listed more new names than it may look at";
  const int lookTicks = 8001 / 2000 + 1;  // two thirds of a tick's looks go to new names
  for (int tick = 1; tick <= lookTicks && platform::PathExists(FDir + real + ".xml"); ++tick, nowMs += 2000)
    receiver.ImportNext();
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
}

// A receiver whose ticks keep leaving work (a folder that fills faster than its ticks look) says
// so once BehindAfterMs have passed, and then at every tick with the present figures (how many
// packets wait, whose, since when) to the operator and every minute in the log; and once it has
// caught up, that too.
TEST_F(TPacketReceiverTest, AReceiverThatFallsBehindSaysSoWithThePresentFigures) {
  for (int i = 0; i < 12000; ++i) {
    const std::string later = FDir + StringTools::Format("2099.12.31_10.00.%02d.%03d_%04d.xml", i / 1000, i % 1000, i);
    WriteBytes(later, "junk");
    ASSERT_EQ(::chown(later.c_str(), 4242, 4242), 0);
  }
  const std::string real = Valid(46000.5);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 400;
  receiver.BehindAfterMs = 6000;
  std::vector<std::string> said;
  receiver.Behind = [&](const std::string& text) { said.push_back(text); };
  const int before = Count("journal");
  int ticks = 0;
  for (; ticks < 4; ++ticks, nowMs += 2000) receiver.ImportNext();
  ASSERT_EQ(said.size(), 1u) << LogText();
  EXPECT_NE(said[0].find("Приём пакетов не успевает за папкой " + FDir + ": ждут пакетов "), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("(uid 4242 — "), std::string::npos) << said[0];
  EXPECT_NE(said[0].find(", самый ранний 2099.12.31_10.00."), std::string::npos) << said[0];
  const std::uint32_t behindFromMs = nowMs;
  for (; ticks < 200 && receiver.HasWork(); ++ticks, nowMs += 2000) receiver.ImportNext();
  receiver.ImportNext();
  ASSERT_GE(said.size(), 3u);
  const auto waiting = [](const std::string& text) {
    const std::size_t at = text.find("ждут пакетов ");
    return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + std::strlen("ждут пакетов "), nullptr, 10);
  };
  const auto members = [](const std::string& text) {  // the one owner's count
    const std::size_t at = text.find("(uid 4242 — ");
    return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + std::strlen("(uid 4242 — "), nullptr, 10);
  };
  for (std::size_t i = 0; i + 1 < said.size(); ++i) EXPECT_EQ(members(said[i]), waiting(said[i])) << said[i];
  EXPECT_GT(waiting(said[0]), 0) << said[0];
  EXPECT_LT(waiting(said[said.size() - 2]), waiting(said[0])) << "the last tick behind says the present figures: "
                                                              << said[said.size() - 2];
  EXPECT_EQ(said.back(), "");
  const std::size_t lines = CountOf(LogText(), "Приём пакетов не успевает за папкой");
  EXPECT_GE(lines, 2u) << "behind for " << (nowMs - behindFromMs) / 1000 << " s\n" << LogText();
  EXPECT_LE(lines, 2 + (nowMs - behindFromMs) / TPacketReceiver::BehindLogEveryMs) << LogText();
  EXPECT_EQ(CountOf(LogText(), "Приём пакетов из " + FDir + " снова успевает за папкой"), 1u) << LogText();
  EXPECT_EQ(Count("journal"), before + 1) << "the real packet among them";
}

// ---- names that stand in the folder, and the folder's watch ----

// 30,000 files of the member that the receiving account may not open stand in the folder, and a
// listing of it takes some 30 ticks (a page of 1,000 names a tick here, as 600,000 names take
// 60-120 s on a loaded machine): a real packet written behind the listing's place waited for the
// next whole listing. The receiver watches the folder: each packet the sending post publishes
// is learnt as it comes and stored at the next tick, wherever the listings stand.
TEST_F(TPacketFloodTest, APacketAmongNamesThatStandIsStoredAtTheNextTick) {
  MemberFiles(FDir, 30000, "junk", 0600);
  const auto receiver = Start({"listing_page=1000"});
  for (int tick = 0; tick < 40; ++tick) EXPECT_EQ(Tick(*receiver, "the first look").Watching, 1) << "tick " << tick;
  for (int i = 0; i < 6; ++i) {
    for (int tick = 0; tick < i * 3 % 7; ++tick) Tick(*receiver, "between packets");  // the listing moves on
    const std::string real = Publish(46000.5 + i / 100.0);
    int ticks = 0;
    for (int stored = 0; stored == 0 && ticks < 40; ++ticks) stored = Tick(*receiver, "real packet " + std::to_string(i)).Stored;
    EXPECT_EQ(ticks, 1) << "real packet " << i << " stored at tick " << ticks;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "real packet " << i;
  }
  EXPECT_EQ(receiver->Stop(), 0);
}

// More new entries than the watch's queue holds come at once while the window is held (no event
// handled between ticks), a real packet among the last of them: the names the watch lost are
// found by the listing that follows (its first look at them, each tick within its bounds), the
// real packet with them.
TEST_F(TPacketFloodTest, NamesTheWatchLostAreFoundByTheListing) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  const auto receiver = Start({"events_between_ticks=0"});
  EXPECT_EQ(Tick(*receiver, "the first tick").Watching, 1);
  MemberFiles(FDir, queued + 1000, "junk", 0600);
  const std::string real = Publish(46000.5);
  int ticks = 0;
  long examined = 0;
  for (int stored = 0; stored == 0 && ticks < 60; ++ticks) {
    const TSteppedReceiver::TWork work = Tick(*receiver, "tick " + std::to_string(ticks));
    stored = work.Stored;
    examined += work.Examined;
  }
  EXPECT_LT(ticks, 60);
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
  EXPECT_LE(examined, queued + 1001 + queued) << "a name is examined once by the watch and once more by the listing at most";
  EXPECT_EQ(receiver->Stop(), 0);
}

// A member renames a file of its own back and forth as fast as it can (nothing of it stands),
// beside 30,000 names that stand and whose listing takes 30 ticks here: the watch was read at the
// ticks alone, so its queue (16,384 events) ran over between two of them, and each real packet
// that came meanwhile waited for a listing to meet it. The watch is read as its events come,
// while the window waits for its timer: each real packet is stored at the next tick.
TEST_F(TPacketFloodTest, AMemberWhoChurnsNamesHoldsNoRealPacketBack) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  MemberFiles(FDir, 30000, "junk", 0600);
  const auto receiver = Start({"listing_page=1000"});
  for (int tick = 0; tick < 40; ++tick) Tick(*receiver, "the first look");
  TChurner churner(FDir);
  ASSERT_TRUE(churner.Running());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(churner.WaitFor(queued + 2000)) << "more renames than the watch's queue holds";
    const std::string real = Publish(46000.5 + i / 100.0);
    ASSERT_TRUE(churner.WaitFor(queued + 2000));
    int ticks = 0;
    for (int stored = 0; stored == 0 && ticks < 40; ++ticks) stored = Tick(*receiver, "real packet " + std::to_string(i)).Stored;
    EXPECT_EQ(ticks, 1) << "real packet " << i << " stored at tick " << ticks;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "real packet " << i;
  }
  churner.Stop();
  EXPECT_EQ(receiver->Stop(), 0);
}

// The window is held (no event handled between ticks) while a member renames a file of its own
// more times than the watch's queue holds, three times over: each real packet that came after is
// found by the listing, and the log says that the watch lost names and whose entries made its
// events, at once and then once a minute at most.
TEST_F(TPacketFloodTest, AWatchThatRanOverIsSaidWithWhoseEntriesFilledIt) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  const auto receiver = Start({"events_between_ticks=0"});
  EXPECT_EQ(Tick(*receiver, "the first tick").Watching, 1);
  for (int round = 0; round < 3; ++round) {
    Churn(FDir, queued + 1000);
    const std::string real = Publish(46000.5 + round / 100.0);
    int ticks = 0;
    for (int stored = 0; stored == 0 && ticks < 10; ++ticks) stored = Tick(*receiver, "round " + std::to_string(round)).Stored;
    EXPECT_LT(ticks, 10) << "round " << round;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << "round " << round;
  }
  EXPECT_EQ(receiver->Stop(), 0);
  const std::string said = "Приём пакетов: очередь событий слежения за папкой " + FDir +
                           " переполнилась (раз с прошлой записи: 1), больше всего событий дали файлы пользователя uid 4444 (32 из последних 64; "
                           "имён, исчезнувших раньше, чем их увидели: 32);";
  EXPECT_EQ(CountOf(Log(), said), 1u) << Log();
  EXPECT_EQ(CountOf(Log(), "переполнилась"), 1u) << "once a minute at most: " << Log();
}

// The window is held (no event handled) while a member renames a file of its own more times than
// the watch's queue holds and a real packet comes, 30,000 names standing and their listing far
// on its way (a page of 1,000 names a tick here: 30 ticks a listing). The names the watch lost
// were found by the listing in ticks alone: the rest of the pass under way, and the next pass,
// up to 35 ticks. Once the window handles its events again, that listing runs between ticks
// too, in slices (1,000 names each here): it ends within the two passes, each slice within its
// bound and examining none of the names it knows, and the real packet is stored at the next tick.
TEST_F(TPacketFloodTest, NamesLostToAHeldWindowAreFoundBetweenTicks) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  MemberFiles(FDir, 30000, "junk", 0600);
  const auto receiver = Start({"events_between_ticks=0", "listing_page=1000", "slice_names=1000"});
  for (int tick = 0; tick < 40; ++tick) Tick(*receiver, "the first look");
  for (int round = 0; round < 3; ++round) {
    const std::string when = "round " + std::to_string(round);
    long passRead = 0;
    for (int tick = 0; tick < 60 && passRead < 25000; ++tick) passRead = Tick(*receiver, when + ", the listing moves on").PassRead;
    ASSERT_GE(passRead, 25000) << when;
    Churn(FDir, queued + 1000);
    const std::string real = Publish(46000.5 + round / 100.0);
    const TSteppedReceiver::TSlices slices = receiver->Events();
    EXPECT_EQ(slices.Finding, 0) << when << ": the listing that looks for the lost names has ended";
    EXPECT_GE(slices.Slices, 2) << when;
    EXPECT_LE(slices.Slices, 40) << when << ": the rest of the pass under way and one whole pass";
    EXPECT_GE(slices.Listed, 30000) << when;
    EXPECT_LE(slices.MostListed, 1000) << when;
    EXPECT_LE(slices.Examined, 1) << when << ": the real packet is the one new name";
    EXPECT_EQ(slices.Waiting, 1) << when;
    EXPECT_EQ(Tick(*receiver, when + ", the tick after").Stored, 1) << when;
    EXPECT_FALSE(platform::PathExists(FDir + real + ".xml")) << when;
  }
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_GE(CountOf(Log(), "новые имена, пришедшие в это время, ищет просмотр папки, начатый сразу и идущий и между проходами"), 1u)
      << Log();
}

// The administrator clears a flood by moving the exchange folder aside and making it anew while
// a listing of it is under way (a page of 1,000 of its 30,000 names a tick): the listing went on
// in the old folder through its own handle, and packets in the new one waited for its end. The
// receiver sees that the path leads to another folder, lists and watches that one, says so, and
// stores the real packet at the next tick. The new folder is watched: once 30,000 names stand in
// it too, each later packet is still stored at the next tick (a listing would find each one at
// the next tick with a chance of one in thirty).
TEST_F(TPacketFloodTest, AFolderReplacedWhileItIsListedIsListedAnew) {
  MemberFiles(FDir, 30000, "junk", 0600);
  const auto receiver = Start({"listing_page=1000"});
  for (int tick = 0; tick < 5; ++tick) EXPECT_GT(Tick(*receiver, "the first look").Listed, 0);
  const std::string folder = FDir.substr(0, FDir.size() - 1);
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".aside").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 4242, PostsGid), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 03770), 0);
  const std::string real = Publish(46000.5);
  int ticks = 0;
  for (int stored = 0; stored == 0 && ticks < 40; ++ticks) stored = Tick(*receiver, "the new folder").Stored;
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
  MemberFiles(FDir, 30000, "junk", 0600, "01");
  for (int tick = 0; tick < 40; ++tick) Tick(*receiver, "the first look at the new folder");
  for (int i = 0; i < 3; ++i) {
    for (int tick = 0; tick < i * 2; ++tick) Tick(*receiver, "between packets");  // the listing moves on
    const std::string later = Publish(46000.625 + i / 100.0);
    EXPECT_EQ(Tick(*receiver, "later packet " + std::to_string(i)).Stored, 1) << "the new folder is watched";
    EXPECT_FALSE(platform::PathExists(FDir + later + ".xml")) << "later packet " << i;
  }
  EXPECT_EQ(receiver->Stop(), 0);
  EXPECT_EQ(CountOf(Log(), "Приём пакетов: путь " + FDir + " ведёт теперь к другой папке (папку заменили); её просмотр начат заново"),
            1u) << Log();
}

// A flood of 20,000 names the receiver remembered (10,000 names and 10,000 digests of names
// passed over) is removed: forgetting them went over every name, laid the tables out anew and
// gave the memory back in one tick (1.6 s of the window after 600,000). It is spread over the
// ticks, ForgetsPerTick a tick at most (1,000 here), and ends with nothing remembered. (A
// refused packet whose file is found gone when it is looked at again is forgotten there, a look
// each, within the tick's looks.)
TEST_F(TPacketFloodTest, AFloodThatIsRemovedIsForgottenOverTicks) {
  const std::vector<std::string> flood = MemberFiles(FDir, 20000, "junk", 0600);
  const auto receiver = Start({"names_held=10000", "own_names_held=100", "forgets=1000", "looks=3000"});
  TSteppedReceiver::TWork work;
  long listed = 0;
  for (int tick = 0; tick < 40 && listed < 2 * 20000; ++tick) listed += (work = Tick(*receiver, "the first looks", 3000)).Listed;
  ASSERT_EQ(work.Remembered, 10000);
  for (const std::string& base : flood) ASSERT_EQ(::unlink((FDir + base + ".xml").c_str()), 0);
  long forgotten = 0;
  int ticks = 0;
  for (long remembered = work.Remembered; ticks < 60 && (remembered > 0 || work.Forgotten != 0); ++ticks) {
    work = Tick(*receiver, "forgetting, tick " + std::to_string(ticks), 3000);
    EXPECT_GE(work.Forgotten, 0) << "tick " << ticks;
    EXPECT_LE(work.Forgotten, 1000 + 8) << "tick " << ticks;  // a bucket begun is gone through
    EXPECT_LE(remembered - work.Remembered, 1000 + 8 + work.Looks) << "tick " << ticks;
    forgotten += work.Forgotten;
    remembered = work.Remembered;
  }
  EXPECT_EQ(work.Remembered, 0);
  EXPECT_GE(forgotten, 10000) << "the digests, and the names the looks did not forget";
  EXPECT_LE(forgotten, 20000);
  EXPECT_GE(ticks, 10);
  EXPECT_EQ(receiver->Stop(), 0);
}

// Half of a member's 4,000 files that the receiving account may not open are removed: the names
// of the half that went are forgotten, those of the half that stands are kept, neither examined
// nor opened again, through the listings that follow.
TEST_F(TPacketFloodTest, WhatStillStandsIsNotForgottenWithWhatWent) {
  const std::vector<std::string> flood = MemberFiles(FDir, 4000, "junk", 0600);
  const auto receiver = Start();
  TickUntilIdle(*receiver, 10, "the first look");
  ASSERT_EQ(Tick(*receiver, "the flood looked at").Remembered, 4000);
  for (size_t i = 0; i < flood.size(); i += 2) ASSERT_EQ(::unlink((FDir + flood[i] + ".xml").c_str()), 0);
  long least = 4000, examined = 0, read = 0;
  TSteppedReceiver::TWork work;
  for (int tick = 0; tick < 20; ++tick) {  // four listings at least
    work = Tick(*receiver, "half gone, tick " + std::to_string(tick));
    least = std::min(least, work.Remembered);
    examined += work.Examined;
    read += work.Read;
  }
  EXPECT_EQ(work.Remembered, 2000);
  EXPECT_EQ(least, 2000) << "what stands was forgotten too";
  EXPECT_EQ(examined, 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(receiver->Stop(), 0);
}

// On a folder where nothing else goes on, the first look at 10,000 new names examines as many a
// tick as its bounds allow: two thirds of its 3,000 looks. A receiver that examines fewer (a smaller page, a look spent twice) falls behind
// a flood for nothing; what a look costs in time is measured by bench/packets.
TEST_F(TPacketFloodTest, OnAnIdleFolderATickExaminesAsManyNewNamesAsItsBoundsAllow) {
  MemberFiles(FDir, 10000, "junk", 0600);
  const auto receiver = Start({"looks=3000"});
  for (int tick = 0; tick < 5; ++tick) {
    const TSteppedReceiver::TWork work = Tick(*receiver, "tick " + std::to_string(tick), 3000);
    EXPECT_EQ(work.Examined, 2000) << "tick " << tick;
    EXPECT_EQ(work.Remembered, 2000 * (tick + 1)) << "tick " << tick;
  }
  EXPECT_EQ(receiver->Stop(), 0);
}

// The receiver falls behind (a member's 6,000 junk files, a first listing of 270 new names a
// tick) with forty of the sending post's packets waiting, their moments 71-110 s back when it
// starts (their files half as old), and ten of a post whose clock runs an hour ahead, their
// files 80 s old. It said of the sending post's earliest packet how long since the listing met it
// ("ждёт 2 с" for a packet 71 s in the folder), and counted only packets the listing had met.
// Now each owner's earliest packet is said to wait since its moment or its file's time, the
// earlier of the two, the listing under way is said with how far it has got, and packets the
// sending post publishes while it is under way are counted at the next tick.
TEST_F(TPacketReceiverTest, TheBehindFiguresTellTheSendingPostsPacketsAndHowLongTheyHaveWaited) {
  for (int i = 0; i < 6000; ++i) {
    const std::string later = FDir + StringTools::Format("2099.12.31_10.00.%02d.%03d_%04d.xml", i / 1000, i % 1000, i);
    WriteBytes(later, "junk");
    ASSERT_EQ(::chown(later.c_str(), 4242, 4242), 0);
  }
  const TDateTime startedAt = Now();
  const auto publish = [&](int ageS, int fileAgeS, uid_t owner) {
    const std::string path = FDir + Valid(startedAt - ageS / 86400.0) + ".xml";
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    const timespec times[2] = {{::time(nullptr) - fileAgeS, 0}, {::time(nullptr) - fileAgeS, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  for (int i = 0; i < 40; ++i) publish(71 + i, (71 + i) / 2, 4545);
  for (int i = 0; i < 10; ++i) publish(-3600 - i, 80, 4646);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 400;
  receiver.BehindAfterMs = 4000;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  const auto sendersFigures = [&](const std::string& account = "uid 4545") {  // the count and the wait said of it
    const std::size_t at = said.find(account + " — ");
    if (at == std::string::npos) return std::make_pair(-1L, -1L);
    const long count = std::strtol(said.c_str() + at + account.size() + std::strlen(" — "), nullptr, 10);
    const std::size_t waits = said.find(" ждёт ", at);
    return std::make_pair(count, waits == std::string::npos ? -1L : std::strtol(said.c_str() + waits + std::strlen(" ждёт "), nullptr, 10));
  };
  for (int tick = 0; tick < 20 && (sendersFigures().first <= 0 || sendersFigures("uid 4646").first <= 0); ++tick, nowMs += 2000)
    receiver.ImportNext();
  auto [count, waitedS] = sendersFigures();
  ASSERT_GT(count, 0) << said;
  EXPECT_GE(waitedS, 71) << said;
  EXPECT_LE(waitedS, 110 + (Now() - startedAt) * 86400.0 + 2) << said;
  const auto [ahead, aheadWaitedS] = sendersFigures("uid 4646");
  EXPECT_GT(ahead, 0) << said;
  EXPECT_GE(aheadWaitedS, 80) << "its file's time, the moment in its name lies ahead: " << said;
  EXPECT_LE(aheadWaitedS, 80 + (Now() - startedAt) * 86400.0 + 2) << said;
  EXPECT_NE(said.find("; папка просматривается: пройдено имён "), std::string::npos) << said;
  EXPECT_NE(said.find(", сколько их всего, станет известно в конце первого просмотра, пакеты в непройденной части не сосчитаны"),
            std::string::npos) << said;
  EXPECT_EQ(said.find("за папкой не следим"), std::string::npos) << said;
  // Ten more while the first listing is under way: counted at the next tick, wherever they sort
  // (one packet may be stored meanwhile).
  for (int i = 0; i < 10; ++i) publish(0, 0, 4545);
  receiver.ImportNext();
  ASSERT_NE(said.find("папка просматривается"), std::string::npos) << said;
  const auto [countAfter, waitedAfterS] = sendersFigures();
  EXPECT_GE(countAfter, count + 9) << said;
  EXPECT_GE(waitedAfterS, 71) << said;
}

// The figures from the first tick they are said. A member's 3,000 names and 25 packets of the
// sending post come at once into a folder whose last whole listing met nothing: the listing
// under way was said as "of about 1" names, and the packets the watch had reported but the tick
// had not yet examined were left out of the count (2 of 11 said). Two names of another post
// carry moments of 1998 while their files are 30 s old: their wait was told as decades. Then the
// watch's queue runs over, the member's renames filling it: the figures say so and whose.
TEST_F(TPacketReceiverTest, TheBehindFiguresAreTrueFromTheFirstTick) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 300;
  receiver.ReadsPerTick = 1;
  receiver.BehindAfterMs = 0;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  const TDateTime startedAt = Now();
  for (int i = 0; i < 2; ++i) {
    const std::string path = FDir + Valid(36000.5 + i / 100.0) + ".xml";
    ASSERT_EQ(::chown(path.c_str(), 4646, 4646), 0);
    const timespec times[2] = {{::time(nullptr) - 30, 0}, {::time(nullptr) - 30, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  for (int i = 0; i < 25; ++i) ASSERT_EQ(::chown((FDir + Valid(46000.5 + i / 1000.0) + ".xml").c_str(), 4545, 4545), 0);
  for (int i = 0; i < 3000; ++i) {
    const std::string later = FDir + StringTools::Format("2099.12.31_10.00.%02d.%03d_%04d.xml", i / 1000, i % 1000, i);
    WriteBytes(later, "junk");
    ASSERT_EQ(::chown(later.c_str(), 4242, 4242), 0);
  }
  const auto figure = [&](const std::string& before) {
    const std::size_t at = said.find(before);
    return at == std::string::npos ? -1L : std::strtol(said.c_str() + at + before.size(), nullptr, 10);
  };
  nowMs += 2000;
  receiver.ImportNext();
  ASSERT_FALSE(said.empty());
  const long waiting = figure("ждут пакетов "), unexamined = std::max(0L, figure("ещё не рассмотренных: "));
  EXPECT_GE(waiting + unexamined, 2 + 25 + 3000 - 1) << "a packet at most was read: " << said;
  EXPECT_LE(waiting + unexamined, 2 + 25 + 3000) << said;
  EXPECT_GT(unexamined, 0) << said;
  const long passed = figure("пройдено имён "), about = figure(" из примерно ");
  EXPECT_GT(passed, 0) << said;
  EXPECT_TRUE(about < 0 || about >= passed) << said;
  EXPECT_NE(said.find(", больше, чем при прошлом просмотре (0), сколько всего, станет известно в его конце"), std::string::npos) << said;
  const std::size_t other = said.find("uid 4646 — ");
  ASSERT_NE(other, std::string::npos) << said;
  const std::size_t waits = said.find(" ждёт ", other);
  ASSERT_NE(waits, std::string::npos) << said;
  const long waitedS = std::strtol(said.c_str() + waits + std::strlen(" ждёт "), nullptr, 10);
  EXPECT_GE(waitedS, 30) << said;
  EXPECT_LE(waitedS, 30 + (Now() - startedAt) * 86400.0 + 2) << "the file's time, not a moment of 1998: " << said;
  receiver.ListingPage = 1000;  // a listing over three ticks
  for (int tick = 0; tick < 60 && figure(" из примерно ") < 0; ++tick) {
    nowMs += 2000;
    receiver.ImportNext();
  }
  EXPECT_GT(figure(" из примерно "), 3000) << "the next listing, against the whole one before: " << said;
  EXPECT_GE(figure(" из примерно "), figure("пройдено имён ")) << said;
  EXPECT_EQ(said.find("теряло"), std::string::npos) << said;

  Churn(FDir, queued + 1000);
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_NE(said.find("; слежение за папкой теряло новые имена (очередь его событий переполнялась, раз: 1; больше всего событий "
                      "дали файлы пользователя uid 4444 (32 из последних 64; имён, исчезнувших раньше, чем их увидели: 32)), их "
                      "находит просмотр папки"),
            std::string::npos) << said;
  EXPECT_EQ(receiver.WatchLosses(), 1u);
  EXPECT_EQ(CountOf(LogText(), "Приём пакетов: очередь событий слежения за папкой " + FDir + " переполнилась"), 1u) << LogText();
}

// The behind figures count the watch's losses since the receiver was last behind: once it has
// caught up, a later fall behind says no loss until one comes, and then counts from one again.
// The log says a loss at once and once a minute at most, with the losses since its last line.
TEST_F(TPacketReceiverTest, TheWatchsLossesAreCountedAnewOnceCaughtUp) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 300;
  receiver.BehindAfterMs = 0;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  // 1,000 names to examine (200 a tick) with or without a burst of renames: the receiver falls behind.
  const auto fallBehind = [&](int round, bool churn) {
    for (int i = 0; i < 1000; ++i) {
      const std::string name = FDir + StringTools::Format("2099.12.31_1%d.00.%02d.%03d_0000.xml", round, i / 1000, i % 1000);
      WriteBytes(name, "junk");
      ASSERT_EQ(::chown(name.c_str(), 4242, 4242), 0);
    }
    if (churn) Churn(FDir, queued + 1000);
    nowMs += 2000;
    receiver.ImportNext();
  };
  const auto catchUp = [&] {
    for (int tick = 0; tick < 100 && !said.empty(); ++tick, nowMs += 2000) receiver.ImportNext();
    return said.empty();
  };
  const std::string lost = "; слежение за папкой теряло новые имена (очередь его событий переполнялась, раз: ";
  fallBehind(0, true);
  EXPECT_NE(said.find(lost + "1; "), std::string::npos) << said;
  ASSERT_TRUE(catchUp()) << said;
  fallBehind(1, false);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.find("теряло"), std::string::npos) << "no loss since it caught up: " << said;
  ASSERT_TRUE(catchUp()) << said;
  nowMs += TPacketReceiver::BehindLogEveryMs;
  fallBehind(2, true);
  EXPECT_NE(said.find(lost + "1; "), std::string::npos) << said;
  EXPECT_EQ(receiver.WatchLosses(), 2u);
  EXPECT_EQ(CountOf(LogText(), "Приём пакетов: очередь событий слежения за папкой " + FDir + " переполнилась (раз с прошлой записи: 1)"),
            2u) << LogText();
}

// On a thread with an event loop the listing that looks for the names the watch lost runs
// between ticks in slices, each of which ends once its time is gone (5 ms here, of a clock that
// moves a millisecond at each look at it: four steps of 1,024 names), however many names it may
// still list, so the loop turns between them; they go on until the listing has read the folder.
TEST_F(TPacketReceiverTest, ASliceOfTheListingBetweenTicksEndsOnceItsTimeIsGone) {
  const int queued = QueueToRunOver();
  ASSERT_NE(queued, 0);
  for (int i = 0; i < 30000; ++i) {
    const int fd = ::open((FDir + StringTools::Format("%05d.part", i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  int argc = 1;
  char name[] = "station_packets_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);  // before the receiver, whose reader lives on its event loop
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  for (int tick = 0; tick < 10 && (tick == 0 || receiver.HasWork()); ++tick, nowMs += 2000) receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  ASSERT_FALSE(receiver.HasWork());
  receiver.SliceMs = 5;
  Churn(FDir, queued + 1000);
  receiver.Ticks = [&] { return ++nowMs; };
  for (int turn = 0; turn < 100000 && (receiver.WatchEventsWaiting() || receiver.FindingLostNames()); ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);  // a slice may wait for its turn
  EXPECT_FALSE(receiver.FindingLostNames());
  const TPacketReceiver::TSliceWork& slices = receiver.BetweenTicks();
  EXPECT_GE(slices.Listed, 30000u);
  EXPECT_LE(slices.MostListed, 4u * 1024) << "a slice ends once its time is gone";
  EXPECT_GE(slices.Slices, 30000u / (4 * 1024));
}

// The administrator replaces the exchange folder by another one on the same file system (the
// same device, another inode): the watch of the folder moved aside was kept, and packets in the
// new one waited for listings. The new folder is watched from the tick that finds it.
TEST_F(TPacketReceiverTest, AFolderReplacedOnTheSameFileSystemIsWatchedAnew) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  receiver.ImportNext();
  ASSERT_TRUE(receiver.Watching());
  const std::string folder = FDir.substr(0, FDir.size() - 1);
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".aside").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(StatOf(folder).st_dev, StatOf(folder + ".aside").st_dev);
  const std::string first = Valid(46000.5);
  EXPECT_TRUE(receiver.ImportNext()) << "found by the listing of the new folder";
  EXPECT_FALSE(platform::PathExists(FDir + first + ".xml"));
  for (int i = 0; i < 3; ++i) {
    const std::string later = Valid(46000.625 + i / 100.0);
    EXPECT_TRUE(receiver.ImportNext()) << "later packet " << i;
    EXPECT_EQ(receiver.FromWatch(), 1u) << "the new folder's watch reported later packet " << i;
    EXPECT_FALSE(platform::PathExists(FDir + later + ".xml"));
  }
}

// The names the watch reports wait for the next tick once each, however often they come (a name
// moved in and out fifty times), WatchedHeld at most (past that the watch counts as having lost
// names, which the listing finds); and they go with their folder when it is replaced.
TEST_F(TPacketReceiverTest, TheWatchsNamesWaitOnceEachAndBounded) {
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 3;  // the watch's names: one look a tick
  receiver.ReadsPerTick = 0;
  receiver.WatchedHeld = 5;
  receiver.ImportNext();
  receiver.ListingPage = 0;  // the listing meets none of them
  ASSERT_TRUE(receiver.Watching());
  const auto make = [&](const std::string& base) {
    WriteBytes(FDir + base + ".xml", "junk");
    ASSERT_EQ(::chown((FDir + base + ".xml").c_str(), 4242, 4242), 0);
  };
  make("2099.12.31_10.00.00.000_0000");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(::rename((FDir + "2099.12.31_10.00.00.000_0000" + (i % 2 ? ".tmp" : ".xml")).c_str(),
                       (FDir + "2099.12.31_10.00.00.000_0000" + (i % 2 ? ".xml" : ".tmp")).c_str()), 0);
  for (int i = 1; i <= 3; ++i) make(StringTools::Format("2099.12.31_10.00.00.000_%04d", i));
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_EQ(receiver.FromWatch(), 1u);
  EXPECT_EQ(receiver.WatchedWaiting(), 3u) << "four names, one examined";
  EXPECT_EQ(receiver.WatchLosses(), 0u);
  for (int i = 4; i <= 7; ++i) make(StringTools::Format("2099.12.31_10.00.00.000_%04d", i));
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_EQ(receiver.WatchedWaiting(), 4u) << "five held, one examined";
  EXPECT_EQ(receiver.WatchLosses(), 1u) << "the two past the bound are lost to the watch";
  const std::string folder = FDir.substr(0, FDir.size() - 1);
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".aside").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  nowMs += 2000;
  receiver.ImportNext();
  EXPECT_EQ(receiver.FromWatch(), 0u) << "the old folder's names went with its watch";
  EXPECT_EQ(receiver.WatchedWaiting(), 0u);
}

// Seven accounts hold 10 to 70 waiting packets each: the behind figures name the five that hold
// the most, the most first, and count the other two.
TEST_F(TPacketReceiverTest, TheBehindFiguresNameTheAccountsThatHoldTheMost) {
  for (int owner = 1; owner <= 7; ++owner)
    for (int i = 0; i < 10 * owner; ++i) {
      const std::string path = FDir + StringTools::Format("2099.12.31_10.%02d.%02d.000_0000.xml", owner, i);
      WriteBytes(path, "junk");
      ASSERT_EQ(::chown(path.c_str(), 47000 + owner, 47000 + owner), 0);
    }
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.ReadsPerTick = 7;
  receiver.BehindAfterMs = 0;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  receiver.ImportNext();
  std::vector<std::size_t> at;
  for (int owner = 7; owner >= 3; --owner) {
    at.push_back(said.find("uid " + std::to_string(47000 + owner) + " — "));
    ASSERT_NE(at.back(), std::string::npos) << owner << ": " << said;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << said;
  for (int owner = 1; owner <= 2; ++owner) EXPECT_EQ(said.find("uid " + std::to_string(47000 + owner) + " — "), std::string::npos) << said;
  EXPECT_NE(said.find("; и ещё пользователей: 2"), std::string::npos) << said;
}

// A folder the receiver cannot watch (here as one on a network share): the log says so once and
// why, the behind figures say that only listings find new packets, and packets are still stored
// as the listings meet them.
TEST_F(TPacketReceiverTest, AFolderThatCannotBeWatchedIsListedAndSaidSo) {
  for (int i = 0; i < 3000; ++i) WriteBytes(FDir + StringTools::Format("2099.12.31_10.00.%02d.%03d_0000.xml", i / 1000, i % 1000), "junk");
  const std::string real = Valid(46000.5);
  platform::TFolderWatch::FailNextStarts(1000);
  TUnhurriedReceiver receiver(FDir, &FDb);
  std::uint32_t nowMs = 1000;
  receiver.Ticks = [&] { return nowMs; };
  receiver.LooksPerTick = 400;
  receiver.BehindAfterMs = 2000;
  std::string said;
  receiver.Behind = [&](const std::string& text) { said = text; };
  for (int tick = 0; tick < 40 && (platform::PathExists(FDir + real + ".xml") || said.empty()); ++tick, nowMs += 2000)
    receiver.ImportNext();
  platform::TFolderWatch::FailNextStarts(0);
  EXPECT_FALSE(platform::PathExists(FDir + real + ".xml"));
  EXPECT_FALSE(receiver.Watching());
  EXPECT_NE(said.find("; новые пакеты находит только просмотр папки (за папкой не следим)"), std::string::npos) << said;
  EXPECT_EQ(CountOf(LogText(), "Приём пакетов: за папкой " + FDir + " не следим (папка на сетевой файловой системе (NFS)"), 1u)
      << LogText();
}
