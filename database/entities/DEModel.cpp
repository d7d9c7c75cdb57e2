// The vehicle model entity: its rows and their handlers, the JSON axle columns, the two
// uniqueness rules, the versioned save and the editor picture.
//
// Kind: none [constructor] -> tractor or trailer [IsTractor set, OnKindChanged]; the kind
// decides the offered classes, the least axle count, the titles and the listed models.
// Axle rows: Axles only grows [OnAxleCountChanged]; the groups list the first AxleRowCount
// of them, and rows past the count keep their values until the count rises again.
#include "database/entities/DEModel.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Options.h"
#include "core/StringTools.h"
#include "database/DBCursor.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleSchema.h"
#include "database/vehicles/VehicleType.h"

// Stays empty until the core sets it; CurrentAuthor then reads the missing source as an empty
// text.
std::function<std::string()> TDEModel::PostCodeSource;
std::function<std::string()> TDEModel::ShiftUserSource;

namespace {

// A nonzero count means vehicles point at the model row, so Save and Delete hide that row instead
// of changing or deleting it.
const char* const UsageSql = "SELECT count(*) AS cnt FROM vehicle WHERE model_id = :id";
const char* const HideSql = "UPDATE vehicle_model SET hidden = 1 WHERE id = :id";
// The default rule: another listed (hidden = 0) row with the same brand and name. The `id <> :id`
// test keeps the row being edited from matching itself.
const char* const NameUniqueSql =
    "SELECT count(*) AS cnt FROM vehicle_model WHERE name = :name AND brand = :brand AND id <> :id AND hidden = 0";
// Used when NameOnlyUnique is false: a duplicate must match in every column that BindCompared
// binds, including the axles and spacing JSON.
const char* const AllEqualSql =
    "SELECT count(*) AS cnt FROM vehicle_model WHERE id <> :id AND hidden = 0 AND brand = :brand AND name = :name "
    "AND class_id = :class_id AND vtype = :vtype AND axle_count = :axle_count AND spacing = :spacing "
    "AND axles = :axles AND special_length = :special_length AND before1995 = :before1995 "
    "AND container = :container ";
// Reached only with a nonzero Id after Save's usage check, so only rows no vehicle uses are
// changed in place.
const char* const UpdateSql =
    "UPDATE vehicle_model SET brand = :brand, vin = :vin, modify_date = :modify_date, name = :name, vtype = :vtype, "
    "class_id = :class_id, axle_count = :axle_count, axles = :axles, spacing = :spacing, before1995 = :before1995, "
    "container = :container, special_length = :special_length, curb_weight = :curb_weight, "
    "print_label = :print_label, author = :author WHERE id = :id";
// Every inserted row starts listed, with hidden 0.
const char* const InsertSql =
    "INSERT INTO vehicle_model ( vin, modify_date, name, brand, class_id, axle_count, vtype, before1995, container, "
    "spacing, axles, special_length, curb_weight, print_label, author, hidden) VALUES (:vin, :modify_date, :name, "
    ":brand, :class_id, :axle_count, :vtype, :before1995, :container, :spacing, :axles, :special_length, "
    ":curb_weight, :print_label, :author, 0) ";
// The list shows the spacings as numbers apart ("3800; 1350"), not as the stored JSON text, whose
// "3800,1350" reads as one number with a decimal comma.
const char* const ListSql =
    "SELECT m.id, m.name AS name, m.brand, m.axle_count, m.vtype, replace(trim(m.spacing, '[]'), ',', '; ') AS spacing, "
    "(m.brand || ' ' || m.name) AS searchf, "
    "c.name AS class, m.modify_date, m.author FROM vehicle_model m LEFT OUTER JOIN vehicle_class c "
    "ON c.id = m.class_id WHERE m.hidden = 0 ";

constexpr TColor PictureBackground = 0xE8EFEF;  // RGB(239, 239, 232)

// Toward zero, held within int so that a damaged stored number cannot overflow the cast.
int Trunc(double value) {
  // NaN is the only value unequal to itself, and it would pass through clamp into the cast. For
  // example, -3.7 gives -3 and 1e12 gives INT_MAX.
  if (!(value == value)) return 0;  // NaN
  return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Copies the trimmed text into a std::string of its own.
std::string Trimmed(const std::string& text) { return std::string(StringTools::Trim(text)); }

// The caption names which distance SpecialLength holds for the class. Class 0 or an unknown class
// gets the general caption.
std::string SpecialLengthCaption(int classId) {
  switch (classId) {
    case TVehicleType::ClassAutomobile: return "расстояние от последней оси до СУ, мм";
    case TVehicleType::ClassSemiTractor: return "расстояние от ССУ до последней оси, мм";
    case TVehicleType::ClassDrawbarTrailer:
    case TVehicleType::ClassPoleTrailer: return "расстояние от СУ до 1-ой оси, мм";
    case TVehicleType::ClassSemitrailer: return "расстояние от ССУ до 1-ой оси, мм";
    default: return "специальное расстояние, мм";
  }
}

// Every numeric row set up here is required and has Digits 0. Only the caption, range and
// precision differ.
void SetUpNumber(TEditParamNum& row, const std::string& caption, double min, double max, int precision) {
  row.Caption = caption;
  row.Required = true;
  row.Min = min;
  row.Max = max;
  row.Digits = 0;
  row.Precision = precision;
}

// "1 - 2" for the axle with index 1.
std::string JointCaption(int index) { return std::to_string(index) + " - " + std::to_string(index + 1); }

}  // namespace

TDEModel::TDEModel() {
  Brand.Caption = "марка";
  Brand.Required = true;
  Brand.LinkMode = 0;
  Name.Caption = "наименование модели";
  Name.MaxLength = 22;
  Name.Required = true;
  SetUpNumber(AxleCount, "количество осей", 1, 6, 1);
  AxleCount.Spin = true;
  SpecialLength.Caption = "расстояние до сцепного устройства, мм ";
  SpecialLength.Min = 0;
  SpecialLength.Max = 20000;
  SpecialLength.Digits = 0;
  SpecialLength.Precision = 5;
  HitchNote.Caption = "* СУ - сцепное устройство, ССУ - седельно-сцепное устройство";
  Before1995.Caption = "спроектировано до 1995 года";
  Before1995.Required = true;
  Container.Caption = "контейнеровоз";
  Container.Required = true;
  PrintName.Caption = "наименование для печати";
  PrintName.MaxLength = 50;
  WheelsGroup.Caption = "Количество колес (скатов) полуоси";
  WheelsGroup.Expanded = true;
  AirSuspensionGroup.Caption = "Наличие пневматической подвески";
  AirSuspensionGroup.Expanded = true;
  UnloadGroup.Caption = "Разгружаемые оси";
  // The unload rows are hidden unless the configuration turns them on, or when there is no
  // ConfigIni. Their values are still read and saved in the axles JSON.
  UnloadGroup.Visible = ConfigIni && ConfigIni->ReadBool("Model/Edit/Unload", "Visible", false);
  SpacingGroup.Caption = "Расстояние между осями, мм";
  SpacingGroup.Expanded = true;
  JoinsGroup.Caption = "Конструктивное объединение осей";
  JoinsGroup.Expanded = true;
  Class.Caption = "тип";
  Class.Required = true;

  DictConfig.BrowseTitle = "Справочник моделей";
  DictConfig.SelectTitle = "Выбор модели";
  DictConfig.SearchHint = "поиск по марке и модели";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "searchf";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = DictConfig.CanRemoveAll = true;
  DictConfig.AddColumn("brand", "марка", 1, 1);
  DictConfig.AddColumn("name", "модель", 1, 1);
  DictConfig.AddColumn("class", "тип", 1, 1);
  DictConfig.AddColumn("axle_count", "осей", 40, 0);
  DictConfig.AddColumn("spacing", "м/о расстояния, мм", 175, 0);
  DictConfig.AddColumn("modify_date", "дата", 60, 0);
  DictConfig.AddColumn("author", "автор", 1, 1);
  EditConfig.Title = "Модель";
  EditConfig.PictureHeight = 130;
  // This list sets the editor's row order. The groups in it stay empty until OnAxleCountChanged
  // fills them.
  EditConfig.Rows = {&Brand, &Name, &Class, &AxleCount, &Before1995, &Container, &PrintName, &SpacingGroup,
                     &SpecialLength, &HitchNote, &JoinsGroup, &WheelsGroup, &AirSuspensionGroup, &UnloadGroup};

  // The handlers are bound only after all the rows are set up, because each handler reads several
  // of them.
  IsTractor.AddListener([this](TEditParam*) { OnKindChanged(); });
  Class.AddListener([this](TEditParam*) { OnClassChanged(); });
  AxleCount.AddListener([this](TEditParam*) { OnAxleCountChanged(); });
  // IsTractor is still null here, so Class has no items until the owner sets the kind and
  // OnKindChanged fills them.
  Clear();
}

// Puts the model back to its empty state. The kind (IsTractor) and the axle objects stay;
// AxleCount returns to the kind's minimum, 1 or 2.
void TDEModel::Clear() {
  TDatabaseEntity::Clear();
  Author.clear();
  Name.Clear();
  Brand.Clear();
  // Not in the stored columns' clear of old, but a cleared model must not print or compute
  // with the values of the model it held before.
  Vin.Clear();
  PrintName.Clear();
  ModifyDate = 0;
  // The axles are reset, never destroyed, because the groups' Children hold raw pointers to their
  // rows.
  for (auto& axle : Axles) axle->Reset();
  AxleCount.SetValue(AxleCount.Min);
  Before1995.SetValue(false);
  Container.SetValue(false);
  Class.Clear();
  SpecialLength.Clear();
  CurbWeight.Clear();
  // With Class cleared and ClassId 0, RebuildTypeCode builds the code for class 0.
  ClassId = 0;
  RebuildTypeCode();
  NotifyListeners();
}

void TDEModel::SetDatabase(CppSQLite3DB* database) {
  TDatabaseEntity::SetDatabase(database);
  Brand.SetDatabase(database);
}

// A text typed into the browser search becomes the name of the model being added.
void TDEModel::SetSearchText(const std::string& text) { Name.SetValue(text); }

// Examples: a count of 3.9 gives 3; null, 0, a negative value or NaN gives 0; any count above
// MaxAxles gives MaxAxles.
int TDEModel::AxleRowCount() const {
  if (AxleCount.IsNull || !(AxleCount.Value > 0)) return 0;
  return static_cast<int>(std::min<double>(std::trunc(AxleCount.Value), TVehicleSchema::MaxAxles));
}

void TDEModel::RebuildTypeCode() {
  // Bounded by Axles.size() too, in case Axles has not yet grown to the count.
  const int n = std::min<int>(AxleRowCount(), static_cast<int>(Axles.size()));
  std::vector<bool> joined;
  // One flag per joint between neighbouring axles, meaning joined to the previous axle. Three
  // axles give two flags, and a null Joined counts as not joined.
  for (int i = 1; i < n; ++i) joined.push_back(Axles[static_cast<size_t>(i)]->Joined.ValueOr(false));
  TypeCode = TVehicleType::BuildCode(Class.IsNull ? 0 : Class.Value, joined);
}

void TDEModel::OnKindChanged() {
  const bool tractor = IsTractor.ValueOr(false);
  Class.Items.clear();
  if (tractor) {
    Class.AddItem("автомобиль", TVehicleType::ClassAutomobile);
    Class.AddItem("седельный тягач", TVehicleType::ClassSemiTractor);
  } else {
    Class.AddItem("прицеп", TVehicleType::ClassDrawbarTrailer);
    Class.AddItem("полуприцеп", TVehicleType::ClassSemitrailer);
    Class.AddItem("роспуск", TVehicleType::ClassPoleTrailer);
  }
  // Tractors and motor vehicles need at least two axles, trailers one. The held count is then
  // rechecked against the new minimum.
  AxleCount.Min = tractor ? 2 : 1;
  AxleCount.CheckRange();
  DictConfig.BrowseTitle = tractor ? "Справочник моделей тягачей / автомобилей" : "Справочник моделей прицепов / полуприцепов";
  DictConfig.SelectTitle = tractor ? "Выбор модели тягача / автомобиля" : "Выбор модели прицепа / полуприцепа";
  EditConfig.Title = tractor ? "Модель тягача / автомобиля" : "Модель прицепа / полуприцепа";
  // The held item index belonged to the old items; a class this kind does not offer
  // becomes null, and the class handler then sets ClassId 0.
  Class.Clear();
  // A ClassId of 0 means no class was chosen, so Class stays null.
  if (ClassId != 0) Class.SetValue(ClassId);
  RebuildTypeCode();
}

// The caption of SpecialLength depends on the class, so the editor must redraw its rows as well as
// the picture.
void TDEModel::OnClassChanged() {
  EditConfig.RowsChanged = 1;
  EditConfig.PictureChanged = 1;
  ClassId = Class.IsNull ? 0 : Class.Value;
  SpecialLength.Caption = SpecialLengthCaption(ClassId);
  RebuildTypeCode();
}

// Clears the five groups and refills them for the first n axles. New axles get their listeners
// once, when created. For example, going from 4 axles to 2 keeps Axles at 4 while the groups list
// 2; going back to 4 restores the old values of axles 3 and 4.
void TDEModel::OnAxleCountChanged() {
  const int n = AxleRowCount();
  for (TEditParamNode* group : {&SpacingGroup, &JoinsGroup, &WheelsGroup, &AirSuspensionGroup, &UnloadGroup})
    group->Children.clear();
  while (static_cast<int>(Axles.size()) < n) {
    auto axle = std::make_unique<TModelAxle>();
    // A change to any of these value rows only repaints the picture. Joined also changes the type
    // code, so it gets its own handler.
    for (TEditParam* row : {static_cast<TEditParam*>(&axle->AirSuspension), static_cast<TEditParam*>(&axle->Unload),
                            static_cast<TEditParam*>(&axle->Wheels), static_cast<TEditParam*>(&axle->Spacing)})
      row->AddListener([this](TEditParam*) { OnAxleValueChanged(); });
    axle->Joined.AddListener([this](TEditParam*) { OnJoinedChanged(); });
    Axles.push_back(std::move(axle));
  }
  // Captions and ranges are set again on every refill, and each row is added back to its group in
  // axle order.
  for (int i = 0; i < n; ++i) SetUpAxleRows(i);
  RebuildTypeCode();
  EditConfig.RowsChanged = 1;
}

// Axle 0 has no spacing or joint row, because both describe an axle's link to the axle before it.
// For example, index 2 gives "ось 3" and the joint "2 - 3".
void TDEModel::SetUpAxleRows(int index) {
  TModelAxle& axle = *Axles[static_cast<size_t>(index)];
  const std::string axleCaption = "ось " + std::to_string(index + 1);
  if (index > 0) {
    // Spacing between neighbouring axles is from 500 to 20000 mm.
    SetUpNumber(axle.Spacing, JointCaption(index), 500, 20000, 5);
    SpacingGroup.Children.push_back(&axle.Spacing);
    axle.Joined.Caption = JointCaption(index);
    JoinsGroup.Children.push_back(&axle.Joined);
  }
  SetUpNumber(axle.Wheels, axleCaption, 1, 4, 1);
  axle.Wheels.Spin = true;
  WheelsGroup.Children.push_back(&axle.Wheels);
  axle.AirSuspension.Caption = axleCaption;
  AirSuspensionGroup.Children.push_back(&axle.AirSuspension);
  axle.Unload.Caption = axleCaption;
  UnloadGroup.Children.push_back(&axle.Unload);
}

void TDEModel::OnJoinedChanged() {
  RebuildTypeCode();
  EditConfig.PictureChanged = 1;
}

void TDEModel::OnAxleValueChanged() { EditConfig.PictureChanged = 1; }

// A missing row clears the entity and returns false. Otherwise the old values are cleared first,
// so columns read as null cannot leave values from the previous model.
bool TDEModel::Load(int id) {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM vehicle_model WHERE id = :id");
  cursor.BindId("id", id);
  if (!cursor.Select()) {
    Clear();
    return false;
  }
  Brand.Clear();
  Class.Clear();
  SpecialLength.Clear();
  CurbWeight.Clear();
  for (auto& axle : Axles) axle->Reset();  // a short axle list must not keep another model's values

  AxleCount.SetValue(cursor.FieldInt("axle_count"));
  Name.SetValue(cursor.FieldText("name"));
  // TypeCode is read before ReadAxles, because the joints are taken from this stored code.
  TypeCode = cursor.FieldText("vtype");
  ClassId = cursor.FieldInt("class_id");
  Before1995.SetValue(cursor.FieldInt("before1995") != 0);
  Container.SetValue(cursor.FieldInt("container") != 0);
  Vin.SetValue(cursor.FieldText("vin"));
  SpecialLength.SetValue(cursor.FieldInt("special_length"));
  const std::string brand = cursor.FieldText("brand");
  Brand.Name.SetValue(brand);
  // The model stores only the brand's name. An empty name means there is no brand.
  Brand.IsNull = brand.empty();
  Author = cursor.FieldText("author");
  ModifyDate = cursor.FieldDate("modify_date", "YYYY-MM-DD");
  PrintName.SetValue(cursor.FieldText("print_label"));
  CurbWeight.SetValue(cursor.FieldInt("curb_weight"));
  Json::Value axles, spacing;
  cursor.GetJson("axles", axles);
  cursor.GetJson("spacing", spacing);
  ReadAxles(axles, spacing);

  // The old automobile class is mapped to the current one, so Class can find it among the items it
  // offers.
  if (ClassId == TVehicleType::ClassAutomobileOld) ClassId = TVehicleType::ClassAutomobile;
  // The kind follows from the class: below 200 is a tractor or motor vehicle. The kind is set
  // before Class, so the class is looked up among that kind's items.
  IsTractor.SetValue(ClassId < 200);
  Class.SetValue(ClassId);
  IsNull = false;
  Id = id;
  NotifyListeners();
  return true;
}

// Entries beyond Axles.size() are dropped. A missing or wrongly typed field gets its default: 1
// wheel, false flags, MaxLoad 0.
void TDEModel::ReadAxles(const Json::Value& axles, const Json::Value& spacing) {
  const TVehicleType stored(TypeCode);  // the joints as saved, before any handler rebuilds the code
  if (axles.isArray()) {
    const size_t n = std::min<size_t>(axles.size(), Axles.size());
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      const Json::Value& a = axles[i];
      const Json::Value& wheel = a.isObject() ? a["Wheel"] : Json::Value::nullSingleton();
      const Json::Value& unload = a.isObject() ? a["Unload"] : Json::Value::nullSingleton();
      const Json::Value& air = a.isObject() ? a["AirSuspension"] : Json::Value::nullSingleton();
      const Json::Value& maxLoad = a.isObject() ? a["MaxLoad"] : Json::Value::nullSingleton();
      TModelAxle& axle = *Axles[i];
      axle.Wheels.SetValue(wheel.isInt() ? wheel.asInt() : 1);
      axle.Unload.SetValue(unload.isBool() && unload.asBool());
      axle.AirSuspension.SetValue(air.isBool() && air.asBool());
      axle.MaxLoad = maxLoad.isInt() ? maxLoad.asInt() : 0;
      axle.Joined.SetValue(stored.IsJoinedToPrevious(static_cast<int>(i)));
    }
  }
  if (spacing.isArray()) {
    // spacing[i] is the distance from axle i to axle i+1, so it lands on Axles[i+1]. For example,
    // [3800,1350] gives axle 2 3800 and axle 3 1350. A value that is not a number gives 0.
    for (Json::ArrayIndex i = 0; i < spacing.size() && i + 1 < Axles.size(); ++i) {
      const Json::Value& s = spacing[i];
      Axles[i + 1]->Spacing.SetValue(s.isNumeric() ? Trunc(s.asDouble()) : 0);
    }
  }
}

