// The page that waits for the outside static-weighing system's result for one journal record
// and takes it over as the record's control weighing; opened by the journal window's record
// menu in the work area. The outside database's connection is shared by every such page.
#pragma once

#include <optional>

#include "core/shell/EmbeddedForm.h"
#include "platform/OdbcValue.h"

class QLabel;
class QPushButton;
class QTimer;
namespace platform {
class TOdbcStatement;
}

class TMeasureStaticImportForm : public TEmbeddedForm {
  Q_OBJECT

 public:
  static constexpr int FirstIntervalMs = 100;
  static constexpr int IntervalMs = 3000;

  // Starts polling at once; creates the shared outside connection when there is none.
  TMeasureStaticImportForm(int recordId, int axleCount, QWidget* parent = nullptr);
  ~TMeasureStaticImportForm() override;

  int RecordId;   // the journal record to complete
  int AxleCount;  // the outside measurement must have as many axles

  QLabel* TitleLabel;
  QPushButton* CancelBtn;
  QTimer* QueryTimer;

  // Finishes with 0.
  void CancelBtnClick();
  // One poll: finishes with RecordId once an outside measurement was taken over; otherwise
  // waits for the next tick.
  void QueryTimerTimer();

 private:
  // Stores the row as the record's control weighing, all or nothing; false after the failure
  // was logged and shown.
  bool TakeOver(const platform::TOdbcStatement& row);
  void DeleteTaken(const platform::TOdbcValue& timeStamp);

  // The time stamp of an outside row whose take-over failed: it is not tried again, so the
  // failure is shown once; a newer row is.
  std::optional<platform::TOdbcValue> FRefusedStamp;
};

// Closes and forgets the shared outside connection; the journal window calls it when it goes.
void FreeMeasureStaticImportConnection();
