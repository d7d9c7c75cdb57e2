/*
 * Fills an IReporter with the named variables that one journal record offers to report and
 * document templates. These cover script results, measurements, post and scales, cargo, vehicles
 * and axles, contractors, route parts, people, sums, permit and issued documents.
 * BuildReportVariables clears the reporter and calls the Add methods in a fixed order, and it
 * loads the two dictionary models once for AddVehicles and AddAxles to share. An optional
 * TReportVariablesCache keeps posts, operators, models and routes by id across the records of one
 * TJournalVariablesLoader. For printed documents, PrepareDocumentVariables binds the route-part
 * band and photo callbacks of TReportData to one TReportVariables.
 */
#include "journal/reportvars/ReportVariables.h"

// Variables are appended in a fixed order with AddParam, so a name added twice keeps its
// first value (script variables come first and shadow fixed ones). Road-part variables use
// SetParam/DeleteParam so a band row replaces the previous row's values. Linked records that
// are missing give empty texts and zeros; axle variables never read past the stored entries.

#include <QImage>

#include <algorithm>
#include <cstdio>

#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/entities/DECondition.h"
#include "database/entities/DEModel.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DERoute.h"
#include "database/vehicles/VehicleType.h"
#include "journal/calc/Calculator.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/MoneyText.h"

namespace {

using Report::TValue;

// Returns the text of the list's selected item; a null list, or a value that matches no item,
// gives an empty text.
std::string ItemText(const TEditParamList& list) {
  if (list.IsNull) return {};
  for (const TEditListItem& item : list.Items)
    if (item.Code == list.Value) return item.Text;
  return {};
}

// Looks a code up among the list's items, ignoring its null flag; it is used with the untouched
// lists of a fresh TDERoute::TPart.
std::string ItemText(const TEditParamList& list, int code) {
  for (const TEditListItem& item : list.Items)
    if (item.Code == code) return item.Text;
  return {};
}

std::string DateText(TDateTime value) { return FormatDateTime("dd.mm.yyyy", value); }

std::string DateText(const TEditParamDate& date) { return date.IsNull ? std::string() : DateText(date.Value); }

// %.15g prints at most 15 significant digits and drops trailing zeros, so 12.5 gives "12.5" and 20
// gives "20".
std::string GeneralNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// A measurement counts as taken when it has a stored id or still holds axle entries.
bool IsPresent(const TDEMeasurement& m) { return m.Id != 0 || !m.Axles.empty(); }

// The model of a journal vehicle as the dictionary holds it; null when the vehicle has none.
void LoadModel(TDEModel& model, const TDEVehicle& vehicle, CppSQLite3DB* db, bool isTractor) {
  // The tractor flag is set even when nothing is loaded. Model id 0 or a missing database leaves
  // the model as constructed, so IsNull reports it.
  model.IsTractor.SetValue(isTractor);
  model.SetDatabase(db);
  if (vehicle.Model.Id != 0 && db) model.Load(vehicle.Model.Id);
}

// Axle i of the model's rows in use, or null past them.
const TModelAxle* ModelAxle(const TDEModel& model, int i) {
  // The index is bounded by the smaller of the declared axle row count and the stored axles. A
  // model with 3 rows but 2 stored axles returns null for i = 2.
  const int n = std::min<int>(model.AxleRowCount(), static_cast<int>(model.Axles.size()));
  return i >= 0 && i < n ? model.Axles[static_cast<std::size_t>(i)].get() : nullptr;
}

// Falls back to the code in brackets, e.g. "(код 4)", when there is no calculator or no norm has
// that code.
std::string RoadnormName(int code) {
  if (const ICalculator* calculator = WorkContext().Calculator)
    for (const TScriptRoadnorm& norm : calculator->Roadnorms)
      if (norm.Code == code) return norm.Name;
  return "(код " + std::to_string(code) + ")";
}

// The post's variables of a condition, in the order they are added.
struct TPostVariables {
  std::vector<std::pair<std::string, TValue>> Params;
  std::string Location;
};

// Condition id 0 skips the load, so every value then comes from an empty condition.
TPostVariables ReadPostVariables(int conditionId, CppSQLite3DB* db) {
  TDECondition condition;
  condition.SetDatabase(db);
  if (conditionId != 0) condition.Load(conditionId);
  TPostVariables post;
  auto add = [&post](std::string name, TValue value) { post.Params.emplace_back(std::move(name), std::move(value)); };
  add("ТМВ", Options.TMVName);
  add("ПВК_КОД", condition.PostCode.Value);
  add("РЕКВИЗИТЫ_ОПЛАТЫ", Options.OplataRecv);
  // Each of up to three scales adds variables under its own prefix. Scales that are null or have
  // id 0 add nothing, and the verification date is added only when it is set.
  const std::pair<TDEScales*, const char*> scales[] = {
      {&condition.Scales, "ВЕСЫ_"}, {&condition.Scales1, "ВЕСЫ1_"}, {&condition.Scales2, "ВЕСЫ2_"}};
  for (const auto& [s, prefix] : scales) {
    if (s->IsNull || s->Id == 0) continue;
    add(std::string(prefix) + "НОМЕР", s->SerialNumber.Value);
    add(std::string(prefix) + "ПОВЕРКА_СВИДЕТЕЛЬСТВО", s->Certificate.Value);
    if (!s->CalibrationDate.IsNull) add(std::string(prefix) + "ПОВЕРКА_ДАТА", DateText(s->CalibrationDate.Value));
  }
  add("ВЕСЫ", condition.GetScalesText());
  // Without IniFile the ТТГ value defaults to 1.0.
  add("ТТГ", IniFile ? TCalcSettings::Read(*IniFile).Ttg : 1.0);
  add("МРОТ", Options.MROT);
  add("ОТОБРАЖЕНИЕ_ОБЩЕЙ_МАССЫ", Options.ShowTotalWeight ? 1 : 0);
  // The location is kept apart rather than added here; AddRecordAndCargo publishes it as
  // ДИСЛОКАЦИЯ.
  post.Location = condition.Location.Name.Value;
  return post;
}

}  // namespace

