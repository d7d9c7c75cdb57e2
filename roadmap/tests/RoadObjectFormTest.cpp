#include "roadmap/RoadObjectForm.h"

#include "platform/QtText.h"

#include "TestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class RoadObjectFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
  }
  void Choose(int index) {
    FForm.TypeCmbBox->setCurrentIndex(index);
    emit FForm.TypeCmbBox->activated(index);
  }
  std::string Text(const QLabel* label) { return platform::FromQString(label->text()); }
  TRoadObjectForm FForm;
};

TEST_F(RoadObjectFormTest, StartsWithNoTypeAndHiddenEdits) {
  FForm.show();
  EXPECT_EQ(platform::FromQString(FForm.windowTitle()), "Добавление сооружения/ограничения");
  EXPECT_EQ(FForm.TypeCmbBox->currentIndex(), -1);
  EXPECT_EQ(FForm.TypeCmbBox->count(), 8);
  EXPECT_EQ(platform::FromQString(FForm.TypeCmbBox->itemText(4)), "знак «Ограничение массы, приходящейся на ось ТС»");
  EXPECT_TRUE(FForm.Param1Edit->isHidden());
  EXPECT_TRUE(FForm.Param2Edit->isHidden());
  EXPECT_FALSE(FForm.OkBtn->isEnabled());
  EXPECT_EQ(FForm.Object.Type, 0);
  EXPECT_EQ(platform::FromQString(FForm.OkBtn->text()), "добавить");
  EXPECT_EQ(platform::FromQString(FForm.CancelBtn->text()), "отмена");
}

TEST_F(RoadObjectFormTest, LabelsAndEditsByType) {
  const struct {
    int index;
    const char* label1;
    const char* label2;
  } cases[] = {
      {0, "допустимая нагрузка на пролёт, т", "длина пролёта моста, м"},
      {1, "ограничение по высоте, м", ""},
      {2, "ограничение по ширине, м", ""},
      {3, "ограничение по общей массе, т", ""},
      {4, "ограничение по массе на ось, т", ""},
      {5, "ограничение по высоте, м", ""},
      {6, "ограничение по ширине, м", ""},
      {7, "ограничение по длине, м", ""},
  };
  for (const auto& c : cases) {
    FForm.Param1Edit->setText("5");
    Choose(c.index);
    EXPECT_EQ(FForm.Object.Type, c.index + 1);
    EXPECT_EQ(Text(FForm.Param1Lbl), c.label1) << c.index;
    EXPECT_EQ(Text(FForm.Param2Lbl), c.label2) << c.index;
    EXPECT_FALSE(FForm.Param1Edit->isHidden()) << c.index;
    EXPECT_EQ(FForm.Param2Edit->isHidden(), c.index != 0) << c.index;
    EXPECT_TRUE(FForm.Param1Edit->text().isEmpty()) << c.index;  // emptied on every choice
    EXPECT_FALSE(FForm.OkBtn->isEnabled()) << c.index;
  }
}

TEST_F(RoadObjectFormTest, BridgeNeedsBothLimits) {
  FForm.show();
  Choose(0);
  QTest::keyClicks(FForm.Param1Edit, "40");
  EXPECT_FALSE(FForm.OkBtn->isEnabled());
  QTest::keyClicks(FForm.Param2Edit, "0");
  EXPECT_FALSE(FForm.OkBtn->isEnabled());
  QTest::keyClicks(FForm.Param2Edit, ".5");
  EXPECT_TRUE(FForm.OkBtn->isEnabled());
  FForm.OkBtn->click();
  EXPECT_EQ(FForm.result(), QDialog::Accepted);
  EXPECT_EQ(FForm.Object, (RoadMap::TRoadObject{1, 40, 0.5}));
}

TEST_F(RoadObjectFormTest, SignNeedsAPositiveLimit) {
  Choose(6);
  QTest::keyClicks(FForm.Param1Edit, "0");
  EXPECT_FALSE(FForm.OkBtn->isEnabled());
  QTest::keyClicks(FForm.Param1Edit, ",1");
  EXPECT_TRUE(FForm.OkBtn->isEnabled());
  EXPECT_EQ(FForm.Object.Param1, 0.1);
}

TEST_F(RoadObjectFormTest, TypingAcceptsDigitsAndOneSeparator) {
  const struct {
    const char* typed;
    const char* text;
    double value;
  } cases[] = {
      {"1,5", "1.5", 1.5}, {"1.5", "1.5", 1.5}, {"1,5,", "1.5", 1.5}, {"1,.5", "1.5", 1.5},
      {"2a-b3", "23", 23}, {",5", ".5", 0.5}, {"12 3", "123", 123}, {"", "", 0},
  };
  Choose(3);
  for (const auto& c : cases) {
    FForm.Param1Edit->clear();
    QTest::keyClicks(FForm.Param1Edit, c.typed);
    EXPECT_EQ(FForm.Param1Edit->text().toStdString(), c.text) << c.typed;
    EXPECT_EQ(FForm.Object.Param1, c.value) << c.typed;
  }
  QTest::keyClick(FForm.Param1Edit, Qt::Key_Backspace);
  EXPECT_EQ(FForm.Param1Edit->text().toStdString(), "");
}

TEST_F(RoadObjectFormTest, DialogKeysStillWorkInTheEdits) {
  FForm.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
  Choose(0);
  FForm.Param1Edit->setFocus();
  QTest::keyClicks(FForm.Param1Edit, "40");
  QTest::keyClick(FForm.Param1Edit, Qt::Key_Tab);
  EXPECT_TRUE(FForm.Param2Edit->hasFocus());
  QTest::keyClick(FForm.Param2Edit, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(FForm.Param1Edit->hasFocus());
  EXPECT_EQ(FForm.Param1Edit->text().toStdString(), "40");

  const struct {
    Qt::Key key;
    QDialog::DialogCode result;
  } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Enter, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    FForm.show();
    Choose(3);
    QTest::keyClicks(FForm.Param1Edit, "2,5");
    FForm.setResult(-1);
    QTest::keyClick(FForm.Param1Edit, c.key);
    EXPECT_EQ(FForm.result(), c.result);
    EXPECT_FALSE(FForm.isVisible());
  }
  EXPECT_EQ(FForm.Object.Type, 4);
  EXPECT_EQ(FForm.Object.Param1, 2.5);
}

TEST_F(RoadObjectFormTest, ReopeningStartsAfresh) {
  FForm.show();
  Choose(0);
  QTest::keyClicks(FForm.Param1Edit, "40");
  FForm.CancelBtn->click();
  EXPECT_EQ(FForm.result(), QDialog::Rejected);
  FForm.show();
  EXPECT_EQ(FForm.TypeCmbBox->currentIndex(), -1);
  EXPECT_EQ(FForm.Object.Type, 0);
  EXPECT_TRUE(FForm.Param1Edit->isHidden());
  EXPECT_TRUE(FForm.Param1Edit->text().isEmpty());
  EXPECT_FALSE(FForm.OkBtn->isEnabled());
}

TEST(TextToFloatDefTest, Table) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5}, {"1,5", 1.5}, {" 2 ", 2}, {"", -1}, {".", -1}, {"1.5x", -1}, {"abc", -1}, {"1e400", -1}, {"-3", -3},
  };
  for (const auto& c : cases) EXPECT_EQ(RoadMap::TextToFloatDef(QString::fromLatin1(c.text), -1), c.value) << c.text;
}

}  // namespace
