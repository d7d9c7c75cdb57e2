// The records of a dictionary listing as the browser's grid shows them: the whole list read
// once, and the filter that lists the records whose search text holds every search word.
// Typing only filters these records in memory; it never queries the database.
#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "database/entities/DictConfig.h"

class TDBCursor;

class TDictRecordModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct TDictRecord {
    int Id = 0;               // the key column
    std::string SearchText;   // the searched column, upper-cased once when read
    std::vector<std::string> Cells;  // the text of each grid column, in column order
  };

  explicit TDictRecordModel(QObject* parent = nullptr);

  void SetColumns(const std::vector<TDictColumn>& columns);
  // Reads every row of the opened cursor: the id from keyField, the searched text from
  // searchField and one cell per column. Columns are found by name without regard to case.
  void Load(TDBCursor& cursor, const std::string& keyField, const std::string& searchField);
  void ClearRecords();
  // Splits the text at blanks into upper-cased words (1251 case rules).
  static std::vector<std::string> SplitWords(const std::string& text1251);
  // Lists the records that hold every word (firstAtStart: the first word begins the text),
  // in the order read. Returns the listed row of the record with selectedId, or -1.
  int Filter(const std::vector<std::string>& words, bool firstAtStart, int selectedId);

  int TotalCount() const { return static_cast<int>(FRecords.size()); }
  int ShownCount() const { return static_cast<int>(FShown.size()); }
  // The id of a listed row; 0 for a row that lists nothing.
  int IdAt(int row) const;
  const std::vector<TDictRecord>& Records() const { return FRecords; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TDictColumn> FColumns;
  std::vector<TDictRecord> FRecords;
  std::vector<int> FShown;  // indexes into FRecords of the listed records
};
