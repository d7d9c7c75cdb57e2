// The packet format byte for byte, the python3 oracle over written packets, the reader's checks,
// and the receiving post's handling of tampered packets as a table.
#include "station/packets/tests/PacketFixture.h"

#include <clocale>
#include <fstream>

#include "core/MD5.h"
#include "platform/Files.h"
#include "station/packets/PacketReceiver.h"

// Pins the field order, quoting and number formats of a written two-axle packet. The head up to
// the hash is compared exactly, while each axle element may sit anywhere in the text; total_weight
// 16100 is the sum of the axle weights 8000 and 8100.
TEST_F(TPacketFixture, WrittenPacketKeepsTheSharedFormatByteForByte) {
  TDEJournal j;
  FillDynamic(j, 2, false);
  // The journal's Type is written as the type attribute and VehicleTypeCode as vtype, so the head
  // shows type="3" and vtype="11".
  j.Type = 3;
  j.VehicleTypeCode = "11";
  const std::string text = MeasurementPacketText(j);
  const std::string expectedHead =
      "<?xml version=\"1.0\" ?>\n<measurement datetime=\"2025-12-09 12:00:00\" speed=\"37.000000\" regime=\"dynamic\" "
      "regnum=\"А123ВС77\" vtype=\"11\" type=\"3\" direction=\"0\" axle_count=\"2\" total_weight=\"16100\" "
      "total_error=\"150\" hash=\"";
  EXPECT_EQ(text.substr(0, expectedHead.size()), expectedHead);
  // The first axle has no axle before it, so both its spacing and its spacing_time are written as
  // 0.
  EXPECT_NE(text.find("<axle n=\"1\" datetime=\"2025-12-09 12:00:00\" weight=\"8000\" spacing=\"0\" error=\"100\" "
                      "platform_time=\"210\" spacing_time=\"0\" />"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<axle n=\"2\" datetime=\"2025-12-09 12:00:01\" weight=\"8100\" spacing=\"3093\" error=\"101\" "
                      "platform_time=\"211\" spacing_time=\"301\" />"),
            std::string::npos)
      << text;
  // The hash: MD5 of the prefix and the texts, direction left out.
  const std::string hashed = std::string(TestPacketPrefix) + "2025-12-09 12:00:0037.000000dynamicА123ВС77113" +
                             "216100150" + "12025-12-09 12:00:0080000100210" + "0" +
                             "22025-12-09 12:00:0181003093101211301";
  // The hashed text joins the values with no separators, in the order they are written. The prefix
  // comes first, then datetime, speed, regime, regnum, vtype and type, then axle_count 2,
  // total_weight 16100 and total_error 150, then each axle's n, datetime, weight, spacing, error,
  // platform_time and spacing_time.
  EXPECT_NE(text.find("hash=\"" + TMD5Calculator::Hex(hashed) + "\""), std::string::npos);
}

// The speed must be formatted with a point under a locale whose decimal separator is a comma, and
// be read back the same way.
TEST_F(TPacketFixture, SpeedIsWrittenWithAPointWhateverTheLocale) {
  TDEJournal j;
  FillDynamic(j, 2, false);
  // The spacings are remade for a speed of 4.5, so that the read-back below is not rejected for
  // spacings that disagree with the new speed.
  MakeSpacingsOfTimes(j, 4.5);
  j.FirstMeasurement.Speed = 4.5;
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The locale's name is copied, because the pointer setlocale returns may be overwritten by the
  // next setlocale call.
  const std::string saved = old ? old : "C";
  // When ru_RU.UTF-8 is not installed, the switch fails and the test runs in the saved locale; it
  // then only proves the C case, and the message below says which one ran.
  const bool russian = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
  const std::string text = MeasurementPacketText(j);
  // The locale is restored before any assertion, so a failing ASSERT cannot leave a comma locale
  // behind for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(text.find("speed=\"4.500000\""), std::string::npos) << (russian ? "ru_RU" : "C") << text;
  TDEJournal back;
  ASSERT_TRUE(ReadMeasurementPacketText(text, back));
  EXPECT_DOUBLE_EQ(back.FirstMeasurement.Speed, 4.5);
}