// One object per used axle. False flags and a zero MaxLoad are left out, which is what ReadAxles
// assumes when they are absent. Example: {"Wheel":2,"AirSuspension":true}.
Json::Value TDEModel::AxlesJson() const {
  Json::Value out(Json::arrayValue);
  const int n = std::min<int>(AxleRowCount(), static_cast<int>(Axles.size()));
  for (int i = 0; i < n; ++i) {
    const TModelAxle& axle = *Axles[static_cast<size_t>(i)];
    Json::Value a(Json::objectValue);
    a["Wheel"] = Trunc(axle.Wheels.Value);
    if (axle.AirSuspension.ValueOr(false)) a["AirSuspension"] = true;
    if (axle.Unload.ValueOr(false)) a["Unload"] = true;
    if (axle.MaxLoad > 0) a["MaxLoad"] = axle.MaxLoad;
    out.append(a);
  }
  return out;
}

// n used axles give n-1 spacings, taken from axle 2 onward. Three axles give [spacing of axle 2,
// spacing of axle 3].
Json::Value TDEModel::SpacingJson() const {
  Json::Value out(Json::arrayValue);
  const int n = std::min<int>(AxleRowCount(), static_cast<int>(Axles.size()));
  for (int i = 1; i < n; ++i) out.append(Trunc(Axles[static_cast<size_t>(i)]->Spacing.Value));
  return out;
}

