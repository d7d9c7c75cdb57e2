// Base of every database entity: one record of one table (load, save, delete, list), the
// rows the record editor shows, a link row that another entity can hold, and the description
// of its dictionary browser. The generic windows know entities only through this class.
//
// How a dictionary entity is written (TDECargo is the model):
//   * members: its editor rows (TEditParamText Name, ...), appended in display order to
//     EditConfig.Rows (group rows hold their children), and a TEntityTable naming the table
//     and the column that each row loads from and saves to;
//   * the constructor fills DictConfig and EditConfig, reads its link mode
//     (ReadLinkMode("Cargo")) and calls Clear;
//   * Clear: TDatabaseEntity::Clear, then Clear of each row;
//   * Load: LoadRecord(table, id);
//   * Save: its own checks (return Refuse("...") with the operator's text), then
//     SaveVersioned(table, usage count statement) or its own statements;
//   * Delete: DeleteOrHide(table, usage count statement, id), or Refuse(...);
//   * OpenList: prepares and opens its list query (hidden = 0) on the given cursor;
//   * GetText, New.
// A refused Save or Delete returns false with LastError set and writes nothing; database
// failures are CppSQLite3Exception and pass through to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/CppSQLite3DB.h"
#include "database/EditConfig.h"
#include "database/entities/DictConfig.h"

class QPainter;
class QRect;
class TDBCursor;

// One column of an entity's table and the editor row that holds its value. The column name
// is also the name of its bind parameter.
struct TEntityColumn {
  std::string Name;
  TEditParam* Row;  // not owned: a member row of the entity
};

// The table of an entity as its shared load and save rules need it.
struct TEntityTable {
  std::string Name;
  std::vector<TEntityColumn> Columns;  // every stored column except id and hidden
  bool HasHidden = true;               // records in use are hidden instead of deleted
};

class TDatabaseEntity : public TEditParamLink {
 public:
  TDatabaseEntity();
  ~TDatabaseEntity() override;

  // Id (the record's id in its table, 0 = not stored) is the link row's Id.
  std::uint8_t Saved = 0;              // raised by entities whose Save marks it; cleared by Clear
  CppSQLite3DB* Database = nullptr;    // not owned; null = the default connection
  std::string LastError;               // why the last Save or Delete was refused
  TDictConfig DictConfig;
  TEditConfig EditConfig;

  // Id 0, Saved 0, the row null. Subclasses call it, then clear their own rows.
  void Clear() override;
  // Overrides pass the connection on to their embedded entities.
  virtual void SetDatabase(CppSQLite3DB* database);
  // Overrides put the text into the searched row, so an added record starts with it.
  virtual void SetSearchText(const std::string& text);
  // Clears, takes the id, reads the record; true when it exists. Id keeps the requested id
  // even when nothing was found (the entity is then null).
  bool Load(int id) override = 0;
  // Checks, then updates or inserts; true with Id the stored row and IsNull false, or false
  // with LastError set and nothing written.
  virtual bool Save() = 0;
  // Base: false with an empty LastError (the entity cannot be deleted).
  virtual bool Delete(int id);
  // Base: false (the dictionary cannot be emptied).
  virtual bool RemoveAll();
  // Prepares and opens the dictionary's list query on the cursor; the base opens nothing.
  virtual void OpenList(TDBCursor& cursor);
  // Draws the picture above the editor rows; the base writes EditConfig.Title.
  virtual void Paint(QPainter& painter, const QRect& rect);
  // The short text by which a link row shows the record; the base gives "".
  virtual std::string GetText();
  // A new entity of the same class, owned by the caller.
  virtual std::unique_ptr<TDatabaseEntity> New() = 0;

  // Database, or the cursors' default connection when none was given.
  CppSQLite3DB* GetDatabase() const;

  // The link mode that [section] EditLinkType of ConfigIni asks for: 1 for
  // "OutlineDictEdit" (edit the linked record in place), else 0.
  static std::uint8_t LinkModeFromConfig(std::string_view section);
  void ReadLinkMode(std::string_view section) { LinkMode = LinkModeFromConfig(section); }

  // A number in the shortest general form ("12.5", "1000000"), with the editor rows' decimal
  // separator, as link texts and editor help show numbers.
  static std::string ShortNumberText(double value);

 protected:
  // Sets LastError and returns false, for a refused Save or Delete.
  bool Refuse(std::string text);

  // Clear; Id = id; SELECT * of the row with that id; every column into its row. True when
  // the row exists.
  bool LoadRecord(const TEntityTable& table, int id);
  // Runs a count statement with ":id" bound and returns its column "cnt".
  int CountById(std::string_view countSql, int id) const;
  // Delete(id) of a dictionary that hides records in use: the usage count statement (":id")
  // finds references; with any the record is hidden, else deleted. Returns true.
  bool DeleteOrHide(const TEntityTable& table, std::string_view usageCountSql, int id);
  // Save of a dictionary that keeps the records others refer to: a stored record in use is
  // hidden and the values go into a new row; one not in use is updated in place; a new
  // record is inserted. Ends with Id the row now holding the values and IsNull false.
  void SaveVersioned(const TEntityTable& table, std::string_view usageCountSql);
  // Looks for a stored record (listed or hidden) whose every column equals the entity's rows
  // (a null row matches only an empty text, a NULL column never matches). When one is found,
  // Id becomes its id, a hidden one is listed again, IsNull is false and true comes back;
  // nothing else is written.
  bool ReuseEqualRecord(const TEntityTable& table);
  // Save of a dictionary whose names are unique: when the count statement (":name" from the
  // row, ":id" = Id) finds another record, refuses with the text and writes nothing; else
  // updates the row with Id or inserts a new one. True with IsNull false when written.
  bool SaveUniqueName(const TEntityTable& table, std::string_view countSql, const TEditParam& name,
                      std::string refusal);
  // Delete of a dictionary that refuses records in use: when the usage count (":id") finds
  // references, refuses with the text; else deletes the row. True when not refused.
  bool DeleteUnused(const TEntityTable& table, std::string_view usageCountSql, std::string refusal, int id);
  // Deletes the row with that id; returns the rows deleted.
  int DeleteRecord(const TEntityTable& table, int id);
  void HideRecord(const TEntityTable& table, int id);
  void UpdateRecord(const TEntityTable& table);  // the row with Id
  void InsertRecord(const TEntityTable& table);  // a listed new row; Id becomes its id
};
