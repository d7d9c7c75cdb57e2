// One record of the journal: load, save, insert of a weighed vehicle, control weighings,
// deletion, the calculation, the editor tree and the documents.
//
// States: empty and editable (constructor, Clear) -> stored [InsertMeasured] -> loaded, not
// editable [Load] -> editable [Load, SetEditable] unless documented with BlockPrinted on;
// documented (type 4) [PrintDocument]. While Loading is set the edit callbacks do nothing.
#include "journal/record/Journal.h"

#include <algorithm>
#include <climits>

#include "core/Exception.h"
#include "core/Options.h"
#include "database/DBCursor.h"
#include "database/entities/DESession.h"
#include "database/entities/RoadnormList.h"
#include "journal/record/WorkContext.h"
#include "journal/reports/IReporter.h"
#include "database/Transaction.h"

// Keeps one journal row in memory. LoadRow reads its columns, weighings, permits, linked entities,
// route, stored calculation and documents. Edits in the editor tree fire listeners that
// recalculate through the calculator from WorkContext and refresh the view. Save writes the row
// back, InsertMeasured creates it after a weighing, and AttachStaticControl attaches a control
// weighing and saves the record again, all in one transaction. The Loading flag, Calculation,
// RouteParts and CurrentMeasurement are shared by these paths, and DocumentVariables is an
// optional hook that PrintDocument calls before each document is made.
TDEJournal::TDocumentVariables TDEJournal::DocumentVariables;

namespace {

// Gives 0 without a calculator; the result goes into the script_id column in both Save and
// InsertMeasured.
int ScriptIdOf(const ICalculator* calculator) { return calculator ? calculator->ScriptId : 0; }

// A row is visible unless its config section sets Visible to false; it is also visible when
// ConfigIni is absent.
bool ConfigVisible(const char* section) { return !ConfigIni || ConfigIni->ReadBool(section, "Visible", true); }

// Reads the "config" section; BlockPrinted is read with a default of true, so printed records are
// locked unless the config turns this off.
bool ConfigFlag(const char* key, bool def) { return IniFile ? IniFile->ReadBool("config", key, def) : def; }

// Sizes are entered in millimetres from 0 to 100000; OnDimensionsChanged divides them by 1000 to
// get metres for the route checks.
void SetUpSize(TEditParamNum& row, const char* caption) {
  row.Caption = caption;
  row.Min = 0;
  row.Max = 100000;
  row.Precision = 6;
}

// The digits of a document number as a counter, saturating instead of overflowing.
int DigitsToCounter(const std::string& text) {
  // Non-digits are skipped, so "A-012/5" gives 125. The cap of INT_MAX - 1 lets PrintDocument add
  // 1 without overflow.
  long long value = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') value = std::min<long long>(value * 10 + (c - '0'), INT_MAX - 1);
  return static_cast<int>(value);
}

// What the calculation reads of a vehicle's model; none without a model.
std::optional<TCalcModel> CalcModelOf(const TDEVehicle& vehicle) {
  // The loop is bounded by both AxleRowCount and Axles.size(), so fewer axle entries than rows
  // give fewer infos. Null axle fields keep the TAxleInfo defaults.
  const TDEModel& m = vehicle.Model;
  if (m.IsNull) return std::nullopt;
  TCalcModel model;
  model.AxleCount = m.AxleRowCount();
  model.ClassId = m.ClassId;
  // A null special length counts as 0 and is truncated to whole units.
  model.CouplingDistance = static_cast<int>(m.SpecialLength.ValueOr(0));
  for (int i = 0; i < model.AxleCount && i < static_cast<int>(m.Axles.size()); ++i) {
    const TModelAxle& a = *m.Axles[i];
    TCalcModel::TAxleInfo info;
    if (!a.Wheels.IsNull) info.Wheel = a.Wheels.Value;
    if (!a.AirSuspension.IsNull) info.AirSuspension = a.AirSuspension.Value;
    if (!a.Unload.IsNull) info.Unload = a.Unload.Value;
    if (!a.Spacing.IsNull) info.Spacing = static_cast<int>(a.Spacing.Value);
    model.Axles.push_back(info);
  }
  return model;
}

}  // namespace

// Returns 0 without a model. AxleCount is split between the motor vehicle and the trailer by this
// count.
int TDEJournal::ModelAxles(const TDEVehicle& vehicle) {
  return vehicle.Model.IsNull ? 0 : vehicle.Model.AxleRowCount();
}

TDEJournal::TDEJournal() {
  EditConfig.Title = "Запись журнала";
  EditConfig.PictureHeight = 240;  // the calculation table reaches down to the damage figure
  Automobile.IsTractor.SetValue(true);
  Trailer.IsTractor.SetValue(false);
  PermitIn.SetRole(1);
  PermitOut.SetRole(2);
  // The tree and its listeners are built before Clear. LoadDocTemplates comes last so that the
  // document groups are appended to the PrintNode children set up here.
  BuildEditTree();
  Clear();
  LoadDocTemplates();
}

TDEJournal::~TDEJournal() = default;

