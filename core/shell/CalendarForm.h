// The borderless month calendar that drops down under a date cell of the record editor.
// Enter or a double click on the days accepts, Esc or a click elsewhere does not; either way
// OnClose is told and the owner hides the calendar. CloseTime lets the owner ignore the
// click that closed it, so that click does not open it again at once.
#pragma once

#include <QDate>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCalendarWidget;

class TCalendarForm : public QWidget {
  Q_OBJECT

 public:
  explicit TCalendarForm(QWidget* owner);

  std::function<void(bool accepted)> OnClose;
  std::uint32_t CloseTime = 0;  // tick count in ms at the last closing

  QCalendarWidget* MonthCalendar;

  // The date a calendar key leads to: Left/Right a day (Ctrl: a month), Up/Down a week
  // (Ctrl: a year); a month step keeps the day, clipped to the target month. An invalid date
  // for other keys.
  static QDate StepDate(const QDate& date, int key, bool ctrl);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Returns true when the key was the calendar's.
  bool HandleKey(int key, bool ctrl);
  void DoClose(bool accepted);
};
