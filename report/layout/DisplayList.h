// The prepared report: pages of drawing items in page pixels (1/96 inch), which the one
// painter puts onto the preview, printers, PDF and images, and which the exports read.
#pragma once

#include "report/model/ReportModel.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Report {

enum class TDrawKind { Text, Shape, Line, Image, RichText, Polyline };

struct TDrawItem {
  TDrawKind Kind = TDrawKind::Text;
  double X = 0, Y = 0, W = 0, H = 0;
  std::string Text;       // Text: the printed text; RichText: its markup (1251)
  int FontIndex = -1;     // into TPreparedReport::Fonts
  int NameIndex = -1;     // into TPreparedReport::Names: the object that made the item
  TColor Color = ColorBlack;  // text, line and polyline colour
  TColor Fill = ColorNone;
  int Frame = 0;          // TFrameSide bits (Shape: any non-zero value draws the outline)
  TColor FrameColor = ColorBlack;
  double FrameWidth = 1;
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool WordWrap = true;
  TShapeKind Shape = TShapeKind::Rectangle;
  double Radius = 0;
  bool KeepAspect = true;                  // Image
  std::shared_ptr<const QImage> Image;     // Image
  std::vector<double> Points;              // Polyline: x, y pairs; Line: x1 y1 x2 y2
};

struct TPreparedPage {
  double Width = 794, Height = 1123;
  std::vector<TDrawItem> Items;
};

// Fonts and object names are kept once per report; items refer to them by index.
class TPreparedReport {
 public:
  std::vector<TFont> Fonts;        // colour unused: items carry their own
  std::vector<std::string> Names;
  std::vector<TPreparedPage> Pages;

  int FontIndex(const TFont& font);
  int NameIndex(const std::string& name);
  const std::string& NameOf(const TDrawItem& item) const;

 private:
  std::map<std::string, int> FNameIndexes;
};

// Where finished pages go; the default keeps them in the report. The report passed along
// holds the font and name tables the page refers to (its Pages stay empty).
using TPageSink = std::function<void(const TPreparedReport& tables, TPreparedPage&& page)>;

}  // namespace Report