void TDEJournal::BuildEditTree() {
  AutomobileGroup.Caption = "тягач / автомобиль";
  AutomobileGroup.Expanded = true;
  Automobile.Caption = Trailer.Caption = "гос. номер";
  Automobile.Model.Required = Trailer.Model.Required = false;
  AutomobileGroup.Children = {&Automobile, &Automobile.Model};
  TrailerGroup.Caption = "прицеп / полуприцеп";
  TrailerGroup.Expanded = true;
  // Stays hidden until a motor vehicle model leaves some of the weighed axles unassigned (see
  // OnVehicleChanged and LoadRow).
  TrailerGroup.Visible = false;
  Coupling.Caption = "м/о расстояние сопряжения L, м";
  Coupling.Min = 1.0;
  Coupling.Max = 15.0;
  Coupling.Digits = 2;
  Coupling.Precision = 6;
  TrailerGroup.Children = {&Trailer, &Trailer.Model, &Coupling};
  Gabarits.Caption = "габариты ТС";
  Gabarits.Visible = ConfigVisible("Journal/Edit/Gabarits");
  SetUpSize(Width, "ширина, мм");
  SetUpSize(Height, "высота, мм");
  SetUpSize(Length, "длина, мм");
  Gabarits.Children = {&Width, &Height, &Length};
  Route.Caption = "маршрут";
  Route.Visible = ConfigVisible("Journal/Edit/Route");
  RoutePartList.Caption = "участок маршрута";
  PermitIn.Caption = "разрешение (учёт)";
  PermitOut.Caption = "разрешение (расчет)";
  // Hidden on a new record; LoadRow shows it and sets its caption according to PermitIssuing.
  PermitOut.Visible = false;
  Owner.Caption = "владелец ТС";
  Freighter.Caption = "грузоперевозчик";
  CopyFreighterCmd.Caption = "грузоперевозчик --> водитель";
  CopyFreighterCmd.DisplayText = "скопировать адрес и Ф.И.О.";
  Consignee.Caption = "получатель груза";
  Driver.Caption = "водитель";
  Cargo.Caption = "груз";
  TransArea.Caption = "вид перевозки";
  TransArea.AddItem("местная", 1);
  TransArea.AddItem("межрегиональная", 2);
  TransArea.AddItem("международная", 3);
  Escort.Caption = "сопровождение";
  Escort.MaxLength = 60;
  Law.Caption = "закон";
  Actions.Caption = "принятые меры";
  Assistant.Caption = IniFile ? IniFile->ReadString("config", "AssistantTitle", "инспектор ГИБДД") : "инспектор ГИБДД";
  Assistant2.Caption = IniFile ? IniFile->ReadString("config", "Assistant2Title", "инспектор УГАДН") : "инспектор УГАДН";
  OtherViolations.Caption = "прочие нарушения";
  Comments.Caption = "примечания";
  Respondent.Caption = "протокол составлен на";
  Respondent.AddItem("грузоперевозчика", 1);
  Respondent.AddItem("водителя", 2);
  Respondent.AddItem("должностное лицо", 3);
  PrintNode.Caption = "оформление";
  PrintNode.Expanded = !ConfigIni || ConfigIni->ReadBool("Journal/Edit/PrintNode", "Expanded", true);

  // Gabarits and Route got their visibility above; every row in this table is shown unless its
  // section disables it.
  const std::pair<TEditParam*, const char*> visibility[] = {
      {&PermitIn, "Journal/Edit/PermitIn"}, {&Owner, "Journal/Edit/Owner"},
      {&Freighter, "Journal/Edit/Freighter"}, {&CopyFreighterCmd, "Journal/Edit/FreighterToDriver"},
      {&Consignee, "Journal/Edit/Consignee"}, {&Driver, "Journal/Edit/Driver"}, {&Cargo, "Journal/Edit/Cargo"},
      {&TransArea, "Journal/Edit/TransArea"}, {&Law, "Journal/Edit/Law"}, {&Actions, "Journal/Edit/Action"},
      {&Assistant, "Journal/Edit/Assistant"}, {&Assistant2, "Journal/Edit/Assistant2"},
      {&OtherViolations, "Journal/Edit/Violation"}, {&Comments, "Journal/Edit/Comment"},
      {&Respondent, "Journal/Edit/Respondent"}, {&PrintNode, "Journal/Edit/PrintNode"}};
  for (const auto& [row, section] : visibility) row->Visible = ConfigVisible(section);

  // The top-level order of the editor. PermitOut is listed even while hidden, so showing it later
  // needs no change here.
  EditConfig.Rows = {&AutomobileGroup, &TrailerGroup, &Gabarits, &Route, &RoutePartList, &PermitIn, &PermitOut,
                     &Owner, &Freighter, &CopyFreighterCmd, &Consignee, &Driver, &Cargo, &TransArea, &Escort,
                     &Law, &Actions, &Assistant, &Assistant2, &OtherViolations, &Comments, &Respondent,
                     &PrintNode};

  // OnVehicleChanged checks Loading itself, so these listeners call it without a guard.
  for (TEditParam* row : {static_cast<TEditParam*>(&Automobile), static_cast<TEditParam*>(&Trailer),
                          static_cast<TEditParam*>(&Automobile.Model), static_cast<TEditParam*>(&Trailer.Model)})
    row->AddListener([this](TEditParam*) { OnVehicleChanged(); });
  // Coupling feeds CouplingSpacing in MakeCalcRecord, so any change recalculates.
  Coupling.AddListener([this](TEditParam*) { if (!Loading) { Calculate(); Refresh(); } });
  for (TEditParam* row : {static_cast<TEditParam*>(&PermitIn), static_cast<TEditParam*>(&PermitOut)})
    row->AddListener([this](TEditParam*) { if (!Loading) { Calculate(); Refresh(); } });
  Route.AddListener([this](TEditParam*) {
    if (Loading) return;
    // RouteParts must be replaced before Calculate, because MakeCalcRecord copies it. The part
    // list is filled afterwards so that its indexes match the new Calculation.RouteParts.
    RouteParts = Route.IsNull ? Json::Value(Json::arrayValue) : Route.PartsToJson();
    Route.Invalid = !RouteNormsKnown();  // the editor refuses to save such a route
    Calculate();
    FillRoutePartList();
    Refresh();
    Rebuild();
  });
  RoutePartList.AddListener([this](TEditParam*) { if (!Loading) Refresh(); });
  for (TEditParam* row : {&Width, &Height, &Length})
    row->AddListener([this](TEditParam*) { if (!Loading) OnDimensionsChanged(); });
  CopyFreighterCmd.AddListener([this](TEditParam*) { if (!Loading) CopyFreighterToDriver(); });
}

