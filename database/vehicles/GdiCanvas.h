// A small drawing surface with the Windows GDI edge rules over a QPainter, so one drawing code
// paints exact pixels on screen, into images and onto printers and PDF pages. Rectangles and
// ellipses leave out their right and bottom edges; a line leaves out its end point.
#pragma once

#include "core/PaintTools.h"

#include <string>
#include <vector>

#include <QPoint>
#include <QString>

class QFont;
class QPainter;
class QRect;

// A rectangle by its edges; Right and Bottom lie just outside it, as in Windows.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  static TRect FromQRect(const QRect& rect);
};

// A pixel coordinate from a computed one: truncated toward zero, and kept within a range far
// beyond any device so that absurd sizes never overflow an int.
int TruncToPixel(double value);

// A QColor as a colour value 0x00BBGGRR (the alpha is dropped).
TColor ToTColor(const QColor& color);
// The face colour of buttons of the running application's palette.
TColor ButtonFaceColor();

// The installed face that stands in for a Windows face the drawings were laid out for.
// Liberation Sans has Arial's widths, within a few per cent of Tahoma's and MS Sans Serif's;
// the fallback the font configuration would give (DejaVu Sans) is about 15% wider and runs
// texts placed at fixed distances into each other.
QString GdiFaceName(const std::string& name);

class TGdiCanvas {
 public:
  enum class TBrushStyle { Solid, Clear };
  enum class TPenStyle { Solid, Clear };

  struct TBrush {
    TColor Color = 0xFFFFFF;
    TBrushStyle Style = TBrushStyle::Solid;
  };
  struct TPen {
    TColor Color = 0x000000;
    TPenStyle Style = TPenStyle::Solid;
    int Width = 1;  // pixels
  };
  struct TFont {
    std::string Name = "Tahoma";
    int Size = 8;     // points, used while Height is 0
    int Height = 0;   // pixels; set through SetHeight, cleared by SetSize
    TColor Color = 0x000000;
    void SetSize(int points) { Size = points; Height = 0; }
    void SetHeight(int pixels) { Height = pixels; }
  };

  // Painting goes to the painter, which must outlive the canvas; antialiasing of shapes is
  // switched off so edges fall on whole pixels.
  explicit TGdiCanvas(QPainter& painter);

  // Callers save and restore these by copying them.
  TBrush Brush;
  TPen Pen;
  TFont Font;

  // Brush only.
  void FillRect(int left, int top, int right, int bottom);
  // Outlined with the pen and filled with the brush; the corners may come in either order.
  void Rectangle(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  // Outlined and filled (alternate filling).
  void Polygon(const std::vector<QPoint>& points);
  void MoveTo(int x, int y);
  // Draws from the pen position up to, not including, the point, which becomes the position.
  void LineTo(int x, int y);
  // The text with its top-left corner at the point, over a box of the brush colour when the
  // brush is solid.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

 private:
  void SetPainterPen();
  void SetPainterBrush();
  QFont MakeFont() const;

  QPainter& FPainter;  // not owned
  QPoint FPenPos;
};
