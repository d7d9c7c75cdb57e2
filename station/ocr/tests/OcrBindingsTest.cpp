// The bindings of the two outside plate-reading products through their stand-ins: the scripted
// libRossiPotok6.so loaded from a program folder, and the shared area filled by the writer
// program in another process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "journal/records/Photo.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"
#include "station/ocr/RossiPotok6.h"
#include "station/ocr/RossiPotokOcrImport.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

// Makes at most one QCoreApplication for the whole test process and never deletes it, so later
// calls reuse it. argc and argv are static because QCoreApplication keeps references to them for
// as long as it lives.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "plate_reading_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A missing or unreadable file gives an empty vector, because the first getline already fails.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- unit 2: RossiPotok6 ----

class RossiPotok6Test : public ::testing::Test {
 protected:
  // Each test gets its own folder, which serves as the program folder. Dir() ends with a
  // separator, since the tests append a file name to it directly.
  TTestFolder FFolder;
  void SetUp() override {
    // Copies the scripted library under the exact name the helper looks for, so every test loads a
    // fresh copy from its own folder.
    fs::copy_file(RP6_STANDIN_PATH, FFolder / "libRossiPotok6.so");
    // The library logs each call it receives into rp6.log. The last argument 1 overwrites any
    // value left over from a previous test.
    setenv("RP6_STANDIN_LOG", (FFolder / "rp6.log").c_str(), 1);
  }
  void TearDown() override {
    // Both variables are removed so that a test which never calls Script cannot pick up the script
    // file of an earlier test.
    unsetenv("RP6_STANDIN_SCRIPT");
    unsetenv("RP6_STANDIN_LOG");
  }
  // The messages the library hands out, one a line (UTF-8).
  void Script(const std::vector<std::string>& lines) {
    // trunc makes each Script call replace the earlier script. The test strings are held in code
    // page 1251 and the script file is UTF-8, so each line is converted on write. The Cyrillic
    // plate case checks that they come back as 1251.
    std::ofstream out(FFolder / "script.txt", std::ios::trunc);
    for (const std::string& line : lines) out << platform::Cp1251ToUtf8(line) << '\n';
    setenv("RP6_STANDIN_SCRIPT", (FFolder / "script.txt").c_str(), 1);
  }
};

TEST_F(RossiPotok6Test, LoadsOnlyWithAllFourExportsFromTheProgramFolder) {
  TRossiPotok6Helper helper;
  // Load looks for libRossiPotok6.so in the given folder, not on the system search path.
  ASSERT_TRUE(helper.Load(FFolder.Dir()));
  EXPECT_TRUE(helper.Loaded());
  // After Unload, Poll returns false, because no message comes from an unloaded binding.
  helper.Unload();
  EXPECT_FALSE(helper.Loaded());
  EXPECT_FALSE(helper.Poll());

  // Each failure says why, with the library's own name.
  TTestFolder empty;
  std::string problem;
  // The problem argument can be left out. Here it receives the reason for the failure.
  EXPECT_FALSE(helper.Load(empty.Dir(), &problem));
  EXPECT_EQ(problem, "нет библиотеки libRossiPotok6.so в папке программы");
  // A library of that name without the exports: nothing stays loaded.
  TTestFolder wrong;
  // A real shared library under the expected name loads, but its exports are missing. The expected
  // text names rp6_OpenChannel, so that is the export reported for this file.
  fs::copy_file(PIXWORK_LIBRARY_PATH, wrong / "libRossiPotok6.so");
  EXPECT_FALSE(helper.Load(wrong.Dir(), &problem));
  EXPECT_EQ(problem, "в библиотеке libRossiPotok6.so нет функции rp6_OpenChannel");
  EXPECT_FALSE(helper.Loaded());
  // A file that is no library at all.
  TTestFolder broken;
  // Only the prefix is checked, because the rest of the message is the system loader's own text.
  TTestFolder::Write(broken / "libRossiPotok6.so", "not an ELF file");
  EXPECT_FALSE(helper.Load(broken.Dir(), &problem));
  EXPECT_TRUE(problem.starts_with("библиотека " + broken.Dir() + "libRossiPotok6.so не загружается: ")) << problem;
  // The helper is still unloaded after the failed loads, so this call must be a no-op and not
  // crash.
  helper.OpenChannel();  // calls of an unloaded binding do nothing
  EXPECT_FALSE(helper.Poll());
}

