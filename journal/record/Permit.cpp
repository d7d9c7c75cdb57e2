// A permit of a journal record: rows, JSON object, protection code and picture.
//
// Null after Clear and after reading an empty object; holds data after reading a non-empty one
// or after the operator saved it in its editor. Reading fills the rows without their listeners.
#include "journal/record/Permit.h"

#include <QPainter>
#include <QRect>

#include <cmath>

#include "core/Crc32.h"
#include "core/DateTime.h"
#include "core/Options.h"
#include "database/vehicles/GdiCanvas.h"

namespace {

// Shared set-up for the permit's weight rows: two digits shown, precision 6, and the given range
// in tonnes.
void SetUpWeight(TEditParamNum& row, const char* caption, double min, double max) {
  row.Caption = caption;
  row.Min = min;
  row.Max = max;
  row.Digits = 2;
  row.Precision = 6;
}

// Gives the eight-digit year-month-day text used in the protection code, or nothing for a null
// date.
std::string CompactDate(const TEditParamDate& row) {
  return row.IsNull ? std::string() : FormatDateTime("YYYYMMDD", row.Value);
}

// Truncates toward zero, so 12.7 gives 12 and -3.5 gives -3; a null row gives 0.
int DroppedFraction(const TEditParamNum& row) {
  return row.IsNull ? 0 : static_cast<int>(std::trunc(row.Value));
}

}  // namespace

TDEPermit::TDEPermit() {
  LinkMode = 2;
  EditConfig.Title = "Разрешение";
  EditConfig.PictureHeight = 90;  // room for the protection code's verdict
  Sn.Caption = "номер разрешения";
  IssueDate.Caption = "дата выдачи";
  Kind.Caption = "вид разрешения";
  Kind.AddItem("разовое", 1);
  Kind.AddItem("на срок", 2);
  Validity.Caption = "срок действия";
  Validity.Expanded = true;
  BeginDate.Caption = "с";
  BeginDate.Required = true;
  EndDate.Caption = "по";
  EndDate.Required = true;
  Validity.Children = {&BeginDate, &EndDate};
  TripNumber.Caption = "количество перевозок";
  TripNumber.Required = true;
  TripNumber.Min = 1;
  TripNumber.Max = 1000;
  TripNumber.Precision = 3;
  Code.Caption = "защитный код";
  Code.MaxLength = 20;
  AxleGroup.Caption = "допустимая нагрузка по осям, т";
  AxleGroup.Expanded = true;
  SumFlag.Caption = "допустимая общая масса равна сумме осевых";
  SetUpWeight(TotalWeight, "допустимая общая масса, т", 1.0, 500.0);
  TotalWeight.Required = true;
  SetUpWeight(AutomobileCurbWeight, "вес тягача, т", 1.0, 500.0);
  SetUpWeight(TrailerCurbWeight, "вес прицепа, т", 1.0, 500.0);

  // These five rows are the fields that CodeText reads, so editing any of them recomputes the
  // expected code and repaints the verdict.
  for (TEditParam* row : {static_cast<TEditParam*>(&Sn), static_cast<TEditParam*>(&IssueDate),
                          static_cast<TEditParam*>(&TripNumber), static_cast<TEditParam*>(&BeginDate),
                          static_cast<TEditParam*>(&EndDate)})
    row->AddListener([this](TEditParam*) { ComputeCode(); Refresh(); });
  // The validity dates also recheck their order whenever either one changes.
  for (TEditParamDate* row : {&BeginDate, &EndDate}) row->AddListener([this](TEditParam*) { CheckValidity(); });
  Code.AddListener([this](TEditParam*) { Refresh(); });
  SumFlag.AddListener([this](TEditParam*) { UpdateTotal(); });

  EditConfig.Rows = {&Sn, &IssueDate, &Kind, &Validity, &TripNumber, &Code, &AxleGroup, &SumFlag,
                     &TotalWeight, &AutomobileCurbWeight, &TrailerCurbWeight};
  // Without a loaded ConfigIni the protection code stays disabled; this must be read before
  // UpdateVisibility uses it.
  FCodeEnabled = ConfigIni && ConfigIni->ReadBool("Permit/Code", "Enabled", false);
  UpdateVisibility();
  // Clear comes last, after every row exists, so the permit starts null with empty rows.
  Clear();
}

TDEPermit::~TDEPermit() = default;

void TDEPermit::SetRole(int role) {
  Role = role;
  UpdateVisibility();
}

// The calculated permit (role 2) hides the code row and shows the curb weights; any other role
// shows the code only when codes are enabled.
void TDEPermit::UpdateVisibility() {
  Code.Visible = Role != 2 && FCodeEnabled;
  AutomobileCurbWeight.Visible = TrailerCurbWeight.Visible = Role == 2;
}