// What the records of one run share, filled as records ask for it. Keys are the stored ids (0
// included: a record without a post, model or route reads the empty one once).
struct TReportVariablesCache {
  std::map<int, TPostVariables> Posts;        // by condition id
  std::map<int, std::string> Operators;       // by session id
  // The tractor flag is part of the key because LoadModel stores it on the model. The same model
  // id used as tractor and as trailer therefore gets two entries.
  std::map<std::pair<int, bool>, std::unique_ptr<TDEModel>> Models;  // by model id, tractor or not
  std::map<int, std::unique_ptr<TDERoute>> Routes;                   // by route id
};

namespace {

// The dictionary model of a journal vehicle from the cache, or into `own` without one.
const TDEModel& CachedModel(TReportVariablesCache* cache, const TDEVehicle& vehicle, CppSQLite3DB* db,
                            bool isTractor, std::unique_ptr<TDEModel>& own) {
  // Without a cache the model lives in `own`, and the returned reference is valid only while the
  // caller's `own` lives.
  std::unique_ptr<TDEModel>* slot = &own;
  // operator[] creates an empty slot on first use, and the slot is filled just below.
  if (cache) slot = &cache->Models[{vehicle.Model.Id, isTractor}];
  if (!*slot) {
    *slot = std::make_unique<TDEModel>();
    LoadModel(**slot, vehicle, db, isTractor);
  }
  return **slot;
}

}  // namespace

// record and reporter are held by reference and must outlive the object; with a null cache every
// lookup loads afresh.
TReportVariables::TReportVariables(TDEJournal& record, IReporter& reporter, TReportVariablesCache* cache)
    : FRecord(record), FReporter(reporter), FCache(cache) {}

void TReportVariables::BuildReportVariables() {
  // Clearing first matters because AddParam keeps the first value for a name, so a previous
  // record's values would otherwise win.
  FReporter.Clear();
  for (const TCalculation::TVariable& v : FRecord.Calculation.Variables) FReporter.AddParam(v.Name, v.Value);
  AddMeasurements();
  // AddPost must run before AddRecordAndCargo, which reads the FLocation that AddPost stores.
  AddPost();
  AddRecordAndCargo();
  // The dictionary models of the two vehicles, loaded once for the vehicle and axle variables.
  std::unique_ptr<TDEModel> ownAutomobile, ownTrailer;
  const TDEModel& automobile = CachedModel(FCache, FRecord.Automobile, FRecord.GetDatabase(), true, ownAutomobile);
  const TDEModel& trailer = CachedModel(FCache, FRecord.Trailer, FRecord.GetDatabase(), false, ownTrailer);
  AddVehicles(automobile, trailer);
  AddContractors();
  AddRoute();
  // Spacing entries become МОР1, МОР2 and so on, numbered from 1.
  for (std::size_t k = 0; k < FRecord.Calculation.Spacing.size(); ++k)
    FReporter.AddParam("МОР" + std::to_string(k + 1), FRecord.Calculation.Spacing[k]);
  AddAxles(automobile, trailer);
  AddPeopleAndMoney();
  AddPermit();
  AddDocuments();
  FReporter.AddParam("КОПИЯ_СВИДЕТЕЛЬСТВА_О_ПОВЕРКЕ", Options.ExeDir + "Docs/ScalesCertificate/current.jpg");
}

