// Stand-in of the vehicle entity: the row of the table vehicle with its model's data.
#include "journal/record/JournalVehicle.h"

#include "database/DBCursor.h"

TJournalVehicle::TJournalVehicle() {
  Caption = "гос. номер";
  Clear();
}

void TJournalVehicle::Clear() {
  TDatabaseEntity::Clear();
  RegNumber.clear();
  ModelId = 0;
  ModelCode.clear();
  Model.reset();
  DisplayText.clear();
}

// Clear runs first, so a missing row returns false and leaves a cleared, null entity that still
// carries the asked Id. Model is filled only when the record names a model and the LEFT JOIN found
// its row. A non-null axle_count shows that the row was found. Otherwise Model stays empty and
// ModelAxles gives 0.
bool TJournalVehicle::Load(int id) {
  Clear();
  Id = id;
  TDBCursor c(GetDatabase());
  c.Prepare("SELECT v.model_id, v.reg_number, m.vtype, m.axle_count, m.class_id FROM vehicle v "
            "LEFT JOIN vehicle_model m ON m.id = v.model_id WHERE v.id = :id");
  c.BindInt("id", id);
  if (!c.Select() || c.Eof()) return false;
  RegNumber = c.FieldText("reg_number");
  ModelId = c.FieldInt("model_id");
  if (ModelId != 0 && !c.FieldIsNull("axle_count")) {
    ModelCode = c.FieldText("vtype");
    TCalcModel model;
    model.AxleCount = c.FieldInt("axle_count");
    model.ClassId = c.FieldInt("class_id");
    Model = model;
  }
  IsNull = false;
  DisplayText = RegNumber;
  return true;
}

// A vehicle with no number and no model writes nothing and becomes null with Id 0. Otherwise the
// first visible row with the same number and model is reused, and only a miss inserts a new
// visible row.
bool TJournalVehicle::Save() {
  if (RegNumber.empty() && ModelId == 0) {
    Id = 0;
    IsNull = true;
    return true;
  }
  TDBCursor c(GetDatabase());
  c.Prepare("SELECT id FROM vehicle WHERE reg_number = :reg AND model_id IS :model AND "
            "(hidden IS NULL OR hidden = 0) LIMIT 1");
  c.BindText("reg", RegNumber);
  // ModelId 0 binds NULL, and the query compares with IS so that NULL matches rows without a
  // model; with = those rows would never match and every save would insert.
  c.BindIntOrNull("model", ModelId, ModelId == 0);
  if (c.Select() && !c.Eof()) {
    Id = c.FieldInt("id");
  } else {
    TDBCursor ins(GetDatabase());
    ins.Prepare("INSERT INTO vehicle (model_id, reg_number, hidden) VALUES (:model, :reg, 0)");
    ins.BindIntOrNull("model", ModelId, ModelId == 0);
    ins.BindText("reg", RegNumber);
    ins.Exec();
    Id = ins.LastInsertId();
  }
  IsNull = false;
  return true;
}
