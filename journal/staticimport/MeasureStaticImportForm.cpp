// The static-weighing import page. Its poll, on the window thread:
//   waiting (QueryTimer: first tick after 100 ms, then every 3 s)
//     -> waiting [QueryTimerTimer: select error, logged, connection closed; or no row; or the
//                 row that failed before]
//     -> taking over [QueryTimerTimer found a row: the timer stops first, so a slow or failing
//                     take-over never runs twice]
//   taking over -> waiting [TakeOver failed: rolled back, logged and shown once, outside
//                           connection closed, timer restarted]
//               -> finished with RecordId [taken over; outside rows up to the taken one deleted,
//                                          a failed delete only logged]
//   waiting -> finished with 0 [CancelBtnClick]
#include "journal/staticimport/MeasureStaticImportForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Exception.h"
#include "core/Logger.h"
#include "core/MathTools.h"
#include "core/Options.h"
#include "database/Transaction.h"
#include "journal/staticimport/DatabaseConnection.h"
#include "journal/record/Journal.h"
#include "platform/OdbcStatement.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

constexpr const char* AppTitle = "Комплекс РЛК";

std::unique_ptr<TDatabaseConnection> SharedConnection;

TDatabaseConnection& Shared() {
  if (!SharedConnection) SharedConnection = std::make_unique<TDatabaseConnection>(Options.ConfigDir + "import_ado.udl");
  return *SharedConnection;
}

// An outside value in tonnes as whole kilograms. A missing column, a text that is no number or
// a value out of range refuses the row; an empty error counts as no error, an empty weight
// refuses the row.
int Kilograms(const platform::TOdbcStatement& row, const std::string& column, bool isRequired) {
  const std::optional<double> tonnes = row.Double(column);
  if (!tonnes) {
    if (isRequired) throw Exception("the outside column " + column + " is empty");
    return 0;
  }
  const std::optional<int> kg = Thousandths(*tonnes);
  if (!kg || *kg < 0) throw Exception("the outside column " + column + " holds " + row.Text(column) + ", out of range");
  return *kg;
}

}  // namespace

void FreeMeasureStaticImportConnection() { SharedConnection.reset(); }

TMeasureStaticImportForm::TMeasureStaticImportForm(int recordId, int axleCount, QWidget* parent)
    : TEmbeddedForm(parent), RecordId(recordId), AxleCount(axleCount) {
  setObjectName("MeasureStaticImportForm");
  TitleLabel = new QLabel(platform::ToQString("Ожидание результатов контрольного взвешивания..."), this);
  TitleLabel->setObjectName("TitleLabel");
  QFont font("Tahoma");
  font.setBold(true);
  font.setPixelSize(16);
  TitleLabel->setFont(font);
  TitleLabel->setAlignment(Qt::AlignCenter);
  CancelBtn = new QPushButton(platform::ToQString("отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(TitleLabel);
  layout->addLayout(buttons);
  layout->addStretch();
  connect(CancelBtn, &QPushButton::clicked, this, &TMeasureStaticImportForm::CancelBtnClick);

  Shared();
  QueryTimer = new QTimer(this);
  QueryTimer->setObjectName("QueryTimer");
  QueryTimer->setInterval(FirstIntervalMs);
  connect(QueryTimer, &QTimer::timeout, this, &TMeasureStaticImportForm::QueryTimerTimer);
  QueryTimer->start();
}

TMeasureStaticImportForm::~TMeasureStaticImportForm() = default;

void TMeasureStaticImportForm::CancelBtnClick() {
  QueryTimer->stop();
  Finish(0);
}

void TMeasureStaticImportForm::QueryTimerTimer() {
  if (Finished()) return;
  QueryTimer->setInterval(IntervalMs);
  TDatabaseConnection& outside = Shared();
  platform::TOdbcValue stamp;
  try {
    if (!outside.SelectNewest(AxleCount)) return;
    stamp = outside.Row().Value("time_stamp");
  } catch (const std::exception& e) {
    Logger.Error("MeasureStaticImport Select %s", e.what());
    return;
  }
  if (FRefusedStamp == stamp) return;
  QueryTimer->stop();
  if (!TakeOver(outside.Row())) {
    FRefusedStamp = stamp;
    // After any failure the next tick starts on a fresh connection. Not through `outside`: the
    // journal window may have freed it while the failure was shown.
    SharedConnection.reset();
    QueryTimer->start();
    return;
  }
  DeleteTaken(stamp);
  Finish(RecordId);
}

bool TMeasureStaticImportForm::TakeOver(const platform::TOdbcStatement& row) {
  try {
    if (row.IsNull(row.ColumnIndex("time_stamp")))
      throw Exception("the outside measurement has no time stamp");  // it could not be deleted alone
    TDEJournal journal;
    journal.CurrentMeasurement = &journal.FirstMeasurement;
    TDEMeasurement& measurement = *journal.CurrentMeasurement;
    std::int64_t totalWeight = 0, totalError = 0;
    for (int n = 1; n <= AxleCount; ++n) {
      const std::string prefix = "axle" + std::to_string(n);
      TAxle axle;
      axle.Weight = Kilograms(row, prefix + "_weight", true);
      axle.Error = Kilograms(row, prefix + "_error", false);
      measurement.Axles.push_back(axle);
      totalWeight += axle.Weight;
      totalError += axle.Error;
    }
    // Each axle fits an int; their sum need not.
    if (totalWeight > INT_MAX || totalError > INT_MAX)
      throw Exception("the outside axles add up to " + std::to_string(totalWeight) + " kg, out of range");
    measurement.TotalWeight = static_cast<int>(totalWeight);
    measurement.TotalError = static_cast<int>(totalError);
    TTransaction transaction(*journal.GetDatabase());
    journal.AttachStaticControl(RecordId);
    transaction.Commit();
    return true;
  } catch (const std::exception& e) {
    Logger.Error("MeasureStaticImport TakeOver %s", e.what());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle,
                      std::string("Контрольное взвешивание не добавлено к записи журнала.\n") + e.what(), this});
    return false;
  }
}

void TMeasureStaticImportForm::DeleteTaken(const platform::TOdbcValue& timeStamp) {
  try {
    Shared().DeleteUpTo(timeStamp);
  } catch (const std::exception& e) {
    Logger.Error("MeasureStaticImport Delete %s", e.what());
  }
}
