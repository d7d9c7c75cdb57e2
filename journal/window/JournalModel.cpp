// The list model of the journal window over the shown records.
#include "journal/window/JournalModel.h"

#include "journal/window/JournalList.h"
#include "journal/window/JournalRowPainter.h"
#include "platform/QtText.h"

// The list is flat, so a valid parent has no children. An empty shown list still reports one row;
// data() returns nothing for it, and the delegate paints it as a blank row.
int TJournalModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const int n = static_cast<int>(FList.Shown().size());
  return n > 0 ? n : 1;
}

QVariant TJournalModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // A row past the shown list, including the single row of an empty list, gets an empty QVariant.
  if (row < 0 || row >= static_cast<int>(FList.Shown().size())) return {};
  const TJournalRecord* r = FList.Shown()[row];
  switch (role) {
    // This points into the list's loaded records and stays valid only until they are refiltered or
    // reloaded.
    case RecordRole: return QVariant::fromValue(reinterpret_cast<quintptr>(r));
    case Qt::DisplayRole: return platform::ToQString(r->RegNumber);
    case Qt::SizeHintRole: return QSize(100, JournalRowHeight);
    default: return {};
  }
}

// The model copies nothing, so views must drop what they cached whenever the shown list changes.
void TJournalModel::Reset() {
  beginResetModel();
  endResetModel();
}
