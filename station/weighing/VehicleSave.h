// Saving a weighed vehicle as a journal record: the record made from the axles the detector
// closed, its photo and plate from the video window, and its store in one transaction together
// with the shift's event. The dynamic and the static weighing both save through here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/weighing/AxlePath.h"

class TDEJournal;

// A new record of a vehicle weighed in motion: a dynamic measurement with the vehicle's axles
// (with their tolerances), total weight and error, mean speed and time; the type code, the
// axle count, the record's and its photo's time stamps, the shift of its first axle.
void FillDynamicRecord(TDEJournal& record, const TClosedVehicle& vehicle);

// The photo and the plate of the vehicle from the video window when it is open (isStatic as the
// frames were buffered). A plate read replaces the registration number unless keepNumber.
void TakeVehiclePhoto(TDEJournal& record, unsigned char isStatic, bool keepNumber = false);

// Stores the record in one transaction on its database: `write` (InsertMeasured when none)
// runs inside it; then the event log of the record's shift (SessionId) gets the measurement (a
// failure of that is logged only: the vehicle is stored). Any exception of the store rolls the
// transaction back, the vehicle is written to the log at error level (time, type code, axle
// weights: enough to enter it by hand) and the exception goes on to the caller
// (TUnsavedVehicles keeps a vehicle the storage refused).
// Returns the event when the event log refused it as the storage does (a full disk): it is for
// WriteMeasurementEvent once writing works again.
struct TMeasurementEvent {
  int ShiftId = 0;
  TDateTime Time = 0;     // when the vehicle was stored
  bool Counted = false;   // the shift counted it then
};
std::optional<TMeasurementEvent> StoreWeighedRecord(TDEJournal& record,
                                                    const std::function<void(TDEJournal&)>& write = {});
// Writes a measurement event StoreWeighedRecord returned; throws as the event log's write.
void WriteMeasurementEvent(const TMeasurementEvent& event);

// "время ..., тип ТС ..., осей n, нагрузки на оси w1 w2 ... кг" of the record's measurement.
std::string DescribeWeighedVehicle(const TDEJournal& record);
// The same of axles that never became a record.
std::string DescribeWeighedAxles(TDateTime time, const std::string& typeCode1251, const std::vector<TAxle>& axles);