void TReportVariables::AddMeasurements() {
  // Both flags start at 0, and SetParam then overwrites the flag of each present measurement's
  // type with 1.
  FReporter.AddParam("СТАТИКА", 0);
  FReporter.AddParam("ДИНАМИКА", 0);
  bool hasSpeed = false;
  for (const TDEMeasurement* m : {&FRecord.FirstMeasurement, &FRecord.ControlMeasurement}) {
    if (!IsPresent(*m)) continue;
    const std::string prefix = m->Type == 0 ? "СТАТИКА" : m->Type == 1 ? "ДИНАМИКА" : "";
    FReporter.SetParam(prefix, 1);
    // Only axles inside both the record's axle count and the stored entries are named, so 3
    // counted axles with 2 stored give _ВЕС1 and _ВЕС2. Weights are scaled by 0.001, the same
    // scaling the cargo text labels as тонны.
    const int n = std::min<int>(FRecord.AxleCount, static_cast<int>(m->Axles.size()));
    for (int i = 0; i < n; ++i) FReporter.AddParam(prefix + "_ВЕС" + std::to_string(i + 1), m->Axles[i].Weight * 0.001);
    FReporter.AddParam(prefix + "_ВЕСП", m->TotalWeight * 0.001);
    // Only the first present measurement with a positive speed supplies СКОРОСТЬ, and
    // FirstMeasurement is checked before ControlMeasurement.
    if (m->Speed > 0 && !hasSpeed) {
      FReporter.AddParam("СКОРОСТЬ", m->Speed);
      hasSpeed = true;
    }
  }
}

void TReportVariables::AddPost() {
  TPostVariables own;
  const TPostVariables* post = &own;
  // With a cache, a condition's variables are read once per run and shared. Without one they go
  // into `own`, which lives until this method returns.
  if (FCache) {
    auto found = FCache->Posts.find(FRecord.ConditionId);
    if (found == FCache->Posts.end())
      found = FCache->Posts.emplace(FRecord.ConditionId, ReadPostVariables(FRecord.ConditionId, FRecord.GetDatabase())).first;
    post = &found->second;
  } else {
    own = ReadPostVariables(FRecord.ConditionId, FRecord.GetDatabase());
  }
  for (const auto& [name, value] : post->Params) FReporter.AddParam(name, value);
  FLocation = post->Location;
}

void TReportVariables::AddRecordAndCargo() {
  const TDECargo& cargo = FRecord.Cargo;
  std::string text = cargo.Name.Value;
  // The weight is appended only when set. A name "Щебень" with weight 20000 gives "Щебень, 20 т".
  if (!cargo.Weight.IsNull) text += ", " + GeneralNumber(cargo.Weight.Value * 0.001) + " т";
  FReporter.AddParam("ГРУЗ", text);
  FReporter.AddParam("ГРУЗ_ХАРАКТЕРИСТИКА", ItemText(cargo.Kind));
  FReporter.AddParam("ГРУЗ_КАТЕГОРИЯ", ItemText(cargo.Category));
  // ГРУЗ_ВЕС is the unscaled stored value and is added even when the weight is null.
  FReporter.AddParam("ГРУЗ_ВЕС", cargo.Weight.Value);
  FReporter.AddParam("ДАТА", DateText(FRecord.TimeStamp));
  FReporter.AddParam("ВРЕМЯ", FormatDateTime("hh:nn:ss", FRecord.TimeStamp));
  // This value is passed as a TDate rather than text, unlike ДАТА and ВРЕМЯ.
  FReporter.AddParam("ДАТА_ВРЕМЯ", Report::TDate{FRecord.TimeStamp});
  FReporter.AddParam("ДИСЛОКАЦИЯ", FLocation);
  FReporter.AddParam("ХАРАКТЕР_НАРУШЕНИЯ", FRecord.Violation.Name.Value);
  FReporter.AddParam("НАРУШЕНИЕ_ТИП", FRecord.Violation.Id);
  FReporter.AddParam("КОЛИЧЕСТВО_ОСЕЙ", FRecord.AxleCount);
}

