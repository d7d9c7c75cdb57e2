// One weighing of a vehicle with its axles: a row of the table measurement, written once
// (a control weighing adds a row rather than changing one).
#pragma once

#include <memory>
#include <vector>

#include "core/DateTime.h"
#include "database/entities/DatabaseEntity.h"
#include "journal/records/Axle.h"

class TDEMeasurement : public TDatabaseEntity {
 public:
  int Type = 0;             // 0 static, 1 dynamic
  TDateTime TimeStamp = 0;
  std::vector<TAxle> Axles;  // front to back
  double Speed = 0;         // km/h
  int TotalWeight = 0;      // kg
  int TotalError = 0;       // kg

  TDEMeasurement();
  void Clear() override;
  // Reads the row; arrays that cannot be read give fewer axles or zero fields.
  bool Load(int id) override;
  // Always inserts a new row; Id becomes its id.
  bool Save() override;
  bool Delete(int id) override;
  std::unique_ptr<TDatabaseEntity> New() override;

  // Largest axle weight, kg; 0 without axles.
  int GetMaxAxleWeight() const;
};
