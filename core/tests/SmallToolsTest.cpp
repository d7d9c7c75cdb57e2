// File version, desktop folder, stopwatch, number input and painting helpers
// (Qt parts offscreen, on real widgets and images).
#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/InputTools.h"
#include "core/PaintTools.h"
#include "core/Stopwatch.h"
#include "core/SystemTools.h"

#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace {

// The one QApplication shared by every Qt test here; null until App() first runs, and null again
// after TearDown deletes it.
QApplication* TheApp = nullptr;

// Made on first use; freed when the test run ends, before static objects go away.
QApplication& App() {
  // QApplication keeps references to argc and argv for as long as it lives, so they are static to
  // outlive every call.
  static int argc = 1;
  static char name[] = "core_tests";
  static char* argv[] = {name, nullptr};
  // The platform plugin is chosen when QApplication is built, so the offscreen default must be set
  // first; a platform already named in the environment is left alone.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built only on the first call; later calls return the same object.
  if (!TheApp) TheApp = new QApplication(argc, argv);
  return *TheApp;
}

// A gtest environment whose TearDown runs once after all tests, so the application is deleted
// before static objects are destroyed.
class TAppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // Reset to null so a later App() would build a fresh application instead of using a freed one.
    delete TheApp;
    TheApp = nullptr;
  }
};
// Registration happens during static initialisation; gtest owns the environment, and the pointer
// is kept only so the call runs.
const auto* const AppEnvironment = ::testing::AddGlobalTestEnvironment(new TAppEnvironment);

TEST(SystemTools, FileVersion) {
  // The program's own file must report the version it was built with.
  const std::string version = GetFileVersion(platform::ProgramFilePath());
  EXPECT_EQ(version, RLK_FILE_VERSION);
  int a, b, c, d;
  // sscanf returns the number of fields it filled, so 4 means all four dotted parts are numbers.
  EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d), 4);
  TTestFolder dir;
  TTestFolder::Write(dir / "plain.txt", "no version here");
  // A file without version data and a missing file both give "?".
  EXPECT_EQ(GetFileVersion(dir / "plain.txt"), "?");
  EXPECT_EQ(GetFileVersion(dir / "missing"), "?");
}

TEST(SystemTools, DesktopFolderIsCreated) {
  TTestFolder dir;
  const std::string utf8Name = "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB8\xD0\xB9";
  std::filesystem::create_directory(dir / "config");
  // A user-dirs.dirs in the XDG form that points the desktop at a folder that does not exist yet,
  // named by raw UTF-8 bytes.
  TTestFolder::Write(dir / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + dir / utf8Name + "\"\n");
  // The lookup reads this test's config folder; it is unset straight after the call so no other
  // test sees it.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string desktop = GetDesktopFolder();
  unsetenv("XDG_CONFIG_HOME");
  // The returned path carries the name as 1251 text, as the literal here is written.
  EXPECT_EQ(desktop, dir.Dir() + "Рабочий");  // a 1251 text
  // Looking up the desktop also created the folder on disk.
  EXPECT_TRUE(std::filesystem::is_directory(dir / utf8Name));
}

// FakeTick returns whatever FakeNow holds, so a stopwatch built on it measures exactly the steps
// the test takes.
std::uint32_t FakeNow;
std::uint32_t FakeTick() { return FakeNow; }

TEST(Stopwatch, PausedStartStopAndText) {
  FakeNow = 1000;
  // true builds it stopped, so the 4000 ms until Start count for nothing.
  TStopwatch sw(true, FakeTick);
  FakeNow = 5000;
  EXPECT_STREQ(sw.ElapsedText(), "0:00:00.00");
  sw.Start();
  FakeNow = 6000;
  sw.Stop();
  FakeNow = 60000;  // stopped: not counted
  sw.Start();
  FakeNow = 60500;
  // Elapsed holds only finished runs and past updates; the 500 ms of the current run are added
  // when ElapsedText refreshes it.
  EXPECT_EQ(sw.Elapsed, 1000u);  // the new run is counted only by Update
  EXPECT_STREQ(sw.ElapsedText(), "0:00:01.500");
  EXPECT_EQ(sw.Elapsed, 1500u);
  // Start on a running stopwatch neither resets nor restarts it; Update then adds the 5 ms since
  // the last count, giving 1505.
  sw.Start();  // already running: nothing changes
  FakeNow = 60505;
  sw.Update();
  EXPECT_EQ(sw.Elapsed, 1505u);
}