// A negative count counts as 0. Shrinking drops the trailing rows with their values, and growing
// appends required 0.1–50 t rows whose edits refresh the total; going from 2 to 4 keeps the first
// two values. Captions and the group's children are rebuilt each call, so the group lists exactly
// the current rows.
void TDEPermit::SetAxleCount(int n) {
  if (n < 0) n = 0;
  AxleWeights.resize(std::min<size_t>(AxleWeights.size(), n));
  while (static_cast<int>(AxleWeights.size()) < n) {
    auto row = std::make_unique<TEditParamNum>();
    SetUpWeight(*row, "", 0.1, 50.0);
    row->Required = true;
    row->AddListener([this](TEditParam*) { UpdateTotal(); });
    AxleWeights.push_back(std::move(row));
  }
  AxleGroup.Children.clear();
  for (size_t i = 0; i < AxleWeights.size(); ++i) {
    AxleWeights[i]->Caption = std::to_string(i + 1) + "-я ось, т";
    AxleGroup.Children.push_back(AxleWeights[i].get());
  }
}

// The number of axle rows is kept; only their values are cleared.
void TDEPermit::Clear() {
  TDatabaseEntity::Clear();
  for (TEditParam* row : {static_cast<TEditParam*>(&Sn), static_cast<TEditParam*>(&IssueDate),
                          static_cast<TEditParam*>(&Kind), static_cast<TEditParam*>(&BeginDate),
                          static_cast<TEditParam*>(&EndDate), static_cast<TEditParam*>(&TripNumber),
                          static_cast<TEditParam*>(&Code), static_cast<TEditParam*>(&TotalWeight),
                          static_cast<TEditParam*>(&AutomobileCurbWeight),
                          static_cast<TEditParam*>(&TrailerCurbWeight), static_cast<TEditParam*>(&SumFlag)})
    row->Clear();
  for (auto& row : AxleWeights) row->Clear();
  SumFlag.Value = false;
  ExpectedCode.clear();
}

// Kept takes the object even when it is empty or not an object; the call then returns false and
// the permit stays null.
bool TDEPermit::LoadJson(const Json::Value& object) {
  Clear();
  Kept = object;
  if (!object.isObject() || object.empty()) return false;
  Sn.Load(object, "Sn");
  IssueDate.Load(object, "IssueDate");
  Kind.Load(object, "Kind");
  BeginDate.Load(object, "BeginDate");
  EndDate.Load(object, "EndDate");
  TripNumber.Load(object, "TripNumber");
  Code.Load(object, "Code");
  TotalWeight.Load(object, "TotalWeight");
  AutomobileCurbWeight.Load(object, "AutomobileCurbWeight");
  TrailerCurbWeight.Load(object, "TrailerCurbWeight");
  // Only the first min(array size, axle rows) values are read, so SetAxleCount must run first;
  // extra values are dropped, and missing ones stay null. Each value is wrapped in a one-key
  // object because a row loads by key.
  const Json::Value& axles = object["AxleWeight"];
  if (axles.isArray()) {
    const Json::ArrayIndex n = std::min<Json::ArrayIndex>(axles.size(), AxleWeights.size());
    Json::Value one(Json::objectValue);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      one["AxleWeight"] = axles[i];
      AxleWeights[i]->Load(one, "AxleWeight");
    }
  }
  // The flag is on when the total equals the axle sum within 1e-9, e.g. axles 8 and 10 with total
  // 18.
  SumFlag.Value = !TotalWeight.IsNull && std::fabs(GetAxleWeightSum() - TotalWeight.Value) < 1e-9;
  SumFlag.IsNull = false;
  SumFlag.Enabled = TotalWeight.Enabled;
  IsNull = false;
  return true;
}

// A null permit writes an empty object. Axle weights, the total and the kind are always written,
// with nulls as 0. The trip count and curb weights keep only their whole part and are left out
// when it is 0, so a 7.8 t curb weight is stored as 7 and 0.5 t is dropped.
bool TDEPermit::SaveJson(Json::Value& object) const {
  if (IsNull) {
    object = Json::Value(Json::objectValue);
    return true;
  }
  object = Json::Value(Json::objectValue);
  Json::Value axles(Json::arrayValue);
  for (const auto& row : AxleWeights) axles.append(row->IsNull ? 0.0 : row->Value);
  object["AxleWeight"] = axles;
  object["TotalWeight"] = TotalWeight.IsNull ? 0.0 : TotalWeight.Value;
  object["Kind"] = Kind.Value;
  if (DroppedFraction(TripNumber) != 0) object["TripNumber"] = DroppedFraction(TripNumber);
  if (!BeginDate.IsNull) object["BeginDate"] = BeginDate.ToIsoText();
  if (!EndDate.IsNull) object["EndDate"] = EndDate.ToIsoText();
  if (!IssueDate.IsNull) object["IssueDate"] = IssueDate.ToIsoText();
  if (!Sn.Value.empty()) object["Sn"] = Sn.Value;
  if (!Code.Value.empty()) object["Code"] = Code.Value;
  if (DroppedFraction(AutomobileCurbWeight) != 0) object["AutomobileCurbWeight"] = DroppedFraction(AutomobileCurbWeight);
  if (DroppedFraction(TrailerCurbWeight) != 0) object["TrailerCurbWeight"] = DroppedFraction(TrailerCurbWeight);
  return true;
}

