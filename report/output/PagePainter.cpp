// Painting drawing items with QPainter. Font sizes are corrected for the device's dots per
// inch, because the painter's transform already scales page pixels to the device.
#include "report/output/PagePainter.h"

#include "core/PaintTools.h"
#include "platform/QtText.h"
#include "report/layout/Fonts.h"

#include <QPaintDevice>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace Report {
namespace {

QColor Color(TColor color) { return ToQColor(color); }

}  // namespace

// The device's logical dots per inch, or 96 when there is no device or it reports none. A change
// clears the cache, because every size depends on it.
const TPagePainter::TFontCache& TPagePainter::Font(QPainter& painter, int index) {
  const int dpi = painter.device() && painter.device()->logicalDpiY() > 0 ? painter.device()->logicalDpiY() : 96;
  if (dpi != FFontsDpi) FFonts.clear(), FFontsDpi = dpi;
  // Index −1 maps to slot 0, index n to slot n + 1.
  const std::size_t slot = std::size_t(index + 1);  // slot 0: the default font
  if (FFonts.size() <= slot) FFonts.resize(slot + 1);
  if (!FFonts[slot]) {
    // An index outside the font table gives the default font, and a size of 0 or less becomes 10
    // pt.
    TFont font = index >= 0 && index < int(FTables.Fonts.size()) ? FTables.Fonts[std::size_t(index)] : TFont();
    // The painter's transform already scales by dpi/96, so the size is divided by the same factor.
    // At 300 dpi, 10 pt becomes 3.2 pt and prints as 10 pt.
    font.SizePt = (font.SizePt > 0 ? font.SizePt : 10) * 96.0 / dpi;
    QFont qfont = MakeQFont(font);
    FFonts[slot] = TFontCache{qfont, QFontMetricsF(qfont, painter.device())};
  }
  // The reference stays valid only until the cache next grows or is cleared.
  return *FFonts[slot];
}

void TPagePainter::Paint(QPainter& painter, const TPreparedPage& page) {
  painter.save();
  // −2 matches no font index (those start at −1), so the first text always sets its font.
  FPainterFont = -2;
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const TDrawItem& item : page.Items) {
    switch (item.Kind) {
      case TDrawKind::Text: PaintText(painter, item); break;
      case TDrawKind::Shape: PaintShape(painter, item); break;
      case TDrawKind::Image: PaintImage(painter, item); break;
      case TDrawKind::RichText: PaintRichText(painter, item); break;
      case TDrawKind::Line:
      case TDrawKind::Polyline: {
        // Flat caps end a line exactly at its end points.
        painter.setPen(QPen(Color(item.Color), item.FrameWidth, Qt::SolidLine, Qt::FlatCap));
        std::vector<QPointF> points;
        for (std::size_t i = 0; i + 1 < item.Points.size(); i += 2) points.emplace_back(item.Points[i], item.Points[i + 1]);
        painter.drawPolyline(points.data(), int(points.size()));
        break;
      }
    }
  }
  painter.restore();
}

void TPagePainter::PaintText(QPainter& painter, const TDrawItem& item) {
  const QRectF box(item.X, item.Y, item.W, item.H);
  if (item.Fill != ColorNone) painter.fillRect(box, Color(item.Fill));
  if (!item.Text.empty()) {
    const TFontCache& font = Font(painter, item.FontIndex);
    // setFont is called only when the index differs from the one the painter holds.
    if (FPainterFont != item.FontIndex) painter.setFont(font.Font), FPainterFont = item.FontIndex;
    painter.setPen(Color(item.Color));
    const QRectF inner = box.adjusted(TextPaddingPx, TextPaddingPx, -TextPaddingPx, -TextPaddingPx);
    const QString text = platform::ToQString(item.Text);
    const bool oneLine = item.Text.find('\n') == std::string::npos;
    // Measuring shapes the text once more: only when the alignment or a possible wrap needs it.
    const bool surelyFits = double(text.size()) * font.Metrics.maxWidth() <= inner.width();
    const bool measure = oneLine && (item.HAlign == THAlign::Center || item.HAlign == THAlign::Right ||
                                     (item.WordWrap && !surelyFits));
    const double width = measure ? font.Metrics.horizontalAdvance(text) : 0;
    // A multi-line text, or a wrapped one wider than the box, goes to Qt's rectangle drawText with
    // its alignment flags. Width stays 0 only for left and justify, where it is unused.
    if (oneLine && (!item.WordWrap || surelyFits || width <= inner.width())) {
      // One line: placed here, which spares Qt's line breaking (most texts of a report)
      double x = inner.left();
      if (item.HAlign == THAlign::Center) x = inner.center().x() - width / 2;
      if (item.HAlign == THAlign::Right) x = inner.right() - width;
      // The baseline sits one ascent below the top, at the middle of the line's height, or one
      // descent above the bottom.
      double y = inner.top() + font.Metrics.ascent();
      if (item.VAlign == TVAlign::Center) y = inner.center().y() - font.Metrics.height() / 2 + font.Metrics.ascent();
      if (item.VAlign == TVAlign::Bottom) y = inner.bottom() - font.Metrics.descent();
      painter.drawText(QPointF(x, y), text);
    } else {
      painter.drawText(inner, TextFlags(item.HAlign, item.VAlign, item.WordWrap), text);
    }
  }
  // The frame is drawn last, over the fill and the text.
  PaintFrame(painter, item);
}

