// The vehicle schema picture: below the drawing, a bar area whose height stands for 15 t with
// one bar per axle, the limit marks (yellow: the limit, red: the limit plus the tolerance) and
// the spacings; speed on the left of the top line and the total on its right.
#include "database/vehicles/VehicleSchema.h"

#include "core/Options.h"
#include "database/vehicles/VehicleDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using TBrushStyle = TGdiCanvas::TBrushStyle;
using TPenStyle = TGdiCanvas::TPenStyle;

constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Grey = 0x808080;
constexpr TColor Silver = 0xC0C0C0;
constexpr TColor LightGrey = 0xEEEEEE;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Red = 0x0000FF;
constexpr double KilonewtonsPerTonne = 9.80665;
constexpr double BarAreaKg = 15000;   // the bar area's height stands for 15 t
constexpr int GridLines = 15;
constexpr int WeightUnitsKilonewtons = 1;
constexpr int LoadFontSize = 8, LeastLoadFontSize = 6;   // points

// Fixed notation with the decimal point, a half rounded away from zero.
std::string FormatFixed(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(value * scale);
  char text[64];
  if (std::fabs(scaled) >= 1e15) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, scaled / scale);
  return text;
}

// Maps loads to the rows of the bar area.
struct TBarArea {
  int Base;   // the top of the area, where a load of 0 lies
  int Span;   // pixels for BarAreaKg
  int Y(double kg) const { return TruncToPixel(Base + Span * kg / BarAreaKg); }
};

void DrawGrid(TGdiCanvas& canvas, const TRect& rect, const TBarArea& bars) {
  for (int k = 0; k <= GridLines; ++k) {
    const int y = TruncToPixel(bars.Base + k * static_cast<double>(bars.Span) / GridLines);
    canvas.Pen = {k == 0 ? Black : k % 5 == 0 ? Silver : LightGrey, TPenStyle::Solid, 1};
    canvas.MoveTo(rect.Left + 8, y);
    canvas.LineTo(rect.Right - 8, y);
  }
}

// A limit mark across the bar at x, at height y: what DrawLimitMark fills, and what load texts keep clear of.
TRect LimitMarkRect(int x, int y) { return {x - 8, y - 1, x + 9, y + 2}; }

