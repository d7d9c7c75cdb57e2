// Painting helpers: colour mixing and texts fitted, centred or boxed in a rectangle.
// Texts are 1251; rectangles are given by their left, top, right and bottom edges.
#pragma once

#include <cstdint>
#include <string>

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

// A Windows colour value 0x00BBGGRR: red in the lowest byte.
using TColor = std::uint32_t;
QColor ToQColor(TColor color);

// Makes the bitmap an off-screen picture of a window's client size (in the window's units) with
// as many pixels as a screen of the ratio gives that area (1.5 on a screen scaled by 1.5), marked
// with the ratio, unless it is one already: a painter on it works in the window's units, and the
// screen takes its pixels as they are. A new bitmap is white.
void FitScreenBitmap(QImage& bitmap, QSize client, qreal ratio);
// The pixels of the painter's device to a unit of its coordinates: 1.5 on a screen scaled by 1.5.
qreal PainterPixelRatio(const QPainter& painter);

// Per channel c1 + k * (c2 - c1), truncated: k = 0 gives c1, k = 1 gives c2.
TColor BlendColors(TColor c1, TColor c2, double k);

// The largest point size (at least 1) at which the text on one line fits the rectangle;
// 8 for a text that measures nothing. The painter's font keeps the last size tried.
int GetFitFontSize(QPainter& painter, int left, int top, int right, int bottom, const std::string& text);

void DrawTextWrapped(QPainter& painter, int left, int top, int right, int bottom, const std::string& text);
// Word-wrapped, each line centred, the block centred vertically.
void DrawTextCentered(QPainter& painter, int left, int top, int right, int bottom, const std::string& text);
void DrawTextSingleLine(QPainter& painter, int left, int top, int right, int bottom, const std::string& text);
// Fills and frames the rectangle, then draws the text centred (wrapped when multiline).
void DrawTextBox(QPainter& painter, int left, int top, int right, int bottom, const std::string& text,
                 TColor fill, TColor frame, bool multiline);
