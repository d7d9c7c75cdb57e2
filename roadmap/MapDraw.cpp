// Painting of a map: white ground, the background picture, the ways with their labels and
// road objects, then the nodes with their names on top. The pen, brush and font carry over
// from one item to the next, as the labels of later items rely on.
// A large map drawn whole into a picture is drawn in horizontal bands on several threads:
// each band walks every item in the same order (so the carried-over state is the same), draws
// those that may reach it into its own rows of the picture, and leaves the rest out.
#include "roadmap/Map.h"

#include "roadmap/BandPool.h"
#include "roadmap/MapCanvas.h"
#include "roadmap/MapColors.h"
#include "roadmap/RoadObject.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <optional>
#include <string>

namespace RoadMap {
namespace {

struct TScreenPoint {
  double X = 0;
  double Y = 0;
};

// Nothing an item draws reaches further than this from its points, names excepted.
constexpr int ItemMarginPx = 40;

bool IsHot(const THotItem& hot, const TWay* way) {
  return std::holds_alternative<TWay*>(hot) && std::get<TWay*>(hot) == way;
}

bool IsHot(const THotItem& hot, const TNode* node) {
  return std::holds_alternative<TNode*>(hot) && std::get<TNode*>(hot) == node;
}

void Circle(TMapCanvas& canvas, int x, int y, int r) { canvas.Ellipse(x - r, y - r, x + r, y + r); }

// Whether the line from a to b may touch the area (with a margin): a box test, enough to leave
// out what lies plainly outside.
bool MayTouch(const QRect& area, int x1, int y1, int x2, int y2) {
  return std::max(x1, x2) >= area.left() - ItemMarginPx && std::min(x1, x2) <= area.right() + ItemMarginPx &&
         std::max(y1, y2) >= area.top() - ItemMarginPx && std::min(y1, y2) <= area.bottom() + ItemMarginPx;
}

// The picture under the painter when its rows can be drawn in bands: a 32-bit picture drawn on
// without transform, clip, opacity or blending of its own, whose rows the rectangle spans.
QImage* BandTarget(QPainter& painter, const QRect& rect) {
  QPaintDevice* device = painter.device();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  if (image->depth() != 32 || image->devicePixelRatio() != 1 || image->height() < 1) return nullptr;
  if (painter.worldTransform().type() != QTransform::TxNone || painter.hasClipping() || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return nullptr;
  if (rect.top() > 0 || rect.bottom() < image->height() - 1) return nullptr;
  return image;
}

// Below this many items, or this many rows a band, one pass is quicker than waking threads.
constexpr std::size_t MinItemsForBands = 4000;
constexpr int MinBandRows = 32;

// The font a node's name is written in, by its type; other types keep the font as it is.
void SetNodeFont(TCanvasFont& font, int32_t type, bool rememberedBold) {
  switch (type) {
    case 1: font.SizePt = 12; font.Bold = true; break;
    case 2: font.SizePt = 10; font.Bold = true; break;
    case 3: case 4: case 5: font.SizePt = 10; font.Bold = rememberedBold; break;
    default: break;
  }
}

}  // namespace

std::optional<int> Map::ObjectFontSize(int32_t type) const {
  if (type >= 1 && type <= 3) return ShowObjects ? std::optional<int>(6) : std::nullopt;
  if (type == 4) return ShowSigns ? std::optional<int>(7) : std::nullopt;
  if (type >= 5 && type <= 8) return ShowSigns ? std::optional<int>(6) : std::nullopt;
  return std::nullopt;
}

void Map::DrawRoadObject(TMapCanvas& canvas, const TRoadObject& object, double px, double py, double dirX,
                         double dirY) {
  const std::optional<int> fontSize = ObjectFontSize(object.Type);
  if (!fontSize) return;
  const std::string p1 = FormatShortNumber(object.Param1);
  std::string text;
  switch (object.Type) {
    case 1: text = p1 + "т/" + FormatShortNumber(object.Param2) + "м"; break;
    case 2: case 3: text = p1 + "м"; break;
    case 4: text = p1 + "т"; break;
    case 5: text = p1 + "тс"; break;
    default: text = p1; break;
  }
  const int half = canvas.TextExtent(text).width() / 2;
  canvas.Font.Color = clBlack;
  canvas.Font.SizePt = *fontSize;
  const int x = ToPixel(px);
  const int y = ToPixel(py);
  // Offsets along the way (u) and across it (n), in pixels.
  auto line = [&](double u1, double n1, double u2, double n2) {
    canvas.Line(ToPixel(px + u1 * dirX + n1 * dirY), ToPixel(py + u1 * dirY - n1 * dirX),
                ToPixel(px + u2 * dirX + n2 * dirY), ToPixel(py + u2 * dirY - n2 * dirX));
  };
  if (object.Type <= 3) {
    canvas.Pen = {clBlack, object.Type == 3 ? 2 : 1, TPenStyle::Solid};
    if (object.Type == 1) {
      line(-8, 4, 8, 4);
      line(-8, -4, 8, -4);
    } else if (object.Type == 2) {
      line(2, -7, 2, 7);
      line(-2, -7, -2, 7);
    } else {
      line(0, -6, 0, 6);
    }
    DrawHaloText(canvas, text, clWhite, clBlack, x - half, y + (object.Type == 3 ? 3 : 4));
    return;
  }
  const int sign = object.Type - 4;
  if (sign < static_cast<int>(Signs.size())) canvas.Draw(x - 12, y - 12, Signs[static_cast<std::size_t>(sign)]);
  constexpr int TextDx[5] = {0, 1, 0, 0, 0};
  constexpr int TextDy[5] = {-5, -8, -6, -5, 0};
  canvas.TextOut(x - half + TextDx[sign], y + TextDy[sign], text);
}

void Map::Draw(QPainter& painter, const QRect& rect) {
  {
    TMapCanvas canvas(painter);
    canvas.BrushColor = clWhite;
    canvas.BrushClear = false;
    canvas.FillRect(rect);
    if (Background) {
      const int cx = (2 * rect.left() + rect.width()) / 2;
      const int cy = (2 * rect.top() + rect.height()) / 2;
      TMapPoint a = MapToScreen(BgX, BgY);
      TMapPoint b = MapToScreen(BgX + BgWidth, BgY + BgHeight);
      canvas.StretchDraw(QRect(QPoint(ToPixel(a.X + cx), ToPixel(a.Y + cy)),
                               QPoint(ToPixel(b.X + cx) - 1, ToPixel(b.Y + cy) - 1)),
                         *Background);
    }
  }
  QImage* target = BandTarget(painter, rect);
  int bands = DrawBands > 0 ? DrawBands : (Nodes.size() + Ways.size() >= MinItemsForBands ? 8 : 1);
  if (target && bands > 1) bands = std::min({bands, target->height() / MinBandRows, TBandPool::Shared().MaxBands()});
  if (!target || bands <= 1) {
    TMapCanvas canvas(painter);
    DrawItems(canvas, rect, rect);
    return;
  }
  uchar* bits = const_cast<uchar*>(target->constBits());  // the rows the painter paints into
  const qsizetype rowBytes = target->bytesPerLine();
  const int rows = target->height();
  const QPainter::RenderHints hints = painter.renderHints();
  TBandPool::Shared().Run(bands, [&](int band) {
    const int top = rows * band / bands;
    const int bottom = rows * (band + 1) / bands;
    QImage rowsOfBand(bits + top * rowBytes, target->width(), bottom - top, rowBytes, target->format());
    QPainter bandPainter(&rowsOfBand);
    bandPainter.setRenderHints(hints);
    TMapCanvas canvas(bandPainter, QPoint(0, top));
    DrawItems(canvas, rect, QRect(rect.left(), top, rect.width(), bottom - top));
  });
}

void Map::DrawItems(TMapCanvas& canvas, const QRect& rect, const QRect& area) {
  const int left = area.left();
  const int top = area.top();
  const int right = area.left() + area.width();
  const int bottom = area.top() + area.height();
  const int cx = (2 * rect.left() + rect.width()) / 2;
  const int cy = (2 * rect.top() + rect.height()) / 2;
  auto screen = [&](double x, double y) {
    TMapPoint p = MapToScreen(x, y);
    return TScreenPoint{p.X + cx, p.Y + cy};
  };

  canvas.BrushColor = clWhite;
  canvas.BrushClear = true;
  canvas.Font.SizePt = 6;
  canvas.Font.Face = TFontFace::Small;

  for (const auto& item : Ways) {
    const TWay& way = *item;
    if (!way.Node1 || !way.Node2) continue;
    TScreenPoint p1 = screen(way.Node1->X, way.Node1->Y);
    TScreenPoint p2 = screen(way.Node2->X, way.Node2->Y);
    const int x1 = ToPixel(p1.X), y1 = ToPixel(p1.Y), x2 = ToPixel(p2.X), y2 = ToPixel(p2.Y);
    if (!MayTouch(area, x1, y1, x2, y2)) {
      // Left out, but its objects' fonts carry over to the labels drawn after it.
      for (const TRoadObject& object : way.Objects)
        if (auto size = ObjectFontSize(object.Type)) canvas.Font = {canvas.Font.Face, *size, canvas.Font.Bold, clBlack};
      continue;
    }
    if (IsHot(Hot, &way)) {
      canvas.Pen = {clYellow, 10, TPenStyle::Solid};
      canvas.Line(x1, y1, x2, y2);
    }
    if (way.Selected) {
      canvas.Pen = {clBlack, 12, TPenStyle::Solid};
      canvas.Line(x1, y1, x2, y2);
      canvas.Pen = {clYellow, 10, TPenStyle::Solid};
      canvas.Line(x1, y1, x2, y2);
    }
    canvas.Pen.Width = way.Pavement == 1 ? 4 : 2;
    canvas.Pen.Color = clBlack;
    if (ShowSignificance) canvas.Pen.Color = SignificanceColor(way.Significance);
    if (ShowNorm) canvas.Pen.Color = NormColor(Season == 0 ? way.Norm : way.NormSeason);
    canvas.Line(x1, y1, x2, y2);
    if (ShowKm && way.Km > 0) {
      const std::string text = std::to_string(way.Km);
      const QSize extent = canvas.TextExtent(text);
      DrawHaloText(canvas, text, clWhite, canvas.Pen.Color, (x1 + x2 - extent.width()) / 2,
                   (y1 + y2 - extent.height()) / 2);
    }
    if (ShowObjects || ShowSigns) {
      const auto* bound = dynamic_cast<const Way*>(&way);
      const double dirX = bound ? bound->DirX : 0;
      const double dirY = bound ? bound->DirY : 0;
      const double m = static_cast<double>(std::max<std::size_t>(way.Objects.size(), 2));
      for (std::size_t i = 0; i < way.Objects.size(); ++i) {
        const double t = (static_cast<double>(i) + 0.5) / m;
        DrawRoadObject(canvas, way.Objects[i], p1.X + t * (p2.X - p1.X), p1.Y + t * (p2.Y - p1.Y), dirX, dirY);
      }
    }
  }

  canvas.Font.Face = TFontFace::Arial;
  const bool rememberedBold = canvas.Font.Bold;
  for (const auto& item : Nodes) {
    const TNode& node = *item;
    TScreenPoint p = screen(node.X, node.Y);
    const int x = ToPixel(p.X), y = ToPixel(p.Y);
    SetNodeFont(canvas.Font, node.Type, rememberedBold);
    const bool nameMayShow = x - 11 <= right && y - 11 <= bottom && y + 7 + 2 * PointsToPixels(12) >= top &&
                             (x + 11 >= left || x + 7 + canvas.TextExtent(node.Name).width() >= left);
    if (!nameMayShow) continue;
    canvas.BrushClear = false;
    if (IsHot(Hot, &node)) {
      canvas.BrushColor = clYellow;
      canvas.Pen = {clYellow, 2, TPenStyle::Solid};
      Circle(canvas, x, y, 8);
    }
    if (node.Selected) {
      canvas.BrushColor = clYellow;
      canvas.Pen = {clBlack, 1, TPenStyle::Solid};
      Circle(canvas, x, y, 11);
    }
    canvas.BrushColor = clWhite;
    canvas.Pen = {clBlack, 1, TPenStyle::Solid};
    Circle(canvas, x, y, 5);
    canvas.BrushClear = true;
    DrawHaloText(canvas, node.Name, clWhite, clBlack, x + 7, y + 7);
  }
  canvas.Font.Bold = rememberedBold;
  canvas.Pen.Color = clBlack;
}

}  // namespace RoadMap
