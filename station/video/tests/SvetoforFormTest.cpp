// The traffic-light window over the real libsvetofor.so, copied into a program folder, with the
// FTDI stand-in as its adapter: the clicks, the automatic red and green, the dark state at the
// end, and what is drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QMouseEvent>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/shell/options/OptionsRegistry.h"
#include "devices/tests/FtdiStandIn.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"
#include "station/video/SvetoforForm.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using V = std::vector<std::string>;

namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "svetofor_video_options_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// The bytes the adapter received since the last call ("10" red, "40" green, "00" dark).
V Sent() {
  V bytes;
  for (const std::string& call : ftdi_standin::TakeCalls())
    if (call.rfind("write ", 0) == 0) bytes.push_back(call.substr(6, 2));
  return bytes;
}

void Click(QWidget& w, int x, int y, Qt::MouseButton button) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class SvetoforFormTest : public ::testing::Test {
 protected:
  TTestFolder FFolder;
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(LoadOptions(FFolder.Dir()));
    fs::copy_file(SVETOFOR_LIBRARY_PATH, FFolder / "libsvetofor.so");
    ftdi_standin::Plug({"USB Serial LUMO Port"});
    ftdi_standin::TakeCalls();
  }
  void TearDown() override { FreeOptions(); }
  void Settings(bool on, int onInterval, bool off, int offInterval) {
    IniFile->WriteBool("svetofor", "AutoTurnOn", on);
    IniFile->WriteInteger("svetofor", "AutoTurnOnInterval", onInterval);
    IniFile->WriteBool("svetofor", "AutoTurnOff", off);
    IniFile->WriteInteger("svetofor", "AutoTurnOffInterval", offInterval);
  }
};

TEST_F(SvetoforFormTest, ClicksSwitchTheLight) {
  struct Case {
    int width, height, x, y;
    Qt::MouseButton button;
    int state;
    const char* sent;
  } cases[] = {
      // Lamps side by side: left half red, right half green.
      {200, 100, 10, 50, Qt::LeftButton, 1, "10"},
      {200, 100, 150, 50, Qt::LeftButton, 3, "40"},
      {200, 100, 99, 90, Qt::LeftButton, 1, "10"},
      {200, 100, 100, 10, Qt::LeftButton, 3, "40"},
      {200, 100, 10, 50, Qt::RightButton, 0, "00"},
      {200, 100, 150, 50, Qt::RightButton, 0, "00"},
      {200, 100, 150, 50, Qt::MiddleButton, 3, "40"},
      // One above the other: upper red, lower green; a square window counts as tall.
      {146, 171, 140, 10, Qt::LeftButton, 1, "10"},
      {146, 171, 5, 160, Qt::LeftButton, 3, "40"},
      {146, 171, 5, 84, Qt::LeftButton, 1, "10"},
      {146, 171, 5, 85, Qt::LeftButton, 3, "40"},
      {100, 100, 90, 40, Qt::LeftButton, 1, "10"},
      {146, 171, 70, 20, Qt::RightButton, 0, "00"},
  };
  TSvetoforForm form;
  ASSERT_TRUE(form.HasLibrary());
  EXPECT_THAT(Sent(), IsEmpty());  // nothing is sent at creation
  EXPECT_EQ(form.State(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    form.resize(c.width, c.height);
    Click(form, c.x, c.y, c.button);
    EXPECT_EQ(form.State(), c.state);
    EXPECT_THAT(Sent(), ElementsAre(c.sent));
  }
}

// Closing the window turns the light dark; a missing adapter answers 0, drawn dark.
TEST_F(SvetoforFormTest, DestroySendsDarkAndAFailedSwitchShowsDark) {
  {
    TSvetoforForm form;
    Click(form, 5, 5, Qt::LeftButton);
    EXPECT_EQ(form.State(), 1);
    Sent();
  }
  EXPECT_THAT(Sent(), ElementsAre("00"));

  ftdi_standin::Plug({});
  TSvetoforForm form;
  form.resize(146, 171);
  Click(form, 5, 5, Qt::LeftButton);
  EXPECT_EQ(form.State(), 0);
  const QImage shot = form.grab().toImage();
  EXPECT_EQ(shot.pixelColor(73, 43), QColor(96, 0, 0));   // upper lamp dark red
  EXPECT_EQ(shot.pixelColor(73, 128), QColor(0, 64, 0));  // lower lamp dark green
}

TEST_F(SvetoforFormTest, LampsAreDrawnByState) {
  struct Case {
    int width, height;
    QPoint first, second;  // lamp centres
  } cases[] = {{146, 171, {73, 43}, {73, 128}}, {300, 100, {75, 50}, {225, 50}}};
  for (const Case& c : cases) {
    TSvetoforForm form;
    form.resize(c.width, c.height);
    Click(form, c.first.x(), c.first.y(), Qt::LeftButton);
    QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.pixelColor(c.first), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(c.second), QColor(0, 64, 0));
    Click(form, c.second.x(), c.second.y(), Qt::LeftButton);
    shot = form.grab().toImage();
    EXPECT_EQ(shot.pixelColor(c.first), QColor(96, 0, 0));
    EXPECT_EQ(shot.pixelColor(c.second), QColor(0, 255, 0));  // lime
  }
}

