// The receiving post against an exchange folder that others write into: links, pipes and a
// squatted "Error/" lead nowhere; packets nested too deep are refused before parsing; a flood of
// junk is cleared in one tick; a packet that keeps failing to be stored is set aside after three
// attempts with one message for the operator, and no message stacks on another; a failure of the
// receiving post itself sets nothing aside; a packet unreadable for now waits; a replay is not
// stored again; other files in the folder are listed a page a tick.
#include "station/packets/tests/PacketFixture.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/Options.h"
#include "core/StringTools.h"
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

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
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
// packet that is a pipe, a valid packet whose photo is a link to the operator's file. Nothing
// is followed, nothing hangs, and each refusal is one line of the log.
TEST_F(TPacketReceiverTest, NothingInTheExchangeFolderIsFollowedOutOfIt) {
  const std::string home = FFolder.File("home/");
  platform::CreateDirectories(home);
  WriteBytes(fs::path(home) / "secret.jpg", "the operator's own file");
  const std::string junk = "2025.12.09_10.00.00.000_0001";
  WriteBytes(fs::path(FDir) / (junk + ".xml"), "junk");
  fs::create_directory_symlink(home, FDir + "Error");
  const int journalBefore = Count("journal");
  {
    TPacketReceiver receiver(FDir, &FDb);
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_FALSE(receiver.ImportNext()) << "the junk waits, it is not taken again";
    EXPECT_EQ(receiver.Stuck().count(junk), 1u);
  }
  EXPECT_EQ(platform::FileNamesIn(home), std::vector<std::string>{"secret.jpg"});
  EXPECT_TRUE(platform::FileExists(FDir + junk + ".xml"));
  EXPECT_EQ(CountOf(LogText(), "Папка " + FDir + "Error/ не используется (a symbolic link, not a folder)"), 1u) << LogText();

  // "Error" as another user's folder.
  fs::remove(FDir + "Error");
  platform::CreateDirectories(FDir + "Error");
  ASSERT_EQ(::chown((FDir + "Error").c_str(), 4242, 4242), 0);
  {
    TPacketReceiver receiver(FDir, &FDb);
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_TRUE(platform::FileNamesIn(FDir + "Error").empty());
    EXPECT_NE(LogText().find("Папка " + FDir + "Error/ не используется (belongs to user id 4242)"), std::string::npos);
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
  TPacketReceiver receiver(FDir, &FDb);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_FALSE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), journalBefore + 1) << "only the good packet is stored";
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty());
  EXPECT_TRUE(S_ISREG(StatOf(FDir + "Error/" + junk + ".xml").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(FDir + "Error/" + linked + ".xml").st_mode));
  EXPECT_TRUE(S_ISFIFO(StatOf(FDir + "Error/" + pipe + ".xml").st_mode));
  EXPECT_TRUE(S_ISREG(StatOf(FDir + "Error/" + linkedPhoto + ".xml").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(FDir + "Error/" + linkedPhoto + "_1.jpg").st_mode));
  EXPECT_EQ(Sorted(platform::FileNamesIn(home)), Sorted({"packet.xml", "secret.jpg"}));
  EXPECT_EQ(ReadFileBytes(fs::path(home) / "secret.jpg"), "the operator's own file");
  const std::string log = LogText();
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + linked + ".xml (a symbolic link)"), std::string::npos) << log;
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + pipe + ".xml (not a regular file)"), std::string::npos) << log;
  EXPECT_NE(log.find("Некорректный пакет данных: " + FDir + linkedPhoto + ".xml (" + linkedPhoto + "_1.jpg: a symbolic link)"),
            std::string::npos) << log;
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
    TPacketReceiver receiver(dir, &FDb);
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
                .find("Некорректный пакет данных: " + FDir + deep + ".xml (elements are nested deeper than 2 levels)"),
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
  TPacketReceiver receiver(FDir, &FDb);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before);
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + base + ".xml"));
  EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + base + ".xml (elements are nested deeper than 2 levels)"),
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
  TPacketReceiver receiver(FDir, &FDb);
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
    TPacketReceiver receiver(FDir, &FDb);
    platform::TOpenFolder::FailNextReads(c.Errno, 1);
    EXPECT_FALSE(receiver.ImportNext()) << "nothing was done";
    EXPECT_EQ(Count("journal"), before);
    EXPECT_TRUE(platform::FileExists(FDir + base + ".xml"));
    EXPECT_FALSE(platform::PathExists(FDir + "Error/" + base + ".xml"));
    EXPECT_NE(LogText().find("Пакеты данных в " + FDir + " сейчас не читаются (" + base + ".xml: cannot be opened: " +
                             platform::ErrorText(c.Errno) + ")"),
              std::string::npos)
        << LogText();
    EXPECT_TRUE(receiver.ImportNext());
    EXPECT_EQ(Count("journal"), before + 1);
    EXPECT_FALSE(platform::PathExists(FDir + base + ".xml"));
  }
}

