// The date dialog in both modes, the calendar drop-down's keys, mouse and closing, and the
// image module's pictures, each as a table.
#include "core/shell/CalendarForm.h"
#include "core/shell/DateSelectForm.h"
#include "core/shell/ImageModule.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimeEdit>

#include <optional>

#include "core/shell/QtDates.h"
#include "core/shell/tests/ShellTestSupport.h"
#include "platform/QtText.h"

namespace {

// SetUp makes sure the run's one offscreen QApplication exists before any widget is built. Its
// static pointer is set only on the first call, so later fixtures, including CalendarFormTest,
// reuse the same application.
class DateWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureShellApp(); }
};

// Mode 1 picks a single day: only the begin date shows, and the second label is empty. Mode 2
// picks a period and also shows the end date and both time edits. In either mode BeginTime stays 0
// until OK is pressed.
TEST_F(DateWidgetsTest, DialogModesShowTheirControls) {
  struct Case {
    int mode;
    const char* caption;
    const char* label1;
    const char* label2;
    bool periodShown;
  } cases[] = {{1, "Выбор даты", "дата", "", false}, {2, "Выбор интервала времени", "с", "по", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TDateSelectForm form(nullptr, c.mode);
    // The form is shown first because isVisible is false for any child of a hidden window, which
    // would fail every visibility check.
    form.show();
    EXPECT_EQ(form.windowTitle(), platform::ToQString(c.caption));
    EXPECT_EQ(form.Label1->text(), platform::ToQString(c.label1));
    EXPECT_EQ(form.Label2->text(), platform::ToQString(c.label2));
    EXPECT_EQ(form.EndDTP->isVisible(), c.periodShown);
    EXPECT_EQ(form.BeginTimeDTP->isVisible(), c.periodShown);
    EXPECT_EQ(form.EndTimeDTP->isVisible(), c.periodShown);
    EXPECT_TRUE(form.BeginDTP->isVisible());
    EXPECT_EQ(form.size(), QSize(293, 160));
    EXPECT_EQ(form.CancelBtn->text(), platform::ToQString("Отмена"));
    EXPECT_EQ(form.BeginTime, 0);
  }
}

// Results are TDateTime day counts with the time of day as the fraction, so 8.0 / 24 is 08:00.
// Mode 1 ignores the time edit: 09:30 is set, yet 3 May runs from 00:00 to 4 May 00:00. With no
// input, mode 2 runs from 08:00 seven days back to 17:00 today. An end before the beginning is
// returned as entered, not swapped.
TEST_F(DateWidgetsTest, OkGivesTheChosenDayOrPeriod) {
  // Read once, so every expected value in the table counts from the same day.
  const TDateTime today = Date();
  struct Case {
    const char* name;
    int mode;
    std::optional<QDate> begin, end;  // none: the default
    std::optional<QTime> beginTime, endTime;
    TDateTime expectedBegin, expectedEnd;
  } cases[] = {
      {"one day is midnight to midnight", 1, QDate(2024, 5, 3), {}, QTime(9, 30), {},
       EncodeDate(2024, 5, 3), EncodeDate(2024, 5, 4)},
      {"period defaults", 2, {}, {}, {}, {}, today - 7 + 8.0 / 24, today + 17.0 / 24},
      {"period as chosen", 2, QDate(2024, 2, 28), QDate(2024, 3, 1), QTime(6, 15, 30), QTime(23, 59, 59),
       EncodeDate(2024, 2, 28) + EncodeTime(6, 15, 30, 0), EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 59, 0)},
      {"end before the beginning is kept", 2, QDate(2024, 3, 1), QDate(2024, 2, 1), QTime(8, 0), QTime(8, 0),
       EncodeDate(2024, 3, 1) + 8.0 / 24, EncodeDate(2024, 2, 1) + 8.0 / 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDateSelectForm form(nullptr, c.mode);
    // Only the fields a case gives are set; the rest keep what the form's constructor put there.
    if (c.begin) form.BeginDTP->setDate(*c.begin);
    if (c.end) form.EndDTP->setDate(*c.end);
    if (c.beginTime) form.BeginTimeDTP->setTime(*c.beginTime);
    if (c.endTime) form.EndTimeDTP->setTime(*c.endTime);
    form.show();
    form.OkBtn->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A tolerance of 1e-9 days, about 86 microseconds, absorbs the floating-point rounding of the
    // time fractions.
    EXPECT_NEAR(form.BeginTime, c.expectedBegin, 1e-9);
    EXPECT_NEAR(form.EndTime, c.expectedEnd, 1e-9);
  }
}

// Cancel rejects the dialog and leaves BeginTime at 0. Showing the same form again must keep the
// date set before cancelling, so show does not reset the controls.
TEST_F(DateWidgetsTest, CancelLeavesNoResultAndTheDialogKeepsItsValues) {
  TDateSelectForm form(nullptr, 2);
  form.show();
  form.BeginDTP->setDate(QDate(2023, 1, 10));
  form.CancelBtn->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(form.BeginTime, 0);
  form.show();
  EXPECT_EQ(form.BeginDTP->date(), QDate(2023, 1, 10));
}

// StepDate is static and needs no widgets. Plain Left and Right move one day and Up and Down move
// one week, across month and year ends: 28 Dec 2024 plus 7 days is 4 Jan 2025. With Ctrl, Left and
// Right move a month and Up and Down a year, clipping the day to the target month: 31 Mar 2024
// back a month is 29 Feb. Keys it does not handle, such as A or Ctrl+PageUp, give a null QDate.
TEST(CalendarStepTest, KeysAndMonthSteps) {
  struct Case {
    QDate from;
    int key;
    bool ctrl;
    QDate to;
  } cases[] = {
      {{2024, 3, 1}, Qt::Key_Left, false, {2024, 2, 29}},
      {{2024, 2, 29}, Qt::Key_Right, false, {2024, 3, 1}},
      {{2024, 3, 5}, Qt::Key_Up, false, {2024, 2, 27}},
      {{2024, 12, 28}, Qt::Key_Down, false, {2025, 1, 4}},
      {{2024, 3, 31}, Qt::Key_Left, true, {2024, 2, 29}},  // day clipped to the month
      {{2024, 1, 31}, Qt::Key_Right, true, {2024, 2, 29}},
      {{2023, 12, 15}, Qt::Key_Right, true, {2024, 1, 15}},
      {{2024, 2, 29}, Qt::Key_Up, true, {2023, 2, 28}},
      {{2024, 2, 29}, Qt::Key_Down, true, {2025, 2, 28}},
      {{2023, 2, 28}, Qt::Key_Down, true, {2024, 2, 28}},
      {{2024, 5, 5}, Qt::Key_A, false, {}},
      {{2024, 5, 5}, Qt::Key_PageUp, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " key " + std::to_string(c.key) + (c.ctrl ? " ctrl" : ""));
    EXPECT_EQ(TCalendarForm::StepDate(c.from, c.key, c.ctrl), c.to);
  }
}

// Each test gets a fresh calendar starting on 29 Feb 2024, a leap day, so steps must clip. OnClose
// appends each verdict to FClosed, which records how often and how the form closed.
class CalendarFormTest : public DateWidgetsTest {
 public:
  void SetUp() override {
    DateWidgetsTest::SetUp();
    FCalendar = std::make_unique<TCalendarForm>(nullptr);
    FCalendar->OnClose = [this](bool accepted) { FClosed.push_back(accepted); };
    FCalendar->MonthCalendar->setSelectedDate(QDate(2024, 2, 29));
    FCalendar->show();
  }
  // The day grid is the calendar's internal item view, and item views take their mouse events on
  // the viewport, so clicks go there.
  QWidget* Days() { return FCalendar->MonthCalendar->findChild<QAbstractItemView*>()->viewport(); }
  void DoubleClickAt(int y) {
    // y is given in the form's coordinates at its horizontal middle, then mapped into the
    // viewport. A y near the top, such as 40, lands outside the grid.
    const QPoint local = Days()->mapFrom(FCalendar.get(), QPoint(FCalendar->width() / 2, y));
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(local), QPointF(Days()->mapToGlobal(local)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Days(), &e);
  }

  std::unique_ptr<TCalendarForm> FCalendar;
  std::vector<bool> FClosed;
};

// The first key goes to the grid view and the second to the calendar widget; both must step by the
// form's rules. Ctrl+Up takes 29 Feb 2024 to 28 Feb 2023, then Down adds a week, giving 7 Mar
// 2023. Neither key closes the form.
TEST_F(CalendarFormTest, KeysReachTheCalendarBeforeItsControls) {
  QTest::keyClick(FCalendar->MonthCalendar->findChild<QAbstractItemView*>(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(FCalendar->MonthCalendar->selectedDate(), QDate(2023, 2, 28));
  QTest::keyClick(FCalendar->MonthCalendar, Qt::Key_Down);
  EXPECT_EQ(FCalendar->MonthCalendar->selectedDate(), QDate(2023, 3, 7));
  EXPECT_TRUE(FClosed.empty());
  EXPECT_TRUE(FCalendar->isVisible());  // the owner hides it, not the calendar
}

// All cases act on the same form in turn. A closing action must call OnClose exactly once with its
// verdict and stamp a nonzero CloseTime. An action that does not close must leave both untouched.
TEST_F(CalendarFormTest, ClosingTellsTheOwner) {
  struct Case {
    const char* name;
    std::function<void(CalendarFormTest&)> act;
    std::vector<bool> closed;
  } cases[] = {
      {"Enter accepts", [](CalendarFormTest& t) { QTest::keyClick(t.FCalendar->MonthCalendar, Qt::Key_Return); }, {true}},
      {"Ctrl+Enter accepts", [](CalendarFormTest& t) {
         QTest::keyClick(t.FCalendar->MonthCalendar, Qt::Key_Enter, Qt::ControlModifier);
       }, {true}},
      {"Esc declines", [](CalendarFormTest& t) { QTest::keyClick(t.FCalendar->MonthCalendar, Qt::Key_Escape); }, {false}},
      {"double click on the days accepts", [](CalendarFormTest& t) { t.DoubleClickAt(t.FCalendar->height() - 20); }, {true}},
      {"double click on the title does nothing", [](CalendarFormTest& t) { t.DoubleClickAt(40); }, {}},
      {"losing activation declines", [](CalendarFormTest& t) {
         // A plain ActivationChange event sent straight to the form must close it as declined.
         QEvent e(QEvent::ActivationChange);
         QApplication::sendEvent(t.FCalendar.get(), &e);
       }, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FClosed.clear();
    // Cleared so that a nonzero value proves this case stamped the close.
    FCalendar->CloseTime = 0;
    c.act(*this);
    EXPECT_EQ(FClosed, c.closed);
    EXPECT_EQ(FCalendar->CloseTime != 0, !c.closed.empty());
  }
}

// ImageModule() hands back a single module parented to the application, which then owns it. Each
// of its 19 pictures is 16 x 16 with alpha, has more than 10 but fewer than 256 painted pixels
// (neither blank nor a full square), and differs from every other one in its raw bytes.
TEST_F(DateWidgetsTest, ImageModuleHoldsNineteenDistinctPictures) {
  TImageModule* module = ImageModule();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ImageModule(), module);  // one module, made on first use
  EXPECT_EQ(module->parent(), QCoreApplication::instance());
  ASSERT_EQ(module->ImgList.size(), 19u);
  QSet<QByteArray> seen;
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    const QImage image = module->ImgList[i].toImage();
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_TRUE(image.hasAlphaChannel());
    int painted = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) painted += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(painted, 10);
    EXPECT_LT(painted, 256);
    // The raw pixel bytes serve as the key, so two identical pictures would give equal arrays.
    const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    EXPECT_FALSE(seen.contains(bytes));
    seen.insert(bytes);
  }
}

// Day 0 is 30 Dec 1899. ToQDate drops the 0.75 (18:00) fraction, and 08:00 converts to 8 / 24 of a
// day.
TEST(QtDatesTest, RoundTrip) {
  EXPECT_EQ(ToQDate(0), QDate(1899, 12, 30));
  EXPECT_EQ(ToQDate(EncodeDate(2024, 2, 29) + 0.75), QDate(2024, 2, 29));
  EXPECT_EQ(FromQDate(QDate(2024, 2, 29)), EncodeDate(2024, 2, 29));
  EXPECT_EQ(ToQTime(EncodeTime(17, 5, 9, 0)), QTime(17, 5, 9));
  EXPECT_NEAR(FromQTime(QTime(8, 0)), 8.0 / 24, 1e-12);
}

}  // namespace