// Pairs each linked entity with its journal column. Clear, SetDatabase, LoadRow and Save all walk
// this list, so a link added here is handled by all four. Violation has no editor row; Calculate
// sets it.
std::vector<std::pair<TDatabaseEntity*, const char*>> TDEJournal::LinkColumns() {
  return {{&Automobile, "automobile_id"}, {&Trailer, "trailer_id"}, {&Owner, "owner_id"},
          {&Freighter, "freighter_id"}, {&Consignee, "consignee_id"}, {&Cargo, "cargo_id"},
          {&Driver, "driver_id"}, {&Law, "law_id"}, {&Actions, "actions_id"}, {&Violation, "violation_id"},
          {&Assistant, "assistant_id"}, {&Assistant2, "assistant2_id"}};
}

void TDEJournal::Clear() {
  TDatabaseEntity::Clear();
  PermitIssuing = false;
  MeasuredPrepared = false;
  // A new record starts as type 1. PrintDocument sets type 4 once a document is printed.
  Type = 1;
  // -1 means no score; InsertMeasured stores NULL for it.
  ViolationScore = -1;
  AxleCount = 0;
  Compensation = 0;
  // Stays null until LoadRow finds a weighing, PrepareMeasured picks the first one, or
  // AttachStaticControl picks the control one.
  CurrentMeasurement = nullptr;
  TimeStamp = 0;
  VehicleTypeCode.clear();
  LoadedTypeCode.clear();
  Calculation.Clear();
  NotCalculated = false;
  Photos.Clear();
  for (const auto& [link, column] : LinkColumns()) link->Clear();
  PermitIn.Clear();
  PermitOut.Clear();
  FirstMeasurement.Clear();
  ControlMeasurement.Clear();
  Route.Clear();
  RouteParts = Json::Value(Json::arrayValue);
  ConditionId = SessionId = 0;
  for (TEditParam* row : {static_cast<TEditParam*>(&Coupling), static_cast<TEditParam*>(&TransArea),
                          static_cast<TEditParam*>(&Escort), static_cast<TEditParam*>(&OtherViolations),
                          static_cast<TEditParam*>(&Comments), static_cast<TEditParam*>(&Respondent),
                          static_cast<TEditParam*>(&Width), static_cast<TEditParam*>(&Height),
                          static_cast<TEditParam*>(&Length)})
    row->Clear();
  RoutePartList.Clear();
  RoutePartList.Items.clear();
}

void TDEJournal::SetDatabase(CppSQLite3DB* database) {
  TDatabaseEntity::SetDatabase(database);
  Photos.SetDatabase(database);
  for (const auto& [link, column] : LinkColumns()) link->SetDatabase(database);
  Route.SetDatabase(database);
  FirstMeasurement.SetDatabase(database);
  ControlMeasurement.SetDatabase(database);
}

// The guard clears Loading on every exit, also when LoadRow throws. Values set while loading
// therefore never fire recalculation. Returns true only when LoadRow found the row and set Id.
bool TDEJournal::Load(int id) {
  Clear();
  Loading = true;
  struct TLoadingReset {
    bool& Flag;
    ~TLoadingReset() { Flag = false; }
  } reset{Loading};
  // Calculate does nothing while Editable is false. A report load (ForReport) never reaches
  // SetEditable, so it keeps the stored calculation.
  Editable = false;
  LoadRow(id);
  return Id != 0 && !IsNull;
}

