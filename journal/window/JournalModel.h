// The journal window's list model: one row per shown record of a TJournalList; the rows are
// drawn by TJournalRowDelegate, so the model hands out only the record.
#pragma once

#include <QAbstractListModel>

class TJournalList;

class TJournalModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int RecordRole = Qt::UserRole + 1;  // const TJournalRecord* as quintptr

  TJournalModel(const TJournalList& list, QObject* parent) : QAbstractListModel(parent), FList(list) {}
  // At least one row: an empty list keeps one empty row.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Call after the list's shown records changed.
  void Reset();

 private:
  const TJournalList& FList;  // not owned: the window's list outlives its model
};
