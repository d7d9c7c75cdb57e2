// A photo widget (see the header).
#include "station/display/PhotoForm.h"

#include <QPainter>

#include <cmath>

#include "platform/QtText.h"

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

void TPhotoForm::Paint(QImage& bitmap) {
  QPainter painter(&bitmap);
  FPhoto.DrawPhoto(painter, TRect{0, 0, bitmap.width(), bitmap.height()}, 0);
  if (std::trunc(Stamp) == 0) return;
  // White text with a black outline, readable on any picture.
  const QString text = platform::ToQString(FormatDateTime("dd.mm.yyyy hh:nn:ss", Stamp));
  painter.setFont(font());
  const int baseline = 10 + painter.fontMetrics().ascent();
  painter.setPen(Qt::black);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) painter.drawText(10 + dx, baseline + dy, text);
  painter.setPen(Qt::white);
  painter.drawText(10, baseline, text);
}