void TDEJournal::LoadRow(int id) {
  TDBCursor c(GetDatabase());
  c.Prepare("SELECT * FROM journal WHERE id = :id");
  c.BindInt("id", id);
  // With no such row the record stays cleared, and Load reports failure.
  if (!c.Select() || c.Eof()) return;
  Id = id;
  IsNull = false;
  Saved = 0;
  Type = c.FieldInt("type");
  TimeStamp = c.FieldDate("time_stamp", TimeFormat);
  c.GetIntOr("axle_count", AxleCount, 0);
  c.GetIntOr("violation_score", ViolationScore, -1);
  VehicleTypeCode = LoadedTypeCode = c.FieldText("vtype");
  const bool hasFirst = c.FieldInt("measurement1_id") != 0 && FirstMeasurement.Load(c.FieldInt("measurement1_id"));
  const bool hasControl =
      c.FieldInt("measurement2_id") != 0 && ControlMeasurement.Load(c.FieldInt("measurement2_id"));
  // The control weighing takes precedence over the first one. A row with neither is a record that
  // issues a permit without weighing.
  CurrentMeasurement = hasControl ? &ControlMeasurement : hasFirst ? &FirstMeasurement : nullptr;
  PermitIssuing = CurrentMeasurement == nullptr;
  // The incoming permit is shown only for weighed records, and then only if the config allows it.
  PermitIn.Visible = !PermitIssuing && ConfigVisible("Journal/Edit/PermitIn");
  PermitOut.Visible = true;
  PermitOut.Caption = PermitIssuing ? "разрешение (расчёт)" : "разрешение (выдача)";

  for (TDEPermit* p : {&PermitIn, &PermitOut}) p->SetAxleCount(AxleCount);
  Json::Value json;
  c.GetJson("permit_in", json);
  PermitIn.LoadJson(json);
  c.GetJson("permit_out", json);
  PermitOut.LoadJson(json);

  // Links stored as 0 stay cleared.
  for (const auto& [link, column] : LinkColumns())
    if (c.FieldInt(column) != 0) link->Load(c.FieldInt(column));
  LoadRoute(c.FieldInt("route_id"));
  SessionId = c.FieldInt("session_id");
  ConditionId = c.FieldInt("condition_id");
  if (!c.FieldIsNull("trans_area_id")) TransArea.SetValue(c.FieldInt("trans_area_id"));
  if (!c.FieldIsNull("respondent")) Respondent.SetValue(c.FieldInt("respondent"));
  Escort.SetValue(c.FieldText("escort"));
  OtherViolations.SetValue(c.FieldText("violations"));
  Comments.SetValue(c.FieldText("comments"));
  const std::pair<TEditParamNum*, const char*> sizes[] = {
      {&Width, "gabarit_width"}, {&Height, "gabarit_height"}, {&Length, "gabarit_length"}};
  for (const auto& [row, column] : sizes)
    if (!c.FieldIsNull(column)) row->SetValue(c.FieldInt(column));
  c.GetFloat("compensation", Compensation);
  c.GetJson("calculations", json);
  Calculation.LoadJson(json);
  FillRoutePartList();
  // a, the motor vehicle's model axle count, is also used below to size the trailer's axle filter.
  const int a = ModelAxles(Automobile);
  // the gap after the motor vehicle's last axle, a - 1 (Spacing holds the gaps between axles)
  if (a > 0 && static_cast<int>(Calculation.Spacing.size()) >= a) Coupling.SetValue(Calculation.Spacing[a - 1]);

  c.GetJson("docs", json);
  // Every document is reset first, so a template with no stored element shows as empty and
  // editable.
  for (auto& doc : Docs) {
    doc->Clear();
    doc->UpdateEnabled();
  }
  // Elements are matched to templates by Type. Elements of templates that are no longer configured
  // are skipped, and DocsJson drops them on the next save. With duplicate Types the last element
  // wins, because FromJson clears first.
  if (json.isArray())
    for (const Json::Value& element : json)
      for (auto& doc : Docs)
        if (element.isObject() && element.get("Type", -1).isInt() && element.get("Type", -1).asInt() == doc->Code)
          doc->FromJson(element);

  // Report loads skip photos, editability and recalculation.
  if (!ForReport) {
    Photos.TimeStamp = TimeStamp;
    Photos.Load(0, c.FieldInt("photo1_id"));
    Photos.Load(1, c.FieldInt("photo2_id"));
    // SetEditable must run before Calculate, which returns at once on a locked record. A type 4
    // record stays locked while BlockPrinted is on.
    SetEditable(!(ConfigFlag("BlockPrinted", true) && Type == 4));
    Calculate();
  }
  Automobile.Model.AxleFilter = AxleCount;
  // Example: AxleCount 5 with a 3-axle motor vehicle model shows the trailer group and limits
  // trailer models to 2 axles.
  TrailerGroup.Visible = a > 0 && AxleCount > a;
  if (TrailerGroup.Visible) Trailer.Model.AxleFilter = AxleCount - a;
  // This runs after Calculation has been loaded or recalculated, so the route sees the current
  // weights.
  UpdateRouteWeights();
  UpdateIssuedPermit();
}

void TDEJournal::LoadRoute(int id) {
  Route.Clear();
  RouteParts = Json::Value(Json::arrayValue);
  // With id 0, or when the load fails, the route stays null and RouteParts stays an empty array.
  if (id != 0 && Route.Load(id)) RouteParts = Route.PartsToJson();
}

void TDEJournal::UpdateRouteWeights() {
  Route.VehicleParams.TotalMass = Calculation.TotalWeight;
  double largest = 0;
  // Takes the heaviest axle; with no axle weights the value is 0.
  for (double w : Calculation.AxleWeight) largest = std::max(largest, w);
  Route.VehicleParams.AxleMass = largest;
}

void TDEJournal::OnDimensionsChanged() {
  // Millimetres to metres; a null size counts as 0.
  Route.VehicleParams.Height = Height.ValueOr(0) / 1000;
  Route.VehicleParams.Width = Width.ValueOr(0) / 1000;
  Route.VehicleParams.Length = Length.ValueOr(0) / 1000;
  Route.CheckRestrictions();
  Refresh();
}

// Each item's value is its index in RouteParts, and the first part is selected. An empty route
// leaves the list null, so SelectedPart returns null.
void TDEJournal::FillRoutePartList() {
  RoutePartList.Items.clear();
  for (Json::ArrayIndex i = 0; i < RouteParts.size(); ++i)
    RoutePartList.AddItem(RouteParts[i].get("Name", "").asString(), static_cast<int>(i));
  RoutePartList.Clear();
  if (!RoutePartList.Items.empty()) RoutePartList.SetValue(0);
}

// A record without a route counts as having known road norms.
bool TDEJournal::RouteNormsKnown() const { return Route.IsNull || Route.HasKnownRoadnorms(); }

const TCalculation::TRoutePart* TDEJournal::SelectedPart() const {
  if (RoutePartList.IsNull) return nullptr;
  const int j = RoutePartList.Value;
  // The list index is used on Calculation.RouteParts; when the two lists differ in length, an
  // index out of range gives null.
  return j >= 0 && j < static_cast<int>(Calculation.RouteParts.size()) ? &Calculation.RouteParts[j] : nullptr;
}

