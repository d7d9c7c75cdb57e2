// The region entity.
#include "database/entities/dictionaries/DERegion.h"

#include "database/DBCursor.h"

namespace {

// The fields are read by position, so their order must match TCodedTable. The uniqueness count
// excludes the row's own current code through :cid, so re-saving a region unchanged does not clash
// with itself. The contractor update moves links from the old code :FID to the new :id when a code
// is edited. The delete refusal text goes with the contractor count just before it.
const TDECodedDictionary::TCodedTable RegionTable = {
    "SELECT * FROM region WHERE code = :id",
    "SELECT count(*) AS cnt FROM region WHERE (name = :name OR code = :id) AND (code <> :cid)",
    "наименование и код региона должны быть уникальны",
    "UPDATE contractor SET region = :id WHERE region = :FID",
    "UPDATE region SET name = :name, code = :id WHERE code = :cid",
    "INSERT INTO region (code, name) VALUES (:id, :name)",
    "SELECT count(*) AS cnt FROM contractor WHERE region = :id",
    "К данному региону приписаны\nодна или несколько записей владельцев.\nПредварительно нужно удалить их.",
    "DELETE FROM region WHERE code = :id",
    false,
};

}  // namespace

// The code must be a whole number from 1 to 99. Name comes before Code in the editor because of
// the push order below. Clear runs last, once the rows and settings exist.
TDERegion::TDERegion() : TDECodedDictionary(RegionTable) {
  Name.Caption = "наименование";
  Name.MaxLength = 50;
  Name.Required = true;
  Code.Caption = "код";
  Code.Min = 1;
  Code.Max = 99;
  Code.Digits = 0;
  Code.Precision = 2;
  Code.Required = true;
  DictConfig.BrowseTitle = "Справочник субъектов РФ";
  DictConfig.SelectTitle = "Выбор региона";
  DictConfig.KeyField = "code";
  // "title" is the column computed in OpenList, so a search matches either the code or the name.
  DictConfig.SearchField = "title";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("code", "код", 20, 1);
  DictConfig.AddColumn("name", "наименование", 50, 6);
  EditConfig.Title = "Субъект РФ";
  CurrentEditList = &EditConfig.Rows;
  CurrentEditList->push_back(&Name);
  CurrentEditList->push_back(&Code);
  Clear();
}

// The list is ordered by the numeric code. The title joins code and name, so code 77 with name
// "Москва" gives "77 Москва".
void TDERegion::OpenList(TDBCursor& cursor) {
  cursor.OpenSql("SELECT code, name,  (CAST(code AS TEXT) || ' ' || name) AS title FROM region ORDER BY code");
}

// Id holds the region code, because the key field is code.
std::string TDERegion::GetText() { return IsNull ? std::string() : std::to_string(Id) + " " + Name.Value; }

std::unique_ptr<TDatabaseEntity> TDERegion::New() { return std::make_unique<TDERegion>(); }
