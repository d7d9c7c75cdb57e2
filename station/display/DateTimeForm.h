// The clock widget: today's date and the time of day, refreshed just after each minute begins.
#pragma once

#include <QWidget>

#include <functional>

#include "core/DateTime.h"

class QLabel;
class QTimer;

class TDateTimeForm : public QWidget {
  Q_OBJECT
 public:
  // clock: the local time; tests hand in their own.
  explicit TDateTimeForm(QWidget* parent = nullptr, std::function<TDateTime()> clock = {});

  // The interval after a tick at this second of the minute: the next tick comes about one
  // second after the next minute begins.
  static int NextIntervalMs(int second) { return (61 - second) * 1000; }
  void TimerTick();

  QLabel* TimeLabel;
  QTimer* Timer;

 private:
  std::function<TDateTime()> FClock;
};