// The number rows are truncated to int and the booleans bound as 0 or 1, in the same form for the
// check, the update and the insert.
void TDEModel::BindCompared(TDBCursor& cursor, const Json::Value& axles, const Json::Value& spacing) const {
  cursor.BindText("brand", Brand.Name.Value);
  cursor.BindText("name", Name.Value);
  cursor.BindInt("class_id", ClassId);
  cursor.BindText("vtype", TypeCode);
  cursor.BindInt("axle_count", Trunc(AxleCount.Value));
  cursor.BindJson("spacing", spacing);
  cursor.BindJson("axles", axles);
  cursor.BindInt("special_length", Trunc(SpecialLength.Value));
  cursor.BindInt("before1995", Before1995.ValueOr(false) ? 1 : 0);
  cursor.BindInt("container", Container.ValueOr(false) ? 1 : 0);
}

// NameOnlyUnique picks the rule. The cursor is bound with the model's own Id, so the row being
// edited never counts against itself.
bool TDEModel::IsDuplicate(const Json::Value& axles, const Json::Value& spacing) const {
  TDBCursor cursor(GetDatabase());
  if (NameOnlyUnique) {
    cursor.Prepare(NameUniqueSql);
    cursor.BindText("name", Name.Value);
    cursor.BindText("brand", Brand.Name.Value);
  } else {
    cursor.Prepare(AllEqualSql);
    BindCompared(cursor, axles, spacing);
  }
  cursor.BindId("id", Id);
  // A failed select counts as not a duplicate.
  return cursor.Select() && cursor.FieldInt("cnt") > 0;
}