void DrawLimitMark(TGdiCanvas& canvas, int x, int y, TColor color) {
  canvas.Brush = {color, TBrushStyle::Solid};
  const TRect r = LimitMarkRect(x, y);
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void DrawAxleBar(TGdiCanvas& canvas, const TBarArea& bars, const TVehicleSchemaAxle& axle, int x) {
  const int loadY = bars.Y(axle.Load);
  canvas.Pen = {Black, TPenStyle::Solid, 2};
  canvas.MoveTo(x, bars.Base);
  canvas.LineTo(x, loadY);
  canvas.Pen.Width = 1;
  canvas.MoveTo(x - 2, loadY - 3);
  canvas.LineTo(x + 2, loadY - 3);
  if (axle.Limit != 0) {
    canvas.Pen = {Grey, TPenStyle::Solid, 1};
    DrawLimitMark(canvas, x, bars.Y(axle.Limit), Yellow);
    DrawLimitMark(canvas, x, bars.Y(static_cast<double>(axle.Limit) + axle.Error), Red);
  }
}

std::string LoadText(const TVehicleSchemaAxle& axle, int weightUnits) {
  double value = axle.Load * 0.001;
  if (weightUnits == WeightUnitsKilonewtons) value *= KilonewtonsPerTonne;
  return FormatFixed(value, 2);
}

bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The spacing line between two bars, and where its text goes: between them, or a line lower where
// that runs into something drawn or placed before (a load text, a bar with its tick, a limit mark,
// another spacing); none where both do (axles closer than the text is wide, whose bars the text
// would cover, or so low a schema that the loads, placed first, take the room).
std::optional<TRect> DrawSpacing(TGdiCanvas& canvas, const TBarArea& bars, const std::string& text, int previousX, int x,
                                 const std::vector<TRect>& taken, const std::vector<TRect>& loads, const TRect& rect) {
  // The dimension line only where no load text is written over it: the texts' blanks left bits of
  // it standing between them, stray grey dashes beside the bars.
  const TRect line{previousX + 1, bars.Base + 12, x, bars.Base + 13};
  if (std::none_of(loads.begin(), loads.end(), [&](const TRect& load) { return Overlap(line, load); })) {
    canvas.Pen = {Grey, TPenStyle::Solid, 1};
    canvas.MoveTo(line.Left, line.Top);
    canvas.LineTo(line.Right, line.Top);
  }
  canvas.Font.SetSize(7);
  canvas.Font.Color = Black;
  canvas.Brush = {White, TBrushStyle::Solid};
  const int width = canvas.TextWidth(text), height = canvas.TextHeight(text);
  const int left = (previousX + x - width) / 2;
  for (int top : {bars.Base + 1, bars.Base + 1 + height}) {
    const TRect place{left, top, left + width + 1, top + height};
    if (place.Bottom > rect.Bottom || place.Left < rect.Left || place.Right > rect.Right) break;
    if (std::none_of(taken.begin(), taken.end(), [&](const TRect& other) { return Overlap(place, other); })) return place;
  }
  return std::nullopt;
}

// An axle's bar with its tick, as DrawAxleBar draws them (the bar 2 pixels wide, the tick 5).
TRect BarRect(const TBarArea& bars, const TVehicleSchemaAxle& axle, int x) {
  const int loadY = bars.Y(axle.Load);
  return {x - 2, std::min(bars.Base, loadY - 3), x + 3, std::max(bars.Base, loadY) + 1};
}

// The two limit marks of an axle that has a limit, as DrawLimitMark draws them.
void AddLimitMarks(std::vector<TRect>& marks, const TBarArea& bars, const TVehicleSchemaAxle& axle, int x) {
  if (axle.Limit == 0) return;
  for (const double kg : {static_cast<double>(axle.Limit), static_cast<double>(axle.Limit) + axle.Error}) {
    marks.push_back(LimitMarkRect(x, bars.Y(kg)));
  }
}

TRect Inflated(const TRect& r, int by) { return {r.Left - by, r.Top - by, r.Right + by, r.Bottom + by}; }

// The 5 t, 10 t and 15 t rules of the bar area, as DrawGrid draws them: the grey lines a load text
// keeps clear of where it can (over one, the text reads struck through).
std::vector<TRect> GreyRules(const TRect& rect, const TBarArea& bars) {
  std::vector<TRect> rules;
  for (int k = 5; k <= GridLines; k += 5) {
    const int y = TruncToPixel(bars.Base + k * static_cast<double>(bars.Span) / GridLines);
    rules.push_back({rect.Left + 8, y, rect.Right - 8, y + 1});
  }
  return rules;
}

// Placed load texts that keep clear of the rules and of each other (a blank apart on a line).
bool LoadsClear(const std::vector<std::pair<std::string, TRect>>& loads, const std::vector<TRect>& rules, int gap) {
  for (std::size_t i = 0; i < loads.size(); ++i) {
    const TRect& r = loads[i].second;
    for (const TRect& rule : rules)
      if (Overlap(r, rule)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const TRect& o = loads[j].second;
      if (Overlap({r.Left - gap, r.Top, r.Right + gap, r.Bottom}, o)) return false;
    }
  }
  return true;
}

// Leaves out (empties) each load text that runs into one written before it or lies on another
// axle's bar, in the axles' order, so that those written stand apart.
void LeaveOutCrowdedLoads(std::vector<std::pair<std::string, TRect>>& loads, const std::vector<TRect>& bars, int gap) {
  for (std::size_t i = 0; i < loads.size(); ++i) {
    const TRect& r = loads[i].second;
    bool crowded = false;
    for (std::size_t j = 0; j < i && !crowded; ++j)
      crowded = !loads[j].first.empty() && Overlap({r.Left - gap, r.Top, r.Right + gap, r.Bottom}, loads[j].second);
    for (std::size_t n = 0; n < bars.size() && !crowded; ++n)
      crowded = n != i && Overlap(r, Inflated(bars[n], 1));
    if (crowded) loads[i] = {std::string(), TRect{}};
  }
}

// The height of the vehicle picture: a quarter of the width, at most 100; in a low schema no more
// than leaves a bar area where 15 t spans 30 pixels, and the spacing row, below it. A low window
// (the bottom rows of a 1366x768 screen) would otherwise get a vehicle drawn over its own loads.
int VehiclePictureHeight(int width, int height) {
  constexpr int TopRow = 16, SpacingRow = 15, LeastBarSpan = 30, LeastPicture = 24;
  const int b = std::min({static_cast<int>((width - 8) * 0.25), height - 8, 100});
  return std::max(std::min(b, height - TopRow - LeastBarSpan - SpacingRow), std::min(b, LeastPicture));
}

// Writes the total at the right of the top line; where its text begins.
int DrawTotal(TGdiCanvas& canvas, const TRect& rect, const TVehicleSchema& schema, int weightUnits) {
  double total = 0;
  for (int n = 0; n < schema.UsedAxles(); ++n) total += schema.Axles[static_cast<size_t>(n)].Load;
  const bool kilonewtons = weightUnits == WeightUnitsKilonewtons;
  if (kilonewtons) total = static_cast<double>(static_cast<long long>(total * KilonewtonsPerTonne));
  std::string text = total != 0 ? FormatFixed(total * 0.001, 2) + " " : "";
  text += kilonewtons ? "(кН)" : "(тc)";  // the "c" of tonnes is the Latin letter
  canvas.Font.SetSize(8);
  canvas.Font.Color = Black;
  canvas.Brush = {White, TBrushStyle::Solid};
  const int left = rect.Right - canvas.TextWidth(text) - 4;
  canvas.TextOut(left, rect.Top + 4, text);
  return left;
}

}  // namespace

