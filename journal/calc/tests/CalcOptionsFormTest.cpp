// The options page "Расчёт" offscreen: created from "rlk.ini", edited, destroyed, and its
// keys read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <memory>

#include "core/IniFile.h"
#include "database/tests/TestSupport.h"
#include "journal/calc/CalcOptionsForm.h"
#include "journal/calc/RecordCalculation.h"
#include "platform/QtDesktop.h"
#include "platform/QtText.h"

namespace {

// Three road norms in a fixed order: rows 0 to 2 of MethodsList follow it, and the codes 2, 3 and
// 10 are what the CalcMethods keys and DefaultMethod in the ini refer to.
const std::vector<TScriptRoadnorm> Norms = {{"автодороги 10 т", 2}, {"автодороги 11,5 т", 3}, {"5т - 4т - 4т", 10}};

class TCalcOptionsFormTest : public ::testing::Test {
 protected:
  // A QApplication must exist before any widget is created, so each test ensures one first.
  void SetUp() override { EnsureQtApp(); }
  std::unique_ptr<TCalcOptionsForm> Open() {
    // The cast gives the tests the page's widgets. Destroying the returned pointer is what writes
    // the keys back to FIni, as the reads after each inner block show.
    return std::unique_ptr<TCalcOptionsForm>(static_cast<TCalcOptionsForm*>(CreateCalcOptionsForm(FIni, Norms)));
  }
  std::string Caption(TCalcOptionsForm& page, int row) { return platform::FromQString(page.MethodsList->item(row)->text()); }
  // Sends one KeyPress per character so the text passes through the edit's key handling, which
  // setText does not.
  static void Type(QLineEdit* edit, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  }
  TIniFile FIni{""};
};

TEST_F(TCalcOptionsFormTest, ReadsEditsAndWritesItsKeys) {
  // Methods 2 and 3 are ticked with 3 as the default. District 4 must show as combo index 3, and
  // the comma in Ttg must come back exactly as stored.
  FIni.SetText("[calc]\r\nDefaultMethod=3\r\nRoundKopeck=1\r\n[CalcMethods]\r\n2=1\r\n3=1\r\n[Calc]\r\nFederalDistrict=4\r\n"
               "[Recv]\r\nTtg=2,5\r\n");
  {
    auto page = Open();
    ASSERT_TRUE(page->findChild<QComboBox*>("FederalDistrictCmbBox"));
    EXPECT_EQ(page->FederalDistrictCmbBox->count(), 9);
    EXPECT_EQ(platform::FromQString(page->FederalDistrictCmbBox->itemText(8)), "Крымский");
    EXPECT_EQ(page->FederalDistrictCmbBox->currentIndex(), 3);
    EXPECT_EQ(platform::FromQString(page->TtgEdit->text()), "2,5");
    EXPECT_TRUE(page->RoundKopeckChk->isChecked());
    EXPECT_FALSE(page->SeasonChk->isChecked());
    EXPECT_EQ(Caption(*page, 0), "автодороги 10 т");
    EXPECT_EQ(Caption(*page, 1), "автодороги 11,5 т (по умолчанию)");
    EXPECT_EQ(page->MethodsList->item(2)->checkState(), Qt::Unchecked);
    // Tag is still 0 after loading; unticking a row below raises it to 1.
    EXPECT_EQ(page->Tag, 0);

    page->MethodsList->item(1)->setCheckState(Qt::Unchecked);  // the default moves to the first ticked
    // Code 2 is row 0, the only row still ticked.
    EXPECT_EQ(page->DefaultMethod(), 2);
    EXPECT_EQ(Caption(*page, 0), "автодороги 10 т (по умолчанию)");
    EXPECT_EQ(Caption(*page, 1), "автодороги 11,5 т");
    EXPECT_EQ(page->Tag, 1);
    // A double click on an unticked row both ticks it and makes it the default.
    emit page->MethodsList->itemDoubleClicked(page->MethodsList->item(2));
    EXPECT_EQ(page->DefaultMethod(), 10);
    EXPECT_EQ(page->MethodsList->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(Caption(*page, 2), "5т - 4т - 4т (по умолчанию)");
    page->SeasonChk->click();
    page->HideScriptWarningChk->setChecked(true);
    page->FederalDistrictCmbBox->setCurrentIndex(8);
    page->TtgEdit->setText("1.25");
  }
  // These reads see what the page's teardown wrote. Combo index 8 is stored as district 9, and
  // code 3, unticked above, is written as "0" rather than removed.
  EXPECT_EQ(FIni.ReadString("Recv", "Ttg", ""), "1.25");
  EXPECT_TRUE(FIni.ReadBool("config", "season", false));
  EXPECT_TRUE(FIni.ReadBool("calc", "HideScriptWarning", false));
  EXPECT_TRUE(FIni.ReadBool("calc", "RoundKopeck", false));
  EXPECT_EQ(FIni.ReadInteger("calc", "DefaultMethod", 0), 10);
  EXPECT_EQ(FIni.ReadInteger("Calc", "FederalDistrict", 0), 9);
  EXPECT_EQ(FIni.ReadString("CalcMethods", "2", ""), "1");
  EXPECT_EQ(FIni.ReadString("CalcMethods", "3", ""), "0");
  EXPECT_EQ(FIni.ReadString("CalcMethods", "10", ""), "1");
  EXPECT_EQ(TCalcSettings::Read(FIni).Ttg, 1.25);
  EXPECT_EQ(TCalcSettings::Read(FIni).FederalDistrict, 9);
}

TEST_F(TCalcOptionsFormTest, NothingTickedAndAnUnknownDistrict) {
  // District 10 has no entry among the nine, and DefaultMethod names code 2, which no CalcMethods
  // key ticks.
  FIni.WriteInteger("Calc", "FederalDistrict", 10);
  FIni.WriteInteger("calc", "DefaultMethod", 2);
  {
    auto page = Open();
    // The unknown district leaves the combo unselected, and a default that is not ticked is
    // dropped, so no caption carries the default mark.
    EXPECT_EQ(page->FederalDistrictCmbBox->currentIndex(), -1);
    EXPECT_EQ(page->DefaultMethod(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Caption(*page, i).find("(по умолчанию)"), std::string::npos);
    EXPECT_EQ(platform::FromQString(page->TtgEdit->text()), "1");
  }
  // The 99 fallbacks prove the keys were written: an unselected combo (-1) is stored as 0, and the
  // dropped default as -1.
  EXPECT_EQ(FIni.ReadInteger("Calc", "FederalDistrict", 99), 0);
  EXPECT_EQ(FIni.ReadInteger("calc", "DefaultMethod", 99), -1);
  EXPECT_EQ(FIni.ReadString("CalcMethods", "3", ""), "0");
}

TEST_F(TCalcOptionsFormTest, TtgEditTakesDigitsAndOneSeparator) {
  auto page = Open();
  page->TtgEdit->clear();
  // The comma becomes the system separator, while "x", the second separator and the minus are
  // swallowed. This leaves "1", the separator, "5", "7".
  Type(page->TtgEdit, "1,5x.-7");
  const QString separator(QChar(platform::SystemDecimalSeparator()));
  EXPECT_EQ(page->TtgEdit->text(), "1" + separator + "57");
  struct TCase {
    char Key;
    const char* Text;
    char Expected;
  } cases[] = {{',', "1", '.'}, {'.', "1", '.'}, {'.', "1.5", 0}, {'a', "", 0}, {'-', "", 0}, {8, "1", 8}, {'7', "1.5", '7'}};
  for (const TCase& c : cases) {
    char key = c.Key;
    TtgKeyFilter(key, c.Text, '.');
    EXPECT_EQ(key, c.Expected) << c.Key << " after " << c.Text;
  }
}

}  // namespace
