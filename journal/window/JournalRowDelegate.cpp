// The journal rows' delegate.
#include "journal/window/JournalRowDelegate.h"

#include <QPainter>

#include "core/PaintTools.h"
#include "journal/window/JournalModel.h"
#include "journal/window/JournalRecord.h"

TJournalRowDelegate::TJournalRowDelegate(CppSQLite3DB* database, QObject* parent)
    : QStyledItemDelegate(parent), FPhotos(database, PhotosToKeep) {
  FPhoto.Inset = false;
  FPhoto.SetDatabase(database);
}

QSize TJournalRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  (void)option;
  return QSize(RowWidth, JournalRowHeight);
}

void TJournalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const auto* r = reinterpret_cast<const TJournalRecord*>(index.data(TJournalModel::RecordRole).value<quintptr>());
  if (!r) {  // the empty row of an empty list
    painter->fillRect(option.rect, option.palette.base());
    return;
  }
  // The row is drawn with the screen's own pixels and its photo decoded at the pixels its column
  // takes: on a screen scaled by 1.5 a row drawn at its size in units was stretched there, blurred.
  const QSize size = option.rect.size();
  const qreal ratio = PainterPixelRatio(*painter);
  FitScreenBitmap(FBitmap, size, ratio);
  TJournalRowOptions o = Options;
  o.Selected = option.state.testFlag(QStyle::State_Selected);
  FPhoto.Clear();
  const QSize photoBox = (QSizeF(JournalPhotoColumnWidth, size.height()) * ratio).toSize();
  FPhoto.SetDecoded(o.PhotoSlot, FPhotos.Picture(r->PhotoIds[o.PhotoSlot], photoBox));
  {
    QPainter rowPainter(&FBitmap);
    rowPainter.setFont(option.font);
    PaintJournalRow(rowPainter, size, *r, FPhoto, o);
  }
  painter->drawImage(option.rect.topLeft(), FBitmap);
}
