// The weighing option pages offscreen against a temporary "rlk.ini": what each page shows for
// stored and missing keys, what it writes back, the Options it updates, the key filters, the
// send-or-receive rule and the restart notice, once through the real options dialog. With
// RLK_SCREENSHOT_DIR set, each page is also saved there as a PNG for people to look at.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/Options.h"
#include "core/shell/options/OptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "core/shell/options/RadioGroup.h"
#include "database/tests/TestSupport.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "station/options/MeasuringOptionsForm.h"
#include "station/options/NetOptionsForm.h"
#include "station/options/PrecalcOptionsForm.h"
#include "station/options/StaticMeasuringOptionsForm.h"
#include "station/options/WeighingOptionPages.h"

using platform::FromQString;
using platform::ToQString;

namespace {

// Each test gets a fresh temporary folder. The global OptionsWindows and Options are saved here
// and restored in TearDown, so registrations and option changes made by one test do not reach the
// next.
class TOptionPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // FSavedWindows starts empty, so the swap leaves OptionsWindows empty for the test.
    FSavedWindows.swap(OptionsWindows);
    FSavedOptions = Options;
    // The pages read and write through the global IniFile, here a new rlk.ini inside the temporary
    // folder.
    IniFile = std::make_unique<TIniFile>(FFolder.File("rlk.ini"));
    Options.IniFile = FFolder.File("rlk.ini");
    Options.TempIniFile = FFolder.File("rlk-temp.ini");
  }
  void TearDown() override {
    // IniFile is released while FFolder, a fixture member destroyed after TearDown, still holds
    // its file.
    IniFile.reset();
    Options = FSavedOptions;
    OptionsWindows.swap(FSavedWindows);
  }
  static void Shoot(QWidget& page, const char* file) {
    const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
    // Without RLK_SCREENSHOT_DIR the page is never shown, so ordinary runs open no window.
    if (!dir) return;
    page.resize(560, 520);
    page.show();
    // The short wait lets the shown page lay out and paint before it is grabbed.
    QTest::qWait(50);
    page.grab().save(QString::fromStdString(std::string(dir) + "/" + file));
  }
  std::string Ini(const char* section, const char* key) { return IniFile->ReadString(section, key, "<none>"); }

  TTempFolder FFolder;
  std::vector<TOptionsWindow> FSavedWindows;
  TRLKOptions FSavedOptions;
};

// The page lives only in the inner block; its destructor writes the page back, and the checks
// after the block read what it wrote.
TEST_F(TOptionPagesTest, MeasuringPageShowsItsKeysAndWritesThemBack) {
  IniFile->WriteString("param", "PlatformWidth", "750");
  IniFile->WriteInteger("config", "VoiceSide", 1);
  IniFile->WriteInteger("config", "Voice", 2);
  IniFile->WriteInteger("config", "ViolationScore", 40);
  IniFile->WriteBool("config", "AxleHistoryRegime", true);
  // The speed slider takes its value from Options, not from the ini, which is why it shows 3.
  Options.MonitoringSpeed = 3;
  {
    TMeasuringOptionsForm page(nullptr);
    EXPECT_EQ(page.PlatformWidthEdit->text(), "750");
    EXPECT_EQ(page.VehicleDistanceEdit->text(), "");
    EXPECT_EQ(page.DirectionRadioGroup->ItemIndex(), 1);
    EXPECT_EQ(page.SpeedTrackBar->value(), 3);
    EXPECT_EQ(page.MinAxleWeightEdit->text(), "4000");
    EXPECT_EQ(page.MaxAxleWeightEdit->text(), "10000") << "only this page shows 10000 for a missing key";
    EXPECT_FALSE(page.ScriptViolationScoreCheckBox->isChecked());
    EXPECT_EQ(page.ViolationScoreTrackBar->value(), 40);
    EXPECT_TRUE(page.VoiceAllRadioButton->isChecked());
    EXPECT_TRUE(page.AxleHistoryCheckBox->isChecked());
    EXPECT_EQ(FromQString(page.WarningLabel->text()), "Изменения вступят в силу после перезагрузки программы");
    Shoot(page, "measuring.png");
    page.VehicleDistanceEdit->setText("12");
    page.DirectionRadioGroup->SetItemIndex(0);
    page.VoiceViolationRadioButton->setChecked(true);
    page.SpeedTrackBar->setValue(7);
    page.ScriptViolationScoreCheckBox->setChecked(true);
  }
  // The expected keys after destruction: direction index 0 is stored as VoiceSide "0", the
  // violation voice choice as Voice "1", and the checked script box as "1". Keys that were missing
  // are written with the defaults the page showed.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } rows[] = {{"param", "PlatformWidth", "750"}, {"param", "VehicleDistance", "12"}, {"config", "VoiceSide", "0"},
              {"param", "MonitoringSpeed", "7"},  {"config", "MinAxisWeight", "4000"}, {"config", "MaxAxisWeight", "10000"},
              {"config", "ScriptViolationScore", "1"}, {"config", "ViolationScore", "40"}, {"config", "Voice", "1"},
              {"config", "AxleHistoryRegime", "1"}};
  for (const auto& r : rows) EXPECT_EQ(Ini(r.section, r.key), r.value) << r.key;
  EXPECT_EQ(Options.PlatformWidth, 750);
  // The distance of 12 typed on the page becomes 12000 in Options, a factor of 1000.
  EXPECT_EQ(Options.VehicleDistance, 12000);
  EXPECT_EQ(Options.MonitoringSpeed, 7);
  EXPECT_FALSE(Options.VoiceSide);
}