TCalcRecord TDEJournal::MakeCalcRecord() const {
  TCalcRecord r;
  r.AxleCount = AxleCount;
  r.First = FirstMeasurement.IsNull ? nullptr : &FirstMeasurement;
  r.Control = ControlMeasurement.IsNull ? nullptr : &ControlMeasurement;
  // The first weighing is still passed while it is null if it is the current one, for example
  // during PrepareMeasured before InsertMeasured saves it.
  if (CurrentMeasurement == &FirstMeasurement && r.First == nullptr) r.First = &FirstMeasurement;
  r.VehicleTypeCode = VehicleTypeCode;
  r.Automobile = CalcModelOf(Automobile);
  r.Trailer = CalcModelOf(Trailer);
  r.CouplingSpacing = Coupling.ValueOr(0);
  if (!PermitIn.IsNull) PermitIn.SaveJson(r.IncomingPermit);
  // Null permit values count as 0, and a null trip number counts as 1 trip.
  for (const auto& row : PermitOut.AxleWeights) r.PermitAxleWeights.push_back(row->ValueOr(0));
  r.PermitTotalWeight = PermitOut.TotalWeight.ValueOr(0);
  r.PermitTrips = static_cast<int>(PermitOut.TripNumber.ValueOr(1));
  r.RouteParts = RouteParts;
  r.HasRoute = !Route.IsNull;
  r.RouteNormsKnown = RouteNormsKnown();
  for (const TRoadnorm& norm : Roadnorms.Items)
    if (norm.Active) r.ActiveRoadnorms.push_back(norm.Code);
  return r;
}

// Empty once the calculation has route parts; otherwise the missing inputs joined with commas,
// such as "x, y".
std::string TDEJournal::CalculationLacksText() const {
  if (!Calculation.RouteParts.empty()) return {};
  std::string text;
  for (const std::string& lack : CalculationLacks(MakeCalcRecord(), WorkContext().Calculator))
    text += (text.empty() ? "" : ", ") + lack;
  return text;
}

void TDEJournal::Calculate() {
  ICalculator* calculator = WorkContext().Calculator;
  // The calculator works on a copy in state. When it reports NotCalculated, only that flag
  // changes, and Type, compensation, score and calculation keep their values.
  if (!Editable || !calculator) return;
  TCalcState state;
  state.Type = Type;
  state.ViolationId = Violation.IsNull ? 0 : Violation.Id;
  state.Compensation = Compensation;
  state.ViolationScore = ViolationScore;
  state.Calculation = Calculation;
  const TCalcSettings settings = IniFile ? TCalcSettings::Read(*IniFile) : TCalcSettings();
  CalculateRecord(*calculator, MakeCalcRecord(), settings, state);
  NotCalculated = state.NotCalculated;
  if (NotCalculated) return;
  Type = state.Type;
  Compensation = state.Compensation;
  ViolationScore = state.ViolationScore;
  Calculation = state.Calculation;
  // Violation is replaced or cleared only when the calculation produced route parts; otherwise the
  // loaded violation is kept.
  if (!Calculation.RouteParts.empty()) {
    if (state.ViolationId != 0) Violation.Load(state.ViolationId);
    else Violation.Clear();
  }
  UpdateIssuedPermit();
}

void TDEJournal::UpdateIssuedPermit() {
  // When issuing a permit, the user enters the permit weights. Otherwise the permit rows copy the
  // calculated weights and are read-only, with missing axles shown as 0.
  if (PermitIssuing) {
    for (auto& row : PermitOut.AxleWeights) row->Enabled = true;
    PermitOut.TotalWeight.Enabled = PermitOut.SumFlag.Enabled = true;
    return;
  }
  for (size_t i = 0; i < PermitOut.AxleWeights.size(); ++i) {
    TEditParamNum& row = *PermitOut.AxleWeights[i];
    row.Enabled = false;
    row.Value = i < Calculation.AxleWeight.size() ? Calculation.AxleWeight[i] : 0.0;
    row.IsNull = false;
    row.DisplayText = row.FormatValue();
  }
  PermitOut.TotalWeight.Value = Calculation.TotalWeight;
  PermitOut.TotalWeight.IsNull = false;
  PermitOut.TotalWeight.DisplayText = PermitOut.TotalWeight.FormatValue();
  PermitOut.TotalWeight.Enabled = PermitOut.SumFlag.Enabled = false;
  PermitOut.SumFlag.Value = false;
}

void TDEJournal::SetEditable(bool editable) {
  Editable = editable;
  // All rows are set at once, then the document groups and commands, PrintNode and the part list
  // are enabled again, so a locked record can still be browsed and printed. Document value rows
  // follow their Printed flag.
  SetEditParamsEnabled(EditConfig.Rows, editable, true);
  for (auto& doc : Docs) {
    doc->Group.Enabled = doc->Preview.Enabled = doc->Print.Enabled = true;
    doc->UpdateEnabled();
  }
  PrintNode.Enabled = true;
  RoutePartList.Enabled = true;
}

