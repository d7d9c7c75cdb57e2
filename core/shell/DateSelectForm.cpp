// The date and period dialog.
#include "core/shell/DateSelectForm.h"

#include <QDateEdit>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>

#include "core/shell/QtDates.h"
#include "platform/QtText.h"

namespace {

// Returns the same pointer, so the initializer list can create, name and place each child in one
// expression.
template <typename T>
T* Named(T* widget, const char* name, int x, int y, int w, int h) {
  widget->setObjectName(name);
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

// Both modes build every control. Mode 1 only hides the ones it does not use, and any mode other
// than 1 shows the period.
TDateSelectForm::TDateSelectForm(QWidget* owner, std::uint8_t mode)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      Mode(mode),
      BeginDTP(Named(new QDateEdit(this), "BeginDTP", 52, 20, 124, 24)),
      EndDTP(Named(new QDateEdit(this), "EndDTP", 52, 60, 124, 24)),
      BeginTimeDTP(Named(new QTimeEdit(this), "BeginTimeDTP", 184, 20, 92, 24)),
      EndTimeDTP(Named(new QTimeEdit(this), "EndTimeDTP", 184, 60, 92, 24)),
      Label1(Named(new QLabel(this), "Label1", 12, 24, 38, 16)),
      Label2(Named(new QLabel(this), "Label2", 12, 64, 38, 16)),
      OkBtn(Named(new QPushButton("OK", this), "OkBtn", 104, 116, 80, 26)),
      CancelBtn(Named(new QPushButton(platform::ToQString("Отмена"), this), "CancelBtn", 192, 116, 80, 26)) {
  setObjectName("DateSelectForm");
  setFixedSize(293, 160);
  for (QDateEdit* d : {BeginDTP, EndDTP}) {
    d->setCalendarPopup(true);
    d->setLocale(QLocale(QLocale::Russian, QLocale::Russia));  // month and day names of the operators
    d->setDisplayFormat("dd.MM.yyyy");
  }
  for (QTimeEdit* t : {BeginTimeDTP, EndTimeDTP}) t->setDisplayFormat("HH:mm:ss");
  // Starts as a period from seven days before Date(), 08:00, to Date() itself, 17:00. For a Date()
  // of 10.03 that is 03.03 08:00 to 10.03 17:00.
  const QDate today = ToQDate(Date());
  BeginDTP->setDate(today.addDays(-7));
  EndDTP->setDate(today);
  BeginTimeDTP->setTime(QTime(8, 0));
  EndTimeDTP->setTime(QTime(17, 0));
  if (Mode == 1) {
    setWindowTitle(platform::ToQString("Выбор даты"));
    EndDTP->hide();
    BeginTimeDTP->hide();
    EndTimeDTP->hide();
    Label1->setText(platform::ToQString("дата"));
  } else {
    setWindowTitle(platform::ToQString("Выбор интервала времени"));
    Label1->setText(platform::ToQString("с"));
    Label2->setText(platform::ToQString("по"));
  }
  // Enter anywhere in the dialog presses OK.
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, &TDateSelectForm::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Nothing checks that the end follows the beginning, so mode 2 may return EndTime before
// BeginTime. In mode 1, EndTime is one day after BeginTime, which is the next midnight. Cancel
// leaves both values as they were.
void TDateSelectForm::OkBtnClick() {
  if (Mode == 1) {
    BeginTime = FromQDate(BeginDTP->date());
    EndTime = BeginTime + 1;
  } else {
    BeginTime = FromQDate(BeginDTP->date()) + FromQTime(BeginTimeDTP->time());
    EndTime = FromQDate(EndDTP->date()) + FromQTime(EndTimeDTP->time());
  }
  accept();
}