std::vector<std::pair<std::string, TRect>> PlaceLoadLabels(const TGdiCanvas& canvas,
                                                            const std::vector<TLoadLabel>& labels, const TRect& rect,
                                                            const std::vector<TRect>& rules) {
  // Each text is tried at the lines from its bar's end down and at the left edges where something
  // in its way ends, nearest first (the distance moved right plus the distance moved down): at most
  // lines x things-in-the-way places, each compared with as many things, for each of three steps.
  // Two texts on a line keep a blank apart; the grey rules are kept out of their lines, where a
  // rule through the blank between them read as a minus ("11.21-8.68").
  const int gap = LoadTextGap(canvas);
  std::vector<std::pair<std::string, TRect>> placed;
  std::vector<TRect> taken;  // the placed texts with the blank kept free after each
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const TLoadLabel& label = labels[i];
    const int ink = canvas.TextWidth(label.Text), width = ink + gap, height = canvas.TextHeight(label.Text);
    const int lastLeft = rect.Right - width;
    const int x0 = std::max(rect.Left, std::min(label.X, lastLeft));
    const int y0 = std::max(rect.Top, std::min(label.Top, rect.Bottom - height));
    // Its own bar ends above the text; the others' bars keep a pixel around them, so that no text
    // lies against another axle's bar, where it would read as that axle's.
    std::vector<TRect> bars{label.Bar}, marks;
    for (std::size_t j = 0; j < labels.size(); ++j) {
      if (j == i) continue;
      bars.push_back(Inflated(labels[j].Bar, 1));
      marks.insert(marks.end(), labels[j].Marks.begin(), labels[j].Marks.end());
    }
    auto clear = [](const TRect& r, const std::vector<TRect>& things) {
      return std::none_of(things.begin(), things.end(), [&](const TRect& o) { return Overlap(r, o); });
    };
    const TRect* previous = placed.empty() ? nullptr : &placed.back().second;
    // Right of the text before on its line or a lower one, or on a line below it; at the text's own
    // place (at its bar's end) right of the text before on any line.
    auto inOrder = [&](const TRect& r) {
      if (!previous) return true;
      const bool right = r.Left >= previous->Right + gap;
      return (r.Top >= previous->Top && (right || r.Top >= previous->Bottom)) || (right && r.Left == x0 && r.Top == y0);
    };
    // Covering another axle's limit mark costs as much as moving this far; lying on a grey rule, as
    // moving down by 20 lines (a band between two rules is free within that in a schema of any size).
    constexpr int MarkCost = 12, RuleCost = 40;
    struct TStep {
      bool Ordered, Bars;
    };
    std::optional<TRect> best;  // the text's own box
    for (const TStep step : {TStep{true, true}, TStep{false, true}, TStep{false, false}}) {
      std::vector<int> lefts{x0};
      auto addLefts = [&](const std::vector<TRect>& things) {
        for (const TRect& o : things)
          if (o.Right > x0) lefts.push_back(o.Right);
      };
      addLefts(taken);
      addLefts(marks);
      if (step.Bars) addLefts(bars);
      int bestCost = 0;
      for (int top = y0; top + height <= rect.Bottom && (!best || 2 * (top - y0) < bestCost); ++top)
        for (int left : lefts) {
          const TRect own{left, top, left + ink, top + height};
          const int cost = (left - x0) + 2 * (top - y0) + (clear(own, marks) ? 0 : MarkCost) + (clear(own, rules) ? 0 : RuleCost);
          if (left > lastLeft || (best && cost >= bestCost)) continue;
          if (!clear({left, top, left + width, top + height}, taken) || (step.Bars && !clear(own, bars)) ||
              (step.Ordered && !inOrder(own)))
            continue;
          best = own;
          bestCost = cost;
        }
      if (best) break;
    }
    const TRect r = best.value_or(TRect{x0, y0, x0 + ink, y0 + height});
    placed.emplace_back(label.Text, r);
    taken.push_back({r.Left, r.Top, r.Right + gap, r.Bottom});
  }
  return placed;
}

