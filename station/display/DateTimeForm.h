// The clock widget: today's date and the time of day, refreshed just after each minute begins.
#pragma once

#include <QWidget>

#include "core/Clock.h"
#include "core/DateTime.h"

#include <string>

class QLabel;
class QTimer;

class TDateTimeForm : public QWidget {
  Q_OBJECT
 public:
  // clock: the program's clock (not owned; it outlives the widget), the system clock when none.
  explicit TDateTimeForm(QWidget* parent = nullptr, const IClock* clock = nullptr);

  // The interval after a tick at this second of the minute: the next tick comes about one
  // second after the next minute begins.
  static int NextIntervalMs(int second) { return (61 - second) * 1000; }
  void TimerTick();

  // As narrow as the date on a line of its own, the time below it.
  QSize minimumSizeHint() const override;

  QLabel* TimeLabel;
  QTimer* Timer;
  static constexpr int LetterPx = 16, MinLetterPx = 8;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The date and the time on one line where the window is wide enough, else on two.
  void ShowText();

  const IClock* FClock;  // not owned
  std::string FDate, FTime;
};