void TDEJournal::OnVehicleChanged() {
  if (Loading) return;
  const int n = AxleCount;
  // Example: AxleCount 5. A 6-axle motor vehicle model is cleared. With a 3-axle model the trailer
  // needs 2 axles, so a 3-axle trailer model is cleared.
  if (ModelAxles(Automobile) > n) Automobile.Clear();
  const int a = ModelAxles(Automobile);
  if (a >= n) {
    if (!Trailer.IsNull || !Trailer.Model.IsNull) Trailer.Clear();
  } else if (!Trailer.Model.IsNull && ModelAxles(Trailer) + a != n) {
    Trailer.Clear();
  }
  // The trailer group and its axle filter change only when the need for a trailer changes, and
  // only then is the tree rebuilt.
  const bool needTrailer = a > 0 && n > a;
  if (needTrailer != TrailerGroup.Visible) {
    TrailerGroup.Visible = needTrailer;
    Trailer.Model.AxleFilter = n - a;
    Rebuild();
  }
  VehicleTypeCode = LoadedTypeCode;
  if (!Automobile.Model.IsNull) {
    VehicleTypeCode = Automobile.Model.TypeCode;
    // The type code is the motor vehicle code followed by the trailer code, or by "?2" when a
    // 2-axle trailer has no model. Without a motor vehicle model, the code loaded from the row is
    // kept.
    if (n > a) VehicleTypeCode += !Trailer.Model.IsNull ? Trailer.Model.TypeCode : "?" + std::to_string(n - a);
  }
  Calculate();
  Refresh();
}

void TDEJournal::CopyFreighterToDriver() {
  if (Freighter.IsNull) return;
  // The driver is cleared first so that no field of the earlier driver remains, and it is saved at
  // once rather than with the record.
  Driver.Clear();
  Driver.Name.SetValue(Freighter.Name.Value);
  Driver.Address.SetValue(Freighter.Address.Value);
  Driver.Save();
}

Json::Value TDEJournal::DocsJson() const {
  // One object for each configured template, in Docs order.
  Json::Value docs(Json::arrayValue);
  for (const auto& doc : Docs) {
    Json::Value element(Json::objectValue);
    doc->ToJson(element);
    docs.append(element);
  }
  return docs;
}

bool TDEJournal::Save() {
  // Only updates an existing row; new rows come from InsertMeasured. The vehicles are saved inside
  // the same transaction before their ids are bound.
  if (Id == 0) return false;
  CppSQLite3DB& db = *GetDatabase();
  TTransaction guard(db);
  Automobile.Save();
  Trailer.Save();
  Json::Value calc, permitIn, permitOut;
  Calculation.SaveJson(calc);
  PermitIn.SaveJson(permitIn);
  PermitOut.SaveJson(permitOut);
  TDBCursor c(&db);
  c.Prepare("UPDATE journal SET automobile_id = :automobile_id, trailer_id = :trailer_id, type = :type, vtype = :vtype, "
            "trans_area_id = :trans_area_id, route_id = :route_id, owner_id = :owner_id, freighter_id = :freighter_id, "
            "consignee_id = :consignee_id, assistant_id = :assistant_id, assistant2_id = :assistant2_id, "
            "compensation = :compensation, law_id = :law_id, violation_id = :violation_id, actions_id = :actions_id, "
            "respondent = :respondent, script_id = :script_id, cargo_id = :cargo_id, driver_id = :driver_id, "
            "comments = :comments, escort = :escort, violations = :violations, gabarit_height = :gabarit_height, "
            "gabarit_width = :gabarit_width, gabarit_length = :gabarit_length, calculations = :calculations, "
            "docs = :docs, permit_in = :permit_in, permit_out = :permit_out WHERE id = :id");
  // A link is stored as NULL when it is null or has no id.
  for (const auto& [link, column] : LinkColumns()) c.BindIdOrNull(column, link->Id, link->IsNull || link->Id == 0);
  c.BindIdOrNull("route_id", Route.Id, Route.IsNull || Route.Id == 0);
  c.BindInt("type", Type);
  c.BindText("vtype", VehicleTypeCode);
  for (const auto& [row, column] :
       {std::pair<TEditParam*, const char*>{&TransArea, "trans_area_id"}, {&Respondent, "respondent"},
        {&Comments, "comments"}, {&Escort, "escort"}, {&OtherViolations, "violations"},
        {&Height, "gabarit_height"}, {&Width, "gabarit_width"}, {&Length, "gabarit_length"}})
    c.BindParam(column, *row);
  c.BindFloat("compensation", Compensation);
  c.BindInt("script_id", ScriptIdOf(WorkContext().Calculator));
  c.BindJson("calculations", calc);
  c.BindJson("docs", DocsJson());
  c.BindJson("permit_in", permitIn);
  c.BindJson("permit_out", permitOut);
  c.BindInt("id", Id);
  c.Exec();
  guard.Commit();
  IsNull = false;
  Saved = 1;
  return true;
}

bool TDEJournal::Delete(int id) {
  CppSQLite3DB& db = *GetDatabase();
  TTransaction guard(db);
  TDBCursor c(&db);
  // Delete reuses DeleteSelected by replacing the contents of tmp_selected with this single id.
  c.ExecSql("DELETE FROM tmp_selected");
  c.Prepare("INSERT INTO tmp_selected (id) VALUES (:id)");
  c.BindInt("id", id);
  c.Exec();
  DeleteSelected();
  guard.Commit();
  return true;
}

void TDEJournal::DeleteSelected() {
  CppSQLite3DB& db = *GetDatabase();
  TTransaction guard(db);
  // Weighings and photos are deleted before the journal rows, because these subqueries read their
  // ids from those rows.
  db.Execute("DELETE FROM measurement WHERE id IN (SELECT measurement1_id FROM journal WHERE id IN (SELECT id FROM "
             "tmp_selected) AND measurement1_id IS NOT NULL UNION SELECT measurement2_id FROM journal WHERE id IN "
             "(SELECT id FROM tmp_selected) AND measurement2_id IS NOT NULL )");
  db.Execute("DELETE FROM photo WHERE id IN (SELECT photo1_id FROM journal WHERE id IN (SELECT id FROM tmp_selected) "
             "AND photo1_id IS NOT NULL UNION SELECT photo2_id FROM journal WHERE id IN (SELECT id FROM "
             "tmp_selected) AND photo2_id IS NOT NULL )");
  db.Execute("DELETE FROM journal WHERE id IN (SELECT id FROM tmp_selected)");
  guard.Commit();
}

