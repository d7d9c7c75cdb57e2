// The calculation table of a journal record: time, status and speed, the vehicle drawing with
// axles coloured by the calculation, the rows of spacings and loads per axle and for the gross
// weight, the damage, the route part markers and the photos.
#include "journal/record/Journal.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Options.h"
#include "core/StringTools.h"
#include "database/entities/RoadnormList.h"
#include "journal/record/WorkContext.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleSchema.h"

namespace {

// Colours are written as 0xBBGGRR, with red in the low byte; LightRed's comment confirms this.
constexpr TColor Black = 0x000000;
constexpr TColor Grey = 0x808080;
constexpr TColor Red = 0x0000FF;
constexpr TColor LightRed = 0xCCCCFF;  // RGB 255, 204, 204
constexpr TColor Green = 0x008000;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Maroon = 0x000080;
// The y of the spacings' dimension line. The grey axle lines end there in ticks, and the black
// load bars start from the same height, though that code uses the literal 136.
constexpr int DimensionY = 136;
constexpr int TotalColumnPx = 156;   // from X, the total's column, up to the photos at X + 160  // the spacings' dimension line, where the axles' lines end in ticks

// Gives value with exactly decimals digits, e.g. Fixed(3.14159, 2) gives "3.14". Any text longer
// than the 64-byte buffer is truncated by snprintf.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A positive tariff wins and gives Red. Otherwise any nonzero flag gives LightRed, and only tariff
// 0 with flags 0 gives Green. For example, tariff 0 with flags 2 gives LightRed.
TColor PartColor(double tariff, int flags) { return tariff > 0 ? Red : flags != 0 ? LightRed : Green; }

// The text in lines no wider than the width, broken at blanks (a word wider than it has a line
// of its own).
std::vector<std::string> WrapText(const TGdiCanvas& canvas, const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string longer = line.empty() ? word : line + " " + word;
    // The first word of a line is always taken, even when it alone is wider than width. Example:
    // if "a b" fits but "a b c" does not, the result is ["a b", "c"].
    if (!line.empty() && canvas.TextWidth(longer) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    // Skips the blank after the word; once end is text.size(), at passes the end and the loop
    // stops. Empty text yields no lines.
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void DrawFittedNumber(TGdiCanvas& canvas, int x, int y, int width, int height, double value, int precision,
                      int decimals) {
  (void)precision;  // fixed format: the decimals decide the text
  (void)height;
  std::string text = Fixed(value, decimals);
  while (decimals > 0 && canvas.TextWidth(text) > width) text = Fixed(value, --decimals);
  canvas.TextOut(x, y, text);
}

void TDEJournal::Paint(QPainter& painter, const QRect& rect) {
  TGdiCanvas canvas(painter);
  const TRect r = TRect::FromQRect(rect);
  // Every pen, brush and font change below is undone by the restore at the end of Paint.
  painter.save();
  canvas.Pen.Color = 0xC0C0C0;
  // The background is the colour stored for this record type under the key "Type<n>", white
  // without an ini file or entry.
  canvas.Brush.Color = IniFile ? static_cast<TColor>(IniFile->ReadInteger("color", "Type" + std::to_string(Type), 0xFFFFFF))
                               : 0xFFFFFF;
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
  canvas.Font.SetSize(8);
  canvas.Font.Color = Black;
  canvas.TextOut(8, 8, StringTools::DateTimeToText(TimeStamp));

  // Later checks override earlier ones: a script failure beats a forbidden route, which beats the
  // violation text.
  std::string status = Violation.IsNull ? std::string() : Violation.GetText();
  if (Route.Forbidden) status = "Движение данного ТС по указанному маршруту запрещено!";
  if (const ICalculator* calculator = WorkContext().Calculator; calculator && calculator->Failed) status = "Произошел сбой при обработке скрипта!";
  if (!status.empty()) canvas.TextOut(8, r.Bottom - 20, status);
  if (CurrentMeasurement && CurrentMeasurement->Speed > 0)
    canvas.TextOut(8, 30, Fixed(CurrentMeasurement->Speed, 0) + " км/ч");

  const TCalculation::TRoutePart* part = SelectedPart();
  TVehicleDrawer drawer;
  drawer.SetType(VehicleTypeCode);
  drawer.SetAxleColor(ViolationScoreColor(ViolationScore));
  // Axles first get the score colour from SetAxleColor; a selected route part then recolours the
  // body and each axle by its tariff. Axles beyond the part's list get tariff 0, so they use the
  // part's flags.
  if (part) drawer.Color = PartColor(part->TotalWeight.Tariff, part->Flags);
  for (size_t i = 0; i < drawer.Axles.size(); ++i) {
    if (part) drawer.Axles[i].Color = PartColor(i < part->Axles.size() ? part->Axles[i].Tariff : 0, part->Flags);
    if (i > 0 && i - 1 < Calculation.Spacing.size())  // the drawer wants the gap before the axle
      drawer.Axles[i].Spacing = static_cast<int>(Calculation.Spacing[i - 1] * 1000);
  }
  drawer.Layout();
  drawer.Draw(canvas, TRect{62, 10, r.Right, 90});

  // The row captions sit at y 125 to 185, 15 px apart, and each axle's numbers use the same y
  // values.
  canvas.Font.SetSize(7);
  canvas.Pen.Color = Black;
  canvas.TextOut(8, 125, "м/о расстояние, м");
  canvas.TextOut(8, 140, "измеренные, т");
  canvas.TextOut(8, 155, "учитываемые, т");
  canvas.TextOut(8, 170, PermitIn.IsNull ? "нормативные, т" : "разрешенные, т");
  canvas.TextOut(8, 185, "превышение, т");

  int X = 120;  // without axles the totals start right of the row captions
  int shownBottom = 200;  // the table's last line that says something: the excess row, at least
  // The status line is drawn at r.Bottom - 20, so the shown part then reaches nearly the bottom.
  if (!status.empty()) shownBottom = r.Bottom - 5;
  const int n = static_cast<int>(drawer.Axles.size());
  for (int i = 0; i < n; ++i) {
    const int x = drawer.Axles[i].X;
    // Each axle's cell runs to 2 px before the next axle; the last axle gets a fixed 30 px.
    const int w = i + 1 < n ? drawer.Axles[i + 1].X - x - 2 : 30;
    canvas.Pen.Color = Grey;
    canvas.MoveTo(x, 90);
    canvas.LineTo(x, 136);
    canvas.MoveTo(x + 2, 134);
    canvas.LineTo(x - 3, 138);
    const double considered = i < static_cast<int>(Calculation.AxleWeight.size()) ? Calculation.AxleWeight[i] : 0;
    canvas.Pen.Color = Black;
    // The black load bar grows 5 px per unit of considered weight: 8.0 ends at 176, which pushes
    // shownBottom to at least 177.
    const int end = 136 + static_cast<int>(considered * 5);
    canvas.MoveTo(x, 136);
    canvas.LineTo(x, end);
    canvas.MoveTo(x - 1, end - 3);
    canvas.LineTo(x + 2, end - 3);
    shownBottom = std::max(shownBottom, end + 1);
    // Measured weights are divided by 1000 to match the "т" caption, and they are left out while
    // issuing a permit.
    if (!PermitIssuing && CurrentMeasurement && i < static_cast<int>(CurrentMeasurement->Axles.size()))
      DrawFittedNumber(canvas, x + 2, 140, w, 15, CurrentMeasurement->Axles[i].Weight / 1000.0, 6, 2);
    DrawFittedNumber(canvas, x + 2, 155, w, 15, considered, 6, 2);
    if (part && i < static_cast<int>(part->Axles.size())) {
      const TCalculation::TItem& item = part->Axles[i];
      // Limits and excess appear only when positive. Excess is maroon when it carries a tariff.
      if (item.Limit > 0) DrawFittedNumber(canvas, x + 2, 170, w, 15, item.Limit, 6, 2);
      if (item.Over > 0) {
        canvas.Font.Color = item.Tariff > 0 ? Maroon : Black;
        DrawFittedNumber(canvas, x + 2, 185, w, 15, item.Over, 6, 2);
        canvas.Font.Color = Black;
      }
    }
    // Only gaps between two drawn axles get a spacing, so a spacing list longer than the axles is
    // ignored.
    if (i < static_cast<int>(Calculation.Spacing.size()) && i + 1 < n) {
      const double spacing = Calculation.Spacing[i];  // the gap after axle i
      std::string text = (!Automobile.Model.IsNull && i + 1 == ModelAxles(Automobile)) ? "L = " : "";
      // the text stands between the ticks at the two axles (x - 3 .. x + 2 each) with a pixel of
      // room on either side, and above the dimension line, whatever the size of the font
      const int roomLeft = x + 3, room = drawer.Axles[i + 1].X - x - 6;
      // A zero spacing is shown as "?" rather than as 0.00.
      if (spacing == 0) {
        text += "?";
      } else {
        int decimals = 2;
        std::string number = Fixed(spacing, decimals);
        while (decimals > 0 && canvas.TextWidth(text + number) > room) number = Fixed(spacing, --decimals);
        text += number;
      }
      canvas.TextOut(roomLeft + (room - canvas.TextWidth(text)) / 2, DimensionY - 1 - canvas.TextHeight(text), text);
      canvas.Pen.Color = Grey;
      // The grey dimension line runs from x + 1 to x + w + 4, which is 2 px past the next axle's
      // x.
      canvas.MoveTo(x + 1, DimensionY);
      canvas.LineTo(x + w + 4, DimensionY);
    }
    // The loop overwrites X on every axle, so the totals start 50 px right of the last axle.
    X = x + 50;
  }

  if (!IniFile || IniFile->ReadBool("config", "ShowTotalWeight", true)) {
    canvas.Pen.Color = Black;
    canvas.MoveTo(X - 8, 136);
    canvas.LineTo(X - 8, 200);
    if (PermitIssuing) {
      canvas.TextOut(X, 125, "общая масса");
      DrawFittedNumber(canvas, X, 155, 80, 15, Calculation.TotalWeight, 6, 2);
    } else if (CurrentMeasurement) {
      // A total error below 1 marks the measured total as reference only: the considered total is
      // then not drawn in the row below.
      const bool reference = CurrentMeasurement->TotalError < 1;
      canvas.TextOut(X, 125, reference ? "общая масса (справочно)" : "общая масса");
      DrawFittedNumber(canvas, X, 140, 80, 15, CurrentMeasurement->TotalWeight / 1000.0, 6, 2);
      if (!reference) DrawFittedNumber(canvas, X, 155, 80, 15, Calculation.TotalWeight, 6, 2);
    }
    if (part) {
      if (part->TotalWeight.Limit > 0) DrawFittedNumber(canvas, X, 170, 80, 15, part->TotalWeight.Limit, 6, 2);
      if (part->TotalWeight.Over > 0) {
        canvas.Font.Color = part->TotalWeight.Tariff > 0 ? Maroon : Black;
        DrawFittedNumber(canvas, X, 185, 80, 15, part->TotalWeight.Over, 6, 2);
        canvas.Font.Color = Black;
      }
    }
  }
  // The explanation is asked for only when no route part is selected, since a part fills those
  // rows.
  if (const std::string lacks = part ? std::string() : CalculationLacksText(); !lacks.empty()) {
    // The rows of limits, excess and harm stay empty: say why, in the total's column (clear of the
    // axles' bars) down to the status line, the last line cut short where the room ends.
    const int width = TotalColumnPx;
    std::vector<std::string> lines = WrapText(canvas, "нет расчёта: " + lacks, width);
    // Lines of 15 px fit between y 170 and the status line; for r.Bottom = 260 that is (260 - 20 -
    // 170) / 15 = 4, and always at least one.
    const int fit = std::max(1, (r.Bottom - 20 - 170) / 15);
    if (static_cast<int>(lines.size()) > fit) {
      lines.resize(fit);
      std::string& last = lines.back();
      while (!last.empty() && canvas.TextWidth(last + "…") > width) last.pop_back();
      last += "…";
    }
    canvas.Font.Color = Maroon;
    for (size_t k = 0; k < lines.size(); ++k) canvas.TextOut(X, 170 + 15 * static_cast<int>(k), lines[k]);
    canvas.Font.Color = Black;
    shownBottom = std::max(shownBottom, 170 + 15 * static_cast<int>(lines.size()));
  }
  // The damage sum sits below the table at X + 50, and its value's line ends at y 228.
  if (Compensation > 0) {
    canvas.Font.SetSize(8);
    canvas.TextOut(X + 50, 198, "размер вреда, руб :");
    DrawFittedNumber(canvas, X + 50, 213, 80, 15, Compensation, 7, 2);
    shownBottom = std::max(shownBottom, 228);
  }
  // A window lower than the picture shows it down to here (the photos at the right go lower).
  EditConfig.PictureShownBottom = std::min(shownBottom, r.Bottom);

  // Each JSON route part gets a marker in a column at X + 148, 16 px apart from the top. Only the
  // selected part's name and length are written, right-aligned to X + 130 at y 8 and 23.
  for (Json::ArrayIndex j = 0; j < RouteParts.size(); ++j) {
    const Json::Value& rp = RouteParts[j];
    const bool selected = !RoutePartList.IsNull && RoutePartList.Value == static_cast<int>(j);
    const double km = rp.get("Km", 0).isNumeric() ? rp.get("Km", 0).asDouble() : 0;
    if (selected) {
      const std::string name = rp.get("Name", "").isString() ? rp.get("Name", "").asString() : "";
      canvas.TextOut(X + 130 - canvas.TextWidth(name), 8, name);
      if (km > 0) {
        const std::string len = ShortNumberText(km) + " км";
        canvas.TextOut(X + 130 - canvas.TextWidth(len), 23, len);
      }
    }
    const int cx = X + 148;
    const int cy = r.Top + 16 + 16 * static_cast<int>(j);
    if (selected) {
      canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
      canvas.Pen.Color = Black;
      canvas.Rectangle(cx - 8, cy - 8, cx + 8, cy + 8);
    }
    // Parts with a positive length get a 12 px square, others an 8 px one.
    const int h = km > 0 ? 6 : 4;
    TColor fill = Yellow;
    // Yellow marks a part with no calculated counterpart at that index. Otherwise flags 0 gives
    // green and any flag gives red.
    if (j < Calculation.RouteParts.size()) fill = Calculation.RouteParts[j].Flags == 0 ? Green : Red;
    canvas.Brush.Style = TGdiCanvas::TBrushStyle::Solid;
    canvas.Brush.Color = fill;
    canvas.Pen.Color = Black;
    canvas.Rectangle(cx - h, cy - h, cx + h, cy + h);
    // A cross is drawn over the square when Roadnorm is absent, not an integer, or not in the
    // script.
    const bool known = rp.get("Roadnorm", -1).isInt() && Roadnorms.InScript(rp.get("Roadnorm", -1).asInt());
    if (!known) {
      canvas.MoveTo(cx - h, cy - h);
      canvas.LineTo(cx + h, cy + h);
      canvas.MoveTo(cx + h, cy - h);
      canvas.LineTo(cx - h, cy + h);
    }
    canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
  }
  // The photos fill the rest of the width to the right of the route part markers.
  Photos.Draw(painter, X + 160, 4, r.Right - 4, r.Bottom - 4);
  painter.restore();
}

// Resets the schema to its defaults and then fills it from the record. Loads and spacings are
// truncated to integers after ×1000, and at most MaxAxles axles are filled even when AxleCount is
// larger. Limits and excess flags come only from the selected route part, so without one they keep
// their defaults.
void TDEJournal::GetVehicleSchema(TVehicleSchema& schema) const {
  schema = TVehicleSchema();
  schema.Valid = true;
  schema.Code = VehicleTypeCode;
  schema.Type = Type;
  schema.ViolationScore = ViolationScore;
  schema.AxleCount = AxleCount;
  if (CurrentMeasurement) {
    // FirstSpacing is taken from the measurement as is, unlike the calculated spacings below,
    // which are scaled by 1000.
    schema.FirstSpacing = CurrentMeasurement->Axles.empty() ? 0 : CurrentMeasurement->Axles[0].Spacing;
    schema.Speed = CurrentMeasurement->Speed;
  }
  const TCalculation::TRoutePart* part = SelectedPart();
  const int n = std::min(AxleCount, TVehicleSchema::MaxAxles);
  for (int i = 0; i < n; ++i) {
    TVehicleSchemaAxle& axle = schema.Axles[i];
    axle.Load = i < static_cast<int>(Calculation.AxleWeight.size())
                    ? static_cast<int>(Calculation.AxleWeight[i] * 1000) : 0;
    if (CurrentMeasurement && i < static_cast<int>(CurrentMeasurement->Axles.size()))
      axle.Error = CurrentMeasurement->Axles[i].Error;
    axle.Spacing = i > 0 && i - 1 < static_cast<int>(Calculation.Spacing.size())  // the gap before axle i
                       ? static_cast<int>(Calculation.Spacing[i - 1] * 1000) : 0;
    if (part && i < static_cast<int>(part->Axles.size())) {
      axle.Limit = static_cast<int>(part->Axles[i].Limit * 1000);
      axle.Excess = part->Axles[i].Tariff > 0;
    }
  }
}
