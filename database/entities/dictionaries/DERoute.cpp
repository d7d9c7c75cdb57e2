// The route entity: its editor tree (parts added, removed or taken from the road map), the
// JSON forms of the parts and objects, the versioned save and the journal's two questions.
//
// Every change of a part's name or length, and every added or removed part, ends in Renumber,
// which keeps captions, texts, the total and its validity in step with the parts. A removed
// part lives on as FDeletedPart until the next removal, because the editor is still running
// its delete command when it leaves the route.
#include "database/entities/dictionaries/DERoute.h"

#include <cmath>

#include "core/Options.h"
#include "core/StringTools.h"
#include "database/DBCursor.h"
#include "database/entities/RoadnormList.h"
#include "roadmap/RoadObject.h"

namespace {

// Save and Delete share this query: a route counts as in use as soon as any journal row names its
// id.
const char* const UsageSql = "SELECT count(*) AS cnt FROM journal WHERE route_id = :id";

// Position i becomes code i + 1 in the TPart constructor, so the stored Significance and Pavement
// values are these 1-based codes.
const char* const SignificanceTexts[] = {"федеральная", "региональная", "межмуниципальная", "местная", "частная"};
const char* const PavementTexts[] = {"капитального и облегченного типа", "переходного типа"};

// A member of a JSON object, or null when absent (or when the value is no object).
const Json::Value& Member(const Json::Value& object, const char* name) {
  // The const operator[] of jsoncpp accepts only null or object values, so this check keeps
  // arrays, strings and numbers away from it and gives callers a null to test instead.
  return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

// An integer member; a missing one or one of another type gives the default.
int IntMember(const Json::Value& object, const char* name, int def) {
  const Json::Value& v = Member(object, name);
  // A string such as "2", a boolean or a missing member all give def.
  return v.isInt() ? v.asInt() : def;
}

double NumberMember(const Json::Value& object, const char* name, double def) {
  const Json::Value& v = Member(object, name);
  // A true or false value never counts as a number here and falls back to def.
  return v.isNumeric() && !v.isBool() ? v.asDouble() : def;
}

// Whole numbers go out as integers ("120"), others as reals.
Json::Value NumberValue(double v) {
  // For example, 120.0 is written as the integer 120 and 12.5 stays a real. The 2e9 bound keeps
  // the cast inside the range of Json::Int.
  if (std::trunc(v) == v && std::fabs(v) < 2e9) return Json::Value(static_cast<Json::Int>(v));
  return Json::Value(v);
}

// Gives -1 when there is no ini file or no such key, and NewPart then falls back to the first norm
// in the list.
int DefaultRoadnorm() { return IniFile ? IniFile->ReadInteger("Calc", "DefaultMethod", -1) : -1; }

}  // namespace

// Length is limited to 0–10000 km with three decimals. The Children order is the row order inside
// the part's group.
TDERoute::TPart::TPart() {
  Expanded = true;
  Name.Caption = "наименование";
  Name.MaxLength = 250;
  Length.Caption = "протяженность, км";
  Length.Required = true;
  Length.Min = 0;
  Length.Max = 10000;
  Length.Digits = 3;
  Length.Precision = 8;
  Roadnorm.Caption = "нормативная нагрузка";
  Roadnorm.Required = true;
  Significance.Caption = "значение автодороги";
  Significance.Required = true;
  for (int i = 0; i < 5; ++i) Significance.AddItem(SignificanceTexts[i], i + 1);
  Pavement.Caption = "тип дорожной одежды";
  Pavement.Required = true;
  for (int i = 0; i < 2; ++i) Pavement.AddItem(PavementTexts[i], i + 1);
  DeleteCmd.Caption = "удалить участок";
  Children = {&Name, &Length, &Roadnorm, &Significance, &Pavement, &DeleteCmd};
}

// Starts empty until the program assigns a chooser; MapCmdExecute checks for that before calling
// it.
TDERoute::TRouteChooser TDERoute::ChooseRoute;

// The table is named route with no column list, because only HideRecord and DeleteOrHide use
// FTable.
TDERoute::TDERoute() : FTable{"route", {}} {
  MapCmd.Caption = "карта автодорог";
  MapCmd.DisplayText = "выбор маршрута с помощью карты автодорог";
  // The map command shows only when the ini file sets MapSupport; with no ini file it stays
  // hidden.
  MapCmd.Visible = IniFile && IniFile->ReadBool("config", "MapSupport", false);
  // The listeners capture this; the rows are members of the entity, so they go away together with
  // it.
  MapCmd.AddListener([this](TEditParam*) { MapCmdExecute(); });
  Name.Caption = "наименование";
  Name.Required = true;
  Name.MaxLength = 250;
  TotalLength.Digits = 3;
  PartsGroup.Caption = "участки";
  PartsGroup.Expanded = true;
  AddPartCmd.Caption = "+ добавить участок";
  AddPartCmd.AddListener([this](TEditParam*) { AddPartCmdExecute(); });
  TotalRow.Caption = "общая протяженность, км";
  ObjectsGroup.Caption = "сооружения и ограничения";
  ObjectsGroup.Expanded = true;

  // A fresh route therefore starts with no parts, with the add hint showing and with the total row
  // invalid.
  Clear();

  DictConfig.BrowseTitle = "Справочник маршрутов";
  DictConfig.SelectTitle = "Выбор маршрута";
  DictConfig.SearchHint = "поиск по названию";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "название", 10, 1);
  DictConfig.AddColumn("km", "км", 80, 0);
  EditConfig.Title = "Маршрут";
  // TotalLength is not a row; TotalRow shows its value.
  EditConfig.Rows = {&MapCmd, &Name, &PartsGroup, &AddPartCmd, &TotalRow, &ObjectsGroup};
}