void TDEJournal::PrepareMeasured() {
  // Sets the default kind of transport and the permit axle count, makes the first weighing current
  // and calculates before the insert.
  TransArea.SetValue(IniFile ? IniFile->ReadInteger("config", "DefaultTransArea", 1) : 1);
  for (TDEPermit* p : {&PermitIn, &PermitOut}) p->SetAxleCount(AxleCount);
  if (!CurrentMeasurement) CurrentMeasurement = &FirstMeasurement;
  PermitIssuing = false;
  Calculate();
  MeasuredPrepared = true;
}

void TDEJournal::InsertMeasured() {
  CppSQLite3DB& db = *GetDatabase();
  // the calculation of the moment it was weighed, when it was made then
  if (!MeasuredPrepared) PrepareMeasured();
  TTransaction guard(db);
  // The weighing, photos and motor vehicle are saved first so that the insert can bind their ids.
  // Both measurement_id and measurement1_id point to this weighing.
  CurrentMeasurement->Save();
  Photos.TimeStamp = TimeStamp;
  Photos.Save();
  Automobile.Save();
  TDBCursor c(&db);
  c.Prepare("INSERT INTO journal (vtype, type, violation_score, time_stamp, automobile_id, session_id, axle_count, "
            "condition_id, assistant_id, script_id, measurement_id, measurement1_id, photo1_id, photo2_id, "
            "trans_area_id, direction) VALUES (:vtype, :type, :violation_score, :time_stamp, :automobile_id, "
            ":session_id, :axle_count, :condition_id, :assistant_id, :script_id, :measurement_id, :measurement1_id, "
            ":photo1_id, :photo2_id, :trans_area_id, :direction )");
  c.BindText("vtype", VehicleTypeCode);
  c.BindInt("type", Type);
  // -1 is stored as NULL.
  c.BindIntOrNull("violation_score", ViolationScore, ViolationScore == -1);
  c.BindDate("time_stamp", TimeStamp, TimeFormat);
  c.BindIdOrNull("automobile_id", Automobile.Id, Automobile.IsNull || Automobile.Id == 0);
  const TWorkContext& context = WorkContext();
  // the shift the station weighed the vehicle in, though another may have begun since; a vehicle
  // not weighed here (received from another post) goes to the shift open now
  const int sessionId = SessionId != 0 ? SessionId : context.SessionId(), conditionId = context.ConditionId();
  const int assistantId = context.AssistantId();
  c.BindIdOrNull("session_id", sessionId, sessionId == 0);
  c.BindInt("axle_count", AxleCount);
  c.BindIdOrNull("condition_id", conditionId, conditionId == 0);
  c.BindIdOrNull("assistant_id", assistantId, assistantId == 0);
  c.BindInt("script_id", ScriptIdOf(context.Calculator));
  c.BindInt("measurement_id", CurrentMeasurement->Id);
  c.BindInt("measurement1_id", CurrentMeasurement->Id);
  c.BindIdOrNull("photo1_id", Photos.GetId(0), Photos.GetId(0) == 0);
  c.BindIdOrNull("photo2_id", Photos.GetId(1), Photos.GetId(1) == 0);
  c.BindParam("trans_area_id", TransArea);
  // The direction is stored as the text "1" or "0", taken from Options.VoiceSide.
  c.BindText("direction", Options.VoiceSide ? "1" : "0");
  c.Exec();
  const int newId = c.LastInsertId();
  // The calculation is stored with the row, so records nobody opened report real figures.
  if (!NotCalculated && context.Calculator) {
    Json::Value calc;
    Calculation.SaveJson(calc);
    TDBCursor u(&db);
    // Without route parts only the calculation is written, and compensation and violation stay as
    // inserted.
    if (Calculation.RouteParts.empty()) {
      u.Prepare("UPDATE journal SET calculations = :calculations WHERE id = :id");
    } else {
      u.Prepare("UPDATE journal SET calculations = :calculations, compensation = :compensation, "
                "violation_id = :violation_id WHERE id = :id");
      u.BindFloat("compensation", Compensation);
      u.BindIdOrNull("violation_id", Violation.Id, Violation.IsNull || Violation.Id == 0);
    }
    u.BindJson("calculations", calc);
    u.BindInt("id", newId);
    u.Exec();
  }
  guard.Commit();
  // The members take the new id, shift and condition only after the commit.
  Id = newId;
  IsNull = false;
  SessionId = sessionId;
  ConditionId = conditionId;
}

