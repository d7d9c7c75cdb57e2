// A photo widget (see the header).
#include "station/display/PhotoForm.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "platform/QtText.h"

namespace {

constexpr qreal MinStampPointSize = 6;

}  // namespace

TPhotoForm::TPhotoForm(QWidget* parent) : TBufferedForm(parent) {
  setObjectName("PhotoForm");
  resize(341, 226);
  Render();
}

void TPhotoForm::SetPhoto(const QImage* picture, TDateTime stamp) {
  FPhoto.SetBitmap(0, picture);
  Stamp = picture ? stamp : 0;
  Render();
  update();
}

void TPhotoForm::Paint(QImage& bitmap, const QRect& client) {
  QPainter painter(&bitmap);
  FPhoto.DrawPhoto(painter, TRect{0, 0, client.width(), client.height()}, 0);
  if (std::trunc(Stamp) == 0) return;
  // White text with a black outline, readable on any picture; in a narrow window smaller, and
  // at the last the time alone, but never cut by the right edge.
  QString text = platform::ToQString(FormatDateTime("dd.mm.yyyy hh:nn:ss", Stamp));
  QFont stampFont = font();
  const int room = client.width() - 20;
  const qreal full = stampFont.pointSizeF() > 0 ? stampFont.pointSizeF() : 9;
  for (qreal size = full; size >= MinStampPointSize; size -= 0.5) {
    stampFont.setPointSizeF(size);
    if (QFontMetrics(stampFont).horizontalAdvance(text) <= room) break;
  }
  if (QFontMetrics(stampFont).horizontalAdvance(text) > room)
    text = platform::ToQString(FormatDateTime("hh:nn:ss", Stamp));
  if (QFontMetrics(stampFont).horizontalAdvance(text) > room) return;   // no room for a whole stamp
  painter.setFont(stampFont);
  const int baseline = 10 + painter.fontMetrics().ascent();
  painter.setPen(Qt::black);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) painter.drawText(10 + dx, baseline + dy, text);
  painter.setPen(Qt::white);
  painter.drawText(10, baseline, text);
}
