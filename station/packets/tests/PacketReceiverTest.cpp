// The receiving post against an exchange folder that others write into: links, pipes and a
// squatted "Error/" lead nowhere; packets nested too deep are refused before parsing; a flood of
// junk is cleared in one tick; a packet that keeps failing to be stored is set aside after three
// attempts with one message for the operator, and no message stacks on another.
#include "station/packets/tests/PacketFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/Options.h"
#include "core/StringTools.h"
#include "platform/ChildProcess.h"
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