// Without the library's export the window neither switches nor sends anything.
TEST_F(SvetoforFormTest, WithoutTheExportNothingSwitches) {
  fs::remove(FFolder / "libsvetofor.so");
  fs::copy_file(RP6_STANDIN_PATH, FFolder / "libsvetofor.so");
  Settings(true, 1, false, 0);
  TSvetoforForm form;
  EXPECT_FALSE(form.HasLibrary());
  Click(form, 5, 5, Qt::LeftButton);
  form.AutoTurnOn(Now() - 5 / 86400.0);
  Wait(50);
  EXPECT_EQ(form.State(), 0);
}

TEST_F(SvetoforFormTest, AutomaticRedWaitsTheRestOfTheInterval) {
  struct Case {
    const char* what;
    bool on;
    int interval;
    double secondsAgo;
    int timerMs;  // 0: no timer
  } cases[] = {
      {"saved 2.5 s after the vehicle", true, 10, 2.5, 7000},
      {"saved 12 s after", true, 10, 12, 1},
      {"saved half a second after", true, 10, 0.5, 9000},
      {"exactly the interval", true, 10, 10, 1},
      {"interval 0", true, 0, 1, 0},
      {"interval -5", true, -5, 1, 0},
      {"switched off", false, 10, 1, 0},
      // The clocks went back an hour after the vehicle: its time lies ahead of now, and red
      // still comes after the interval, not an hour later.
      {"vehicle time an hour ahead", true, 10, -3600, 10000},
      // A hand-edited interval beyond the option page's 1000 s counts as 1000 s: its
      // milliseconds would not fit the timer.
      {"3,000,000 s in the file", true, 3000000, 0.5, 999000},
      {"the largest integer in the file", true, 2147483647, 0.5, 999000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings(c.on, c.interval, false, 0);
    TSvetoforForm form;
    form.AutoTurnOn(Now() - c.secondsAgo / 86400.0);
    EXPECT_EQ(form.AutoTurnOnTimer->isActive(), c.timerMs != 0);
    if (c.timerMs) {
      EXPECT_EQ(form.AutoTurnOnTimer->interval(), c.timerMs);
    }
  }
}

TEST_F(SvetoforFormTest, RedThenGreenAfterTheSetTime) {
  Settings(true, 10, true, 2);
  TSvetoforForm form;
  form.AutoTurnOn(Now() - 20 / 86400.0);
  Wait(100);
  EXPECT_EQ(form.State(), 1);
  EXPECT_THAT(Sent(), ElementsAre("10"));
  EXPECT_FALSE(form.AutoTurnOnTimer->isActive());
  ASSERT_TRUE(form.AutoTurnOffTimer->isActive());
  EXPECT_EQ(form.AutoTurnOffTimer->interval(), 2000);
  form.AutoTurnOffTimer->setInterval(1);  // restarts the running timer
  Wait(100);
  EXPECT_EQ(form.State(), 3);  // the prohibiting signal goes off as green
  EXPECT_THAT(Sent(), ElementsAre("40"));
  EXPECT_FALSE(form.AutoTurnOffTimer->isActive());

  // A later vehicle restarts the wait for red.
  form.AutoTurnOn(Now() - 0.5 / 86400.0);
  EXPECT_EQ(form.AutoTurnOnTimer->interval(), 9000);
  form.AutoTurnOn(Now() - 4.5 / 86400.0);
  EXPECT_EQ(form.AutoTurnOnTimer->interval(), 5000);
}

TEST_F(SvetoforFormTest, AHandEditedGreenIntervalIsHeldToThePagesRange) {
  for (const auto& [interval, timerMs] : std::vector<std::pair<int, int>>{{1000, 1000000}, {5000000, 1000000},
                                                                          {2147483647, 1000000}}) {
    SCOPED_TRACE(interval);
    Settings(true, 1, true, interval);
    TSvetoforForm form;
    form.AutoTurnOn(Now() - 5 / 86400.0);
    Wait(100);
    EXPECT_EQ(form.State(), 1);
    ASSERT_TRUE(form.AutoTurnOffTimer->isActive());
    EXPECT_EQ(form.AutoTurnOffTimer->interval(), timerMs);
  }
}

TEST_F(SvetoforFormTest, WithAutoTurnOffIntervalZeroTheLightStaysRed) {
  for (const auto& [off, interval] : std::vector<std::pair<bool, int>>{{true, 0}, {false, 5}}) {
    Settings(true, 1, off, interval);
    TSvetoforForm form;
    form.AutoTurnOn(Now() - 5 / 86400.0);
    Wait(100);
    EXPECT_EQ(form.State(), 1);
    EXPECT_FALSE(form.AutoTurnOffTimer->isActive());
  }
}

// A green interval in the file that is no number (a slip of the keyboard, a value beyond any
// integer) counts as the interval's default, 0: the light stays red until the operator turns it
// green, as with a missing interval or an interval of 0; the log says once that the value was no
// number and what is in force, and the option page shows it.
TEST_F(SvetoforFormTest, AGreenIntervalThatIsNoNumberCountsAsNone) {
  const struct {
    const char* Written;  // the line of the interval in rlk.ini ("" none)
    int TimerMs;          // the green's timer; 0: none, the light stays red
    bool Broken;          // the log says the value is no number
  } cases[] = {{"AutoTurnOffInterval=abc", 0, true}, {"AutoTurnOffInterval=99999999999", 0, true},
               {"AutoTurnOffInterval=12", 12000, false}, {"", 0, false}, {"AutoTurnOffInterval=0", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    FreeOptions();
    TTestFolder::Write(FFolder / "rlk.ini", std::string("[svetofor]\r\nAutoTurnOn=1\r\nAutoTurnOnInterval=1\r\n"
                                                        "AutoTurnOff=1\r\n") + c.Written + "\r\n");
    Logger.SetFileName(FFolder / "rlk");
    const std::size_t logBefore = TTestFolder::Read(FFolder / "rlk.log").size();
    ASSERT_TRUE(LoadOptions(FFolder.Dir()));
    TSvetoforForm form;
    form.AutoTurnOn(Now() - 5 / 86400.0);
    Wait(100);
    EXPECT_EQ(form.State(), 1);
    EXPECT_EQ(form.AutoTurnOffTimer->isActive(), c.TimerMs != 0);
    if (c.TimerMs) {
      EXPECT_EQ(form.AutoTurnOffTimer->interval(), c.TimerMs);
    }
    TSvetoforOptionsForm page;
    EXPECT_EQ(page.AutoTurnOffIntervalUpDown->value(), c.TimerMs / 1000) << "the page shows what is in force";
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logBefore));
    const std::string value = std::string(c.Written).substr(std::string(c.Written).find('=') + 1);
    const std::string said = "строка 5: значение \"" + value + "\" ключа AutoTurnOffInterval раздела [svetofor] не число, действует 0";
    const bool broken = c.Broken;
    EXPECT_EQ(log.find(said) != std::string::npos, broken) << platform::Cp1251ToUtf8(log);
    if (broken) {
      EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
    }
  }
  Logger.SetFileName("");
}

