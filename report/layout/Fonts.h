// Fonts of templates as Qt fonts, and text measuring at 96 pixels per inch, shared by the
// layout (heights of growing memos) and the painter, so both break lines alike.
#pragma once

#include "report/model/ReportModel.h"

#include <QFont>
#include <QPaintDevice>
#include <QRectF>
#include <QString>

namespace Report {

constexpr double TextPaddingPx = 2;  // between a memo's edge and its text

QFont MakeQFont(const TFont& font);
// A paint device of exactly 96 dots per inch, the unit of every template: text is laid out
// against it, whatever device it is painted on.
QPaintDevice* LayoutDevice();
// Qt alignment and wrap flags of a memo.
int TextFlags(THAlign hAlign, TVAlign vAlign, bool wordWrap);
// The height the text needs in a memo of that width (padding included).
double MeasureTextHeight(const TFont& font, const QString& text, double widthPx, bool wordWrap);

}  // namespace Report