// An outside Python script recomputes the hash of every packet in a folder and answers "ok N" when
// all N match. Packets from this writer must pass it.
TEST_F(TPacketFixture, PythonRecomputesTheHashOfWrittenPackets) {
  // The cases take in an empty plate, a plate made only of XML special characters that the writer
  // has to escape, up to 9 axles, and regimes 0, 1 and 7.
  const struct {
    int axles;
    const char* plate;
    int regime;
  } cases[] = {{2, "А123ВС77", 1}, {5, "", 0}, {9, "<&\"'>", 1}, {3, "Х777ХХ199", 7}};
  // FFolder.File gives a path ending in a slash, so the file names below are joined by plain
  // concatenation.
  const std::string dir = FFolder.File("written/");
  platform::CreateDirectories(dir);
  int n = 0;
  for (const auto& c : cases) {
    TDEJournal j;
    FillDynamic(j, c.axles, false);
    j.Automobile.RegNumber.SetValue(c.plate);
    j.FirstMeasurement.Type = c.regime;
    ASSERT_TRUE(WriteMeasurementPacket(j, dir + std::to_string(n++) + ".xml"));
  }
  // Four files, 0.xml to 3.xml, so the oracle's answer must count exactly 4.
  EXPECT_EQ(VerifyWithPython(dir), "ok 4");
  // The oracle is not blind: one changed weight fails it.
  const std::string first = ReadFileBytes(FFolder.Path() / "written" / "0.xml");
  // The 0.xml case has two axles, so "weight=\"8000\"" matches only the first axle; total_weight
  // is 16100 there and does not match.
  WriteBytes(FFolder.Path() / "written" / "0.xml", Replaced(first, "weight=\"8000\"", "weight=\"8001\""));
  EXPECT_NE(VerifyWithPython(dir).find("bad 0.xml: hash"), std::string::npos);
}

// Writing and then reading must give back every field that the packet carries.
TEST_F(TPacketFixture, ReadingGivesBackWhatWasWritten) {
  TDEJournal j;
  FillDynamic(j, 4, false);
  TDEJournal back;
  std::string direction;
  // The direction is not stored in the journal; it comes back only through the optional third
  // parameter.
  ASSERT_TRUE(ReadMeasurementPacketText(MeasurementPacketText(j), back, &direction));
  const TDEMeasurement &m = j.FirstMeasurement, &b = back.FirstMeasurement;
  EXPECT_EQ(back.TimeStamp, j.TimeStamp);
  // The record's timestamp, its photos' timestamp and the measurement's timestamp are all taken
  // from the one datetime attribute.
  EXPECT_EQ(back.Photos.TimeStamp, j.TimeStamp);
  EXPECT_EQ(b.TimeStamp, j.TimeStamp);
  EXPECT_EQ(b.Type, 1);
  EXPECT_DOUBLE_EQ(b.Speed, 37);
  EXPECT_EQ(back.Automobile.RegNumber.Value, "А123ВС77");
  EXPECT_EQ(back.VehicleTypeCode, j.VehicleTypeCode);
  EXPECT_EQ(direction, "0");
  EXPECT_EQ(back.AxleCount, 4);
  EXPECT_EQ(b.TotalWeight, m.TotalWeight);
  EXPECT_EQ(b.TotalError, m.TotalError);
  ASSERT_EQ(b.Axles.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.Axles[i].Weight, m.Axles[i].Weight);
    EXPECT_EQ(b.Axles[i].Spacing, m.Axles[i].Spacing);
    EXPECT_EQ(b.Axles[i].Error, m.Axles[i].Error);
    EXPECT_EQ(b.Axles[i].PlatformTime, m.Axles[i].PlatformTime);
    EXPECT_EQ(b.Axles[i].SpacingTime, m.Axles[i].SpacingTime);
    // Axle times are day fractions, and datetime keeps only whole seconds, so the tolerance is
    // half a second expressed in days: 0.5 / 86400.
    EXPECT_NEAR(b.Axles[i].Time, m.Axles[i].Time, 0.5 / 86400);
    // The packet carries no speed per axle, so after reading every axle's Speed is 0.
    EXPECT_EQ(b.Axles[i].Speed, 0);
  }
}