// Texts typed into the number fields are stored as typed; Options gets what they read as.
TEST_F(TOptionPagesTest, MeasuringPageStoresTypedTextsAndUpdatesOptions) {
  const struct {
    const char* width;
    const char* distance;
    int optionWidth;
    int optionDistance;
  } cases[] = {{"600", "15", 600, 15000}, {"шесть", "x", 0, 10000}, {"", "", 0, 10000}, {"0x20", "3", 32, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    {
      TMeasuringOptionsForm page(nullptr);
      page.PlatformWidthEdit->setText(ToQString(c.width));
      page.VehicleDistanceEdit->setText(ToQString(c.distance));
    }
    EXPECT_EQ(Ini("param", "PlatformWidth"), c.width);
    EXPECT_EQ(Ini("param", "VehicleDistance"), c.distance);
    EXPECT_EQ(Options.PlatformWidth, c.optionWidth);
    EXPECT_EQ(Options.VehicleDistance, c.optionDistance);
  }
}

TEST_F(TOptionPagesTest, ViolationScoreLabelFollowsTheTrackBar) {
  TMeasuringOptionsForm page(nullptr);
  // Below 100 the label adds "и более"; at exactly 100 it does not, as the 99 and 100 cases show.
  EXPECT_EQ(FromQString(page.VoiceViolationScoreLabel->text()), "Сигнализировать при вероятности перегруза 100%")
      << "the default 100, set at creation";
  const struct {
    int position;
    const char* text;
  } cases[] = {{50, "Сигнализировать при вероятности перегруза 50% и более"},
               {0, "Сигнализировать при вероятности перегруза 0% и более"},
               {99, "Сигнализировать при вероятности перегруза 99% и более"},
               {100, "Сигнализировать при вероятности перегруза 100%"}};
  for (const auto& c : cases) {
    page.ViolationScoreTrackBar->setValue(c.position);
    EXPECT_EQ(FromQString(page.VoiceViolationScoreLabel->text()), c.text);
  }
  // The slider's ticks fall every 5 points.
  EXPECT_EQ(page.ViolationScoreTrackBar->tickInterval(), 5);
}

TEST_F(TOptionPagesTest, VoiceWithoutAChoiceIsWrittenAsOffAndTheTestUsesThePagesSide) {
  // A Voice of 7 matches none of the three radio buttons, so none is checked.
  IniFile->WriteInteger("config", "Voice", 7);
  std::vector<std::pair<int, int>> played;
  {
    TMeasuringOptionsForm page([&](int side, int axles) { played.emplace_back(side, axles); });
    EXPECT_FALSE(page.VoiceOffRadioButton->isChecked() || page.VoiceViolationRadioButton->isChecked() ||
                 page.VoiceAllRadioButton->isChecked());
    // The sound test uses the side chosen on the page, 1 here, not a stored value, since VoiceSide
    // has not been written yet.
    page.DirectionRadioGroup->SetItemIndex(1);
    // Forty clicks give enough draws that more than three different axle counts are expected.
    for (int i = 0; i < 40; ++i) page.SoundTestBtn->click();
    EXPECT_EQ(Ini("config", "VoiceSide"), "<none>") << "the test plays before the page is saved";
  }
  // With no voice button checked, the page writes Voice as 0.
  EXPECT_EQ(Ini("config", "Voice"), "0");
  ASSERT_EQ(played.size(), 40u);
  std::set<int> counts;
  for (const auto& [side, axles] : played) {
    EXPECT_EQ(side, 1);
    EXPECT_GE(axles, 1);
    EXPECT_LE(axles, 9);
    counts.insert(axles);
  }
  EXPECT_GT(counts.size(), 3u) << "a pseudo-random count from 1 to 9";
}

TEST_F(TOptionPagesTest, StaticPageFiltersKeysAndStoresTheTextsAsTyped) {
  IniFile->WriteString("config", "DampingTime", "1500");
  // The time field starts from a stored "1500" with typing at its end; the percent field is
  // cleared first, so its result is the typed keys alone. "0.5.7" gives "0.57" because the second
  // '.' is dropped, and "x%7" gives "7".
  const struct {
    const char* field;
    const char* typed;
    const char* stored;
  } cases[] = {{"DampingTimeEdit", "12a5", "1500125"},   {"DampingTimeEdit", ".5-,", "1500.5"},
               {"DampingPercentEdit", "-1,5", "-1.5"}, {"DampingPercentEdit", "0.5.7", "0.57"},
               {"DampingPercentEdit", "2,5,", "2.5"},  {"DampingPercentEdit", "x%7", "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    {
      TStaticMeasuringOptionsForm page;
      if (std::string(c.field) == "DampingPercentEdit") page.DampingPercentEdit->clear();
      auto* edit = page.findChild<QLineEdit*>(c.field);
      ASSERT_TRUE(edit);
      edit->setFocus();
      edit->end(false);
      QTest::keyClicks(edit, QString::fromLatin1(c.typed));
      EXPECT_EQ(FromQString(edit->text()), c.stored);
    }
    EXPECT_EQ(Ini("config", c.field == std::string("DampingTimeEdit") ? "DampingTime" : "DampingPercent"), c.stored);
    // DampingTime is reset to "1500" before the next case, because the destructor rewrote it.
    IniFile->WriteString("config", "DampingTime", "1500");
  }
  TStaticMeasuringOptionsForm page;
  auto* edit = page.DampingTimeEdit;
  // Backspace passes the filter, so "1500" loses its last digit.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "150") << "backspace edits";
  Shoot(page, "static.png");
}

TEST_F(TOptionPagesTest, NetPageSendsOrReceivesAndAsksForARestartOnlyWhenChanged) {
  // NetTransmit is on and NetReceive is missing, so the page opens set to sending.
  IniFile->WriteBool("config", "NetTransmit", true);
  IniFile->WriteString("config", "NetTransmitDir", "/mnt/обмен");
  {
    TNetOptionsForm page;
    EXPECT_TRUE(page.TransmitCheckBox->isChecked());
    EXPECT_FALSE(page.ReceiveCheckBox->isChecked());
    // Only the folder controls of the checked direction are enabled.
    EXPECT_TRUE(page.TransmitDirEdit->isEnabled() && page.TransmitDirLbl->isEnabled() && page.TransmitDirBrouseBtn->isEnabled());
    EXPECT_FALSE(page.ReceiveDirEdit->isEnabled() || page.ReceiveDirLbl->isEnabled() || page.ReceiveDirBrouseBtn->isEnabled());
    EXPECT_EQ(FromQString(page.TransmitDirEdit->text()), "/mnt/обмен");
    EXPECT_EQ(FromQString(page.ReceiveDirBrouseBtn->toolTip()), "обзор...");
    Shoot(page, "net.png");
    // Closing the page without a change leaves the ini text identical and Tag at 0; Tag is the
    // restart flag, read here through its Qt property.
    const std::string before = IniFile->ToText();
    page.close();
    EXPECT_EQ(IniFile->ToText(), before) << "nothing changed, nothing written";
    EXPECT_EQ(page.property("Tag").toInt(), 0);
  }
  TNetOptionsForm page;
  // Checking receive clears transmit and swaps which folder controls are enabled.
  QTest::mouseClick(page.ReceiveCheckBox, Qt::LeftButton, {}, page.ReceiveCheckBox->rect().center());
  EXPECT_TRUE(page.ReceiveCheckBox->isChecked());
  EXPECT_FALSE(page.TransmitCheckBox->isChecked()) << "a post either sends or receives";
  EXPECT_TRUE(page.ReceiveDirEdit->isEnabled());
  EXPECT_FALSE(page.TransmitDirEdit->isEnabled());
  std::vector<platform::TFileDialogRequest> asked;
  // The handler answers with a fixed folder, so no real dialog opens; the old handler is put back
  // right after the single click.
  const auto old = platform::SetFileDialogHandler([&](const platform::TFileDialogRequest& r) -> std::optional<std::string> {
    asked.push_back(r);
    return std::string("/srv/посты/приём");
  });
  page.ReceiveDirBrouseBtn->click();
  platform::SetFileDialogHandler(old);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Caption, "Выбор источника");
  EXPECT_EQ(asked[0].Kind, platform::TFileDialogKind::Folder);
  EXPECT_EQ(FromQString(page.ReceiveDirEdit->text()), "/srv/посты/приём");
  page.close();
  EXPECT_EQ(Ini("config", "NetTransmit"), "0");
  EXPECT_EQ(Ini("config", "NetReceive"), "1");
  EXPECT_EQ(Ini("config", "NetReceiveDir"), "/srv/посты/приём");
  // The transmit folder is still stored, even though its controls were disabled.
  EXPECT_EQ(Ini("config", "NetTransmitDir"), "/mnt/обмен");
  // Tag becomes 1 because the direction changed.
  EXPECT_EQ(page.property("Tag").toInt(), 1);
  // A folder alone changed also needs the restart: the window reads it at its construction.
  TNetOptionsForm folderOnly;
  folderOnly.ReceiveDirEdit->setText(ToQString("/srv/другой"));
  folderOnly.close();
  EXPECT_EQ(Ini("config", "NetReceiveDir"), "/srv/другой");
  EXPECT_EQ(folderOnly.property("Tag").toInt(), 1);
}

