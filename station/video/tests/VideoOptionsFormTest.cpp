// The option pages "Видео" and "Распознавание номеров" offscreen: what they show of the stored
// settings, what they write when they close, and when they ask for a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>

#include "core/Options.h"
#include "core/shell/options/OptionsRegistry.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"
#include "station/video/SvetoforForm.h"
#include "station/video/VideoOptionsForm.h"

namespace fs = std::filesystem;

namespace {

std::string U(const QString& text) { return platform::FromQString(text); }  // 1251, as the literals

class VideoOptionsTest : public ::testing::Test {
 protected:
  TTestFolder FFolder;
  void SetUp() override {
    static int argc = 1;
    static char name[] = "svetofor_video_options_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ASSERT_TRUE(LoadOptions(FFolder.Dir()));
  }
  void TearDown() override { FreeOptions(); }
  void OfferRossiPotok6() { fs::copy_file(RP6_STANDIN_PATH, FFolder / "libRossiPotok6.so"); }
  std::string Ocr(const char* key) { return IniFile->ReadString("Ocr", key, "<none>"); }
};

TEST_F(VideoOptionsTest, TheVideoPageShowsAndWritesItsSettings) {
  {
    TVideoOptionsForm page;  // nothing stored: the defaults
    EXPECT_FALSE(page.CamRouterCheckBox->isChecked());
    EXPECT_EQ(U(page.SwitchDelayEdit->text()), "500");
    EXPECT_EQ(U(page.CameraDelayEdit->text()), "");
    EXPECT_EQ(U(page.OptionsGroupBox->title()), " Опции ");
    EXPECT_EQ(U(page.FrameHostGroupBox->title()), " Сервер видеозахвата ");
    EXPECT_EQ(U(page.VideoServerOptionsBtn->text()), "Настройка сервера видеозахвата");
  }
  struct Case {
    const char* what;
    bool camRouter;
    const char* switchDelay;
    const char* cameraDelay;
    int tag;
  } cases[] = {
      {"only the switch delay: no restart", false, "250", "", 0},
      {"texts are stored as typed", false, "abc", "300 ms", 0},
      {"the switch on: restart", true, "abc", "300 ms", 1},
      {"unchanged", true, "abc", "300 ms", 0},
      {"the switch off: restart", false, "0", "0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVideoOptionsForm page;
    page.CamRouterCheckBox->setChecked(c.camRouter);
    page.SwitchDelayEdit->setText(c.switchDelay);
    page.CameraDelayEdit->setText(c.cameraDelay);
    page.close();
    EXPECT_EQ(OptionsPageTag(&page), c.tag);
    EXPECT_EQ(IniFile->ReadString("video", "SwitchDelay", ""), c.switchDelay);
    EXPECT_EQ(IniFile->ReadString("video", "CameraDelay", "-"), c.cameraDelay);
    EXPECT_EQ(IniFile->ReadBool("video", "UseCamRouter", false), c.camRouter);
    TVideoOptionsForm again;  // shows what was written
    EXPECT_EQ(again.CamRouterCheckBox->isChecked(), c.camRouter);
    EXPECT_EQ(U(again.SwitchDelayEdit->text()), c.switchDelay);
    EXPECT_EQ(U(again.CameraDelayEdit->text()), c.cameraDelay);
  }
}

TEST_F(VideoOptionsTest, TheOcrPageShowsTheStoredSettings) {
  TOcrOptionsForm fresh;  // defaults; no RossiPotok6 library
  EXPECT_FALSE(fresh.EnabledCheckBox->isChecked());
  ASSERT_EQ(fresh.UnitComboBox->count(), 2);
  EXPECT_EQ(U(fresh.UnitComboBox->itemText(0)), "Встроенный");
  EXPECT_EQ(U(fresh.UnitComboBox->itemText(1)), "ПО \"ПОТОК\" User.dll");
  EXPECT_EQ(fresh.UnitComboBox->currentIndex(), 0);
  EXPECT_EQ(fresh.CameraComboBox->currentIndex(), 1);
  EXPECT_EQ(U(fresh.OcrTimeEdit->text()), "250");
  EXPECT_EQ(fresh.BeginTimeShiftTrackBar->value(), -1000);
  EXPECT_EQ(fresh.EndTimeShiftTrackBar->value(), 3000);
  EXPECT_EQ(U(fresh.TimeRangeLabel->text()), "Временной диапазон привязки (-1.0; +3.0), секунды");
  EXPECT_EQ(fresh.BeginTimeShiftTrackBar->minimum(), -10000);
  EXPECT_EQ(fresh.EndTimeShiftTrackBar->maximum(), 10000);
  EXPECT_EQ(fresh.EndTimeShiftTrackBar->tickInterval(), 1000);
  // Disabled as a whole; the built-in unit offers the static window only.
  EXPECT_FALSE(fresh.UnitComboBox->isEnabled());
  EXPECT_FALSE(fresh.OcrTimeEdit->isEnabled());
  EXPECT_EQ(fresh.OcrTimespanTabControl->count(), 1);
  EXPECT_TRUE(fresh.ZeroShape->isVisibleTo(&fresh));
  EXPECT_EQ(U(fresh.ZeroLabel->text()), "Момент фиксации первой оси");

  OfferRossiPotok6();
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 2);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  IniFile->WriteString("Ocr", "OcrTime", "x1");
  IniFile->WriteInteger("Ocr", "StaticTimespanBegin", -500);
  IniFile->WriteInteger("Ocr", "StaticTimespanEnd", 700);
  TOcrOptionsForm page;
  ASSERT_EQ(page.UnitComboBox->count(), 3);
  EXPECT_EQ(U(page.UnitComboBox->itemText(2)), "ПО \"ПОТОК-6\" SDK");
  EXPECT_EQ(page.UnitComboBox->currentIndex(), 2);
  EXPECT_EQ(page.CameraComboBox->currentIndex(), 0);
  EXPECT_EQ(U(page.OcrTimeEdit->text()), "x1");
  EXPECT_TRUE(page.UnitComboBox->isEnabled());
  EXPECT_FALSE(page.OcrTimeEdit->isEnabled());  // only the built-in unit has a reading time
  EXPECT_EQ(page.OcrTimespanTabControl->count(), 2);
  EXPECT_EQ(page.BeginTimeShiftTrackBar->value(), -500);
  EXPECT_EQ(page.EndTimeShiftTrackBar->value(), 700);
  EXPECT_EQ(page.BeginTimeShiftTrackBar->SelStart(), -500);
  EXPECT_EQ(page.EndTimeShiftTrackBar->SelEnd(), 700);
}

TEST_F(VideoOptionsTest, TheBarsPushEachOther) {
  IniFile->WriteInteger("Ocr", "StaticTimespanBegin", -1000);
  IniFile->WriteInteger("Ocr", "StaticTimespanEnd", 1000);
  TOcrOptionsForm page;
  struct Case {
    bool begin;  // which bar moves
    int to;
    int expectBegin, expectEnd;
    const char* label;
  } cases[] = {
      {true, 2000, 2000, 2000, "Временной диапазон привязки (2.0; +2.0), секунды"},
      {false, 5500, 2000, 5500, "Временной диапазон привязки (2.0; +5.5), секунды"},
      {false, -3000, -3000, -3000, "Временной диапазон привязки (-3.0; +-3.0), секунды"},
      {true, -10000, -10000, -3000, "Временной диапазон привязки (-10.0; +-3.0), секунды"},
      {true, 12000, 10000, 10000, "Временной диапазон привязки (10.0; +10.0), секунды"},
  };
  for (const Case& c : cases) {
    (c.begin ? page.BeginTimeShiftTrackBar : page.EndTimeShiftTrackBar)->setValue(c.to);
    EXPECT_EQ(page.BeginTimeShiftTrackBar->value(), c.expectBegin) << c.label;
    EXPECT_EQ(page.EndTimeShiftTrackBar->value(), c.expectEnd) << c.label;
    EXPECT_EQ(U(page.TimeRangeLabel->text()), c.label);
    EXPECT_EQ(page.BeginTimeShiftTrackBar->SelStart(), c.expectBegin);
    EXPECT_EQ(page.BeginTimeShiftTrackBar->SelEnd(), c.expectEnd);
  }
}

// The label keeps '.' as its decimal point under a locale whose point is a comma.
TEST_F(VideoOptionsTest, TheRangeLabelUsesAPoint) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  TOcrOptionsForm page;
  page.EndTimeShiftTrackBar->setValue(2500);
  const std::string text = U(page.TimeRangeLabel->text());
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "Временной диапазон привязки (-1.0; +2.5), секунды");
}

