// The browser's records and their in-memory search.
#include "database/dictionaries/DictRecordModel.h"

#include "database/DBCursor.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"

namespace {

// Only the first word is anchored, and only when firstAtStart is set; every other word may stand
// anywhere. Words are not used up, so one place in the text can satisfy several words. Example:
// text "RED OAK" with words {"RE", "OAK"} and firstAtStart passes, but {"OAK", "RE"} fails.
bool HoldsEveryWord(const std::string& text, const std::vector<std::string>& words, bool firstAtStart) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == 0 && firstAtStart) {
      // compare() with a length past the text's end compares only what is there, so a word longer
      // than the text never matches.
      if (text.compare(0, words[0].size(), words[0]) != 0) return false;
    } else if (text.find(words[i]) == std::string::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

TDictRecordModel::TDictRecordModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDictRecordModel::SetColumns(const std::vector<TDictColumn>& columns) {
  beginResetModel();
  FColumns = columns;
  endResetModel();
}

void TDictRecordModel::ClearRecords() {
  beginResetModel();
  FRecords.clear();
  FShown.clear();
  endResetModel();
}

// Every earlier record and the listing are dropped before reading, so a failed or empty read
// leaves an empty list.
void TDictRecordModel::Load(TDBCursor& cursor, const std::string& keyField, const std::string& searchField) {
  beginResetModel();
  FRecords.clear();
  FShown.clear();
  // The column indexes are looked up once, before the first row is read, and reused for every row.
  if (!cursor.Eof()) {
    const CppSQLite3Query& q = cursor.Query();
    const int key = q.ColumnIndex(keyField);
    const int search = q.ColumnIndex(searchField);
    std::vector<int> cells;
    for (const TDictColumn& c : FColumns) cells.push_back(q.ColumnIndex(c.Field));
    for (; !cursor.Eof(); cursor.Next()) {
      TDictRecord r;
      r.Id = q.IntColumn(key, 0);
      const char* text = q.ColumnText(search);
      // A NULL search cell counts as empty text, so such a record matches only an empty word list.
      r.SearchText = platform::UpperCase1251(text ? text : "");
      r.Cells.reserve(cells.size());
      for (int index : cells) {
        const char* cell = q.ColumnText(index);
        // A NULL cell shows as an empty string, so every record holds exactly one cell per column.
        r.Cells.emplace_back(cell ? cell : "");
      }
      FRecords.push_back(std::move(r));
    }
  }
  endResetModel();
}

// Only the blank character separates words, and runs of blanks make no empty words. Example: "  ab
// cd " gives {"AB", "CD"}.
std::vector<std::string> TDictRecordModel::SplitWords(const std::string& text1251) {
  const std::string upper = platform::UpperCase1251(text1251);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < upper.size()) {
    while (i < upper.size() && upper[i] == ' ') ++i;
    const size_t start = i;
    while (i < upper.size() && upper[i] != ' ') ++i;
    if (i > start) words.push_back(upper.substr(start, i - start));
  }
  return words;
}

int TDictRecordModel::Filter(const std::vector<std::string>& words, bool firstAtStart, int selectedId) {
  beginResetModel();
  FShown.clear();
  int selectedRow = -1;
  for (size_t i = 0; i < FRecords.size(); ++i) {
    const TDictRecord& r = FRecords[i];
    // An empty word list lists every record.
    if (!words.empty() && !HoldsEveryWord(r.SearchText, words, firstAtStart)) continue;
    // The row is the record's position among the listed ones, not in FRecords. Only the first
    // record with that id counts. A record that was filtered out gives -1.
    if (r.Id == selectedId && selectedRow < 0) selectedRow = static_cast<int>(FShown.size());
    FShown.push_back(static_cast<int>(i));
  }
  endResetModel();
  return selectedRow;
}

int TDictRecordModel::IdAt(int row) const {
  // The placeholder row that rowCount adds to an empty listing also gives 0 here.
  if (row < 0 || row >= ShownCount()) return 0;
  return FRecords[static_cast<size_t>(FShown[static_cast<size_t>(row)])].Id;
}

int TDictRecordModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return std::max(1, ShownCount());  // an empty list still shows one empty row
}

int TDictRecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TDictRecordModel::data(const QModelIndex& index, int role) const {
  // Rows past the listed ones, such as the one empty row, show nothing.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= ShownCount()) return {};
  const TDictRecord& r = FRecords[static_cast<size_t>(FShown[static_cast<size_t>(index.row())])];
  const auto column = static_cast<size_t>(index.column());
  return column < r.Cells.size() ? platform::ToQString(r.Cells[column]) : QVariant();
}

QVariant TDictRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= static_cast<int>(FColumns.size())) return {};
  // Each caption is shown with a leading blank.
  return platform::ToQString(" " + FColumns[static_cast<size_t>(section)].Caption);
}