void TDEJournal::AttachStaticControl(int id) {
  CppSQLite3DB& db = *GetDatabase();
  // The registration number is kept because Load(id) below replaces the motor vehicle with the
  // stored one.
  const std::string regNumber = Automobile.RegNumber.Value;
  {
    TTransaction guard(db);
    if (!CurrentMeasurement) CurrentMeasurement = &ControlMeasurement;
    CurrentMeasurement->Save();
    Photos.TimeStamp = CurrentMeasurement->TimeStamp;
    Photos.Save();
    TDBCursor old(&db);
    old.Prepare("SELECT photo1_id, photo2_id FROM journal WHERE id = :id");
    old.BindInt("id", id);
    int photo1 = 0, photo2 = 0;
    if (old.Select() && !old.Eof()) {
      photo1 = old.FieldInt("photo1_id");
      photo2 = old.FieldInt("photo2_id");
    }
    // The stored photos are replaced only when new ones were taken; otherwise the row keeps its
    // old photo ids.
    if (Photos.IsLoaded(0) || Photos.IsLoaded(1)) {
      TDBCursor del(&db);
      del.Prepare("DELETE FROM photo WHERE id IN (:id1, :id2)");
      del.BindInt("id1", photo1);
      del.BindInt("id2", photo2);
      del.Exec();
      photo1 = Photos.GetId(0);
      photo2 = Photos.GetId(1);
    }
    TDBCursor u(&db);
    u.Prepare("UPDATE journal SET measurement_id = :measurement_id, measurement2_id = :measurement2_id, "
              "photo1_id = :photo1_id, photo2_id = :photo2_id WHERE id = :id");
    u.BindInt("measurement_id", CurrentMeasurement->Id);
    u.BindInt("measurement2_id", CurrentMeasurement->Id);
    u.BindIdOrNull("photo1_id", photo1, photo1 == 0);
    u.BindIdOrNull("photo2_id", photo2, photo2 == 0);
    u.BindInt("id", id);
    // A control weighing of a record that is gone is refused, leaving its rows unsaved.
    if (u.Exec() == 0)
      MacroThrowException(__FILE__, "TDEJournal::AttachStaticControl", __LINE__).Throw("Запись журнала %d не найдена: контрольное взвешивание не сохранено", id);
    // Reloading, recalculating and saving run inside the same transaction, so the row never holds
    // the control weighing without its calculation.
    Load(id);
    // A number read at the control weighing fills in the stored vehicle only when that vehicle has
    // none.
    if (Automobile.RegNumber.Value.empty() && !regNumber.empty()) {
      Automobile.RegNumber.SetValue(regNumber);
      Automobile.Save();
    }
    Calculate();
    Save();
    guard.Commit();
  }
}

void TDEJournal::LoadDocTemplates() {
  if (!ConfigIni) return;
  const std::string prefix = "DocTemplate.";
  for (const std::string& section : ConfigIni->ReadSections()) {
    if (section.rfind(prefix, 0) != 0) continue;
    // Report templates and templates without a file get no document row.
    if (ConfigIni->ReadBool(section, "report", false) || ConfigIni->ReadString(section, "file", "").empty()) continue;
    // The tail is cut to 20 characters. "DocTemplate.12" gives code 12, while a tail that is not
    // all digits, such as "12a", gives 0.
    const std::string tail = section.substr(prefix.size(), 20);
    char* end = nullptr;
    const long code = std::strtol(tail.c_str(), &end, 10);
    const int value = end && *end == '\0' && !tail.empty() ? static_cast<int>(code) : 0;
    auto doc = std::make_unique<TDEDoc>();
    doc->SetTemplate(value);
    TDEDoc* d = doc.get();
    // Capturing d is possible because each document stays owned by Docs through its unique_ptr, so
    // moving the pointer does not move the object.
    d->Print.AddListener([this, d](TEditParam*) { PrintDocument(*d, false); });
    d->Preview.AddListener([this, d](TEditParam*) { PrintDocument(*d, true); });
    PrintNode.Children.push_back(&d->Group);
    Docs.push_back(std::move(doc));
  }
}

void TDEJournal::SaveDocsOnly() {
  // Writes only the docs column, without a transaction.
  TDBCursor c(GetDatabase());
  c.Prepare("UPDATE journal SET docs = :docs WHERE id = :id");
  c.BindJson("docs", DocsJson());
  c.BindInt("id", Id);
  c.Exec();
}

void TDEJournal::PrintDocument(TDEDoc& doc, bool preview) {
  // The number defaults to the template's counter in DocCounters and the date to today. Both are
  // filled even when no reporter exists.
  const std::string key = "doc." + std::to_string(doc.Code);
  const int counter = IniFile ? IniFile->ReadInteger("DocCounters", key, 1) : 1;
  if (doc.Sn.Value.empty()) doc.Sn.SetValue(std::to_string(counter));
  if (doc.IssueDate.IsNull) doc.IssueDate.SetValue(Date());
  IReporter* reporter = WorkContext().Reporter;
  if (!reporter) return;
  TReportData data;
  data.Mode = preview ? 0 : 1;
  data.AllowEdit = doc.EditableReport;
  data.Copies = 1;
  // The hook's result is kept alive until MakeDocument has returned.
  const std::shared_ptr<void> variables = DocumentVariables ? DocumentVariables(*this, *reporter, data) : nullptr;
  TReportResult result;
  reporter->MakeDocument(doc.Code, data, result);
  // A preview, or a document that was not printed, changes neither the counter, Printed nor Type.
  if (!result.Printed || preview) return;
  if (TDESession* session = WorkContext().OpenSession()) session->LogDocumentPrint();
  if (!doc.Printed) {
    if (IniFile) {
      // The counter advances only on a document's first print and continues from its number: a
      // typed "57" makes the next default "58".
      IniFile->WriteInteger("DocCounters", key, DigitsToCounter(doc.Sn.Value) + 1);
      SaveIni();
    }
    doc.Printed = true;
    doc.UpdateEnabled();
    Rebuild();
  }
  // The first printed document makes the record type 4, locks it when BlockPrinted is on and saves
  // the whole record. Later prints save only the docs column.
  if (Type != 4) {
    Type = 4;
    if (ConfigFlag("BlockPrinted", true)) SetEditable(false);
    if (Id != 0) Save();
    Rebuild();
  } else if (Id != 0) {
    // The documents of a documented record reach the table at once, even when it is locked.
    SaveDocsOnly();
  }
}