int LoadTextGap(const TGdiCanvas& canvas) { return canvas.TextWidth(" "); }

int TVehicleSchema::UsedAxles() const { return std::clamp(AxleCount, 0, MaxAxles); }

TColor ViolationScoreColor(int score) {
  if (score <= 0) return 0x00FF00;
  if (score >= 100) return 0x0000FF;
  if (score >= 50) return BlendColors(0x00FFFF, 0x0060FF, (score - 50) * 0.02);
  return BlendColors(0x00FFD0, 0x00FFFF, score * 0.02);
}

TSchemaTexts DrawVehicleSchema(const TVehicleSchema& schema, TGdiCanvas& canvas, const TRect& rect, int weightUnits) {
  const int w = rect.Width(), hgt = rect.Height();
  canvas.Brush = {schema.Valid ? White : ButtonFaceColor(), TBrushStyle::Solid};
  canvas.FillRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  TSchemaTexts texts;
  if (!schema.Valid) return texts;

  const int b = VehiclePictureHeight(w, hgt);
  TVehicleDrawer drawer;
  drawer.SetType(schema.Code);
  drawer.SetAxleColor(ViolationScoreColor(schema.ViolationScore));
  drawer.Layout();
  drawer.Draw(canvas, {rect.Left + 4, rect.Top + 16, rect.Right - 4, rect.Top + 16 + b});

  const int base = rect.Top + 16 + b;
  texts.ZeroLine = base;
  const TBarArea bars{base, rect.Bottom - base - 15};
  canvas.Font.Name = "Tahoma";
  DrawGrid(canvas, rect, bars);
  const int drawn = std::min(schema.UsedAxles(), drawer.Type.AxleCount);
  std::vector<TLoadLabel> labels;
  std::vector<TRect> marks;
  for (int n = 0; n < drawn; ++n) {
    const TVehicleSchemaAxle& axle = schema.Axles[static_cast<size_t>(n)];
    const int x = drawer.Axles[static_cast<size_t>(n)].X;
    TLoadLabel label{LoadText(axle, weightUnits), x, std::min(bars.Y(axle.Load), rect.Bottom - 16) + 1,
                     BarRect(bars, axle, x), {}};
    AddLimitMarks(label.Marks, bars, axle, x);
    marks.insert(marks.end(), label.Marks.begin(), label.Marks.end());
    texts.Bars.push_back(label.Bar);
    labels.push_back(std::move(label));
  }
  // The loads are placed first: they matter more than the spacings, which give way to them. Where
  // they cannot keep clear of the grey rules and of each other, a smaller letter is tried, down to
  // the least that still reads; where none does, the one that leaves the fewest in the way.
  texts.Rules = GreyRules(rect, bars);
  // In a window too low for that (800 x 600: a bar area of a few pixels, every rule under the
  // texts), texts that keep apart on the rules come before texts written over each other; where no
  // size keeps them apart, a load with no room of its own is left out at the least size.
  const TRect loadArea{rect.Left, base + 1, rect.Right, rect.Bottom};
  bool apart = false;
  for (int size = LoadFontSize; size >= LeastLoadFontSize; --size) {
    canvas.Font.SetSize(size);
    auto loads = PlaceLoadLabels(canvas, labels, loadArea, texts.Rules);
    const bool clear = LoadsClear(loads, texts.Rules, LoadTextGap(canvas));
    const bool keptApart = !apart && LoadsClear(loads, {}, LoadTextGap(canvas));
    if (size == LoadFontSize || clear || keptApart || (size == LeastLoadFontSize && !apart)) {
      texts.Loads = std::move(loads);
      texts.LoadFontSize = size;
      apart = apart || keptApart || clear;
    }
    if (clear) break;
  }
  if (!apart) LeaveOutCrowdedLoads(texts.Loads, texts.Bars, LoadTextGap(canvas));
  // The spacings keep clear of every text, bar and mark, so none covers an axle's bar.
  std::vector<TRect> taken = marks, loads;
  for (const auto& [text, place] : texts.Loads)
    if (!text.empty()) loads.push_back(place);
  taken.insert(taken.end(), loads.begin(), loads.end());
  for (const TRect& bar : texts.Bars) taken.push_back(Inflated(bar, 1));
  for (int n = 0; n < drawn; ++n) {
    const TVehicleSchemaAxle& axle = schema.Axles[static_cast<size_t>(n)];
    const int x = drawer.Axles[static_cast<size_t>(n)].X;
    DrawAxleBar(canvas, bars, axle, x);
    if (n == 0 || axle.Spacing <= 0) continue;
    const std::string text = FormatFixed(axle.Spacing * 0.001, 2);
    if (const auto place = DrawSpacing(canvas, bars, text, drawer.Axles[static_cast<size_t>(n - 1)].X, x, taken, loads, rect)) {
      canvas.TextOut(place->Left, place->Top, text);
      texts.Spacings.emplace_back(text, *place);
      taken.push_back(*place);
    }
  }
  canvas.Font.SetSize(texts.LoadFontSize);
  canvas.Font.Color = Black;
  canvas.Brush = {White, TBrushStyle::Solid};
  for (const auto& [text, place] : texts.Loads)
    if (!text.empty()) canvas.TextOut(place.Left, place.Top, text);
  const int totalLeft = DrawTotal(canvas, rect, schema, weightUnits);
  if (schema.Speed > 0) {
    // the speed only where it does not run into the total (a schema window at its least width)
    const std::string speed = FormatFixed(schema.Speed, 0) + " км/ч";
    if (rect.Left + 8 + canvas.TextWidth(speed) + canvas.TextWidth(" ") <= totalLeft) {
      canvas.TextOut(rect.Left + 8, rect.Top + 4, speed);
      texts.Speed = speed;
    }
  }
  return texts;
}

void DrawVehicleSchema(const TVehicleSchema& schema, TGdiCanvas& canvas, const TRect& rect) {
  DrawVehicleSchema(schema, canvas, rect, Options.WeightUnits);
}
