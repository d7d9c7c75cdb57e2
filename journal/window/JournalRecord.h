// One row of the journal window, read from one row of the window's light journal query: the
// record's time, type, number, regime and its weights as measured, as permitted and as shown.
#pragma once

#include <string>

#include "core/DateTime.h"

class CppSQLite3Query;

struct TJournalRecord {
  static constexpr int MaxAxles = 9;  // the row's axle slots; slot 0 is the total
  struct TWeight {
    int MeasuredKg = 0;
    int PermitKg = 0;
    int ShownKg = 0;
  };

  int Id = 0;
  int SessionId = 0;
  TDateTime Time = 0;
  std::string VehicleTypeCode;
  std::string RegNumber;
  int Type = 0;  // 1 unprocessed, 2 norm, 3 overload, 4 documented
  int ViolationId = 0;
  int ViolationScore = 50;
  int AxleCount = 0;
  bool IsStatic = true;           // a static measurement, or none at all
  bool PermitWeightsShown = false;  // the measured total is 0
  double SpeedKmh = 0;
  TWeight Weights[MaxAxles + 1];
  int TotalErrorKg = 0;
  int PhotoIds[2] = {0, 0};

  // The axle slots the row shows: the axle count bounded to the row's slots.
  int ShownAxles() const { return AxleCount < 0 ? 0 : (AxleCount > MaxAxles ? MaxAxles : AxleCount); }
};

// Fills a row from the current row of the journal query.
TJournalRecord ReadJournalRecord(const CppSQLite3Query& row);
