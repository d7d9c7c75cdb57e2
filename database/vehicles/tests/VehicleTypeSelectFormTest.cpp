// The type selection dialog driven by clicks, offscreen: the codes it composes and its limits.
#include "database/vehicles/VehicleTypeSelectForm.h"

#include "database/vehicles/ButtonTabs.h"
#include "database/vehicles/VehicleType.h"
#include "platform/QtText.h"

#include "TestImage.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum Combination { Single = 0, Drawbar = 1, Semitrailer = 2 };

class TVehicleTypeSelectFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    FForm = std::make_unique<TVehicleTypeSelectForm>();
    FForm->show();
  }

  TVehicleTypeSelectForm& Form() { return *FForm; }

  static void Click(TButtonTabs* tabs, int index) {
    QPushButton* button = tabs->Button(index);
    ASSERT_TRUE(button) << tabs->objectName().toStdString() << " has no button " << index;
    ASSERT_TRUE(button->isVisible()) << tabs->objectName().toStdString() << " button " << index << " is hidden";
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void ChooseCombination(int combination) { Click(Form().CombinationTabControl, combination); }
  void ChooseAutomobileAxles(int axles) { Click(Form().AutomobileAxlesTabControl, axles - 1); }
  void ChooseTrailerAxles(int axles) { Click(Form().TrailerAxlesTabControl, axles - 1); }
  void ToggleAutomobileJoint(int joint) { Click(Form().AutomobileUnionTabControl, joint); }
  void ToggleTrailerJoint(int joint) { Click(Form().TrailerUnionTabControl, joint); }

  static QStringList Captions(const TButtonTabs* tabs) {
    QStringList captions;
    for (int i = 0; i < tabs->Count(); ++i) captions << tabs->TabText(i);
    return captions;
  }

 private:
  std::unique_ptr<TVehicleTypeSelectForm> FForm;
};

TEST_F(TVehicleTypeSelectFormTest, OpensAsTwoSeparateAxles) {
  EXPECT_EQ(Form().Code, "T11");
  EXPECT_EQ(Form().CombinationTabControl->TabIndex(), Single);
  EXPECT_EQ(Form().AutomobileAxlesTabControl->TabIndex(), 1);
  EXPECT_EQ(Captions(Form().AutomobileUnionTabControl), QStringList{"-"});
  EXPECT_TRUE(Form().TrailerLabel->isHidden());
  EXPECT_TRUE(Form().TrailerAxlesTabControl->isHidden());
  EXPECT_TRUE(Form().TrailerUnionTabControl->isHidden());
  EXPECT_EQ(Form().width(), 433);
  EXPECT_EQ(Form().height(), 385);
  EXPECT_EQ(Form().OkBtn->text(), platform::ToQString("Выбрать"));
  EXPECT_EQ(Form().CancelBtn->text(), platform::ToQString("Отмена"));
  EXPECT_EQ(Form().AutomobileUnionTabControl->toolTip(),
            platform::ToQString("Конструктивное объединение осей.\r\nНажмите на кнопку для объединения / разделения."));
}

TEST_F(TVehicleTypeSelectFormTest, JointButtonTogglesTheGroup) {
  ToggleAutomobileJoint(0);
  EXPECT_EQ(Form().Code, "T2");
  EXPECT_EQ(Form().AutomobileUnionTabControl->TabText(0), "+");
  EXPECT_EQ(Form().AutomobileUnionTabControl->TabIndex(), -1);
  ToggleAutomobileJoint(0);
  EXPECT_EQ(Form().Code, "T11");
  EXPECT_EQ(Form().AutomobileUnionTabControl->TabText(0), "-");
}

TEST_F(TVehicleTypeSelectFormTest, OneAxleMotorVehicleBecomesTwo) {
  ChooseAutomobileAxles(4);
  ChooseAutomobileAxles(1);
  EXPECT_EQ(Form().AutomobileAxlesTabControl->TabIndex(), 1);
  EXPECT_EQ(Form().AutomobileUnionTabControl->Count(), 1);
  EXPECT_EQ(Form().Code, "T11");
}

TEST_F(TVehicleTypeSelectFormTest, MoreAxlesKeepTheJointsAndResetTheTrailer) {
  ChooseCombination(Drawbar);
  ToggleAutomobileJoint(0);
  ChooseTrailerAxles(3);
  ToggleTrailerJoint(1);
  EXPECT_EQ(Form().Code, "T2P12");
  ChooseAutomobileAxles(4);
  EXPECT_EQ(Captions(Form().AutomobileUnionTabControl), (QStringList{"+", "-", "-"}));
  EXPECT_EQ(Form().TrailerAxlesTabControl->TabIndex(), 0);
  EXPECT_EQ(Form().TrailerUnionTabControl->Count(), 0);
  EXPECT_EQ(Form().Code, "T211P1");
  ChooseAutomobileAxles(2);
  EXPECT_EQ(Captions(Form().AutomobileUnionTabControl), QStringList{"+"});
  EXPECT_EQ(Form().Code, "T2P1");
}

