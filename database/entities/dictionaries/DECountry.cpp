// The country entity.
#include "database/entities/dictionaries/DECountry.h"

#include "database/DBCursor.h"

namespace {

// Its LoadSql binds :ID in upper case, which is what leads the base Load to bind "ID". The clash
// query also names :name, so the base binds the name too and both name and code must be unique.
// Changing code 100 to 200 first moves every contractor with country 100 to 200, then renames the
// country row. The final true makes the save fail unless the update or insert changes exactly one
// row.
const TDECodedDictionary::TCodedTable CountryTable = {
    "SELECT * FROM country WHERE code = :ID",
    "SELECT count(*) AS cnt FROM country WHERE (name = :name OR code = :id) AND code <> :cid",
    "наименование и код страны должны быть уникальны",
    "UPDATE contractor SET country = :id WHERE country = :FID",
    "UPDATE country SET name = :name, code = :id WHERE code = :cid",
    "INSERT INTO country (code, name) VALUES (:id, :name)",
    "SELECT count(*) AS cnt FROM contractor WHERE country = :id",
    "К данной стране приписаны\nодна или несколько записей владельцев.\nПредварительно нужно удалить их.",
    "DELETE FROM country WHERE code = :id",
    true,
};

}  // namespace

// Codes range from 1 to 999 and are required, as the code is the row's key and the entity's Id.
TDECountry::TDECountry() : TDECodedDictionary(CountryTable) {
  Name.Caption = "наименование";
  Name.MaxLength = 60;
  Name.Required = true;
  Code.Caption = "код ISO 3166";
  Code.Min = 1;
  Code.Max = 999;
  Code.Digits = 0;
  Code.Precision = 3;
  Code.Required = true;
  DictConfig.BrowseTitle = "Справочник стран";
  DictConfig.SelectTitle = "Выбор страны";
  // The list is keyed by the code column, since this table has no separate id.
  DictConfig.KeyField = "code";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "наименование", 50, 3);
  DictConfig.AddColumn("code", "код ISO", 40, 1);
  EditConfig.Title = "Страна";
  CurrentEditList = &EditConfig.Rows;
  CurrentEditList->push_back(&Name);
  CurrentEditList->push_back(&Code);
  Clear();
}

void TDECountry::OpenList(TDBCursor& cursor) { cursor.OpenSql("SELECT * FROM country ORDER BY name"); }

std::string TDECountry::GetText() { return Name.Value; }

std::unique_ptr<TDatabaseEntity> TDECountry::New() { return std::make_unique<TDECountry>(); }