TEST_F(SvetoforFormTest, TheWindowRegistersItsOptionPage) {
  const size_t before = OptionsWindows.size();
  TSvetoforForm form;
  ASSERT_EQ(OptionsWindows.size(), before + 1);
  EXPECT_EQ(OptionsWindows.back().Name, SvetoforOptionsCaption);
  std::unique_ptr<QWidget> page(OptionsWindows.back().Factory());
  EXPECT_NE(dynamic_cast<TSvetoforOptionsForm*>(page.get()), nullptr);
}

TEST_F(SvetoforFormTest, TheOptionPageEditsTheFourSettings) {
  Settings(true, 15, false, 30);
  {
    TSvetoforOptionsForm page;
    EXPECT_TRUE(page.AutoTurnOnCheckBox->isChecked());
    EXPECT_EQ(page.AutoTurnOnIntervalUpDown->value(), 15);
    EXPECT_TRUE(page.AutoTurnOnIntervalUpDown->isEnabled());
    EXPECT_TRUE(page.AutoTurnOnLabel->isEnabled());
    EXPECT_FALSE(page.AutoTurnOffCheckBox->isChecked());
    EXPECT_EQ(page.AutoTurnOffIntervalUpDown->value(), 30);
    EXPECT_FALSE(page.AutoTurnOffIntervalUpDown->isEnabled());
    EXPECT_FALSE(page.AutoTurnOffLabel->isEnabled());
    page.AutoTurnOnCheckBox->click();
    page.AutoTurnOffCheckBox->click();
    EXPECT_FALSE(page.AutoTurnOnIntervalUpDown->isEnabled());
    EXPECT_TRUE(page.AutoTurnOffIntervalUpDown->isEnabled());
    EXPECT_TRUE(page.AutoTurnOffLabel->isEnabled());
    page.AutoTurnOffIntervalUpDown->setValue(2000);  // the up-down stops at 1000
    page.close();
    EXPECT_EQ(OptionsPageTag(&page), 0);
  }
  EXPECT_FALSE(IniFile->ReadBool("svetofor", "AutoTurnOn", true));
  EXPECT_TRUE(IniFile->ReadBool("svetofor", "AutoTurnOff", false));
  EXPECT_EQ(IniFile->ReadInteger("svetofor", "AutoTurnOnInterval", 0), 15);
  EXPECT_EQ(IniFile->ReadInteger("svetofor", "AutoTurnOffInterval", 0), 1000);

  IniFile->EraseSection("svetofor");
  TSvetoforOptionsForm empty;  // defaults
  EXPECT_FALSE(empty.AutoTurnOnCheckBox->isChecked());
  EXPECT_EQ(empty.AutoTurnOnIntervalUpDown->value(), 0);
  EXPECT_FALSE(empty.AutoTurnOnIntervalUpDown->isEnabled());
}

}  // namespace

namespace {

// The traffic light in its three states for a person to look at (see DISABLED_PicturesForReview
// of the option pages).
TEST_F(SvetoforFormTest, DISABLED_PicturesForReview) {
  const char* folder = std::getenv("RLK_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "RLK_SCREENSHOT_DIR not set";
  struct Shot {
    int width, height, x, y;
    Qt::MouseButton button;
    const char* file;
  } shots[] = {{146, 171, 5, 5, Qt::LeftButton, "svetofor_red.png"},
               {146, 171, 5, 160, Qt::LeftButton, "svetofor_green.png"},
               {240, 110, 5, 5, Qt::RightButton, "svetofor_dark_wide.png"}};
  for (const Shot& s : shots) {
    TSvetoforForm form;
    form.resize(s.width, s.height);
    form.show();
    Click(form, s.x, s.y, s.button);
    QApplication::processEvents();
    form.grab().save(QString::fromStdString(std::string(folder) + "/" + s.file));
  }
}

}  // namespace