void TReportVariables::AddVehicles(const TDEModel& automobile, const TDEModel& trailer) {
  // A trailer counts only by its model id, so a trailer without a model gets no ПРИЦЕП variables.
  const bool hasTrailer = FRecord.Trailer.Model.Id != 0;
  auto add = [this](const std::string& stem, const TDEModel& model, const TDEVehicle& vehicle) {
    // An unloaded model gives an empty brand and name, so the combined text becomes the blanks,
    // "гос. номер" and the registration number.
    const std::string brand = model.IsNull ? std::string() : model.Brand.Name.Value;
    const std::string printName = model.IsNull ? std::string() : model.GetPrintName();
    FReporter.AddParam(stem, brand + " " + printName + " гос. номер " + vehicle.RegNumber.Value);
    FReporter.AddParam(stem + "_МОДЕЛЬ", printName);
    // The brand is returned so addRest can reuse it without reading the model again.
    return std::make_pair(brand, printName);
  };
  auto addRest = [this](const std::string& stem, const TDEModel& model, const TDEVehicle& vehicle,
                        const std::string& brand) {
    FReporter.AddParam(stem + "_НОМЕР", vehicle.RegNumber.Value);
    FReporter.AddParam(stem + "_МАРКА", brand);
    FReporter.AddParam(stem + "_ОСЕЙ", static_cast<int>(model.AxleCount.Value));
    FReporter.AddParam(stem + "_ДО1995", model.Before1995.Value);
    FReporter.AddParam(stem + "_КОНТЕЙНЕРОВОЗ", model.Container.Value);
    // HasAirSuspension is asked only of a loaded model.
    FReporter.AddParam(stem + "_ПНЕВМОПОДВЕСКА", !model.IsNull && model.HasAirSuspension());
  };
  const auto [brand, printName] = add("ТЯГАЧ", automobile, FRecord.Automobile);
  // A road train by its type code, as the calculation reads it, or by its trailer's model: a
  // semitrailer train whose trailer is not in the dictionary is still no single vehicle.
  const std::uint8_t kind = TVehicleType(FRecord.VehicleTypeCode).TrainType;
  const bool train = hasTrailer || kind == TVehicleType::SemitrailerTrain || kind == TVehicleType::DrawbarTrain;
  FReporter.AddParam("ТЯГАЧ_ТИП", train ? "тягач" : "одиночное ТС");
  addRest("ТЯГАЧ", automobile, FRecord.Automobile, brand);
  if (hasTrailer) {
    const auto [trailerBrand, trailerName] = add("ПРИЦЕП", trailer, FRecord.Trailer);
    const int classId = trailer.ClassId;
    FReporter.AddParam("ПРИЦЕП_ТИП", classId == 200 || classId == 201 ? "прицеп"
                                     : classId == 202                 ? "прицеп-роспуск"
                                     : classId == 300                 ? "полуприцеп"
                                                                      : "");
    addRest("ПРИЦЕП", trailer, FRecord.Trailer, trailerBrand);
  }
  FReporter.AddParam("ГАБАРИТЫ_ДЛИНА", FRecord.Length.Value * 0.001);
  FReporter.AddParam("ГАБАРИТЫ_ШИРИНА", FRecord.Width.Value * 0.001);
  FReporter.AddParam("ГАБАРИТЫ_ВЫСОТА", FRecord.Height.Value * 0.001);
}

void TReportVariables::AddContractors() {
  const std::pair<TDEContractor*, const char*> parties[] = {{&FRecord.Freighter, "ГРУЗОПЕРЕВОЗЧИК"},
                                                            {&FRecord.Consignee, "ГРУЗОПОЛУЧАТЕЛЬ"},
                                                            {&FRecord.Owner, "ВЛАДЕЛЕЦ"}};
  for (const auto& [c, stemText] : parties) {
    // A cleared contractor keeps its default country; an unset one prints nothing at all.
    const std::string stem = stemText;
    const bool set = !c->IsNull;
    // All names are added for all three parties, empty when a party is unset, so templates never
    // meet a missing contractor variable.
    FReporter.AddParam(stem, set ? c->GetDetails() : std::string());
    FReporter.AddParam(stem + "_НАИМЕНОВАНИЕ", set ? c->Name.Value : std::string());
    FReporter.AddParam(stem + "_АДРЕС", set ? c->Address.Value : std::string());
    FReporter.AddParam(stem + "_СТРАНА", set ? c->Country.Name.Value : std::string());
    FReporter.AddParam(stem + "_РЕГИОН", set ? c->Region.Name.Value : std::string());
    FReporter.AddParam(stem + "_ТЕЛЕФОН", set ? c->Phone.Value : std::string());
    FReporter.AddParam(stem + "_ИНН", set ? c->Inn.Value : std::string());
  }
  const TDEContractor& freighter = FRecord.Freighter;
  // The workplace text is built from the freighter's fields even when the freighter is unset.
  const std::string work = freighter.Name.Value + " " + freighter.Address.Value;
  // A null respondent counts as 0 and adds no ОТВЕТЧИК variables. Value 1 takes the freighter, 2
  // the driver with the freighter as workplace, and 3 only the workplace.
  switch (FRecord.Respondent.IsNull ? 0 : FRecord.Respondent.Value) {
    case 1:
      FReporter.AddParam("ОТВЕТЧИК", freighter.Name.Value);
      FReporter.AddParam("ОТВЕТЧИК_АДРЕС", freighter.Address.Value);
      break;
    case 2:
      FReporter.AddParam("ОТВЕТЧИК", FRecord.Driver.Name.Value);
      FReporter.AddParam("ОТВЕТЧИК_АДРЕС", FRecord.Driver.Address.Value);
      FReporter.AddParam("ОТВЕТЧИК_РАБОТА", work);
      break;
    case 3:
      FReporter.AddParam("ОТВЕТЧИК_РАБОТА", work);
      break;
    default:
      break;
  }
  FReporter.AddParam("ВИД_ПЕРЕВОЗКИ", ItemText(FRecord.TransArea));
  FReporter.AddParam("ОСНОВАНИЕ", FRecord.Law.Name.Value);
  FReporter.AddParam("ОСНОВАНИЕ_ЧАСТЬ", static_cast<int>(FRecord.Law.Part.Value));
  FReporter.AddParam("ДРУГИЕ_НАРУШЕНИЯ", FRecord.OtherViolations.Value);
}