TDERoute::~TDERoute() = default;

void TDERoute::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
  TotalLength.Clear();
  // Parts and objects are emptied before Renumber, so Renumber sees no parts and sets the add hint
  // and a zero total.
  RemoveAllParts();
  Objects.clear();
  RebuildObjectRows();
  Forbidden = false;
  Renumber();
  TotalRow.Invalid = true;
  TotalRow.DisplayText.clear();
  NotifyListeners();
}

void TDERoute::SetSearchText(const std::string& text) { Name.SetValue(text); }

std::unique_ptr<TDERoute::TPart> TDERoute::NewPart() {
  auto part = std::make_unique<TPart>();
  TPart* p = part.get();
  // FillActive fills the list with the norms that are active now. The default is the ini's
  // DefaultMethod when that code is among the items, otherwise the first item; with no items the
  // list is left without a value. For example, items 3 and 5 with a default of 5 give 5, and a
  // default of -1 gives 3.
  Roadnorms.FillActive(p->Roadnorm);
  const int def = DefaultRoadnorm();
  bool found = false;
  for (const TEditListItem& item : p->Roadnorm.Items) found = found || item.Code == def;
  if (found) p->Roadnorm.SetValue(def);
  else if (!p->Roadnorm.Items.empty()) p->Roadnorm.SetValue(p->Roadnorm.Items.front().Code);
  p->Significance.SetValue(1);
  p->Pavement.SetValue(1);
  // A change of name or length refreshes the part's text and the total.
  p->Name.AddListener([this](TEditParam*) { Renumber(); });
  p->Length.AddListener([this](TEditParam*) { Renumber(); });
  // The row passed in is the norm list itself. A code that is no longer active, such as one
  // ReadParts inserted for an old route, marks the row invalid.
  p->Roadnorm.AddListener([](TEditParam* row) {
    auto* list = static_cast<TEditParamList*>(row);
    list->Invalid = !Roadnorms.IsActive(list->Value);
  });
  // The raw pointer p stays valid while the part is in Parts, or in FDeletedPart after its
  // removal.
  p->DeleteCmd.AddListener([this, p](TEditParam*) { DeletePartCmdExecute(p); });
  return part;
}

// Both vectors gain the part at the same index; DeletePartCmdExecute relies on Parts and
// PartsGroup.Children staying aligned.
void TDERoute::AppendPart(std::unique_ptr<TPart> part) {
  PartsGroup.Children.push_back(part.get());
  Parts.push_back(std::move(part));
}

// PartsGroup.Children holds raw pointers into Parts, so the two must be cleared together.
void TDERoute::RemoveAllParts() {
  Parts.clear();
  PartsGroup.Children.clear();
}

// For example, parts "М-4" of 12.5 km and an unnamed part of 3 km get the captions "участок 1" and
// "участок 2". Their texts are "М-4, " plus the length text plus " км", and the length text plus "
// км". The total is 15.5. A part with a null or zero length shows only its name and adds nothing
// to the total.
void TDERoute::Renumber() {
  double total = 0;
  for (size_t i = 0; i < Parts.size(); ++i) {
    TPart& part = *Parts[i];
    part.Caption = "участок " + std::to_string(i + 1);
    part.DisplayText = part.Name.Value;
    const bool hasLength = !part.Length.IsNull && part.Length.Value > 0;
    if (hasLength) {
      if (!part.Name.Value.empty()) part.DisplayText += ", ";
      part.DisplayText += part.Length.DisplayText + " км";
      total += part.Length.Value;
    }
  }
  AddPartCmd.DisplayText = Parts.empty() ? "необходимо добавить по крайней мере один участок" : "";
  TotalLength.Value = total;
  // TotalLength is never null after a renumber, even when the total is 0.
  TotalLength.IsNull = false;
  TotalLength.DisplayText = TotalLength.FormatValue();
  TotalRow.DisplayText = total > 0 ? ShortNumberText(total) : "";
  // A total of zero leaves the row invalid, so a route needs at least one part with a positive
  // length.
  TotalRow.Invalid = !(total > 0);
}

// FObjectRows owns the info rows, while ObjectsGroup holds raw pointers to them. The group is
// emptied first so that it never points at freed rows. The group is hidden when the route has no
// objects.
void TDERoute::RebuildObjectRows() {
  ObjectsGroup.Children.clear();
  FObjectRows.clear();
  for (const RoadMap::TRoadObject& object : Objects) {
    auto row = std::make_unique<TEditParamInfo>();
    row->Caption = RoadMap::GetRoadObjectText(object);
    ObjectsGroup.Children.push_back(row.get());
    FObjectRows.push_back(std::move(row));
  }
  ObjectsGroup.Visible = !ObjectsGroup.Children.empty();
}

void TDERoute::AddPartCmdExecute() {
  std::unique_ptr<TPart> part = NewPart();
  // The pointer is taken before the move; the part itself survives the move, so focus stays valid.
  // RowsChanged makes the editor rebuild its rows.
  TEditParam* focus = &part->Name;
  AppendPart(std::move(part));
  Renumber();
  EditConfig.RowsChanged = 1;
  EditConfig.FocusRow = focus;
}

// The part is found by a linear search on its pointer; a part that is not in the route is ignored.
// The same index is used in PartsGroup.Children.
void TDERoute::DeletePartCmdExecute(TPart* part) {
  size_t index = 0;
  while (index < Parts.size() && Parts[index].get() != part) ++index;
  if (index == Parts.size()) return;
  FDeletedPart = std::move(Parts[index]);  // frees the part deleted before
  Parts.erase(Parts.begin() + static_cast<std::ptrdiff_t>(index));
  PartsGroup.Children.erase(PartsGroup.Children.begin() + static_cast<std::ptrdiff_t>(index));
  Renumber();
  EditConfig.RowsChanged = 1;
  // The focus goes to the delete command of the part now at the same index, or of the last part.
  // For example, with 3 parts, deleting index 2 focuses Parts[1], and deleting index 0 focuses the
  // former second part.
  if (Parts.empty()) EditConfig.FocusRow = &AddPartCmd;
  else EditConfig.FocusRow = &Parts[std::min(index, Parts.size() - 1)]->DeleteCmd;
}

void TDERoute::MapCmdExecute() {
  RoadMap::TRoute route;
  // When the chooser returns false, or there is no chooser, nothing changes.
  if (!ChooseRoute || !ChooseRoute(VehicleParams, route)) return;
  const std::string text(StringTools::Trim(route.Text));
  // A blank route text keeps the name already typed.
  if (!text.empty()) Name.SetValue(text);
  // The parts and the objects from the map replace the whole current route.
  RemoveAllParts();
  for (const RoadMap::TRoutePart& from : route.Parts) {
    std::unique_ptr<TPart> part = NewPart();
    part->Name.SetValue(from.Name);
    part->Length.SetValue(from.Km);
    part->Significance.SetValue(from.Significance);
    part->Pavement.SetValue(from.Pavement);
    part->Roadnorm.SetValue(from.Roadnorm);
    AppendPart(std::move(part));
  }
  Renumber();
  Objects = route.Objects;
  RebuildObjectRows();
  EditConfig.RowsChanged = 1;
}

// A value that is not an array adds no parts. A non-string name becomes empty. A missing Km leaves
// the length as NewPart made it, and a missing Roadnorm keeps the default from NewPart.
void TDERoute::ReadParts(const Json::Value& parts) {
  if (!parts.isArray()) return;
  for (const Json::Value& item : parts) {
    std::unique_ptr<TPart> part = NewPart();
    const Json::Value& name = Member(item, "Name");
    part->Name.SetValue(name.isString() ? name.asString() : std::string());
    if (!Member(item, "Km").isNull()) part->Length.SetValue(NumberMember(item, "Km", 0));
    part->Significance.SetValue(IntMember(item, "Significance", 1));
    part->Pavement.SetValue(IntMember(item, "Pavement", 1));
    if (!Member(item, "Roadnorm").isNull()) {
      const int code = IntMember(item, "Roadnorm", 0);
      TEditParamList& norm = part->Roadnorm;
      // An inactive code is put at the front under its own name so that the list can still show
      // the stored norm.
      if (!Roadnorms.IsActive(code)) norm.Items.insert(norm.Items.begin(), {Roadnorms.GetName(code), code});
      norm.SetValue(code);
    }
    AppendPart(std::move(part));
  }
}

// A missing or non-numeric member reads as 0. A value that is not an array leaves Objects empty.
void TDERoute::ReadObjects(const Json::Value& objects) {
  Objects.clear();
  if (!objects.isArray()) return;
  for (const Json::Value& item : objects)
    Objects.push_back({IntMember(item, "Type", 0), NumberMember(item, "Param1", 0), NumberMember(item, "Param2", 0)});
}

bool TDERoute::Load(int id) {
  Clear();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM route WHERE id = :id");
  cursor.BindId("id", id);
  if (!cursor.Select()) {
    Clear();
    return false;
  }
  cursor.GetParam("name", Name);
  // Renumber below replaces this stored km with the sum of the parts.
  cursor.GetParam("km", TotalLength);
  Json::Value parts, objects;
  cursor.GetJson("parts", parts);
  cursor.GetJson("objects", objects);
  ReadParts(parts);
  ReadObjects(objects);
  // Id is set before CheckRestrictions, which uses the current VehicleParams.
  Id = id;
  IsNull = false;
  Renumber();
  RebuildObjectRows();
  CheckRestrictions();
  NotifyListeners();
  return true;
}

// Name is left out when null. Significance, Pavement and Roadnorm are written as their list codes.
Json::Value TDERoute::PartsToJson() const {
  Json::Value parts(Json::arrayValue);
  for (const auto& part : Parts) {
    Json::Value item(Json::objectValue);
    if (!part->Name.IsNull) item["Name"] = part->Name.Value;
    item["Km"] = NumberValue(part->Length.Value);
    item["Significance"] = part->Significance.Value;
    item["Pavement"] = part->Pavement.Value;
    item["Roadnorm"] = part->Roadnorm.Value;
    parts.append(item);
  }
  return parts;
}

Json::Value TDERoute::ObjectsToJson() const {
  Json::Value objects(Json::arrayValue);
  for (const RoadMap::TRoadObject& object : Objects) {
    Json::Value item(Json::objectValue);
    item["Type"] = object.Type;
    // A parameter is written only when it is positive; ReadObjects reads a missing one as 0, so
    // zero or negative values come back as 0.
    if (object.Param1 > 0) item["Param1"] = NumberValue(object.Param1);
    if (object.Param2 > 0) item["Param2"] = NumberValue(object.Param2);
    objects.append(item);
  }
  return objects;
}

bool TDERoute::Save() {
  TDBCursor count(GetDatabase());
  // Only visible routes other than this one count, so hidden versions of a route never clash with
  // it.
  count.Prepare("SELECT count(*) AS cnt FROM route WHERE hidden = 0 AND name = :name AND id <> :id");
  count.BindParam("name", Name);
  count.BindId("id", Id);
  if (count.Select() && count.FieldInt("cnt") > 0) return Refuse("наименование не уникально");

  const Json::Value objects = ObjectsToJson();
  // For example, saving route 5 while a journal row uses it hides row 5 and resets Id to 0, so the
  // code below inserts a new row and Id becomes that row's id.
  if (Id != 0 && CountById(UsageSql, Id) > 0) {
    HideRecord(FTable, Id);  // journal records keep the route they were made with
    Id = 0;
  }
  TDBCursor write(GetDatabase());
  if (Id != 0)
    write.Prepare("UPDATE route SET name = :name, km = :km, parts = :parts, objects = :objects WHERE id = :id");
  else
    write.Prepare("INSERT INTO route (name, km, parts, objects, hidden) VALUES (:name, :km, :parts, :objects, 0)");
  write.BindParam("name", Name);
  write.BindParam("km", TotalLength);
  write.BindJson("parts", PartsToJson());
  write.BindJson("objects", objects);
  if (Id != 0) write.BindId("id", Id);
  write.Exec();
  if (Id == 0) Id = write.LastInsertId();
  IsNull = false;
  return true;
}

// A route in use is hidden, and any other route is deleted.
bool TDERoute::Delete(int id) { return DeleteOrHide(FTable, UsageSql, id); }

// Hidden versions are left out of the list.
void TDERoute::OpenList(TDBCursor& cursor) { cursor.OpenSql("SELECT * FROM route WHERE hidden = 0 ORDER BY name"); }

// For example, name " М-4 " with a total of 120 gives "М-4, 120 км"; with a total of 0 it gives
// "М-4".
std::string TDERoute::GetText() {
  if (IsNull) return {};
  std::string text(StringTools::Trim(Name.Value));
  const double total = TotalLength.IsNull ? 0 : TotalLength.Value;
  if (total > 0) {
    if (!text.empty()) text += ", ";
    text += ShortNumberText(total) + " км";
  }
  return text;
}

std::unique_ptr<TDatabaseEntity> TDERoute::New() {
  auto route = std::make_unique<TDERoute>();
  // Copying the vehicle parameters lets the new route's CheckRestrictions judge the same vehicle.
  route->VehicleParams = VehicleParams;
  return route;
}

// The search stops at the first impassable object; with no objects the route is allowed.
void TDERoute::CheckRestrictions() {
  Forbidden = false;
  for (const RoadMap::TRoadObject& object : Objects)
    if (!RoadMap::IsRoadObjectPassable(object, VehicleParams)) {
      Forbidden = true;
      return;
    }
}

// A route with no parts returns true.
bool TDERoute::HasKnownRoadnorms() const {
  for (const auto& part : Parts)
    if (!Roadnorms.InScript(part->Roadnorm.Value)) return false;
  return true;
}