// The duplicate check comes before hiding, so a refused save leaves the old row listed and
// unchanged. TypeCode is rebuilt first, so the check and the write both use the current code.
bool TDEModel::Save() {
  const Json::Value axles = AxlesJson();
  const Json::Value spacing = SpacingJson();
  RebuildTypeCode();
  if (IsDuplicate(axles, spacing)) return Refuse("наименование не уникально");
  // Versioning: a row that vehicles use is hidden and Id is set to 0, so Write inserts a new row
  // with a new Id.
  if (Id != 0 && CountById(UsageSql, Id) > 0) {
    ExecById(HideSql, Id);  // the vehicles that use it keep the old values
    Id = 0;
  }
  Write(axles, spacing);
  IsNull = false;
  return true;
}

std::string TDEModel::CurrentAuthor() {
  const std::string post = PostCodeSource ? PostCodeSource() : std::string();
  const std::string user = ShiftUserSource ? ShiftUserSource() : std::string();
  // Example: post code P1 with user U gives "P1 : U".
  return post.empty() ? user : post + " : " + user;  // a post without a code: the user alone
}

// The date and author are set before binding so they go into the row. The Id decides between
// update and insert, and an insert takes its new Id from LastInsertId.
void TDEModel::Write(const Json::Value& axles, const Json::Value& spacing) {
  ModifyDate = Now();
  Author = CurrentAuthor();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(Id != 0 ? UpdateSql : InsertSql);
  BindCompared(cursor, axles, spacing);
  cursor.BindText("vin", Vin.Value);
  cursor.BindDate("modify_date", ModifyDate, "YYYY-MM-DD");
  cursor.BindInt("curb_weight", Trunc(CurbWeight.Value));
  cursor.BindText("print_label", PrintName.Value);
  cursor.BindText("author", Author);
  if (Id != 0) cursor.BindId("id", Id);
  cursor.Exec();
  if (Id == 0) Id = cursor.LastInsertId();
}

