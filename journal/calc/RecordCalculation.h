// How a journal record runs its calculation: the script's input object built from the record
// (measurements, vehicle models, permits, route, user settings), the script called through the
// calculator, and the record's type, violation, compensation and score set from the result.
// The record gives its data through TCalcRecord, so this code knows no entity but the
// measurement.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

#include "journal/calc/Calculation.h"
#include "journal/calc/Calculator.h"
#include "journal/records/Measurement.h"

class TIniFile;

// What the calculation reads of a vehicle model.
struct TCalcModel {
  struct TAxleInfo {
    std::optional<double> Wheel;  // wheels per half-axle
    std::optional<bool> AirSuspension;
    std::optional<bool> Unload;
    std::optional<int> Spacing;   // mm before the axle
  };
  int AxleCount = 0;
  int ClassId = 0;           // 101 lorry, 102 saddle tractor, 201/202 trailer, 300 semitrailer
  int CouplingDistance = 0;  // mm
  std::vector<TAxleInfo> Axles;
};

// User settings the calculation reads ("rlk.ini").
struct TCalcSettings {
  bool Season = false;               // [Config] Season
  double Ttg = 1.0;                  // [Recv] Ttg, "," or "." as decimal separator
  int FederalDistrict = 1;           // [Calc] FederalDistrict
  bool RoundKopeck = false;          // [calc] RoundKopeck
  bool ScriptViolationScore = false; // [Config] ScriptViolationScore
  int MinAxisWeight = 4000;          // [config] MinAxisWeight, kg
  int MaxAxisWeight = 7000;          // [config] MaxAxisWeight, kg

  static TCalcSettings Read(const TIniFile& ini);
};

// A number written with "," or "." as its decimal separator; the default when it is not one.
double ReadDecimal(const TIniFile& ini, const char* section, const char* key, double defaultValue);

// The record's data that its calculation reads.
struct TCalcRecord {
  int AxleCount = 0;                         // n
  const TDEMeasurement* First = nullptr;     // first measurement; null = none
  const TDEMeasurement* Control = nullptr;   // static control measurement; null = none
  std::string VehicleTypeCode;
  std::optional<TCalcModel> Automobile;
  std::optional<TCalcModel> Trailer;
  double CouplingSpacing = 0;                // the row "м/о расстояние сопряжения L, м"
  Json::Value IncomingPermit;                // null = none
  // The calculated permit (permit-issuing mode, when the record has no measurement).
  std::vector<double> PermitAxleWeights;     // t
  double PermitTotalWeight = 0;              // t
  int PermitTrips = 1;
  Json::Value RouteParts = Json::Value(Json::arrayValue);  // {Roadnorm, Km, Significance, Pavement, Name}
  bool HasRoute = false;                     // a route is chosen (it may have no parts)
  bool RouteNormsKnown = true;               // the script declares the road norm of every part
  std::vector<int> ActiveRoadnorms;

  const TDEMeasurement* Current() const { return Control ? Control : First; }
  bool PermitIssuing() const { return First == nullptr && Control == nullptr; }
};

// The record's calculated state.
struct TCalcState {
  bool NotCalculated = false;
  int Type = 1;             // 1 unprocessed, 2 norm, 3 overload, 4 documented
  int ViolationId = 0;      // 0 = none; else 1 axle, 2 gross, 3 both
  double Compensation = 0;  // roubles
  int ViolationScore = 0;   // 0..100
  TCalculation Calculation;
};

Json::Value BuildCalculationInput(const TCalcRecord& record, const TCalcSettings& settings);

// What the record lacks for a calculation of its limits, excess and harm by the built-in script,
// as the operator reads it, one text each; empty when nothing does. Without a route with parts
// whose norms it knows, the motor vehicle's model (and the trailer's, for axles past it) or any
// spacing, that script only estimates.
std::vector<std::string> CalculationLacks(const TCalcRecord& record);
// The same for the calculator's script: the built-in script's lacks where it runs that script
// (or none is given); a post's own script has rules of its own, so only what is known is said:
// it gave no result (or, without axles, that it was not run).
std::vector<std::string> CalculationLacks(const TCalcRecord& record, const ICalculator* calculator);
// Whether the calculator runs the built-in script (by the digest of its text).
bool RunsBuiltInScript(const ICalculator& calculator);

// Runs the calculation of an editable record: a failing script leaves the state as it was
// with NotCalculated set.
void CalculateRecord(ICalculator& calculator, const TCalcRecord& record, const TCalcSettings& settings,
                     TCalcState& state);