void TReportVariables::AddRoute() {
  std::unique_ptr<TDERoute> own;
  // With a cache the route is kept per route id, including id 0; without one it lives in `own`
  // until this method returns.
  std::unique_ptr<TDERoute>& slot = FCache ? FCache->Routes[FRecord.Route.Id] : own;
  if (!slot) {
    slot = std::make_unique<TDERoute>();
    slot->SetDatabase(FRecord.GetDatabase());
    if (FRecord.Route.Id != 0) slot->Load(FRecord.Route.Id);
  }
  const TDERoute& route = *slot;
  FReporter.AddParam("МАРШРУТ", route.IsNull ? std::string() : route.Name.Value);
  FReporter.AddParam("МАРШРУТ_КМ", route.IsNull ? 0.0 : route.TotalLength.Value);
  // A null selection becomes -1, which matches no part index.
  const int selected = FRecord.RoutePartList.IsNull ? -1 : FRecord.RoutePartList.Value;
  const int parts = static_cast<int>(FRecord.RouteParts.size());
  for (int j = 0; j < parts; ++j) {
    // The selected part is published under ДОРУ_ as well as its numbered prefix; part index 1 gets
    // both ДОРУ_ and ДОР2_ variables.
    if (j == selected) SetRoutePartVariables("ДОРУ_", j);
    SetRoutePartVariables("ДОР" + std::to_string(j + 1) + "_", j);
  }
  // why a record has no limits, excess and harm, for the documents to say
  FReporter.AddParam("РАСЧЕТ_НЕ_ВЫПОЛНЕН", FRecord.CalculationLacksText());
}

void TReportVariables::AddAxles(const TDEModel& automobile, const TDEModel& trailer) {
  const TCalculation& calc = FRecord.Calculation;
  TVehicleType type(FRecord.VehicleTypeCode);
  // Axle groups from the calculation, when present, replace the groups given by the type code.
  if (!calc.AxleGroups.empty()) type.SetCode(calc.AxleGroups);
  // The control measurement is preferred over the first one. With neither, measured sums are 0 and
  // no ЗАВЕС variables are added.
  const TDEMeasurement* active = IsPresent(FRecord.ControlMeasurement) ? &FRecord.ControlMeasurement
                                 : IsPresent(FRecord.FirstMeasurement) ? &FRecord.FirstMeasurement
                                                                       : nullptr;
  // A vehicle's model axles are used only when its model id is set and the model actually loaded.
  const bool hasAutomobile = FRecord.Automobile.Model.Id != 0 && !automobile.IsNull;
  const bool hasTrailer = FRecord.Trailer.Model.Id != 0 && !trailer.IsNull;
  const int automobileAxles = hasAutomobile ? static_cast<int>(automobile.AxleCount.Value) : 0;
  const int trailerAxles = hasTrailer ? static_cast<int>(trailer.AxleCount.Value) : 0;
  // Indexes past the calculated weights read as 0.
  auto axleWeight = [&](int i) { return i < static_cast<int>(calc.AxleWeight.size()) ? calc.AxleWeight[i] : 0.0; };
  auto measured = [&](int i) {
    return active && i < static_cast<int>(active->Axles.size()) ? active->Axles[i].Weight * 0.001 : 0.0;
  };
  // g is the 1-based position inside the current axle group, and at g == 1 the sums cover the next
  // `size` axles. If the sizes read 1, 2, 2, axle 1 sums itself, axle 2 sums axles 2 and 3, and
  // axle 3 keeps that sum with ОСЬ3_НГ = 2.
  int g = 1;
  double groupWeight = 0, groupMeasured = 0;
  for (int i = 0; i < FRecord.AxleCount; ++i) {
    const std::string n = std::to_string(i + 1);
    const int size = type.GetAxleGroupSize(i);
    if (g == 1) {
      groupWeight = groupMeasured = 0;
      for (int k = i; k < i + size; ++k) {
        groupWeight += axleWeight(k);
        groupMeasured += measured(k);
      }
    }
    int wheels = 1;
    bool air = false;
    const TModelAxle* axle = nullptr;
    // Axles past the tractor's are taken from the trailer, offset by the tractor's axle count.
    // Trailer axles are used only when the tractor's model is also loaded.
    if (hasAutomobile && i < automobileAxles) {
      axle = ModelAxle(automobile, i);
    } else if (hasAutomobile && hasTrailer && i - automobileAxles < trailerAxles) {
      axle = ModelAxle(trailer, i - automobileAxles);
    }
    // Without a model axle, an axle defaults to one wheel and no air suspension.
    if (axle && !axle->Wheels.IsNull) wheels = static_cast<int>(axle->Wheels.Value);
    if (axle && !axle->AirSuspension.IsNull) air = axle->AirSuspension.Value;
    // The group size is published under two names, ТИП_ОСИn and ОСЬn_ТИП.
    FReporter.AddParam("ТИП_ОСИ" + n, size);
    FReporter.AddParam("ОСЬ" + n + "_ТИП", size);
    FReporter.AddParam("ОСЬ" + n + "_ПП", air ? 1 : 0);
    FReporter.AddParam("ОСЬ" + n + "_СКАТ", wheels);
    FReporter.AddParam("ОСЬ" + n + "_НГ", g);
    FReporter.AddParam("ОСЬ" + n + "_ВЕСГ", groupWeight);
    FReporter.AddParam("ОСЬ" + n + "_ЗАВЕСГ", groupMeasured);
    FReporter.AddParam("ВЕС" + n, axleWeight(i));
    const bool hasMeasured = active && i < static_cast<int>(active->Axles.size());
    if (hasMeasured) FReporter.AddParam("ЗАВЕС" + n, active->Axles[i].Weight * 0.001);
    FReporter.AddParam("ПОГРЕШНОСТЬ" + n, hasMeasured ? active->Axles[i].Error * 0.001 : 0.0);
    if (++g > size) g = 1;
  }
  // ЗАВЕСП is omitted without a measurement, while ПОГРЕШНОСТЬП then falls back to 0.
  if (active) FReporter.AddParam("ЗАВЕСП", active->TotalWeight * 0.001);
  FReporter.AddParam("ПОГРЕШНОСТЬП", active ? active->TotalError * 0.001 : 0.0);
  FReporter.AddParam("ВЕСП", calc.TotalWeight);
}

