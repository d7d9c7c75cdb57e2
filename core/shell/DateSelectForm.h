// The modal dialog in which the operator picks one day (mode 1) or a period with times
// (mode 2) for the journal's filters and the reports over a period. Kept between showings,
// it keeps the last chosen values.
#pragma once

#include <QDialog>

#include <cstdint>

#include "core/DateTime.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

class TDateSelectForm : public QDialog {
  Q_OBJECT

 public:
  TDateSelectForm(QWidget* owner, std::uint8_t mode);

  const std::uint8_t Mode;
  TDateTime BeginTime = 0;  // the result, 0 until OK
  TDateTime EndTime = 0;

  QDateEdit* BeginDTP;
  QDateEdit* EndDTP;
  QTimeEdit* BeginTimeDTP;
  QTimeEdit* EndTimeDTP;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  // Mode 1: the chosen day's midnight to the next midnight. Mode 2: each date with its time,
  // in whatever order the operator chose them. Then the dialog closes with OK.
  void OkBtnClick();
};
