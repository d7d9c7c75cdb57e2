// The calendar drop-down: its keys, the double click on the days and losing activation.
#include "core/shell/CalendarForm.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCharFormat>

#include "platform/Clock.h"

namespace {

// Measured in the form's coordinates, which lie two pixels off the calendar's own since the
// calendar sits at (2, 2).
constexpr int DaysTop = 45;  // a double click below this line is on the days, not the title

}  // namespace

// A frameless tool window that stays on top. The filter goes on the calendar and on each child it
// holds at this point, so keys and double clicks on its inner views reach eventFilter before the
// calendar acts on them.
TCalendarForm::TCalendarForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      MonthCalendar(new QCalendarWidget(this)) {
  setObjectName("CalendarForm");
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  MonthCalendar->setObjectName("MonthCalendar");
  MonthCalendar->setGridVisible(false);
  MonthCalendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
  MonthCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  MonthCalendar->setDateTextFormat(QDate::currentDate(), QTextCharFormat());  // no mark on today
  MonthCalendar->adjustSize();
  MonthCalendar->move(2, 2);
  resize(MonthCalendar->width() + 4, MonthCalendar->height() + 4);  // the border two pixels each way
  MonthCalendar->installEventFilter(this);
  for (QWidget* child : MonthCalendar->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Example: Ctrl+Up from 29.02.2024 gives 28.02.2023, because addMonths(-12) clips the day to the
// shorter month.
QDate TCalendarForm::StepDate(const QDate& date, int key, bool ctrl) {
  switch (key) {
    case Qt::Key_Left: return ctrl ? date.addMonths(-1) : date.addDays(-1);
    case Qt::Key_Right: return ctrl ? date.addMonths(1) : date.addDays(1);
    case Qt::Key_Up: return ctrl ? date.addMonths(-12) : date.addDays(-7);
    case Qt::Key_Down: return ctrl ? date.addMonths(12) : date.addDays(7);
    default: return {};
  }
}

// Every key press goes through HandleKey, whose answer decides whether the calendar still gets the
// key, so keys that are not the calendar's (Tab, letters) pass on unchanged.
bool TCalendarForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    return HandleKey(key->key(), key->modifiers() & Qt::ControlModifier);
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Mapped from the global position so a click on any child is compared with the same DaysTop
    // line.
    const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
    // Double clicks on the title (month and year) fall through to the calendar's own handling.
    if (at.y() > DaysTop) {
      DoClose(true);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TCalendarForm::HandleKey(int key, bool ctrl) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    DoClose(true);
    return true;
  }
  if (key == Qt::Key_Escape) {
    DoClose(false);
    return true;
  }
  // Arrows are stepped here rather than in the calendar's view, so that Ctrl moves by months and
  // years.
  const QDate next = StepDate(MonthCalendar->selectedDate(), key, ctrl);
  if (!next.isValid()) return false;
  MonthCalendar->setSelectedDate(next);
  return true;
}

void TCalendarForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A click elsewhere takes activation away and closes the calendar unaccepted. The visibility
  // check keeps an activation change on a hidden form from closing it again.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) DoClose(false);
}

void TCalendarForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  p.setBrush(Qt::NoBrush);
  // Shrunk by one pixel, so the right and bottom edges of the grey border fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The time is stored before OnClose runs, so the owner already sees it there. The form does not
// hide itself.
void TCalendarForm::DoClose(bool accepted) {
  CloseTime = platform::TickCountMs();
  if (OnClose) OnClose(accepted);
}