void TReportVariables::AddPeopleAndMoney() {
  const TDEDriver& driver = FRecord.Driver;
  FReporter.AddParam("ВОДИТЕЛЬ", driver.Name.Value);
  FReporter.AddParam("ВОДИТЕЛЬ_АДРЕС", driver.Address.Value);
  FReporter.AddParam("ВОДИТЕЛЬ_ПАСПОРТ", driver.Passport.Value);
  FReporter.AddParam("ВОДИТЕЛЬ_УДОСТОВЕРЕНИЕ", driver.License.Value);
  FReporter.AddParam("ВОДИТЕЛЬ_ДАТА_РОЖДЕНИЯ", Report::TDate{driver.Birthday.Value});
  FReporter.AddParam("ВОДИТЕЛЬ_ТЕЛЕФОН", driver.Phone.Value);
  FReporter.AddParam("ВОДИТЕЛЬ_МЕСТО_РАБОТЫ", driver.Job.Value);
  FReporter.AddParam("УДОСТОВЕРЕНИЕ", driver.License.Value);
  FReporter.AddParam("ОПЕРАТОР", OperatorName());
  FReporter.AddParam("СОТРУДНИК", FRecord.Assistant.Name.Value);
  FReporter.AddParam("СОТРУДНИК2", FRecord.Assistant2.Name.Value);
  FReporter.AddParam("МЕРЫ", FRecord.Actions.Name.Value);
  const double sum = FRecord.Compensation;
  FReporter.AddParam("СУММА", sum);
  // Printed documents read the sum with single blanks, its zero parts said ("ноль копеек").
  FReporter.AddParam("СУММАПР", MoneyWords(sum, "%r %s %k %c"));
  // The four parts of the spoken sum are also available one by one, each from its own format
  // letter.
  FReporter.AddParam("СУММАПР_РУБ", MoneyWords(sum, "%r"));
  FReporter.AddParam("СУММАПР_РУБС", MoneyWords(sum, "%s"));
  FReporter.AddParam("СУММАПР_КОП", MoneyWords(sum, "%k"));
  FReporter.AddParam("СУММАПР_КОПС", MoneyWords(sum, "%c"));
  const TDEMeasurement* active = IsPresent(FRecord.ControlMeasurement) ? &FRecord.ControlMeasurement
                                 : IsPresent(FRecord.FirstMeasurement) ? &FRecord.FirstMeasurement
                                                                       : nullptr;
  // Type 0 reads as статический and any other type as динамический; with no measurement the
  // variable is not added.
  if (active) FReporter.AddParam("РЕЖИМ_ИЗМЕРЕНИЯ", active->Type != 0 ? "динамический" : "статический");
  std::string ats;
  // Tractor "А123ВС " and trailer "АВ1234" give "А123ВС, прицеп АВ1234". With no tractor model the
  // text starts at ", прицеп".
  if (FRecord.Automobile.Model.Id != 0) ats = std::string(StringTools::Trim(FRecord.Automobile.RegNumber.Value));
  if (FRecord.Trailer.Model.Id != 0) ats += ", прицеп " + std::string(StringTools::Trim(FRecord.Trailer.RegNumber.Value));
  FReporter.AddParam("АТС", ats);
  FReporter.AddParam("АТС_КОД", FRecord.VehicleTypeCode);
  const int automobileAxles = TDEJournal::ModelAxles(FRecord.Automobile);
  double automobileWeight = 0, trailerWeight = 0;
  // Calculated axle weights are split at the tractor's model axle count. With 2 tractor axles,
  // weights 6, 8, 7 give 14 to ТЯГАЧ_ВЕС and 7 to ПРИЦЕП_ВЕС.
  for (std::size_t i = 0; i < FRecord.Calculation.AxleWeight.size(); ++i)
    (static_cast<int>(i) < automobileAxles ? automobileWeight : trailerWeight) += FRecord.Calculation.AxleWeight[i];
  FReporter.AddParam("ТЯГАЧ_ВЕС", automobileWeight);
  FReporter.AddParam("ПРИЦЕП_ВЕС", trailerWeight);
  FReporter.AddParam("КОММЕНТАРИЙ", FRecord.Comments.Value);
}