TEST_F(TOptionPagesTest, PrecalcPageReadsAndWritesItsSwitch) {
  {
    TPrecalcOptionsForm page;
    // A missing [Precalc] enabled shows as unchecked; the second page reads back the "1" that the
    // first one's destructor wrote.
    EXPECT_FALSE(page.EnabledCheckBox->isChecked());
    EXPECT_EQ(FromQString(page.EnabledCheckBox->text()), "Функция выдачи разрешений");
    Shoot(page, "precalc.png");
    page.EnabledCheckBox->setChecked(true);
  }
  EXPECT_EQ(Ini("Precalc", "enabled"), "1");
  TPrecalcOptionsForm again;
  EXPECT_TRUE(again.EnabledCheckBox->isChecked());
}

// The pages as the measuring window registers them, through the program's options dialog.
TEST_F(TOptionPagesTest, DialogShowsTheWeighingPagesAndTheRestartNotice) {
  // OptionsWindows was emptied in SetUp, so exactly these four names are present, in registration
  // order.
  RegisterWeighingOptionPages(nullptr);
  std::vector<std::string> names;
  for (const TOptionsWindow& w : OptionsWindows) names.push_back(w.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Измерения", "Измерения в статике", "Фильтрация ТС", "Передача данных"}));
  std::vector<std::string> prompts;
  // Every prompt text is recorded and answered yes; the previous handler is restored after the
  // dialog is destroyed.
  const auto old = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    prompts.push_back(r.Text);
    return true;
  });
  {
    TOptionsForm form;
    const auto select = [&](const char* caption) {
      const auto items = form.SectionsListBox->findItems(ToQString(caption), Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1) << caption;
      form.SectionsListBox->setCurrentItem(items[0]);
    };
    select("Измерения");
    ASSERT_TRUE(qobject_cast<TMeasuringOptionsForm*>(form.CurrentPage.data()));
    select("Фильтрация ТС");
    // Leaving the measuring page wrote it, so the missing MaxAxisWeight now holds the default
    // "10000".
    EXPECT_EQ(Ini("config", "MaxAxisWeight"), "10000") << "leaving the page wrote it";
    select("Передача данных");
    auto* net = qobject_cast<TNetOptionsForm*>(form.CurrentPage.data());
    ASSERT_TRUE(net);
    // Transmit starts unset, so this click turns it on, and that change is what makes accept ask
    // once for a restart.
    net->TransmitCheckBox->click();
    form.accept();
  }
  platform::SetPromptHandler(old);
  EXPECT_EQ(Ini("config", "NetTransmit"), "1");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("перезагрузить"), std::string::npos);
}

}  // namespace
