// Stand-in for the traffic-light window until the weighing station is built.
#pragma once

#include <QWidget>

class TSvetoforForm : public QWidget {
  Q_OBJECT
 public:
  TSvetoforForm();
};
