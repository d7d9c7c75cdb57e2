// The one painting path of prepared pages: the preview, printers, PDF files and images all
// paint through TPagePainter, so what is printed is what was previewed.
#pragma once

#include "report/layout/DisplayList.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <optional>
#include <string>
#include <vector>

namespace Report {

class TPagePainter {
 public:
  explicit TPagePainter(const TPreparedReport& tables) : FTables(tables) {}
  // Paints the page; the painter's transform maps page pixels (1/96 inch) to the device.
  void Paint(QPainter& painter, const TPreparedPage& page);

 private:
  struct TFontCache {
    QFont Font;
    QFontMetricsF Metrics;
  };
  // The font for the painter's device (cached per index for one device resolution).
  const TFontCache& Font(QPainter& painter, int index);
  void PaintText(QPainter& painter, const TDrawItem& item);
  void PaintShape(QPainter& painter, const TDrawItem& item);
  void PaintImage(QPainter& painter, const TDrawItem& item);
  void PaintRichText(QPainter& painter, const TDrawItem& item);
  void PaintFrame(QPainter& painter, const TDrawItem& item);

  const TPreparedReport& FTables;
  std::vector<std::optional<TFontCache>> FFonts;
  int FFontsDpi = 0;
  int FPainterFont = -2;  // the font index the painter holds (QPainter::setFont is not cheap)
};

// A page as an image at dpi dots per inch, on white.
QImage RenderPageImage(const TPreparedReport& report, std::size_t pageIndex, double dpi = 96);

}  // namespace Report
