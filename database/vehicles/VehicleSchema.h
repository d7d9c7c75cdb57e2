// The vehicle schema picture of the vehicle-schema windows: the vehicle drawn in the colour of
// its violation score, axle loads as bars against their limits, spacings, speed and total.
#pragma once

#include "core/PaintTools.h"
#include "database/vehicles/GdiCanvas.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

struct TVehicleSchemaAxle {
  int Load = 0;      // kg, the considered weight
  int Error = 0;     // kg, the scales tolerance
  int Limit = 0;     // kg, the permitted load; 0 = none
  int Spacing = 0;   // mm from the previous axle; 0 = none
  bool Excess = false;
};

// Filled by the journal record and copied by the windows that show it.
struct TVehicleSchema {
  static constexpr int MaxAxles = 9;

  bool Valid = false;          // false: nothing to draw
  std::string Code;            // vehicle type code
  int Type = 0;                // journal record type
  int ViolationScore = 0;      // 0..100
  int AxleCount = 0;           // used entries of Axles; a larger value counts as MaxAxles
  int FirstSpacing = 0;        // the spacing value stored with the first axle
  double Speed = 0;            // km/h; not shown when 0 or less
  std::array<TVehicleSchemaAxle, MaxAxles> Axles{};

  // AxleCount bounded to the entries that exist.
  int UsedAxles() const;
};

// The colour of a violation score: green at 0 and below, yellow-green to yellow up to 49,
// yellow to orange from 50 to 99, red at 100 and above.
TColor ViolationScoreColor(int score);

// An axle's load text at the end of its bar: left edge at the axle, top just below the bar's end;
// the axle's bar with its tick and its limit marks, which the other axles' texts keep clear of.
struct TLoadLabel {
  std::string Text;
  int X = 0;
  int Top = 0;
  TRect Bar;
  std::vector<TRect> Marks;
};
// Where the load texts are written (each text's own box, without the blank kept free after it), in
// axle order, inside `rect`: each at the end of its bar, or where that is taken at the nearest place
// lower or right of it (never higher, where its own bar's end would point into it), clear of the
// texts before it and of the other axles' bars with a pixel around them, and where they can of the
// other axles' limit marks. The texts read in the axles' order: each right of the text before or
// on a line below it, so that a group's loads never interleave on two lines. Only a rect too small
// for that gives way in steps: the marks, the order, the bars; a text with no free place at all
// stays at its bar's end.
// `rules` are lines the texts keep clear of where they can, as of the limit marks. Two texts on one
// line keep LoadTextGap apart.
std::vector<std::pair<std::string, TRect>> PlaceLoadLabels(const TGdiCanvas& canvas,
                                                            const std::vector<TLoadLabel>& labels, const TRect& rect,
                                                            const std::vector<TRect>& rules = {});
// A blank of the canvas's font.
int LoadTextGap(const TGdiCanvas& canvas);

// Where a drawn schema wrote its axles' texts, each axle's bar with its tick (in axle order), and
// the line of a load of 0 (below the vehicle).
struct TSchemaTexts {
  std::vector<std::pair<std::string, TRect>> Spacings;
  std::vector<std::pair<std::string, TRect>> Loads;   // one per drawn axle; an empty text is left out
  std::vector<TRect> Bars;
  int ZeroLine = 0;
  std::vector<TRect> Rules;   // the grey 5 t, 10 t and 15 t rules
  int LoadFontSize = 8;       // points, of the load texts
  std::string Speed;          // as written; empty when it had no room beside the total
};

// Paints the schema into the rectangle (whose top-left corner is the origin of the picture);
// loads are written in tonnes, or in kilonewtons when weightUnits is 1.
TSchemaTexts DrawVehicleSchema(const TVehicleSchema& schema, TGdiCanvas& canvas, const TRect& rect, int weightUnits);
// The same in the units of the user settings.
void DrawVehicleSchema(const TVehicleSchema& schema, TGdiCanvas& canvas, const TRect& rect);
