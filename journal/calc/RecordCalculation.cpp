/*
 * Turns a journal record into the object the calculation script reads, runs it through an
 * ICalculator and writes the result into TCalcState. BuildSpacing feeds both the input and
 * CalculationLacks, so the gaps reported to the operator are the same values the script receives.
 * A result with route parts is a full calculation; otherwise the record gets an estimate, scored
 * by the script or by its heaviest axle.
 */
#include "journal/calc/RecordCalculation.h"

#include <cmath>

#include "core/IniFile.h"
#include "core/MD5.h"
#include "core/StringTools.h"
#include "database/vehicles/VehicleType.h"
#include "resources/CalcBaseResource.h"

namespace {

// Copies the model's per-axle data onto the input axles from index first on. The loop stops at the
// model's AxleCount, at its Axles list or at the last weighed axle, and a value the model lacks is
// not written at all.
void AddModelAxles(const TCalcModel& model, int first, Json::Value& axles) {
  for (int j = 0; j < model.AxleCount && j < static_cast<int>(model.Axles.size()); ++j) {
    if (first + j >= static_cast<int>(axles.size())) break;
    Json::Value& a = axles[first + j];
    const TCalcModel::TAxleInfo& m = model.Axles[j];
    if (m.Wheel) a["Wheel"] = static_cast<int>(*m.Wheel);
    if (m.AirSuspension) a["AirSuspension"] = *m.AirSuspension;
    if (m.Unload) a["Unload"] = *m.Unload;
  }
}

double ModelSpacing(const TCalcModel& model, int axle) {
  if (axle >= static_cast<int>(model.Axles.size()) || !model.Axles[axle].Spacing) return 0;
  return *model.Axles[axle].Spacing / 1000.0;
}

// Builds n - 1 gaps in metres, index k being the gap before axle k + 1. Measured values are laid
// down first, the models' values overwrite them, then the coupling goes in; 0 means unknown.
Json::Value BuildSpacing(const TCalcRecord& r) {
  const int n = r.AxleCount;
  std::vector<double> spacing(n > 1 ? n - 1 : 0, 0.0);
  if (r.First && r.First->Type == 1 && static_cast<int>(r.First->Axles.size()) == n)
    for (int j = 1; j < n; ++j) spacing[j - 1] = r.First->Axles[j].Spacing / 1000.0;
  if (r.Automobile) {
    const TCalcModel& car = *r.Automobile;
    const int a = car.AxleCount;
    auto put = [&](int index, double value) {
      if (index >= 0 && index < static_cast<int>(spacing.size())) spacing[index] = value;
    };
    // The car fills indexes 0..a-2. Index a-1 is the coupling gap, so the trailer's gaps start at
    // a.
    for (int j = 0; j <= a - 2; ++j) put(j, ModelSpacing(car, j + 1));
    double coupling = 0;
    if (r.Trailer) {
      const TCalcModel& trailer = *r.Trailer;
      for (int j = 0; j <= trailer.AxleCount - 2; ++j) put(a + j, ModelSpacing(trailer, j + 1));
      const double c = car.CouplingDistance / 1000.0;
      const double d = trailer.CouplingDistance / 1000.0;
      // Derived only when both distances are known. With c = 1.0 m and d = 5.0 m, classes 102 and
      // 300 give 4.0 m, and 101 with 201 or 202 give 6.0 m; any other pair keeps 0.
      if (c > 0 && d > 0) {
        if (car.ClassId == 102 && trailer.ClassId == 300) coupling = d - c;
        else if (car.ClassId == 101 && (trailer.ClassId == 201 || trailer.ClassId == 202)) coupling = d + c;
      }
    }
    if (r.CouplingSpacing > 0) coupling = r.CouplingSpacing;
    // Written only when the weighed axles run past the car, even as 0. CalculationLacks then
    // reports that 0 as the missing coupling.
    if (a < n) put(a - 1, coupling);
  }
  Json::Value out(Json::arrayValue);
  for (double s : spacing) out.append(s);
  return out;
}

}  // namespace