TEST_F(TVehicleTypeSelectFormTest, RoadTrainNeverExceedsNineAxles) {
  ChooseCombination(Drawbar);
  const struct {
    int Automobile;
    int TrailerChoices;
  } cases[] = {{2, 6}, {3, 6}, {4, 5}, {5, 4}, {6, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Automobile);
    ChooseAutomobileAxles(c.Automobile);
    EXPECT_EQ(Form().TrailerAxlesTabControl->Count(), c.TrailerChoices);
    ChooseTrailerAxles(c.TrailerChoices);
    EXPECT_EQ(Form().TrailerUnionTabControl->Count(), c.TrailerChoices - 1);
    EXPECT_EQ(TVehicleType(Form().Code).AxleCount, c.Automobile + c.TrailerChoices);
    EXPECT_LE(TVehicleType(Form().Code).AxleCount, Form().MaxAxles);
  }
}

TEST_F(TVehicleTypeSelectFormTest, SingleVehicleIgnoresTheTrailer) {
  ChooseCombination(Semitrailer);
  EXPECT_FALSE(Form().TrailerLabel->isHidden());
  EXPECT_EQ(Form().TrailerLabel->text(),
            platform::ToQString("Количество и конструктивное объединение осей полуприцепа"));
  ChooseTrailerAxles(2);
  ToggleTrailerJoint(0);
  EXPECT_EQ(Form().Code, "S11H2");
  ChooseCombination(Single);
  EXPECT_TRUE(Form().TrailerUnionTabControl->isHidden());
  EXPECT_EQ(Form().Code, "T11");
  ChooseCombination(Drawbar);
  EXPECT_FALSE(Form().TrailerUnionTabControl->isHidden());
  EXPECT_EQ(Form().TrailerLabel->text(), platform::ToQString("Количество и конструктивное объединение осей прицепа"));
  EXPECT_EQ(Form().TrailerAxlesTabControl->TabIndex(), 1);
  EXPECT_EQ(Captions(Form().TrailerUnionTabControl), QStringList{"+"});
  EXPECT_EQ(Form().Code, "T11P2");
}

TEST_F(TVehicleTypeSelectFormTest, SemitrailerExampleIsChosenWithItsAxleCount) {
  ChooseCombination(Semitrailer);
  ChooseAutomobileAxles(3);
  ToggleAutomobileJoint(1);
  ChooseTrailerAxles(3);
  ToggleTrailerJoint(0);
  ToggleTrailerJoint(1);
  EXPECT_EQ(Form().Code, "S12H3");
  EXPECT_EQ(Form().AxleCount, 0);
  QTest::mouseClick(Form().OkBtn, Qt::LeftButton);
  EXPECT_EQ(Form().result(), QDialog::Accepted);
  EXPECT_EQ(Form().AxleCount, 6);
}

TEST_F(TVehicleTypeSelectFormTest, CancelReportsNothing) {
  ToggleAutomobileJoint(0);
  QTest::mouseClick(Form().CancelBtn, Qt::LeftButton);
  EXPECT_EQ(Form().result(), QDialog::Rejected);
  EXPECT_EQ(Form().AxleCount, 0);
}

TEST_F(TVehicleTypeSelectFormTest, ClickOnTheChosenCountChangesNothing) {
  ChooseCombination(Drawbar);
  ChooseTrailerAxles(2);
  ToggleTrailerJoint(0);
  ChooseTrailerAxles(2);
  EXPECT_EQ(Captions(Form().TrailerUnionTabControl), QStringList{"+"});
  EXPECT_EQ(Form().Code, "T11P2");
}

TEST_F(TVehicleTypeSelectFormTest, SchemaShowsTheCodeInGrey) {
  ToggleAutomobileJoint(0);
  const QImage image = Form().PaintBox->grab().toImage();
  ASSERT_EQ(image.height(), 73);
  // 73 px: 0.01825 px/mm; wheels of 20 -> 21 px; the first at x = 29, its hub on row 62.
  EXPECT_EQ(PixelAt(image, 29, 62), 0x808080u);
  EXPECT_EQ(PixelAt(image, 0, 30), 0x000000u);                  // the frame of the box
  EXPECT_EQ(PixelAt(image, 300, 30), ButtonFaceColor());
}

}  // namespace