TEST_F(VideoOptionsTest, TabsSaveTheWindowTheyLeaveAndShowTheOneTheyEnter) {
  OfferRossiPotok6();
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 1);
  TOcrOptionsForm page;
  ASSERT_EQ(page.OcrTimespanTabControl->count(), 2);
  EXPECT_EQ(U(page.OcrTimespanTabControl->tabText(0)), "Статика");
  EXPECT_EQ(U(page.OcrTimespanTabControl->tabText(1)), "Динамика");
  page.BeginTimeShiftTrackBar->setValue(-2000);
  page.EndTimeShiftTrackBar->setValue(4000);
  page.OcrTimespanTabControl->setCurrentIndex(1);
  EXPECT_EQ(Ocr("StaticTimespanBegin"), "-2000");
  EXPECT_EQ(Ocr("StaticTimespanEnd"), "4000");
  EXPECT_EQ(page.BeginTimeShiftTrackBar->value(), -1000);  // the dynamic defaults
  EXPECT_EQ(page.EndTimeShiftTrackBar->value(), 1000);
  EXPECT_EQ(U(page.TimeRangeLabel->text()), "Временной диапазон привязки (-1.0; +1.0), секунды");
  page.EndTimeShiftTrackBar->setValue(1500);
  page.OcrTimespanTabControl->setCurrentIndex(0);
  EXPECT_EQ(Ocr("DynamicTimespanBegin"), "-1000");
  EXPECT_EQ(Ocr("DynamicTimespanEnd"), "1500");
  EXPECT_EQ(page.BeginTimeShiftTrackBar->value(), -2000);
  EXPECT_EQ(page.EndTimeShiftTrackBar->value(), 4000);

  // The built-in unit drops "Динамика" (from the dynamic tab: the static window is shown);
  // another unit brings it back.
  page.OcrTimespanTabControl->setCurrentIndex(1);
  page.UnitComboBox->setCurrentIndex(0);
  EXPECT_EQ(page.OcrTimespanTabControl->count(), 1);
  EXPECT_EQ(page.OcrTimespanTabControl->currentIndex(), 0);
  EXPECT_EQ(page.BeginTimeShiftTrackBar->value(), -2000);
  EXPECT_EQ(page.EndTimeShiftTrackBar->value(), 4000);
  EXPECT_TRUE(page.OcrTimeEdit->isEnabled());
  page.UnitComboBox->setCurrentIndex(2);
  EXPECT_EQ(page.OcrTimespanTabControl->count(), 2);
  EXPECT_EQ(U(page.OcrTimespanTabControl->tabText(1)), "Динамика");
  EXPECT_EQ(page.OcrTimespanTabControl->currentIndex(), 0);
  EXPECT_FALSE(page.OcrTimeEdit->isEnabled());
  page.EnabledCheckBox->setChecked(false);
  for (QWidget* w : std::initializer_list<QWidget*>{page.UnitComboBox, page.CameraComboBox, page.OcrTimespanTabControl,
                                                    page.BeginTimeShiftTrackBar, page.EndTimeShiftTrackBar,
                                                    page.TimeRangeLabel, page.ZeroLabel, page.OcrTimeEdit})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(VideoOptionsTest, TheOcrPageWritesItsSettingsAndAsksForARestartOnlyOnAChange) {
  // Every key already holds what the page shows: closing it unchanged asks for nothing.
  OfferRossiPotok6();
  const std::pair<const char*, const char*> stored[] = {
      {"Enabled", "1"}, {"Unit", "0"}, {"Camera", "1"}, {"OcrTime", "250"},
      {"StaticTimespanBegin", "-1000"}, {"StaticTimespanEnd", "3000"}};
  for (const auto& [key, value] : stored) IniFile->WriteString("Ocr", key, value);
  {
    TOcrOptionsForm page;
    page.close();
    EXPECT_EQ(OptionsPageTag(&page), 0);
  }
  {
    TOcrOptionsForm page;
    page.UnitComboBox->setCurrentIndex(2);
    page.CameraComboBox->setCurrentIndex(0);
    page.OcrTimeEdit->setText("abc");
    page.close();
    EXPECT_EQ(OptionsPageTag(&page), 1);
    EXPECT_EQ(Ocr("Unit"), "2");
    EXPECT_EQ(Ocr("Camera"), "0");
    EXPECT_EQ(Ocr("OcrTime"), "abc");
  }
  {
    TOcrOptionsForm page;  // a moved window is a change too
    page.EndTimeShiftTrackBar->setValue(3100);
    page.close();
    EXPECT_EQ(OptionsPageTag(&page), 1);
    EXPECT_EQ(Ocr("StaticTimespanEnd"), "3100");
  }
  // Without the library the unit 2 cannot be shown: no item; closing keeps the stored unit and
  // asks for nothing, and choosing a unit the page offers still stores it.
  TTestFolder without;  // a program folder without the library
  Options.ExeDir = without.Dir();
  {
    TOcrOptionsForm page;
    EXPECT_EQ(page.UnitComboBox->count(), 2);
    EXPECT_EQ(page.UnitComboBox->currentIndex(), -1);
    page.close();
    EXPECT_EQ(Ocr("Unit"), "2");
    EXPECT_EQ(OptionsPageTag(&page), 0);
  }
  {
    TOcrOptionsForm page;
    page.UnitComboBox->setCurrentIndex(1);
    page.close();
    EXPECT_EQ(Ocr("Unit"), "1");
    EXPECT_EQ(OptionsPageTag(&page), 1);
  }
  {
    TOcrOptionsForm page;   // back to the built-in unit: the first item is a choice too
    page.UnitComboBox->setCurrentIndex(0);
    page.CameraComboBox->setCurrentIndex(0);
    page.close();
    EXPECT_EQ(Ocr("Unit"), "0");
    EXPECT_EQ(Ocr("Camera"), "0");
    EXPECT_EQ(OptionsPageTag(&page), 1);
  }
}