// Each row changes a packet on its way; bad ones end in "Error/" with their photos and the log
// line, good ones become a journal record.
TEST_F(TPacketFixture, TamperedPacketsEndInTheErrorFolder) {
  // Three axles weighing 8000, 8100 and 8200 give the total_weight of 24300 that the rows below
  // replace.
  TDEJournal j;
  FillDynamic(j, 3, false);
  const std::string good = MeasurementPacketText(j);
  // Axle 2's spacing text is built from the journal itself, so the "axle integer missing" row can
  // drop that exact attribute together with its leading space.
  const std::string spacing2 = "spacing=\"" + std::to_string(j.FirstMeasurement.Axles[1].Spacing) + "\"";
  TDEJournal single;
  FillDynamic(single, 1, false);
  const std::string oneAxle = MeasurementPacketText(single);
  // valid means one new journal record and no file in Error/. hashError means the log names a bad
  // hash. Rows changed without Rehashed fail on the hash, while rehashed rows must fail on the
  // structure alone. Direction is left out of the hash, so changing only the direction still gives
  // a valid packet.
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    bool hashError;
  } cases[] = {
      {"first axle weight", Replaced(good, "weight=\"8000\"", "weight=\"9000\""), false, true},
      {"total weight", Replaced(good, "total_weight=\"24300\"", "total_weight=\"14300\""), false, true},
      {"plate", Replaced(good, "А123ВС77", "А123ВС78"), false, true},
      {"direction only", Replaced(good, "direction=\"0\"", "direction=\"1\""), true, false},
      {"hash in upper case", good.substr(0, good.find("hash=\"") + 6) +
                                 platform::UpperCase1251(good.substr(good.find("hash=\"") + 6, 32)) +
                                 good.substr(good.find("hash=\"") + 38), false, true},
      {"no hash", Replaced(good, "hash=\"", "hush=\""), false, true},
      {"single axle written by a sender", oneAxle, false, false},
      {"second axle numbered 3", Rehashed(Replaced(good, "<axle n=\"2\"", "<axle n=\"3\"")), false, false},
      {"axle count above the axles", Rehashed(Replaced(good, "axle_count=\"3\"", "axle_count=\"4\"")), false, false},
      {"axle count 10", Rehashed(Replaced(good, "axle_count=\"3\"", "axle_count=\"10\"")), false, false},
      {"integer with trailing text", Rehashed(Replaced(good, "total_weight=\"24300\"", "total_weight=\"24300abc\"")), false, false},
      {"axle integer missing", Rehashed(Replaced(good, " " + spacing2, "")), false, false},
      {"axle time unreadable", Rehashed(Replaced(good, "<axle n=\"2\" datetime=\"2025-12-09", "<axle n=\"2\" datetime=\"2025-13-09")), false, false},
      {"regime unknown", Rehashed(Replaced(good, "regime=\"dynamic\"", "regime=\"?\"")), false, false},
      {"speed not a number", Rehashed(Replaced(good, "speed=\"37.000000\"", "speed=\"fast\"")), false, false},
      {"time unreadable", Rehashed(Replaced(good, "datetime=\"2025-12-09 12:00:00\" speed", "datetime=\"09.12.2025\" speed")), false, false},
      {"cut short", good.substr(0, good.size() / 2), false, false},
      {"empty file", "", false, false},
      {"declaration only", "<?xml version=\"1.0\" ?>\n", false, false},
      {"not XML at all", "PK\x03\x04 this is a zip, not a packet", false, false},
  };
  // FFolder.File gives a path ending in a slash, so dir + "Error/" + base below is a full path by
  // concatenation.
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir);
  TUnhurriedReceiver receiver(dir, &FDb);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name's moment, 12:00:00.000, matches the packet's datetime. The counter gives each row
    // its own name, so files that rows leave in Error/ never collide.
    const std::string base = "2025.12.09_12.00.00.000_" + std::to_string(1000 + n++);
    WriteBytes(FFolder.Path() / "in" / (base + ".xml"), c.bytes);
    // Every row also gets a photo whose bytes are no JPEG. A bad packet takes it along into
    // Error/, and a good packet is still stored with it.
    WriteBytes(FFolder.Path() / "in" / (base + "_1.jpg"), "not even a jpeg");
    const int before = Count("journal");
    // Only the log written after this length is searched, so earlier rows' lines cannot satisfy
    // this row's checks.
    const size_t logBefore = LogText().size();
    // Each call handles the single packet lying in the folder, good or bad, and returns true.
    ASSERT_TRUE(receiver.ImportNext());
    const std::string log = LogText().substr(logBefore);
    EXPECT_EQ(Count("journal"), before + (c.valid ? 1 : 0));
    EXPECT_EQ(platform::FileNamesIn(dir).size(), 0u) << "the receive folder is left empty";
    EXPECT_EQ(platform::FileExists(dir + "Error/" + base + ".xml"), !c.valid);
    EXPECT_EQ(platform::FileExists(dir + "Error/" + base + "_1.jpg"), !c.valid);
    if (!c.valid) {
      // A rejected packet is kept byte for byte, so it can be examined later.
      EXPECT_EQ(ReadFileBytes(FFolder.Path() / "in" / "Error" / (base + ".xml")), c.bytes);
    }
    // The log line names the packet by its full path within the receive folder.
    EXPECT_EQ(log.find("Некорректный пакет данных: " + dir + base + ".xml") != std::string::npos, !c.valid) << log;
    EXPECT_EQ(log.find("некорректный хэш xml-пакета") != std::string::npos, c.hashError) << log;
  }
}

