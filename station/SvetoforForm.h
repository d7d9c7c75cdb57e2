// Stand-in for the traffic-light window until it is built.
#pragma once

#include <QWidget>

#include "core/DateTime.h"

class TSvetoforForm : public QWidget {
  Q_OBJECT
 public:
  TSvetoforForm();
  // Turns the light red for an overloaded vehicle weighed at `time`.
  void AutoTurnOn(TDateTime time);
};