// Commas become dots, so "1,5" and "1.5" both give 1.5. Empty or unparsable text gives the
// default.
double ReadDecimal(const TIniFile& ini, const char* section, const char* key, double defaultValue) {
  std::string text = ini.ReadString(section, key, "");
  for (char& c : text)
    if (c == ',') c = '.';
  double value = defaultValue;
  return !text.empty() && StringTools::TextToFloatC(text, value) ? value : defaultValue;
}

TCalcSettings TCalcSettings::Read(const TIniFile& ini) {
  TCalcSettings s;
  s.Season = ini.ReadBool("Config", "Season", false);
  s.Ttg = ReadDecimal(ini, "Recv", "Ttg", 1.0);
  s.FederalDistrict = ini.ReadInteger("Calc", "FederalDistrict", 1);
  s.RoundKopeck = ini.ReadBool("calc", "RoundKopeck", false);
  s.ScriptViolationScore = ini.ReadBool("Config", "ScriptViolationScore", false);
  s.MinAxisWeight = ini.ReadInteger("config", "MinAxisWeight", 4000);
  s.MaxAxisWeight = ini.ReadInteger("config", "MaxAxisWeight", 7000);
  return s;
}

Json::Value BuildCalculationInput(const TCalcRecord& r, const TCalcSettings& settings) {
  const int n = r.AxleCount;
  const TDEMeasurement* m = r.Current();
  const bool issuing = r.PermitIssuing();
  const TVehicleType type(r.VehicleTypeCode);
  Json::Value in(Json::objectValue);
  Json::Value& axles = in["Axles"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < n; ++i) {
    Json::Value a(Json::objectValue);
    const bool measured = m && i < static_cast<int>(m->Axles.size());
    // Permit weights are already in tonnes, while measured kilograms are divided by 1000 (12400
    // gives 12.4). Axles past either list get 0.
    if (issuing) a["Weight"] = i < static_cast<int>(r.PermitAxleWeights.size()) ? r.PermitAxleWeights[i] : 0.0;
    else a["Weight"] = measured ? m->Axles[i].Weight / 1000.0 : 0.0;
    a["Error"] = measured ? m->Axles[i].Error / 1000.0 : 0.0;
    a["AxleGroupType"] = type.GetAxleGroupSize(i);
    axles.append(std::move(a));
  }
  if (r.Automobile) AddModelAxles(*r.Automobile, 0, axles);
  if (r.Trailer) AddModelAxles(*r.Trailer, r.Automobile ? r.Automobile->AxleCount : 0, axles);
  in["Spacing"] = BuildSpacing(r);
  in["TotalWeight"] = issuing ? r.PermitTotalWeight : (m ? m->TotalWeight / 1000.0 : 0.0);
  in["TotalError"] = m ? m->TotalError / 1000.0 : 0.0;
  if (r.Automobile) in["Automobile"]["AxleCount"] = r.Automobile->AxleCount;
  if (r.Trailer) in["Trailer"]["AxleCount"] = r.Trailer->AxleCount;
  if (!r.IncomingPermit.isNull()) in["Permit"] = r.IncomingPermit;
  // RouteParts is left out unless there is at least one part and the script knows every part's
  // norm.
  if (r.RouteParts.isArray() && !r.RouteParts.empty() && r.RouteNormsKnown) in["RouteParts"] = r.RouteParts;
  Json::Value& active = in["ActiveRoadnorms"] = Json::Value(Json::arrayValue);
  for (int code : r.ActiveRoadnorms) active.append(code);
  in["Season"] = settings.Season;
  in["Ttg"] = settings.Ttg;
  in["FederalDistrict"] = settings.FederalDistrict;
  in["Precalc"] = issuing;
  in["TrainType"] = type.TrainType;
  return in;
}