TEST_F(RossiPotok6Test, ChannelCallsReachTheLibraryWithTheFramesPixels) {
  TRossiPotok6Helper helper;
  ASSERT_TRUE(helper.Load(FFolder.Dir()));
  helper.OpenChannel();
  // Two pixels of three bytes each, i.e. a 2x1 frame. The test expects the log to show 102030, the
  // first pixel's bytes, which shows the pixel pointer reached the library.
  const std::vector<unsigned char> pixels = {0x10, 0x20, 0x30, 0x11, 0x21, 0x31};
  helper.AddFrame(2, 1, pixels.data());
  helper.CloseChannel();
  // The log order must match the call order: open, frame, close, all on channel 0.
  EXPECT_THAT(ReadLines(FFolder / "rp6.log"), ElementsAre("open 0", "frame 0 2x1 102030", "close 0"));
}

TEST_F(RossiPotok6Test, MessagesGiveReadingsAndWarnings) {
  // Each row is one scripted message and the state the helper should hold after polling it. The
  // reading, warning and raw text carry over from row to row.
  struct Case {
    std::string message;
    std::string type;
    std::string time;  // of the reading after the message, "" for 0
    std::string plate;
    int confidence;
    std::string warning;
  };
  const std::string long255(255 - 40, 'x');
  // The rows share one helper and run in order, so a row's expected reading is what the last
  // accepted message left. A CarID that is not final keeps A123BC77 and 87. A final CarID with a
  // bad time (six fields, or 31.02) or a non-numeric confidence clears the reading to time 0, an
  // empty plate and confidence 0. Known warning names map to fixed texts and ignore desc. The
  // unknown Fog warning takes its desc, and that text stays through the Info row.
  const std::vector<Case> cases = {
      {"msgType=CarID;Final=true;time=14:05:09:250 03.06.2009;id=A123BC77;confidence=87", "CarID",
       "03.06.2009 14:05:09.250", "A123BC77", 87, ""},
      // Not final: the reading stays the one before.
      {"msgType=CarID;time=14:06:00:000 03.06.2009;id=B777OO77;confidence=99", "CarID", "03.06.2009 14:05:09.250",
       "A123BC77", 87, ""},
      {"msgType=CarID;Final=false;time=14:06:00:000 03.06.2009;id=B777OO77;confidence=99", "CarID",
       "03.06.2009 14:05:09.250", "A123BC77", 87, ""},
      // Six fields of time: an empty reading.
      {"msgType=CarID;Final=true;time=14:05:09 03.06.2009;id=A123BC77;confidence=87", "CarID", "", "", 0, ""},
      {"msgType=CarID;Final=true;time=14:05:09:250 31.02.2009;id=A123BC77;confidence=87", "CarID", "", "", 0, ""},
      {"msgType=CarID;Final=true;time=14:05:09:250 03.06.2009;id=A123BC77;confidence=high", "CarID", "", "", 0, ""},
      // Names are found without regard to case, the first of two; a last piece without ';'.
      {"MSGTYPE=CarID;final=true;TIME=01:02:03:004 05.06.2010;ID=E001KX99;id=X;Confidence=5", "CarID",
       "05.06.2010 01:02:03.004", "E001KX99", 5, ""},
      {"msgType=Warning;warning=DirtyCamera;desc=dirty", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Камера загрязнена"},
      {"msgType=Warning;warning=ContrastTooLow", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Слишком низкая контрастность"},
      {"msgType=Warning;warning=ContrastTooHigh", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Слишком высокая контрастность"},
      {"msgType=Warning;warning=BrightnessTooLow", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Слишком низкая яркость"},
      {"msgType=Warning;warning=BrightnessTooHigh", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Слишком высокая яркость"},
      {"msgType=Warning;warning=lowRecogReliability", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Низкая надежность распознавания"},
      {"msgType=Warning;warning=plateTooSmall", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Размеры пластины слишком маленькие"},
      {"msgType=Warning;warning=plateTooBig", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Размеры пластины слишком большие"},
      {"msgType=Warning;warning=Fog;desc=Туман на объективе", "Warning", "05.06.2010 01:02:03.004", "E001KX99", 5,
       "Туман на объективе"},
      {"msgType=Info;desc=started", "Info", "05.06.2010 01:02:03.004", "E001KX99", 5, "Туман на объективе"},
      // Cyrillic plates arrive in 1251.
      {"msgType=CarID;Final=true;time=23:59:59:999 31.12.2026;id=А123ВС77;confidence=100", "CarID",
       "31.12.2026 23:59:59.999", "А123ВС77", 100, "Туман на объективе"},
  };
  // All messages go into one script, so the helper polls them back in row order.
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.message);
  Script(lines);
  TRossiPotok6Helper helper;
  ASSERT_TRUE(helper.Load(FFolder.Dir()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Poll returns true while a scripted line remains.
    ASSERT_TRUE(helper.Poll());
    EXPECT_EQ(helper.MessageType(), c.type);
    const TOcrResult& r = helper.Result();
    // A Time of 0 means no reading and is compared as an empty string.
    EXPECT_EQ(r.Time == 0 ? "" : FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", r.Time), c.time);
    EXPECT_EQ(r.Text, c.plate);
    EXPECT_EQ(r.Confidence, c.confidence);
    EXPECT_EQ(helper.WarningText(), c.warning);
    // The raw message is kept exactly as received, with its original case and its 1251 text.
    EXPECT_EQ(helper.RawMessage(), c.message);
  }
  EXPECT_FALSE(helper.Poll());  // no message waiting
}

TEST_F(RossiPotok6Test, MessagesSplitIntoTheirPieces) {
  // Empty pieces (between ;; and after the trailing ;) are expected to be dropped. A piece without
  // '=' is kept, as is a piece with an empty name. The second message checks that nothing of the
  // first is kept.
  Script({"a=1;;b=2;c;=4;d=x=y;", "e=5"});
  TRossiPotok6Helper helper;
  ASSERT_TRUE(helper.Load(FFolder.Dir()));
  ASSERT_TRUE(helper.Poll());
  EXPECT_THAT(helper.Values(), ElementsAre("a=1", "b=2", "c", "=4", "d=x=y"));
  // The lookup ignores case, and the value is everything after the first '='. So D gives x=y.
  EXPECT_EQ(helper.Value("D"), "x=y");
  // A piece without '=' has an empty value, which is the same result as a missing name.
  EXPECT_EQ(helper.Value("c"), "");
  EXPECT_EQ(helper.Value("missing"), "");
  ASSERT_TRUE(helper.Poll());
  EXPECT_THAT(helper.Values(), ElementsAre("e=5"));  // nothing kept of the message before
}

// A library that writes past the documented 256 units does not overrun the program, and only
// the documented part of its message is read.
TEST_F(RossiPotok6Test, AnOverlongMessageIsCutAtTheDocumentedSize) {
  // The head is 18 characters, so the text is 1018 characters in all.
  const std::string head = "msgType=Info;desc=";
  const std::string text = head + std::string(1000, 'z');
  // The second message is 18 + 237 = 255 characters, the longest one expected to survive whole.
  // The short third one checks that no leftover bytes remain.
  Script({text, "msgType=Info;desc=" + std::string(255 - 18, 'y'), "msgType=Info"});
  TRossiPotok6Helper helper;
  ASSERT_TRUE(helper.Load(FFolder.Dir()));
  ASSERT_TRUE(helper.Poll());
  EXPECT_EQ(helper.RawMessage(), text.substr(0, 255));
  // The type is still parsed from the cut text, because the cut falls inside desc.
  EXPECT_EQ(helper.MessageType(), "Info");
  ASSERT_TRUE(helper.Poll());
  EXPECT_EQ(helper.RawMessage().size(), 255u);  // exactly the largest message
  ASSERT_TRUE(helper.Poll());
  EXPECT_EQ(helper.RawMessage(), "msgType=Info");  // no tail of the longer one before
}

// ---- unit 1: the shared area ----

struct TRecord {
  // The record slot in the shared area. The tests use 0 and 49, the latter as the last record.
  int Index;
  // Written in the writer's yyyy.mm.dd hh:nn:ss.zzz form, as At() produces it.
  std::string Time;
  std::string Plate;
  int Confidence;
  int PictureSize;  // -1: the JPEG's own size
  // When false, the writer gets an empty picture path for this record.
  bool Picture = false;
};

class SharedAreaTest : public ::testing::Test {
 protected:
  TTestFolder FFolder;
  // The process id in both names keeps concurrent test runs from sharing a mutex or an area.
  const std::string FMutexName = "RlkRossiPotokMutexTest" + std::to_string(getpid());
  const std::string FMemoryName = "RlkRossiPotokSharedMemoryTest" + std::to_string(getpid());
  // Every record time and window bound is measured from this photo time, 10:00:00.000.
  TDateTime FPhotoTime = EncodeDate(2026, 12, 13) + EncodeTime(10, 0, 0, 0);
  std::string FJpeg;

  void SetUp() override {
    EnsureApp();
    // A flat red 64x48 picture. Its red channel stays above 150 after JPEG loss, which the picture
    // test checks.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPG"));
    FJpeg = FFolder / "car.jpg";
    TTestFolder::Write(FJpeg, buffer.data().toStdString());
  }

  // Formats the moment ms milliseconds from the photo time. For example, At(-1001) gives
  // 09:59:58.999.
  std::string At(int ms) const { return FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", FPhotoTime + ms / MsPerDay); }

  // Writes the records from a writer process; its exit status.
  int Write(const std::vector<TRecord>& records, const std::string& extraArgs = "") {
    // Writes one tab-separated line per record, in this order: index, time, UTF-8 plate,
    // confidence, picture size, and JPEG path or an empty column.
    std::ofstream out(FFolder / "records.tsv", std::ios::trunc);
    const int jpegSize = static_cast<int>(fs::file_size(FJpeg));
    for (const TRecord& r : records)
      out << r.Index << '\t' << r.Time << '\t' << platform::Cp1251ToUtf8(r.Plate) << '\t' << r.Confidence << '\t'
          << (r.PictureSize == -1 ? jpegSize : r.PictureSize) << '\t' << (r.Picture ? FJpeg : "") << '\n';
    out.close();
    // The writer reads the records from standard input. extraArgs is appended as is, so it must
    // start with a space.
    const std::string command = std::string(RP_WRITER_PATH) + " " + FMutexName + " " + FMemoryName + extraArgs +
                                " < " + (FFolder / "records.tsv");
    // The writer's own exit code. The tests require 0.
    return WEXITSTATUS(std::system(command.c_str()));
  }
};

TEST_F(SharedAreaTest, TheBestReadingInsideTheWindowIsTaken) {
  // A plate of "-" means Text should keep the caller's "before". Confidence is still compared, and
  // is expected as 0 when nothing is found.
  struct Case {
    const char* what;
    std::vector<TRecord> records;
    std::string plate;  // expected text ("-": left as it was)
    int confidence;
  };
  // With the default window, 1000 ms on either side is inside and 1001 ms is outside. Equal
  // confidences go to the lowest record index, not the first written: index 2 beats index 9. A
  // negative confidence still replaces the caller's 33. Only the first 39 characters of an
  // overlong plate come back, and an extra digit after a full time field is ignored.
  const std::vector<Case> cases = {
      {"one second after: inside", {{3, At(1000), "A111AA11", 60, 0}}, "A111AA11", 60},
      {"1001 ms after: outside", {{3, At(1001), "A111AA11", 60, 0}}, "-", 0},
      {"one second before: inside", {{0, At(-1000), "B222BB22", 40, 0}}, "B222BB22", 40},
      {"1001 ms before: outside", {{0, At(-1001), "B222BB22", 40, 0}}, "-", 0},
      {"70 and 90: the 90", {{5, At(0), "C70", 70, 0}, {9, At(500), "C90", 90, 0}}, "C90", 90},
      {"90 and 70: the 90", {{5, At(0), "C90", 90, 0}, {9, At(500), "C70", 70, 0}}, "C90", 90},
      {"70 and 70: the first in record order", {{9, At(0), "second", 70, 0}, {2, At(500), "first", 70, 0}},
       "first", 70},
      {"a better one outside is not taken", {{1, At(0), "in", 10, 0}, {2, At(2000), "out", 99, 0}}, "in", 10},
      {"the last record is read", {{49, At(0), "last", 1, 0}}, "last", 1},
      {"a negative confidence is still a reading", {{7, At(0), "neg", -5, 0}}, "neg", -5},
      // The outside writer may leave out terminators: the texts end with their fields.
      {"a plate filling its field", {{4, At(0), std::string(39, 'P') + "TAIL", 55, 0}}, std::string(39, 'P'), 55},
      {"a Cyrillic plate", {{4, At(0), "А123ВС77", 80, 0}}, "А123ВС77", 80},
      {"a time filling its field", {{4, At(0) + "9", "T", 80, 0}}, "T", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new reader for each case. Mapped must be true before the writer runs, or the test stops.
    TRossiPotokOcrImport reader(FMutexName, FMemoryName);
    ASSERT_TRUE(reader.Mapped());
    ASSERT_EQ(Write(c.records), 0);
    TPhoto photo;
    photo.TimeStamp = FPhotoTime;
    TOcrResult reading;
    reading.Text = "before";
    reading.Confidence = 33;
    reading.Time = 7;
    reader.FindPlate(&photo, &reading);
    EXPECT_EQ(reading.Text, c.plate == "-" ? "before" : c.plate);
    EXPECT_EQ(reading.Confidence, c.confidence);
    EXPECT_EQ(reading.Time, 7);  // the reading's time is the caller's
  }
}

// Camera 0 fills slot 0, camera 1 fills slot 1, and camera 2 fills neither. A size of 0, a
// negative size or a size above 102400 loads no picture. Exactly 102400 loads it. Zero bytes of
// size 5000 do not decode, so no slot is filled. In every case the plate text is still taken.
TEST_F(SharedAreaTest, ThePictureGoesIntoTheCamerasSlotWhenItsSizeFitsItsField) {
  struct Case {
    const char* what;
    int camera;
    int pictureSize;  // -1: the JPEG's own
    bool slot0, slot1;
    bool jpeg = true;  // false: zero bytes where the picture should be
  };
  const std::vector<Case> cases = {
      {"camera 1", 1, -1, false, true},
      {"camera 0", 0, -1, true, false},
      {"camera 2: the text only", 2, -1, false, false},
      {"size 0", 1, 0, false, false},
      {"negative size", 1, -5, false, false},
      {"size past the field", 1, 102401, false, false},
      {"size far past the area", 1, 2000000000, false, false},
      {"the whole field", 1, 102400, false, true},
      {"bytes that are no JPEG", 1, 5000, false, false, false},
  };
  for (const Case& c : cases) {
    // Both the first and the last record are tried, so a wrong record offset would show.
    for (int index : {0, 49}) {
      SCOPED_TRACE(std::string(c.what) + " in record " + std::to_string(index));
      TRossiPotokOcrImport reader(FMutexName, FMemoryName);
      reader.CameraPosition = c.camera;
      ASSERT_EQ(Write({{index, At(0), "P1", 50, c.pictureSize, c.jpeg}}), 0);
      TPhoto photo;
      photo.TimeStamp = FPhotoTime;
      TOcrResult reading;
      reader.FindPlate(&photo, &reading);
      EXPECT_EQ(reading.Text, "P1");
      EXPECT_EQ(photo.IsLoaded(0), c.slot0);
      EXPECT_EQ(photo.IsLoaded(1), c.slot1);
      if (c.slot1) {
        ASSERT_NE(photo.GetBitmap(1), nullptr);
        EXPECT_EQ(photo.GetBitmap(1)->size(), QSize(64, 48));
        // A pixel inside the picture must still be strongly red after decoding.
        EXPECT_GT(qRed(photo.GetBitmap(1)->pixel(30, 20)), 150);
      }
    }
  }
}

TEST_F(SharedAreaTest, TheWindowFollowsItsSettings) {
  TRossiPotokOcrImport reader(FMutexName, FMemoryName);
  // The records are at -3000 ms with confidence 50 and at +4000 ms with confidence 60.
  ASSERT_EQ(Write({{0, At(-3000), "early", 50, 0}, {1, At(4000), "late", 60, 0}}), 0);
  struct Case {
    int begin, end;
    const char* plate;
  } cases[] = {{-1000, 1000, ""}, {-3000, 0, "early"}, {0, 4000, "late"}, {-3000, 4000, "late"}, {-2999, 3999, ""}};
  for (const Case& c : cases) {
    // The same reader is reused, so new settings take effect at the next FindPlate.
    reader.WindowBegin = c.begin;
    reader.WindowEnd = c.end;
    TPhoto photo;
    photo.TimeStamp = FPhotoTime;
    TOcrResult reading;
    reader.FindPlate(&photo, &reading);
    EXPECT_EQ(reading.Text, c.plate) << c.begin << ".." << c.end;
  }
}

// While the writer holds the mutex past 300 ms, the reading and the photo stay as they were.
TEST_F(SharedAreaTest, AHeldMutexLeavesTheReadingUnchanged) {
  TRossiPotokOcrImport reader(FMutexName, FMemoryName);
  ASSERT_EQ(Write({{0, At(0), "P1", 50, -1, true}}), 0);
  // With RP_WRITER_HOLD_MS the writer holds the mutex for 2000 ms and reads no records from
  // /dev/null.
  FILE* started = popen(("RP_WRITER_HOLD_MS=2000 " + std::string(RP_WRITER_PATH) + " " + FMutexName + " " +
                         FMemoryName + " < /dev/null")
                            .c_str(),
                        "r");
  ASSERT_NE(started, nullptr);
  char line[64] = {};
  // The writer prints "holding" only once it owns the mutex, so blocking on this line makes sure
  // FindPlate runs while the lock is held.
  ASSERT_NE(fgets(line, sizeof line, started), nullptr);
  EXPECT_STREQ(line, "holding\n");
  TPhoto photo;
  photo.TimeStamp = FPhotoTime;
  TOcrResult reading;
  reading.Text = "before";
  reading.Confidence = 33;
  reader.FindPlate(&photo, &reading);
  EXPECT_EQ(reading.Text, "before");
  EXPECT_EQ(reading.Confidence, 33);
  EXPECT_FALSE(photo.IsLoaded(1));
  // pclose waits for the writer to release the mutex and exit, and it must exit with status 0.
  EXPECT_EQ(pclose(started), 0);
  reader.FindPlate(&photo, &reading);  // released: read again
  EXPECT_EQ(reading.Text, "P1");
  EXPECT_TRUE(photo.IsLoaded(1));
}

// A writer that starts first finds the area the program reads later.
TEST_F(SharedAreaTest, TheAreaIsSharedWhoeverMakesItFirst) {
  // The first reader exists before the writer runs. The second one opens the area only afterwards.
  TRossiPotokOcrImport first(FMutexName, FMemoryName);
  ASSERT_EQ(Write({{10, At(0), "P10", 50, 0}}), 0);
  TRossiPotokOcrImport second(FMutexName, FMemoryName);  // opens the same area: not zeroed
  TPhoto photo;
  photo.TimeStamp = FPhotoTime;
  TOcrResult reading;
  second.FindPlate(&photo, &reading);
  EXPECT_EQ(reading.Text, "P10");
}

}  // namespace