// A page only looked at, over an ini that holds none of its keys, writes none of them and asks
// for no restart (the reading window's defaults were written and counted as a change).
TEST_F(VideoOptionsTest, PagesOnlyLookedAtWriteNothing) {
  OfferRossiPotok6();
  for (const int unit : {-2, 0, 1}) {  // -2: nothing stored
    SCOPED_TRACE(unit);
    IniFile->EraseSection("Ocr");
    IniFile->EraseSection("video");
    if (unit >= 0) IniFile->WriteInteger("Ocr", "Unit", unit);
    const std::string before = IniFile->ToText();
    {
      TVideoOptionsForm video;
      video.close();
      EXPECT_EQ(OptionsPageTag(&video), 0);
    }
    {
      TOcrOptionsForm ocr;
      if (unit == 1) ocr.OcrTimespanTabControl->setCurrentIndex(1);  // both windows looked at
      if (unit == 1) ocr.OcrTimespanTabControl->setCurrentIndex(0);
      ocr.close();
      EXPECT_EQ(OptionsPageTag(&ocr), 0);
    }
    EXPECT_EQ(IniFile->ToText(), before);
  }
  // Choices the page cannot show, looked at: the unit whose library cannot be loaded (unit 2),
  // a camera it does not offer. Nothing is written and no restart is asked.
  TTestFolder without;  // a program folder without the library
  Options.ExeDir = without.Dir();
  const struct {
    int Unit, Camera;
  } unshown[] = {{2, 1}, {0, 7}, {2, -1}};
  for (const auto& c : unshown) {
    SCOPED_TRACE(std::to_string(c.Unit) + "/" + std::to_string(c.Camera));
    IniFile->EraseSection("Ocr");
    IniFile->WriteInteger("Ocr", "Unit", c.Unit);
    IniFile->WriteInteger("Ocr", "Camera", c.Camera);
    const std::string before = IniFile->ToText();
    TOcrOptionsForm ocr;
    ocr.close();
    EXPECT_EQ(OptionsPageTag(&ocr), 0);
    EXPECT_EQ(IniFile->ToText(), before);
  }
}