// Returns Exec's result; Delete reads it as the number of rows affected.
int TDEModel::ExecById(const char* sql, int id) const {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(sql);
  cursor.BindId("id", id);
  return cursor.Exec();
}

// A model that vehicles use is only hidden. Either way the result is true when a row was affected.
bool TDEModel::Delete(int id) {
  if (CountById(UsageSql, id) > 0) return ExecById(HideSql, id) > 0;
  return ExecById("DELETE FROM vehicle_model WHERE id = :id", id) > 0;
}

// Hides every model of this kind and deletes none, so rows that vehicles use keep their data.
// Always returns true.
bool TDEModel::RemoveAll() {
  TDBCursor cursor(GetDatabase());
  cursor.ExecSql(IsTractor.ValueOr(false) ? "UPDATE vehicle_model SET hidden = 1 WHERE class_id < 200"
                                          : "UPDATE vehicle_model SET hidden = 1 WHERE class_id >= 200");
  return true;
}

// For tractors the filter lists models with up to AxleFilter axles; for trailers only those with
// exactly that many. Example: a tractor with AxleFilter 3 gives " AND (m.class_id < 200) AND
// (m.axle_count <= 3)".
std::string TDEModel::KindFilter() const {
  const bool tractor = IsTractor.ValueOr(false);
  std::string sql = tractor ? " AND (m.class_id < 200)" : " AND (m.class_id >= 200)";
  if (AxleFilter != 0)
    sql += std::string(" AND (m.axle_count") + (tractor ? " <= " : " = ") + std::to_string(AxleFilter) + ")";
  return sql;
}