// The hash joins the values without separators: digits moved between neighbouring values keep
// it valid (the first rows are not rehashed), and so does a forger who knows the prefix. Each
// value no sending post writes sets the packet aside with its reason, and stores nothing; at
// the edge of each range the packet is stored.
TEST_F(TPacketFixture, ValuesNoSendingPostWritesAreSetAsideWithTheirReason) {
  // Rows whose names say "shifted" move digits across a boundary between neighbouring values and
  // are not rehashed. Because the concatenation is unchanged, the hash still holds; for example
  // "24300"+"150" equals "2430"+"0150".
  TDEJournal j;
  FillDynamic(j, 3, false);
  const std::string good = MeasurementPacketText(j);
  // The rows write spacing 3100 and the range 3058..3143 into their texts, so the fixture's
  // spacing is checked first.
  ASSERT_EQ(j.FirstMeasurement.Axles[1].Spacing, 3100);
  // An error of 1600 lets its leading 1 move into the spacing: "3100"+"1600" equals "31001"+"600".
  // The hash stays valid, and only the spacing range check can reject that row.
  j.FirstMeasurement.Axles[1].Error = 1600;
  const std::string tolerance1600 = MeasurementPacketText(j);
  const std::string base = "2025.12.09_12.00.00.000_";
  // Replacements are anchored on axle 2's datetime of 12:00:01, so axle 1's attributes with the
  // same values are left untouched.
  const auto axle2 = [&](const std::string& from, const std::string& to) {
    return Replaced(good, "<axle n=\"2\" datetime=\"2025-12-09 12:00:01\" " + from, "<axle n=\"2\" datetime=\"2025-12-09 12:00:01\" " + to);
  };
  // Each row is a packet's bytes, an optional name to give it, and the reason expected in the log.
  // Rows in pairs find each bound: a value just past the bound is rejected, and the bound itself,
  // such as weight 65535 or error 2600, is stored.
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Base;    // empty: the row's own name of the packet's second
    std::string Reason;  // empty: stored
  } cases[] = {
      {"total weight shifted into the total error", Replaced(good, "total_weight=\"24300\" total_error=\"150\"", "total_weight=\"2430\" total_error=\"0150\""), "",
       "нет целого axle_count, total_weight или total_error"},
      {"total error shifted into the total weight", Replaced(good, "total_weight=\"24300\" total_error=\"150\"", "total_weight=\"243001\" total_error=\"50\""), "",
       "total_weight 243001 не равен сумме весов осей 24300"},
      {"spacing shifted into the weight", axle2("weight=\"8100\" spacing=\"3100\"", "weight=\"81003\" spacing=\"100\""), "",
       "weight 81003 оси 2 вне 0..65535"},
      {"spacing and error shifted into the weight",
       axle2("weight=\"8100\" spacing=\"3100\" error=\"101\"", "weight=\"8100310\" spacing=\"0\" error=\"101\""), "",
       "weight 8100310 оси 2 вне 0..65535"},
      {"the tolerance's digits shifted into the spacing",
       axle2("weight=\"8100\" spacing=\"3100\" error=\"101\"", "weight=\"8100\" spacing=\"31001\" error=\"01\""), "",
       "неверный элемент axle 2"},
      {"the tolerance's first digit shifted into the spacing (3100 mm / 1600 kg read 31001 mm / 600 kg)",
       Replaced(tolerance1600, "spacing=\"3100\" error=\"1600\"", "spacing=\"31001\" error=\"600\""), "",
       "spacing 31001 оси 2 не по времени spacing_time 301 и скорости 37.000000: 3058..3143"},
      {"the spacing's last digit shifted into the tolerance",
       axle2("weight=\"8100\" spacing=\"3100\" error=\"101\"", "weight=\"8100\" spacing=\"310\" error=\"0101\""), "",
       "неверный элемент axle 2"},
      {"a spacing of another speed", Rehashed(axle2("weight=\"8100\" spacing=\"3100\"", "weight=\"8100\" spacing=\"3300\"")), "",
       "spacing 3300 оси 2 не по времени spacing_time 301 и скорости 37.000000: 3058..3143"},
      {"the largest spacing of the speed", Rehashed(axle2("weight=\"8100\" spacing=\"3100\"", "weight=\"8100\" spacing=\"3143\"")), "", ""},
      {"the smallest spacing of the speed", Rehashed(axle2("weight=\"8100\" spacing=\"3100\"", "weight=\"8100\" spacing=\"3058\"")), "", ""},
      {"a first axle apart with no time since an axle before", Rehashed(Replaced(good, "spacing=\"0\"", "spacing=\"5\"")), "",
       "spacing 5 оси 1 не по времени spacing_time 0 и скорости 37.000000: 0..1"},
      {"a first axle nearer the vehicle before than its time allows",
       Rehashed(Replaced(good, "spacing=\"0\" error=\"100\" platform_time=\"210\" spacing_time=\"0\"",
                         "spacing=\"100\" error=\"100\" platform_time=\"210\" spacing_time=\"2000\"")), "",
       "spacing 100 оси 1 не по времени spacing_time 2000 и скорости 37.000000: 10186..2208350"},
      {"the axle's time shifted into its weight", Replaced(good, "12:00:01\" weight=\"8100\"", "12:00:018\" weight=\"100\""), "",
       "неверный элемент axle 2"},
      {"the record's time shifted into the speed", Replaced(good, "12:00:00\" speed=\"37.000000\"", "12:00:003\" speed=\"7.000000\""), "",
       "неверное datetime"},
      {"a speed that is no number", Rehashed(Replaced(good, "speed=\"37.000000\"", "speed=\"nan\"")), "", "speed nan не скорость"},
      {"a negative speed", Rehashed(Replaced(good, "speed=\"37.000000\"", "speed=\"-37.000000\"")), "", "speed -37.000000 не скорость"},
      {"the type shifted out of the vehicle type", Replaced(good, "vtype=\"1-1.T3\" type=\"1\"", "vtype=\"1-1.T\" type=\"31\""), "",
       "type 31 вне 1..6"},
      {"a total with a leading zero", Rehashed(Replaced(good, "total_weight=\"24300\"", "total_weight=\"024300\"")), "",
       "нет целого axle_count, total_weight или total_error"},
      {"the total beside the sum", Rehashed(Replaced(good, "total_weight=\"24300\"", "total_weight=\"24310\"")), "",
       "total_weight 24310 не равен сумме весов осей 24300"},
      {"a weight above the axle message", Rehashed(Replaced(Replaced(good, "weight=\"8000\"", "weight=\"65536\""), "total_weight=\"24300\"", "total_weight=\"81836\"")), "",
       "weight 65536 оси 1 вне 0..65535"},
      {"the heaviest weight of the axle message", Rehashed(Replaced(Replaced(good, "weight=\"8000\"", "weight=\"65535\""), "total_weight=\"24300\"", "total_weight=\"81835\"")), "", ""},
      {"a negative weight", Rehashed(Replaced(Replaced(good, "weight=\"8000\"", "weight=\"-8000\""), "total_weight=\"24300\"", "total_weight=\"8300\"")), "",
       "weight -8000 оси 1 вне 0..65535"},
      {"a time on the platform above the axle message", Rehashed(Replaced(good, "platform_time=\"210\"", "platform_time=\"65536\"")), "",
       "platform_time 65536 оси 1 вне 0..65535"},
      {"a time since the axle before above the axle message", Rehashed(Replaced(good, "spacing_time=\"301\"", "spacing_time=\"70000\"")), "",
       "spacing_time 70000 оси 2 вне 0..65535"},
      {"a negative spacing", Rehashed(Replaced(good, "spacing=\"0\"", "spacing=\"-5\"")), "",
       "spacing -5 оси 1 вне 0..2147483647"},
      {"an axle error above any scales'", Rehashed(Replaced(good, "error=\"100\"", "error=\"2601\"")), "", "error 2601 оси 1 вне 0..2600"},
      {"the largest axle error", Rehashed(Replaced(good, "error=\"100\"", "error=\"2600\"")), "", ""},
      {"a total error above 13 % of 70 t", Rehashed(Replaced(good, "total_error=\"150\"", "total_error=\"9101\"")), "",
       "total_error 9101 вне 0..9100"},
      {"the largest total error", Rehashed(Replaced(good, "total_error=\"150\"", "total_error=\"9100\"")), "", ""},
      {"static axles with times", Rehashed(Replaced(good, "regime=\"dynamic\"", "regime=\"static\"")), "",
       "platform_time 210 оси 1 вне 0..0"},
      {"the first axle at another time", Rehashed(Replaced(good, "<axle n=\"1\" datetime=\"2025-12-09 12:00:00\"", "<axle n=\"1\" datetime=\"2025-12-09 12:00:01\"")), "",
       "datetime первой оси не совпадает с datetime записи"},
      {"a packet of another second than its name", good, "2025.12.09_11.59.59.999_0001",
       "время в имени пакета не совпадает с datetime 2025-12-09 12:00:00"},
      {"a name of another form", good, "2025.12.09_12.00.00_0001", "имя пакета не вида ГГГГ.ММ.ДД_ЧЧ.ММ.СС.ззз_NNNN"},
  };
  const std::string dir = FFolder.File("in/");
  platform::CreateDirectories(dir);
  TUnhurriedReceiver receiver(dir, &FDb);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rows without a Base get a fresh name of the packet's own second, 12:00:00.
    const std::string name = c.Base.empty() ? base + std::to_string(1000 + n++) : c.Base;
    FDb.Execute("DELETE FROM packet_import");  // each row may carry the same measurement
    // No photo is written here; the checks below concern only the packet itself.
    WriteBytes(std::filesystem::path(dir) / (name + ".xml"), c.Bytes);
    const int before = Count("journal");
    const size_t logBefore = LogText().size();
    ASSERT_TRUE(receiver.ImportNext());
    const std::string log = LogText().substr(logBefore);
    // A row is stored exactly when no reason is expected; each rejected row stores nothing.
    EXPECT_EQ(Count("journal"), before + (c.Reason.empty() ? 1 : 0));
    EXPECT_TRUE(platform::FileNamesIn(dir).empty());
    EXPECT_EQ(platform::FileExists(dir + "Error/" + name + ".xml"), !c.Reason.empty());
    if (!c.Reason.empty()) {
      // The reason follows the path in parentheses, so the check proves which check rejected the
      // packet, not just that some check did.
      EXPECT_NE(log.find("Некорректный пакет данных: " + dir + name + ".xml (" + c.Reason + ")"), std::string::npos) << log;
    }
    // No row may fail on the hash: the shifted rows keep the same concatenation, and the others
    // are rehashed. For example, "12:00:01"+"8100" equals "12:00:018"+"100".
    EXPECT_EQ(log.find("некорректный хэш xml-пакета"), std::string::npos) << log;
  }
}