std::vector<std::string> CalculationLacks(const TCalcRecord& r) {
  std::vector<std::string> lacks;
  const int n = r.AxleCount;
  if (n == 0) return {"не задано число осей"};
  const int a = r.Automobile ? r.Automobile->AxleCount : 0;
  if (!r.Automobile) {
    lacks.push_back("не выбрана модель автомобиля");
  } else if (a != n && !r.Trailer) {
    lacks.push_back(a < n ? "не выбрана модель прицепа"
                          : "осей у модели автомобиля " + std::to_string(a) + ", а взвешено " + std::to_string(n));
  }
  const Json::Value spacing = BuildSpacing(r);
  std::vector<int> gaps;  // indexes of the spacings that are not known
  bool coupling = false;
  for (Json::ArrayIndex k = 0; k < spacing.size(); ++k) {
    if (spacing[k].asDouble() > 0) continue;
    // With a car, a zero at index a-1 is the coupling and gets its own text; otherwise every zero
    // is an ordinary gap.
    if (r.Automobile && static_cast<int>(k) == a - 1) coupling = true;
    else gaps.push_back(static_cast<int>(k));
  }
  // A single gap is named by its 1-based axles, so index 1 gives axles 2 and 3.
  if (gaps.size() == 1)
    lacks.push_back("не задано расстояние между осями " + std::to_string(gaps[0] + 1) + " и " + std::to_string(gaps[0] + 2));
  else if (!gaps.empty())
    lacks.push_back("не заданы расстояния между осями");
  if (coupling) lacks.push_back("не задано м/о расстояние сопряжения L");
  if (!r.HasRoute) lacks.push_back("не выбран маршрут");
  else if (!r.RouteParts.isArray() || r.RouteParts.empty()) lacks.push_back("у маршрута нет участков");
  else if (!r.RouteNormsKnown) lacks.push_back("дорожная норма участка не известна скрипту расчёта");
  return lacks;
}

bool RunsBuiltInScript(const ICalculator& calculator) {
  static const std::string builtInDigest = TMD5Calculator::Hex(std::string(CalcBaseResource()));
  return calculator.ScriptMD5 == builtInDigest;
}

std::vector<std::string> CalculationLacks(const TCalcRecord& record, const ICalculator* calculator) {
  // The detailed texts come without a calculator, for the built-in script, or when there are no
  // axles. So the missing-axles text shows for any script.
  if (!calculator || RunsBuiltInScript(*calculator) || record.AxleCount == 0) return CalculationLacks(record);
  return {"скрипт расчёта не дал результата"};
}

void CalculateRecord(ICalculator& calculator, const TCalcRecord& r, const TCalcSettings& settings,
                     TCalcState& state) {
  state.NotCalculated = false;
  const TDEMeasurement* m = r.Current();
  if ((!m && !r.PermitIssuing()) || r.AxleCount == 0) {
    state.NotCalculated = true;
    return;
  }
  Json::Value result;
  if (!calculator.Calculate(BuildCalculationInput(r, settings), result)) {
    state.NotCalculated = true;
    return;
  }
  state.Calculation.LoadJson(result.isObject() ? result["Calculations"] : Json::Value());
  if (!state.Calculation.RouteParts.empty()) {
    const TCalculation& c = state.Calculation;
    state.ViolationId = c.ViolationFlags;
    state.Type = c.ViolationFlags > 0 ? 3 : 2;
    state.Compensation = c.TotalCost;
    // A multi-trip permit is charged per trip: 1360 for 3 trips gives 4080.
    if (r.PermitIssuing() && r.PermitTrips > 1) state.Compensation *= r.PermitTrips;
    if (settings.RoundKopeck) state.Compensation = std::floor(state.Compensation + 0.5);
    return;
  }
  // An estimate charges nothing. The score stays 50 when no source below sets one.
  state.Compensation = 0;
  state.ViolationScore = 50;
  const Json::Value* score = result.isObject() && result["Estimation"].isObject()
                                 ? &result["Estimation"]["ViolationScore"] : nullptr;
  // Only an integral script score is taken. Without this setting, the score comes from the
  // heaviest axle, and only when there is a measurement.
  if (settings.ScriptViolationScore) {
    if (score && score->isIntegral()) state.ViolationScore = score->asInt();
  } else if (m) {
    const int max = m->GetMaxAxleWeight();
    const int lo = settings.MinAxisWeight;
    // Linear between the limits with integer division. With 4000 and 7000, 5500 gives 1500 * 100 /
    // 3000 = 50, and 5000 gives 33.
    const int hi = settings.MaxAxisWeight;
    if (max <= lo) state.ViolationScore = 0;
    else if (max >= hi) state.ViolationScore = 100;
    else state.ViolationScore = (max - lo) * 100 / (hi - lo);
  }
  state.Type = state.ViolationScore <= 0 ? 2 : state.ViolationScore >= 100 ? 3 : 1;
}
