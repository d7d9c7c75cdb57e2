// Paints the journal window's rows: each row is drawn on a one-row image and copied, so a
// repaint never flickers; only the rows on screen are painted, their photos taken from a cache
// that decodes each once at the size the row draws it.
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

#include "journal/records/Photo.h"
#include "journal/window/JournalPhotoCache.h"
#include "journal/window/JournalRowPainter.h"

class CppSQLite3DB;

class TJournalRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TJournalRowDelegate(CppSQLite3DB* database, QObject* parent);
  TJournalRowOptions Options;  // all but Selected, which comes from the view
  // The width the rows' columns take; a viewport narrower than that scrolls them, a wider one
  // stretches them.
  int RowWidth = 1;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Forgets the decoded photos (the rows were loaded again, perhaps from another database).
  void ForgetPhotos() { FPhotos.Clear(); }
  std::size_t PhotosKept() const { return FPhotos.Size(); }

 private:
  static constexpr std::size_t PhotosToKeep = 512;   // some pages of rows, each photo 80x60
  mutable TJournalPhotoCache FPhotos;
  mutable TPhoto FPhoto;   // the painted row's photo
  mutable QImage FBitmap;  // the one-row image
};