TEST(Stopwatch, TextTableAndWrap) {
  struct Case { std::uint32_t ms; const char* text; } cases[] = {
      {3723004, "1:02:03.04"}, {59999, "0:00:59.999"}, {5, "0:00:00.05"}, {123, "0:00:00.123"},
      {36000000, "10:00:00.00"},
  };
  for (const Case& c : cases) {
    // The start sits 256 below 2^32, so every measurement wraps the 32-bit tick. Unsigned
    // subtraction still yields the true span: 3723004 ms is 1 h 2 min 3 s 4 ms.
    FakeNow = 0xFFFFFF00u;  // the counter wraps during the measurement
    TStopwatch sw(false, FakeTick);
    FakeNow += c.ms;
    // The millisecond part is written with at least two digits, so 4 ms shows as ".04" and 123 ms
    // as ".123".
    EXPECT_STREQ(sw.ElapsedText(), c.text) << c.ms;
  }
  // The default stopwatch reads the system tick and starts running.
  TStopwatch real;  // the system tick
  EXPECT_TRUE(real.Running);
}

TEST(InputTools, TextToFloatDef) {
  struct Case { const char* text; char sep; double expected; } cases[] = {
      {"12,5", ',', 12.5}, {"12.5", '.', 12.5}, {"12.5", ',', -1}, {"", '.', -1}, {"abc", '.', -1},
      {" -3 ", '.', -3},   {"1e3", '.', 1000},  {"0x10", '.', -1}, {"inf", '.', -1}, {"1,2,3", ',', -1},
      {"-", '.', -1},
  };
  // The default (-1) comes back unless the whole trimmed text is one decimal number. The number
  // uses the given separator; an exponent is allowed, but hex and "inf" are not.
  for (const Case& c : cases) EXPECT_EQ(TextToFloatDef(c.text, -1, c.sep), c.expected) << c.text;
}

// Each filter edits the key in place and sets it to 0 to reject it.
TEST(InputTools, KeyFilters) {
  // RealKeyFilter maps '.' or ',' to the separator only while the box has none. It passes '-' and
  // backspace (8). DigitKeyFilter passes digits, backspace and a key equal to the separator.
  struct Case { const char* box; char key; char sep; char real; char digit; } cases[] = {
      {"12", '5', ',', '5', '5'},  {"12", '.', ',', ',', 0},   {"12", ',', ',', ',', ','},
      {"12,5", '.', ',', 0, 0},    {"12,5", ',', ',', 0, ','}, {"12,5", '-', ',', '-', 0},
      {"-1-", '-', ',', '-', 0},   {"12", 8, ',', 8, 8},       {"12", 'a', ',', 0, 0},
      {"12", ',', '.', '.', 0},    {"1.2", ',', '.', 0, 0},    {"12", ' ', '.', 0, 0},
  };
  for (const Case& c : cases) {
    // Each filter gets its own copy, since both overwrite the key.
    char real = c.key, digit = c.key;
    RealKeyFilter(real, c.box, c.sep);
    DigitKeyFilter(digit, c.sep);
    EXPECT_EQ(real, c.real) << c.box << " + '" << c.key << "'";
    EXPECT_EQ(digit, c.digit) << c.box << " + '" << c.key << "'";
  }
}

TEST(InputTools, RealFilterOnAnEditBox) {
  App();
  // The separator comes from the system locale, so the expected text is built from it.
  const QChar separator = QLocale::system().decimalPoint().at(0);
  QLineEdit edit;
  InstallRealKeyFilter(&edit);
  // 'a' and 'x' are dropped, ',' becomes the separator, and '.' is dropped because the box already
  // holds one.
  QTest::keyClicks(&edit, "1a2,3.4-x");
  EXPECT_EQ(edit.text(), QString("12") + separator + "34-");
  // Backspace goes through the filter and still deletes the '-'.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), QString("12") + separator + "34");
  QLineEdit digits;
  InstallDigitKeyFilter(&digits);
  QTest::keyClicks(&digits, "7-b8");
  EXPECT_EQ(digits.text(), "78");
}

TEST(PaintTools, BlendColors) {
  // TColor keeps red in the low byte, so 0x0000FF is red. k is the share of b: at 0.25, white
  // toward black gives 255·0.75 = 191.25, stored as 0xBF.
  struct Case { TColor a, b; double k; TColor expected; } cases[] = {
      {0x0000FF, 0x00FF00, 0.5, 0x007F7F},  // red 127, green 127, blue 0
      {0x0000FF, 0x00FF00, 0.0, 0x0000FF},
      {0x0000FF, 0x00FF00, 1.0, 0x00FF00},
      {0xFFFFFF, 0x000000, 0.25, 0xBFBFBF},
      {0x102030, 0x102030, 0.7, 0x102030},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendColors(c.a, c.b, c.k), c.expected) << std::hex << c.a << ' ' << c.b;
  const QColor q = ToQColor(0x00336699);
  EXPECT_EQ(q.red(), 0x99);
  EXPECT_EQ(q.green(), 0x66);
  EXPECT_EQ(q.blue(), 0x33);
}

