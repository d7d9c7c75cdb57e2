// The driver entity: reuse of an equal record, else the versioned save.
#include "database/entities/dictionaries/DEDriver.h"

#include "database/DBCursor.h"

namespace {

// Shared by Save and Delete; a driver named by any journal record is kept, not changed in place or
// removed.
const char* const UsageSql = "SELECT count(*) AS cnt FROM journal WHERE driver_id = :id";

}  // namespace

// All seven fields are columns, but only Name, License, Address and Passport get captions and
// editor rows; Birthday, Phone and Job are loaded and saved without being shown.
TDEDriver::TDEDriver()
    : FTable{"driver",
             {{"name", &Name}, {"license", &License}, {"address", &Address}, {"passport", &Passport},
              {"birthday", &Birthday}, {"phone", &Phone}, {"job", &Job}}} {
  Name.Caption = "Ф.И.О.";
  Name.MaxLength = 50;
  Name.Required = true;
  License.Caption = "№ водительского удостоверения";
  License.MaxLength = 20;
  Address.Caption = "Адрес";
  Address.MaxLength = 150;
  Passport.Caption = "Паспортные данные";
  Passport.MaxLength = 20;
  DictConfig.BrowseTitle = "Справочник водителей";
  DictConfig.SelectTitle = "Выбор водителя";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "Ф.И.О.", 1, 1);
  // Four list columns let drivers with equal names be told apart by licence, address and passport.
  DictConfig.AddColumn("license", "№ удостоверения", 1, 1);
  DictConfig.AddColumn("address", "адрес", 1, 1);
  DictConfig.AddColumn("passport", "паспорт", 1, 1);
  EditConfig.Title = "Водитель";
  CurrentEditList = &EditConfig.Rows;
  for (TEditParam* row : {&Name, &License, &Address, &Passport}) CurrentEditList->push_back(row);
  ReadLinkMode("Driver");
  Clear();
}

// Every mapped row is cleared, including the three the editor never shows, so a new driver never
// carries them over from a previous one.
void TDEDriver::Clear() {
  TDatabaseEntity::Clear();
  for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&License),
                          static_cast<TEditParam*>(&Address), static_cast<TEditParam*>(&Passport),
                          static_cast<TEditParam*>(&Birthday), static_cast<TEditParam*>(&Phone),
                          static_cast<TEditParam*>(&Job)})
    row->Clear();
}

bool TDEDriver::Load(int id) { return LoadRecord(FTable, id); }

bool TDEDriver::Save() {
  // Column by column, so that a field holding ';' never matches another driver's fields.
  if (!ReuseEqualRecord(FTable)) SaveVersioned(FTable, UsageSql);
  // Both paths end here: a reused equal record and a versioned save alike report success.
  return true;
}

// Usage is checked through driver_id alone, so only journal records naming the driver keep it from
// being removed.
bool TDEDriver::Delete(int id) { return DeleteOrHide(FTable, UsageSql, id); }

// Hidden drivers, including replaced versions, are left out of the list.
void TDEDriver::OpenList(TDBCursor& cursor) { cursor.OpenSql("SELECT * FROM driver WHERE hidden = 0 ORDER BY name"); }