std::string TReportVariables::OperatorName() {
  // A session's operator name is looked up once per run; session id 0 caches the empty user name.
  if (FCache)
    if (const auto known = FCache->Operators.find(FRecord.SessionId); known != FCache->Operators.end())
      return known->second;
  TDESession session;
  session.SetDatabase(FRecord.GetDatabase());
  if (FRecord.SessionId != 0) session.Load(FRecord.SessionId);
  if (FCache) FCache->Operators.emplace(FRecord.SessionId, session.User.Name.Value);
  return session.User.Name.Value;
}

void TReportVariables::AddPermit() {
  // With neither permit only РАЗРЕШЕНИЕ = false is added, so templates can test it before reading
  // the other permit variables.
  if (FRecord.PermitIn.IsNull && FRecord.PermitOut.IsNull) {
    FReporter.AddParam("РАЗРЕШЕНИЕ", false);
    return;
  }
  // The outgoing permit is preferred when both are set.
  const TDEPermit& p = FRecord.PermitOut.IsNull ? FRecord.PermitIn : FRecord.PermitOut;
  FReporter.AddParam("РАЗРЕШЕНИЕ", true);
  FReporter.AddParam("РАЗРЕШЕНИЕ_НОМЕР", p.Sn.Value);
  FReporter.AddParam("РАЗРЕШЕНИЕ_ДАТА", Report::TDate{p.IssueDate.Value});
  FReporter.AddParam("РАЗРЕШЕНИЕ_КОД", p.Code.Value);
  FReporter.AddParam("РАЗРЕШЕНИЕ_С", DateText(p.BeginDate));
  FReporter.AddParam("РАЗРЕШЕНИЕ_ПО", DateText(p.EndDate));
  FReporter.AddParam("РАЗРЕШЕНИЕ_ВИД", !p.Kind.IsNull && p.Kind.Value == 1 ? "разовое" : "на срок");
  FReporter.AddParam("РАЗРЕШЕНИЕ_ПЕРЕВОЗОК", p.TripNumber.Value);
  FReporter.AddParam("РАЗРЕШЕНИЕ_ТЯГАЧ_ВЕС", p.AutomobileCurbWeight.Value);
  FReporter.AddParam("РАЗРЕШЕНИЕ_ПРИЦЕП_ВЕС", p.TrailerCurbWeight.Value);
  // Axle weights are bounded by both the record's and the permit's axle counts.
  const int n = std::min(FRecord.AxleCount, p.AxleCount());
  for (int i = 0; i < n; ++i) FReporter.AddParam("РАЗРЕШЕНИЕ_ВЕС" + std::to_string(i + 1), p.AxleWeights[i]->Value);
  FReporter.AddParam("РАЗРЕШЕНИЕ_ВЕСП", p.TotalWeight.Value);
}

void TReportVariables::AddDocuments() {
  for (const auto& doc : FRecord.Docs) {
    // Each document's variables are prefixed by its code, so code 3 gives ДОК3_НОМЕР, ДОК3_ДАТА
    // and ДОК3_СУММА.
    const std::string prefix = "ДОК" + std::to_string(doc->Code) + "_";
    FReporter.AddParam(prefix + "НОМЕР", doc->Sn.Value);
    FReporter.AddParam(prefix + "ДАТА", DateText(doc->IssueDate));
    FReporter.AddParam(prefix + "СУММА", doc->Payment.Value);
  }
}