TEST(PaintTools, FitFontSize) {
  App();
  QImage image(400, 200, QImage::Format_RGB32);
  QPainter painter(&image);
  // Empty text gets size 8.
  EXPECT_EQ(GetFitFontSize(painter, 0, 0, 300, 100, ""), 8);
  const int small = GetFitFontSize(painter, 0, 0, 100, 40, "12 345 кг");
  const int large = GetFitFontSize(painter, 0, 0, 300, 120, "12 345 кг");
  EXPECT_GE(small, 1);
  EXPECT_GT(large, small);
  // The size found fits; one more does not.
  QFont font = painter.font();
  font.setPointSize(small);
  const QFontMetrics fits(font, &image);
  EXPECT_LE(fits.horizontalAdvance(platform::ToQString("12 345 кг")), 100);
  EXPECT_LE(fits.height(), 40);
  font.setPointSize(small + 1);
  const QFontMetrics tooBig(font, &image);
  EXPECT_TRUE(tooBig.horizontalAdvance(platform::ToQString("12 345 кг")) > 100 || tooBig.height() > 40);
  // A zero-sized box still gets 1, the lowest size returned.
  EXPECT_EQ(GetFitFontSize(painter, 0, 0, 0, 0, "x"), 1);  // smaller than a pixel
}

// The smallest rectangle holding every dark pixel of the area; null when there is none.
QRect DarkPixels(const QImage& image, const QRect& area) {
  // A null QRect united with a 1×1 rect becomes that rect; with no pixel under lightness 100, ink
  // stays null.
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y).lightness() < 100) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST(PaintTools, TextBoxFillsFramesAndCentres) {
  App();
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The painter lives in its own scope so painting ends before the pixels are read.
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // The box runs from (10,10) to (190,90) and is filled green with a red frame, given in the
    // TColor byte order.
    DrawTextBox(painter, 10, 10, 190, 90, "Проезд", 0x00FF00, 0x0000FF, false);
  }
  EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));    // frame, top-left
  EXPECT_EQ(image.pixelColor(189, 89), QColor(255, 0, 0));   // frame, bottom-right inside
  // The right and bottom coordinates lie outside the box.
  EXPECT_EQ(image.pixelColor(190, 90), QColor(Qt::white));   // right/bottom edges excluded
  EXPECT_EQ(image.pixelColor(15, 15), QColor(0, 255, 0));    // fill
  // The text is dark, around the middle only.
  const QRect ink = DarkPixels(image, QRect(11, 11, 178, 78));
  ASSERT_FALSE(ink.isNull()) << "no text drawn";
  // The box centre is ((10+190)/2, (10+90)/2) = (100, 50); a few pixels of slack allow for glyph
  // shapes.
  EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 100, 4);
  EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 50, 5);
}

TEST(PaintTools, CenteredWrapsAndCentresBlock) {
  App();
  QImage image(120, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // The text is too wide for one line in 120 pixels, so it must wrap.
    DrawTextCentered(painter, 0, 0, 120, 200, "нет связи с весовым сервером");
  }
  const QRect ink = DarkPixels(image, image.rect());
  ASSERT_FALSE(ink.isNull());
  const QFontMetrics metrics(QFont(), &image);
  // One line of the default font is the yardstick: taller ink means at least two lines.
  EXPECT_GT(ink.bottom() - ink.top(), metrics.height());  // more than one line
  EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 100, 6);
}

}  // namespace

TEST(ClockTest, ManualClockMovesTickAndDateTogether) {
  // The tick starts 296 ms below 2^32, so advancing 1000 ms wraps it.
  TManualClock clock(EncodeDate(2024, 5, 1), 4294967000u);
  clock.AdvanceMs(1000);
  EXPECT_EQ(clock.TickMs() - 4294967000u, 1000u);   // wrapped, the difference holds
  // The date moves by the same second from midnight.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", clock.Now()), "2024-05-01 00:00:01");
}

TEST(ClockTest, SystemClockFollowsTheSystem) {
  const IClock& clock = TSystemClock::Instance();
  const std::uint32_t a = clock.TickMs();
  // Now() counts in days, so 1/86400 is one second.
  EXPECT_NEAR(clock.Now(), Now(), 1.0 / 86400);       // within a second of the wall clock
  EXPECT_LT(clock.TickMs() - a, 1000u);
}