void TDEModel::OpenList(TDBCursor& cursor) {
  cursor.OpenSql(std::string(ListSql) + KindFilter() + "ORDER BY brand, m.name");
}

// Fills the background first. Without a type code, which happens when there is no class, only the
// background is drawn.
void TDEModel::Paint(QPainter& painter, const QRect& rect) {
  TGdiCanvas canvas(painter);
  const TRect r = TRect::FromQRect(rect);
  canvas.Brush.Color = PictureBackground;
  canvas.Pen.Color = TVehicleDrawer::Silver;
  canvas.Font.SetSize(6);
  canvas.FillRect(r.Left, r.Top, r.Right, r.Bottom);
  if (TypeCode.empty()) return;
  TVehicleDrawer drawer;
  drawer.SetType(TypeCode);
  drawer.OutlineColor = 0x000000;
  drawer.SetAxleColor(TVehicleDrawer::Silver);
  drawer.ShowGroups = true;
  // The drawer's axle count comes from TypeCode, so the loop is bounded by both lists. A null row
  // draws as 0 or false.
  for (size_t i = 0; i < drawer.Axles.size() && i < Axles.size(); ++i) {
    const TModelAxle& axle = *Axles[i];
    TVehicleDrawer::TAxle& entry = drawer.Axles[i];
    entry.Wheels = Trunc(axle.Wheels.ValueOr(0));
    entry.AirSuspension = axle.AirSuspension.ValueOr(false);
    entry.Liftable = axle.Unload.ValueOr(false);
    entry.Spacing = Trunc(axle.Spacing.ValueOr(0));
  }
  drawer.Layout();
  // Drawn with fixed 10 px side margins, down to y 90.
  drawer.Draw(canvas, TRect{10, r.Top, r.Right - 10, 90});
}

std::string TDEModel::GetText() { return Trimmed(Brand.GetText() + " " + Name.Value); }

// A null or blank print name falls back to the model name.
std::string TDEModel::GetPrintName() const {
  const std::string print = PrintName.IsNull ? std::string() : Trimmed(PrintName.Value);
  return print.empty() ? Trimmed(Name.Value) : print;
}

bool TDEModel::HasAirSuspension() const {
  const int n = std::min<int>(AxleRowCount(), static_cast<int>(Axles.size()));
  for (int i = 0; i < n; ++i)
    if (Axles[static_cast<size_t>(i)]->AirSuspension.ValueOr(false)) return true;
  return false;
}

// Copies the kind and the axle-count range, so the new model offers the same classes. Clear then
// sets its count to that minimum.
std::unique_ptr<TDatabaseEntity> TDEModel::New() {
  auto model = std::make_unique<TDEModel>();
  if (!IsTractor.IsNull) model->IsTractor.SetValue(IsTractor.Value);
  model->AxleCount.Min = AxleCount.Min;
  model->AxleCount.Max = AxleCount.Max;
  model->SetDatabase(Database);
  model->Clear();
  return model;
}
