// A drawing surface with the state model of the map's drawing code: a pen, a brush and a font
// that stay set until changed, texts placed by their top-left corner, over a QPainter, so the
// map paints onto screens, pictures and printers alike. Texts are 1251.
#pragma once

#include "core/PaintTools.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <map>
#include <string>
#include <string_view>

class QPainter;

namespace RoadMap {

enum class TPenStyle { Solid, Dot };
enum class TFontFace { Small, Arial };  // the small label face and the node name face

struct TCanvasPen {
  TColor Color = 0;
  int Width = 1;
  TPenStyle Style = TPenStyle::Solid;
};

struct TCanvasFont {
  TFontFace Face = TFontFace::Arial;
  int SizePt = 8;
  bool Bold = false;
  TColor Color = 0;
};

class TMapCanvas {
 public:
  // Everything is drawn shifted by -origin: a band of a larger picture is drawn with the
  // band's top-left corner as its origin, so its pixels are those of the whole picture.
  explicit TMapCanvas(QPainter& painter, QPoint origin = QPoint());

  TCanvasPen Pen;
  TColor BrushColor = 0xFFFFFF;
  bool BrushClear = false;
  TCanvasFont Font;

  void FillRect(const QRect& rect);
  void Line(int x1, int y1, int x2, int y2);
  // The ellipse inside the rectangle from (left, top) to (right, bottom), right and bottom
  // excluded; filled with the brush unless it is clear.
  void Ellipse(int left, int top, int right, int bottom);
  void TextOut(int x, int y, std::string_view text);
  // The text with a one-pixel halo round it, top-left corner at (x, y); the font colour is
  // left at the text colour.
  void HaloText(std::string_view text, TColor halo, TColor color, int x, int y);
  QSize TextExtent(std::string_view text);
  void Draw(int x, int y, const QImage& image);
  void StretchDraw(const QRect& rect, const QImage& image);

 private:
  struct TFontEntry {
    QFont Font;
    QFontMetrics Metrics;
  };
  TFontEntry& CurrentEntry();
  void ApplyPen();
  void ApplyFont();
  bool IsPlain() const;

  QPainter& FPainter;
  const QPoint FOrigin;
  const bool FPlain;
  TCanvasPen FAppliedPen;
  bool FPenApplied = false;
  std::map<int, TFontEntry> FFonts;  // by face, size and weight
};

// Screen pixels of a font size in points, at the 96 dots per inch the maps were drawn for.
int PointsToPixels(int points);
// A screen coordinate as an integer, clamped so that far-away points stay drawable.
int ToPixel(double value);

}  // namespace RoadMap

namespace RoadMap {
// The text with a one-pixel halo round it, its top-left corner at (x, y); the font colour is
// left at the text colour.
void DrawHaloText(TMapCanvas& canvas, std::string_view text, TColor halo, TColor color, int x, int y);
}  // namespace RoadMap