// The id is ignored: the permit rereads Kept, which drops unsaved edits. It reads a copy because
// LoadJson assigns its argument to Kept.
bool TDEPermit::Load(int) {
  const Json::Value copy = Kept;
  LoadJson(copy);
  NotifyListeners();
  return true;
}

// Saving marks the permit non-null even when every row is empty.
bool TDEPermit::Save() {
  IsNull = false;
  SaveJson(Kept);
  NotifyListeners();
  return true;
}

// Only Kept is emptied; the rows and IsNull are unchanged until the next Load.
bool TDEPermit::Delete(int) {
  Kept = Json::Value(Json::objectValue);
  return true;
}

double TDEPermit::GetAxleWeightSum() const {
  double sum = 0;
  for (const auto& row : AxleWeights) sum += row->IsNull ? 0.0 : row->Value;
  return sum;
}

// The parts run in this order: axle count, whole trips, number, begin, end and issue dates, then
// the key. Null dates add nothing, so 2 axles, 1 trip, number "A5" and key "K" give "21A5K".
std::string TDEPermit::CodeText(const std::string& key) const {
  return std::to_string(AxleCount()) + std::to_string(DroppedFraction(TripNumber)) + Sn.Value + CompactDate(BeginDate) +
         CompactDate(EndDate) + CompactDate(IssueDate) + key;
}

void TDEPermit::ComputeCode() {
  // The key is a secret of the post, written at install time into "config.ini"; a key a post
  // kept in "rlk.ini" still counts when "config.ini" has none. Without a key no code is checked.
  std::string key = ConfigIni ? ConfigIni->ReadString("config", "CodeKey", "") : std::string();
  if (key.empty() && IniFile) key = IniFile->ReadString("config", "CodeKey", "");
  if (key.empty()) {
    ExpectedCode.clear();
    return;
  }
  const std::string text = CodeText(key);
  ExpectedCode = std::to_string(Crc32(text.data(), text.size()));
  // For role 2 the code row is filled with the computed code; other roles keep the entered code,
  // and Paint compares it with ExpectedCode.
  if (Role == 2) Code.SetValue(ExpectedCode);
}

void TDEPermit::UpdateTotal() {
  // The total follows the axle sum only while it is editable and the flag is set.
  if (TotalWeight.Enabled && SumFlag.Value) TotalWeight.SetValue(GetAxleWeightSum());
}

void TDEPermit::CheckValidity() {
  // The dates are marked invalid when both are set and the begin date is not earlier than the end
  // date, so equal dates also count as invalid.
  const bool bad = !BeginDate.IsNull && !EndDate.IsNull && !(BeginDate.Value < EndDate.Value);
  BeginDate.Invalid = EndDate.Invalid = bad;
  EditConfig.RowsChanged = 1;
}

void TDEPermit::Paint(QPainter& painter, const QRect& rect) {
  TGdiCanvas canvas(painter);
  const TRect r = TRect::FromQRect(rect);
  canvas.Pen.Color = 0xC0C0C0;
  canvas.Brush.Color = 0xE8EFEF;  // RGB 239, 239, 232
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
  canvas.Font.SetSize(24);
  canvas.Font.Color = 0x000000;
  canvas.TextOut(r.Left + 10, r.Top + 10, Role == 2 ? "Разрешение (расчет)" : "Учёт разрешения");
  // The verdict appears only for a non-calculated permit with codes enabled and a code entered.
  // With no key, ExpectedCode is empty, so any entered code shows as incorrect.
  if (Role == 2 || !FCodeEnabled || Code.Value.empty()) return;
  const bool ok = Code.Value == ExpectedCode;
  canvas.Font.SetSize(10);
  canvas.Font.Color = ok ? 0x008000 : 0x0000FF;
  canvas.TextOut(r.Left + 10, r.Top + 60,
                 ok ? "Защитный код разрешения корректен." : "Защитный код разрешения некорректен!");
}

// Gives "№ <number> " followed by "от DD.MM.YYYY" for the parts that are set, or an empty text
// when neither is set.
std::string TDEPermit::GetText() {
  std::string text;
  if (!Sn.Value.empty()) text = "№ " + Sn.Value + " ";
  if (!IssueDate.IsNull) text += "от " + FormatDateTime("DD.MM.YYYY", IssueDate.Value);
  return text;
}
