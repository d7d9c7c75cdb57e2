// Template fonts and text measuring.
#include "report/layout/Fonts.h"

#include "platform/QtText.h"

#include <QFontMetricsF>
#include <QImage>

namespace Report {
namespace {

QImage& MeasureDevice() {
  // Built once on first use; 3780 dots per metre is about 96 per inch, the template unit, so
  // measuring does not depend on the screen.
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return device;
}

}  // namespace

QPaintDevice* LayoutDevice() { return &MeasureDevice(); }

QFont MakeQFont(const TFont& font) {
  QString family = platform::ToQString(font.Name);
  // Chops the four characters of the " Cyr" suffix, so the plain family is asked of Qt.
  if (family.endsWith(" Cyr")) family.chop(4);  // "Courier New Cyr" is Courier New with Cyrillic
  QFont qfont(family);
  // A size of zero or less falls back to 10 pt.
  qfont.setPointSizeF(font.SizePt > 0 ? font.SizePt : 10);
  qfont.setBold(font.Style & FontBold);
  qfont.setItalic(font.Style & FontItalic);
  qfont.setUnderline(font.Style & FontUnderline);
  qfont.setStrikeOut(font.Style & FontStrikeOut);
  return qfont;
}

int TextFlags(THAlign hAlign, TVAlign vAlign, bool wordWrap) {
  int flags = wordWrap ? Qt::TextWordWrap : 0;
  switch (hAlign) {
    case THAlign::Left: flags |= Qt::AlignLeft; break;
    case THAlign::Center: flags |= Qt::AlignHCenter; break;
    case THAlign::Right: flags |= Qt::AlignRight; break;
    case THAlign::Justify: flags |= Qt::AlignJustify; break;
  }
  switch (vAlign) {
    case TVAlign::Top: flags |= Qt::AlignTop; break;
    case TVAlign::Center: flags |= Qt::AlignVCenter; break;
    case TVAlign::Bottom: flags |= Qt::AlignBottom; break;
  }
  return flags;
}

double MeasureTextHeight(const TFont& font, const QString& text, double widthPx, bool wordWrap) {
  QFontMetricsF metrics(MakeQFont(font), &MeasureDevice());
  // The text is wrapped in the memo width minus padding on both sides, at least 1 pixel; the 1e6
  // height leaves it unbounded. A 100 px memo wraps in 96 px.
  QRectF box(0, 0, std::max(1.0, widthPx - 2 * TextPaddingPx), 1e6);
  QRectF used = metrics.boundingRect(box, TextFlags(THAlign::Left, TVAlign::Top, wordWrap), text);
  // Padding is added back so the result compares directly with the memo's height.
  return used.height() + 2 * TextPaddingPx;
}

}  // namespace Report
