// Stand-in of the vehicle entity for the journal record (registration number, model id and
// what the calculation and the drawing read of the model), until TDEVehicle and TDEModel land.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "database/entities/DatabaseEntity.h"
#include "journal/calc/RecordCalculation.h"

class TJournalVehicle : public TDatabaseEntity {
 public:
  bool MotorVehicle = true;
  std::string RegNumber;             // at most 20 characters
  int ModelId = 0;                   // 0 = no model
  std::string ModelCode;             // vehicle type code of the model
  std::optional<TCalcModel> Model;   // set with a model

  TJournalVehicle();
  void Clear() override;
  // The vehicle row and its model's axle count, class and code.
  bool Load(int id) override;
  // Finds the listed row with the same model and number or inserts one; an empty vehicle
  // stays null and is stored as NULL.
  bool Save() override;
  std::string GetText() override { return RegNumber; }
  std::unique_ptr<TDatabaseEntity> New() override { return std::make_unique<TJournalVehicle>(); }
  int ModelAxles() const { return Model ? Model->AxleCount : 0; }
};