void TReportVariables::SetRoutePartVariables(const std::string& prefix, unsigned index) {
  // The part's own texts come from the route; its limits, excess and harm from the calculation,
  // and a part the calculation lacks has none (not those of the part before it).
  if (index >= FRecord.RouteParts.size()) return;
  const TCalculation& calc = FRecord.Calculation;
  const TCalculation::TRoutePart* c = index < calc.RouteParts.size() ? &calc.RouteParts[index] : nullptr;
  // k = 0 stands for the total weight (suffix П) and 1..AxleCount for the axles. When the
  // calculation holds fewer axles than the record, the loop stops after its last axle.
  for (int k = 0; k <= FRecord.AxleCount; ++k) {
    if (c && k >= 1 && k > static_cast<int>(c->Axles.size())) break;
    const TCalculation::TItem* item = !c ? nullptr : k == 0 ? &c->TotalWeight : &c->Axles[k - 1];
    const std::string suffix = k == 0 ? "П" : std::to_string(k);
    // the norm and the limit are set even when 0; the excess, its share and the tariff only above 0
    const struct {
      const char* Piece;
      double Value;
      bool Kept;
    } values[] = {{"НОРМ", item ? item->Norm : 0, item != nullptr},
                  {"ДОП", item ? item->Limit : 0, item != nullptr},
                  {"ПРЕВ", item ? item->Over : 0, false},
                  {"ПРОЦ", item ? item->OverPercent : 0, false},
                  {"ТАРИФ", item ? item->Tariff : 0, false}};
    for (const auto& v : values) {
      // Values left out are deleted rather than kept, so a band row cannot show the previous row's
      // excess under the same name.
      if (v.Kept || v.Value > 0) FReporter.SetParam(prefix + v.Piece + suffix, v.Value);
      else FReporter.DeleteParam(prefix + v.Piece + suffix);
    }
  }
  const Json::Value& part = FRecord.RouteParts[index];
  // A default-constructed part supplies the significance and pavement lists that turn the stored
  // codes into texts.
  const TDERoute::TPart lists;
  // Missing JSON keys give 0, an empty name, or the bracketed-code fallback for norms.
  FReporter.SetParam(prefix + "КМ", part.get("Km", 0.0).asDouble());
  FReporter.SetParam(prefix + "МАРШРУТ", part.get("Name", "").asString());
  FReporter.SetParam(prefix + "ЗНАЧЕНИЕ", ItemText(lists.Significance, part.get("Significance", 0).asInt()));
  FReporter.SetParam(prefix + "ПОКРЫТИЕ", ItemText(lists.Pavement, part.get("Pavement", 0).asInt()));
  FReporter.SetParam(prefix + "НОРМЫ", RoadnormName(part.get("Roadnorm", 0).asInt()));
  // A part the calculation lacks has its cost deleted rather than carried over from the row
  // before.
  if (c) FReporter.SetParam(prefix + "СУМ", c->Cost);
  else FReporter.DeleteParam(prefix + "СУМ");
}

int TReportVariables::RoutePartCount() const { return static_cast<int>(FRecord.RouteParts.size()); }

// Starts the band at part 0; with no parts, RoutePartsEof is true at once.
void TReportVariables::RoutePartsFirst() {
  FBandPosition = 0;
  if (RoutePartCount() > 0) SetRoutePartVariables("ДОР_", 0);
}

void TReportVariables::RoutePartsNext() {
  ++FBandPosition;
  // Past the last part nothing is set, and RoutePartsEof turns true.
  if (static_cast<int>(FBandPosition) < RoutePartCount()) SetRoutePartVariables("ДОР_", FBandPosition);
}

bool TReportVariables::RoutePartsEof() const { return static_cast<int>(FBandPosition) >= RoutePartCount(); }

void TReportVariables::GetReportPicture(const std::string& name, QImage& picture) const {
  // Only ФОТО_А and ФОТО_Б map to photo slots 0 and 1; any other name or an unloaded photo leaves
  // picture untouched.
  const int slot = name == "ФОТО_А" ? 0 : name == "ФОТО_Б" ? 1 : -1;
  if (slot < 0 || !FRecord.Photos.IsLoaded(slot)) return;
  if (const QImage* photo = FRecord.Photos.GetBitmap(slot)) picture = *photo;
}

// A temporary loader is used, so its cache serves only this single call.
void LoadJournalReportVariables(IReporter& reporter, int journalId) { TJournalVariablesLoader(reporter).Load(journalId); }

TJournalVariablesLoader::TJournalVariablesLoader(IReporter& reporter)
    : FReporter(reporter), FRecord(std::make_unique<TDEJournal>()), FCache(std::make_unique<TReportVariablesCache>()) {
  // ForReport is set once and holds for every record this loader loads.
  FRecord->ForReport = true;
}

TJournalVariablesLoader::~TJournalVariablesLoader() = default;

void TJournalVariablesLoader::Load(int journalId) {
  // Id 0 or a failed load clears the reporter, so no variables of an earlier record remain.
  if (journalId == 0 || !FRecord->Load(journalId)) {  // Load clears the previous record first
    FReporter.Clear();
    return;
  }
  // The shared cache lets successive Load calls reuse posts, models, routes and operators already
  // read.
  TReportVariables(*FRecord, FReporter, FCache.get()).BuildReportVariables();
}

std::shared_ptr<void> PrepareDocumentVariables(TDEJournal& record, IReporter& reporter, TReportData& data) {
  // No cache is passed, so every lookup reads the database.
  auto variables = std::make_shared<TReportVariables>(record, reporter);
  variables->BuildReportVariables();
  // The callbacks hold a raw pointer, so the caller must keep the returned shared_ptr alive while
  // data can still call them.
  TReportVariables* v = variables.get();
  data.OnGetPicture = [v](const std::string& name, QImage& picture) { v->GetReportPicture(name, picture); };
  data.OnFirst = [v] { v->RoutePartsFirst(); };
  data.OnNext = [v] { v->RoutePartsNext(); };
  data.OnEof = [v] { return v->RoutePartsEof(); };
  return variables;
}
