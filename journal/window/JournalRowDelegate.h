// Paints the journal window's rows: each row is drawn on a one-row image and copied, so a
// repaint never flickers; only the rows on screen are painted, each reading its photo again.
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

#include "journal/records/Photo.h"
#include "journal/window/JournalRowPainter.h"

class CppSQLite3DB;

class TJournalRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TJournalRowDelegate(CppSQLite3DB* database, QObject* parent);
  TJournalRowOptions Options;  // all but Selected, which comes from the view
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  mutable TPhoto FPhoto;   // the painted row's photo
  mutable QImage FBitmap;  // the one-row image
};