// A copy of a stored packet under another name (its direction changed too, which the hash does
// not cover) is a replay: it is not stored again, and moves into "Error/" with that reason.
TEST_F(TPacketReceiverTest, AReplayedPacketIsNotStoredTwice) {
  const std::string original = Valid(46000.5, 3);
  const std::string text = ReadFileBytes(std::filesystem::path(FDir) / (original + ".xml"));
  const std::string replay = "2025.12.09_13.00.00.000_0009";
  WriteBytes(std::filesystem::path(FDir) / (replay + ".xml"), Replaced(text, "direction=\"0\"", "direction=\"1\""));
  const int before = Count("journal");
  TPacketReceiver receiver(FDir, &FDb);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_FALSE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_TRUE(platform::FileExists(FDir + "Error/" + replay + ".xml"));
  EXPECT_NE(LogText().find("Некорректный пакет данных: " + FDir + replay + ".xml (то же измерение, что в уже сохранённом пакете " +
                           original + ")"),
            std::string::npos)
      << LogText();
}

// A folder full of other files is listed a page a tick: no tick reads more than a page of names,
// and the packets among them are stored once the listing has come round.
TEST_F(TPacketReceiverTest, OtherFilesInTheFolderAreListedAPageATick) {
  for (int i = 0; i < 5000; ++i) WriteBytes(std::filesystem::path(FDir) / StringTools::Format("other%05d.dat", i), "");
  const std::string first = Valid(46000.5), second = Valid(46000.625);
  const int before = Count("journal");
  TPacketReceiver receiver(FDir, &FDb);
  receiver.ListingPage = 1000;
  int ticks = 0;
  while (Count("journal") == before && ticks < 20) {
    receiver.ImportNext();
    ++ticks;
  }
  EXPECT_GE(ticks, 5) << "a tick read more than a page of names";
  EXPECT_LE(ticks, 6);
  EXPECT_EQ(Count("journal"), before + 1);
  EXPECT_TRUE(receiver.ImportNext());
  EXPECT_EQ(Count("journal"), before + 2);
  EXPECT_FALSE(platform::PathExists(FDir + first + ".xml"));
  EXPECT_FALSE(platform::PathExists(FDir + second + ".xml"));
}

namespace {

// The receiving program run under another account (uid and gid 4242) with the groups given, to
// the end of its --drain; its exit code, or -1.
int ReceiveAsAccount(const std::string& folder, const std::string& exchange, const std::vector<gid_t>& groups) {
  const std::vector<std::string> args = {PACKET_RECEIVER_RUN, folder + "receiver.db3", exchange, folder + "receiver-config.ini",
                                         "--drain"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(120);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Packets published for a group (0640, group 4343) that the receiving account is not in: the
// receiving program leaves them where they are and logs one line for the folder (its account,
// the packets' group and mode, the fix), not one per packet and no "invalid packet"; run again
// with the group, it stores them all.
TEST_F(TPacketReceiverTest, APacketTheAccountMayNotOpenStaysAndIsSaidOncePerFolder) {
  const std::string folder = FFolder.File("account/");
  platform::CreateDirectories(folder);
  std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", folder + "receiver.db3");
  std::ofstream(folder + "receiver-config.ini") << "[Security]\r\nPacketHashPrefix=" << TestPacketPrefix << "\r\n";
  for (const std::string& path : {folder, folder + "receiver.db3", folder + "receiver-config.ini"})
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0) << path;
  ASSERT_EQ(::chmod(FFolder.Path().c_str(), 0755), 0);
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
  EXPECT_NE(log.find("chmod 2770"), std::string::npos) << log;
  EXPECT_EQ(log.find("Некорректный пакет данных"), std::string::npos) << log;

  EXPECT_EQ(ReceiveAsAccount(folder, FDir, {4343}), 0);
  EXPECT_TRUE(platform::FileNamesIn(FDir).empty()) << "every packet was stored and removed";
  EXPECT_EQ(RunTool("sqlite3 '" + folder + "receiver.db3' 'SELECT count(*) FROM packet_import'"), "3");
}