void TPagePainter::PaintFrame(QPainter& painter, const TDrawItem& item) {
  if (!item.Frame) return;
  // Each side is a separate line. Square caps make the ends of neighbouring sides meet at the
  // corners.
  painter.setPen(QPen(Color(item.FrameColor), item.FrameWidth, Qt::SolidLine, Qt::SquareCap));
  const double l = item.X, t = item.Y, r = item.X + item.W, b = item.Y + item.H;
  if (item.Frame & FrameLeft) painter.drawLine(QPointF(l, t), QPointF(l, b));
  if (item.Frame & FrameTop) painter.drawLine(QPointF(l, t), QPointF(r, t));
  if (item.Frame & FrameRight) painter.drawLine(QPointF(r, t), QPointF(r, b));
  if (item.Frame & FrameBottom) painter.drawLine(QPointF(l, b), QPointF(r, b));
}

void TPagePainter::PaintShape(QPainter& painter, const TDrawItem& item) {
  painter.setBrush(item.Fill == ColorNone ? QBrush(Qt::NoBrush) : QBrush(Color(item.Fill)));
  if (item.Frame) painter.setPen(QPen(Color(item.FrameColor), item.FrameWidth));
  else painter.setPen(Qt::NoPen);
  const QRectF box(item.X, item.Y, item.W, item.H);
  switch (item.Shape) {
    case TShapeKind::Rectangle:
      if (!item.Frame) {  // bars of bar codes: exact edges, no smoothing
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(box, painter.brush());
        painter.restore();
      } else {
        painter.drawRect(box);
      }
      break;
    case TShapeKind::RoundRect: painter.drawRoundedRect(box, item.Radius, item.Radius); break;
    case TShapeKind::Ellipse: painter.drawEllipse(box); break;
  }
  // The brush is reset, so a later drawing does not inherit the fill.
  painter.setBrush(Qt::NoBrush);
}

void TPagePainter::PaintImage(QPainter& painter, const TDrawItem& item) {
  const QRectF box(item.X, item.Y, item.W, item.H);
  if (item.Fill != ColorNone) painter.fillRect(box, Color(item.Fill));
  if (item.Image && !item.Image->isNull()) {
    QRectF target = box;
    if (item.KeepAspect) {
      // Scaled to fit the box and centred: a 200×100 image in a 100×100 box becomes 100×50, 25 px
      // below the top.
      QSizeF size = QSizeF(item.Image->size()).scaled(box.size(), Qt::KeepAspectRatio);
      target = QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                      size.height());
    }
    painter.drawImage(target, *item.Image);
  }
  PaintFrame(painter, item);
}

void TPagePainter::PaintRichText(QPainter& painter, const TDrawItem& item) {
  const QRectF box(item.X, item.Y, item.W, item.H);
  if (item.Fill != ColorNone) painter.fillRect(box, Color(item.Fill));
  QTextDocument document;
  document.documentLayout()->setPaintDevice(LayoutDevice());  // laid out in page pixels
  document.setDocumentMargin(TextPaddingPx);
  FPainterFont = -2;  // the document may change the painter's font
  document.setDefaultFont(MakeQFont(item.FontIndex >= 0 ? FTables.Fonts[std::size_t(item.FontIndex)] : TFont()));
  document.setHtml(platform::ToQString(item.Text));
  // Lines wrap at the item's width. After the translate, drawing is clipped to the item's box.
  document.setTextWidth(item.W);
  painter.save();
  painter.translate(item.X, item.Y);
  document.drawContents(&painter, QRectF(0, 0, item.W, item.H));
  painter.restore();
  PaintFrame(painter, item);
}

QImage RenderPageImage(const TPreparedReport& report, std::size_t pageIndex, double dpi) {
  const TPreparedPage& page = report.Pages.at(pageIndex);
  const double scale = dpi / 96.0;
  // Rounded pixels: a 794 px page at 300 dpi is 2481 pixels wide.
  QImage image(int(page.Width * scale + 0.5), int(page.Height * scale + 0.5), QImage::Format_RGB32);
  // QImage takes its logical dpi from dots per meter (300 dpi gives 11811). Font then shrinks
  // sizes by the same factor the painter scales them, so texts are not scaled twice.
  image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  TPagePainter(report).Paint(painter, page);
  return image;
}

}  // namespace Report
