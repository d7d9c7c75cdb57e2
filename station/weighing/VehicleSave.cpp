// Saving a weighed vehicle (see the header).
#include "station/weighing/VehicleSave.h"

#include "core/Logger.h"
#include "database/Transaction.h"
#include "database/WriteFailure.h"
#include "database/entities/DESession.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"
#include "station/video/VideoForm.h"

namespace {

// Joins the axle weights with single spaces and no leading one. The axle count is passed apart
// from the list, so a record's stated count can differ from the number of weights shown.
std::string Describe(TDateTime time, const std::string& typeCode, const std::vector<TAxle>& axles, int axleCount) {
  std::string weights;
  for (const TAxle& a : axles) weights += (weights.empty() ? "" : " ") + std::to_string(a.Weight);
  return "время " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", time) + ", тип ТС " + typeCode + ", осей " +
         std::to_string(axleCount) + ", нагрузки на оси " + weights + " кг";
}

}  // namespace

void FillDynamicRecord(TDEJournal& record, const TClosedVehicle& vehicle) {
  // Points the current measurement at the first one, so DescribeWeighedVehicle and later readers
  // of CurrentMeasurement see the axles filled in below.
  record.CurrentMeasurement = &record.FirstMeasurement;
  TDEMeasurement& m = record.FirstMeasurement;
  m.Type = 1;
  record.VehicleTypeCode = vehicle.TypeCode;
  record.AxleCount = vehicle.AxleCount;
  m.Axles = vehicle.Axles;
  m.TotalWeight = vehicle.TotalWeight;
  m.TotalError = vehicle.TotalError;
  m.Speed = vehicle.SpeedKmh;
  m.TimeStamp = vehicle.Time;
  record.TimeStamp = vehicle.Time;
  record.Photos.TimeStamp = vehicle.Time;
  // A vehicle with no axles gets session 0.
  record.SessionId = vehicle.Axles.empty() ? 0 : vehicle.Axles.front().ShiftId;   // its first axle's shift
}

void TakeVehiclePhoto(TDEJournal& record, unsigned char isStatic, bool keepNumber) {
  // Without the video window the record keeps no photo and its number stays as it was.
  if (!VideoForm) return;
  TOcrResult reading;
  VideoForm->FindVehiclePhoto(isStatic, &record.Photos, &reading);
  // An empty reading never overwrites the number, and keepNumber protects one already set.
  if (!reading.Text.empty() && !keepNumber) record.Automobile.RegNumber.SetValue(reading.Text);
}

std::string DescribeWeighedVehicle(const TDEJournal& record) {
  // Falls back to FirstMeasurement when CurrentMeasurement was never set, so a record not filled
  // by FillDynamicRecord can still be described.
  const TDEMeasurement& m = record.CurrentMeasurement ? *record.CurrentMeasurement : record.FirstMeasurement;
  return Describe(record.TimeStamp, record.VehicleTypeCode, m.Axles, record.AxleCount);
}

std::string DescribeWeighedAxles(TDateTime time, const std::string& typeCode, const std::vector<TAxle>& axles) {
  // The count shown is the number of axles given.
  return Describe(time, typeCode, axles, static_cast<int>(axles.size()));
}

std::optional<TMeasurementEvent> StoreWeighedRecord(TDEJournal& record, const std::function<void(TDEJournal&)>& write) {
  try {
    // The transaction is opened before `write` runs. Commit is reached only when `write` returns,
    // so an exception leaves without committing.
    TTransaction transaction(*record.GetDatabase());
    if (write) write(record);
    else record.InsertMeasured();
    transaction.Commit();
  } catch (const std::exception& e) {
    // The axles have left the queue: the log is the only place the vehicle is left.
    Logger.Error("ТС не записано в журнал (%s): %s", e.what(), DescribeWeighedVehicle(record).c_str());
    // Rethrown unchanged, so the caller decides whether to keep the vehicle for another try.
    throw;
  } catch (...) {
    Logger.Error("ТС не записано в журнал: %s", DescribeWeighedVehicle(record).c_str());
    throw;
  }
  // the vehicle is stored: the shift it is in counts it, though another may be open now; an event
  // the disk cannot take now is logged, and written later with its moment
  TDESession* session = WorkContext().Session;
  // With no open session, no event is logged and nothing is returned.
  if (!session) return std::nullopt;
  // Built before logging, so a retried event keeps the moment of storage. Counted is true only
  // when the record's shift is the open one: a record of shift 12 stored while shift 13 is open
  // gives false.
  const TMeasurementEvent event{record.SessionId, session->EventTime(), record.SessionId == session->Id};
  try {
    session->LogMeasurementIn(record.SessionId);
  } catch (const std::exception& e) {
    Logger.Error("Событие записи ТС не записано в журнал смены (%s): %s", e.what(), DescribeWeighedVehicle(record).c_str());
    // Only a failure that IsPassingWriteFailure accepts returns the event for a later write. Any
    // other failure is logged and the event is dropped.
    if (IsPassingWriteFailure(e)) return event;
  }
  return std::nullopt;
}

void WriteMeasurementEvent(const TMeasurementEvent& event) {
  // With no open session the event is dropped silently.
  if (TDESession* session = WorkContext().Session) session->LogMeasurementLater(event.ShiftId, event.Time, event.Counted);
}