TEST_F(VideoOptionsTest, BothPagesAreRegisteredForTheOptionsDialog) {
  const size_t before = OptionsWindows.size();
  RegisterVideoOptionsPages();
  ASSERT_EQ(OptionsWindows.size(), before + 2);
  EXPECT_EQ(OptionsWindows[before].Name, VideoOptionsCaption);
  EXPECT_EQ(OptionsWindows[before + 1].Name, OcrOptionsCaption);
  std::unique_ptr<QWidget> video(OptionsWindows[before].Factory());
  std::unique_ptr<QWidget> ocr(OptionsWindows[before + 1].Factory());
  EXPECT_NE(dynamic_cast<TVideoOptionsForm*>(video.get()), nullptr);
  EXPECT_NE(dynamic_cast<TOcrOptionsForm*>(ocr.get()), nullptr);
  EXPECT_EQ(video->parent(), nullptr);
}

}  // namespace

namespace {

// Pictures of the traffic light and the three option pages for a person to look at: written to
// the folder named by RLK_SCREENSHOT_DIR (run under a real X server such as Xvfb); skipped
// otherwise.
TEST_F(VideoOptionsTest, DISABLED_PicturesForReview) {
  const char* folder = std::getenv("RLK_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "RLK_SCREENSHOT_DIR not set";
  OfferRossiPotok6();
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 2);
  IniFile->WriteBool("svetofor", "AutoTurnOn", true);
  IniFile->WriteInteger("svetofor", "AutoTurnOnInterval", 5);
  std::vector<std::pair<std::unique_ptr<QWidget>, std::string>> windows;
  windows.emplace_back(CreateVideoOptionsForm(), "video_page.png");
  windows.emplace_back(CreateOcrOptionsForm(), "ocr_page.png");
  windows.emplace_back(CreateSvetoforOptionsForm(), "svetofor_page.png");
  int x = 0;
  for (auto& [w, file] : windows) {
    w->resize(420, 360);
    w->move(x, 0);
    x += 430;
    w->show();
  }
  QApplication::processEvents();
  for (auto& [w, file] : windows) w->grab().save(QString::fromStdString(std::string(folder) + "/" + file));
  QElapsedTimer t;
  t.start();
  const int holdMs = std::getenv("RLK_SCREENSHOT_HOLD_MS") ? std::atoi(std::getenv("RLK_SCREENSHOT_HOLD_MS")) : 0;
  while (t.elapsed() < holdMs) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace
