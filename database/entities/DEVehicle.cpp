// The vehicle entity: find-or-insert save of the (model, number) pair, hide-or-delete by
// journal use, and the archive list filtered by the model's kind and axle filter.
#include "database/entities/DEVehicle.h"

#include "core/StringTools.h"
#include "database/DBCursor.h"

namespace {

// Only listed rows with a number and a model are selected, and the statement ends inside its WHERE
// clause so that OpenList can append further AND conditions and the ORDER BY.
const char* const ListSql =
    "SELECT v.id, v.reg_number, m.name as model, m.brand, m.vtype, m.axle_count FROM vehicle v "
    "LEFT OUTER JOIN vehicle_model m ON v.model_id = m.id WHERE (v.hidden = 0) AND (v.reg_number <> '') "
    "AND (v.reg_number IS NOT NULL) AND (v.model_id IS NOT NULL) ";

}  // namespace

TDEVehicle::TDEVehicle() {
  Model.Caption = "марка и модель";
  Model.Required = true;
  Model.LinkMode = 0;
  RegNumber.Caption = "гос. номер";
  RegNumber.MaxLength = 20;
  RegNumber.Required = true;

  DictConfig.BrowseTitle = "Архив ТС";
  DictConfig.SelectTitle = "Выбор ТС";
  DictConfig.SearchHint = "гос. номер (поиск номеров, начинающихся с указанных символов)";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "reg_number";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.CanRemoveAll = false;
  DictConfig.AddOnEnter = false;
  DictConfig.SearchMode = 2;
  DictConfig.AddColumn("reg_number", "гос. номер", 1, 2);
  DictConfig.AddColumn("brand", "марка", 1, 2);
  DictConfig.AddColumn("model", "модель", 1, 2);
  DictConfig.AddColumn("axle_count", "осей", 1, 1);
  EditConfig.Title = "ТС";
  EditConfig.PictureHeight = 70;
  EditConfig.Rows = {&RegNumber, &Model};

  // A change of kind rewrites the browser and editor titles and hands the kind on to the model
  // row.
  IsTractor.AddListener([this](TEditParam*) { OnKindChanged(); });
  // A browser opened for this vehicle starts searching with its number.
  RegNumber.AddListener([this](TEditParam*) { DictConfig.SearchText = RegNumber.Value; });
  Clear();
}

void TDEVehicle::OnKindChanged() {
  // A null kind counts as false, so an entity whose kind was never set gets the trailer titles.
  const bool tractor = IsTractor.ValueOr(false);
  DictConfig.BrowseTitle = tractor ? "Архив тягачей / автомобилей" : "Архив прицепов / полуприцепов";
  DictConfig.SelectTitle = tractor ? "Выбор тягача / автомобиля" : "Выбор прицепа / полуприцепа";
  EditConfig.Title = tractor ? "Тягач / автомобиль" : "Прицеп / полуприцеп";  // also the picture text
  Model.IsTractor.SetValue(tractor);
}

void TDEVehicle::Clear() {
  TDatabaseEntity::Clear();
  Model.Clear();
  // Model.Clear runs first, so a kind that is set is given back to the model afterwards.
  if (!IsTractor.IsNull) Model.IsTractor.SetValue(IsTractor.Value);
  RegNumber.SetValue("");
  NotifyListeners();
}

void TDEVehicle::SetDatabase(CppSQLite3DB* database) {
  TDatabaseEntity::SetDatabase(database);
  Model.SetDatabase(database);
}

void TDEVehicle::SetSearchText(const std::string& text) { RegNumber.SetValue(text); }

bool TDEVehicle::Load(int id) {
  // Clear sets Id to 0, so a missing row leaves the entity null and Load returns false.
  Clear();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM vehicle WHERE id = :id");
  cursor.BindId("id", id);
  if (cursor.Select()) {
    cursor.GetParam("model_id", Model);
    cursor.GetParam("reg_number", RegNumber);
    Id = id;
    IsNull = false;
    NotifyListeners();
  }
  return Id != 0;
}

bool TDEVehicle::Save() {
  // A stored pair is never updated in place; Save only finds an equal listed row or inserts one.
  if (Model.IsNull && RegNumber.IsNull) {
    Id = 0;
    IsNull = true;
    return false;
  }
  TDBCursor find(GetDatabase());
  find.Prepare("SELECT id FROM vehicle WHERE (hidden = 0) AND (model_id = :model_id) AND (reg_number = :reg_number)");
  // A null model binds NULL, and model_id = NULL never matches in SQL, so a null model always goes
  // on to insert a new row.
  find.BindIdOrNull("model_id", Model.Id, Model.IsNull);
  find.BindParam("reg_number", RegNumber);
  if (find.Select()) {
    Id = find.FieldInt("id");
  } else {
    TDBCursor insert(GetDatabase());
    insert.Prepare("INSERT INTO vehicle (reg_number, model_id, hidden) VALUES (:reg_number, :model_id, :hidden)");
    insert.BindParam("reg_number", RegNumber);
    insert.BindIdOrNull("model_id", Model.Id, Model.IsNull);
    // A half-filled pair is still stored but hidden, which keeps it out of ListSql. For example, a
    // model with a null number inserts a row with hidden 1.
    insert.BindInt("hidden", Model.IsNull || RegNumber.IsNull ? 1 : 0);
    insert.Exec();
    Id = insert.LastInsertId();
  }
  IsNull = false;
  return true;
}

bool TDEVehicle::Delete(int id) {
  // A vehicle referenced by the journal as either the automobile or the trailer is only hidden.
  // The result is true only when a row was changed, so an unknown id gives false.
  const bool used = CountById("SELECT count(*) AS cnt FROM journal WHERE automobile_id = :id OR trailer_id = :id", id) > 0;
  TDBCursor cursor(GetDatabase());
  cursor.Prepare(used ? "UPDATE vehicle SET hidden = 1 WHERE id = :id" : "DELETE FROM vehicle WHERE id = :id");
  cursor.BindId("id", id);
  return cursor.Exec() > 0;
}

void TDEVehicle::OpenList(TDBCursor& cursor) {
  const bool tractor = IsTractor.ValueOr(false);
  // The kind picks one side of the class_id split at 200, and a null kind lists the second side.
  std::string sql = std::string(ListSql) + (tractor ? " AND (m.class_id < 200)" : " AND (m.class_id >= 200)");
  // An AxleFilter of 0 adds no condition. With 3, tractors list models with up to 3 axles ("<= 3")
  // and trailers exactly 3 ("= 3").
  if (Model.AxleFilter != 0)
    sql += std::string(" AND (m.axle_count") + (tractor ? " <= " : " = ") + std::to_string(Model.AxleFilter) + ")";
  cursor.OpenSql(sql + " ORDER BY v.reg_number, m.brand, m.name");
}

std::string TDEVehicle::GetText() { return std::string(StringTools::Trim(RegNumber.Value)); }

std::unique_ptr<TDatabaseEntity> TDEVehicle::New() {
  auto vehicle = std::make_unique<TDEVehicle>();
  // The new entity keeps this one's kind, when set, and its connection.
  if (!IsTractor.IsNull) vehicle->IsTractor.SetValue(IsTractor.Value);
  vehicle->SetDatabase(Database);
  return vehicle;
}
