// Row drawing of the journal window, shared by the list's delegate and the tests.
#include "journal/window/JournalRowPainter.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdio>

#include "core/DateTime.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleSchema.h"
#include "journal/records/Photo.h"
#include "journal/window/JournalRecord.h"
#include "platform/QtText.h"

namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor DocumentedBackground = 0xFFEEEE;
constexpr TColor Blue = 0xFF0000;
constexpr TColor Silver = 0xC0C0C0;
constexpr TColor Black = 0x000000;
// Turns tonnes into kilonewtons when weight units are 1. For example, 8000 kg is 8.00 t, which
// becomes 78.45 kN.
constexpr double KiloNewtonsPerTonne = 9.80665;
// The row's columns stand 36 pixels apart: laid out for a Tahoma of 8 points, in which
// "116.70" still leaves a gap before the next column.
constexpr int JournalTextPixels = 11;

// y is the top of the text: adding the ascent moves the baseline down, so the glyphs hang from y.
// The pen stays set for whatever is drawn next.
void Text(QPainter& p, int x, int y, const std::string& text, TColor color) {
  p.setPen(ToQColor(color));
  const QFontMetrics fm(p.font());
  p.drawText(x, y + fm.ascent(), platform::ToQString(text));
}

// A record without a vehicle type code gets no drawing. The axles take the colour JournalAxleColor
// gives the record's type.
void DrawVehicle(QPainter& p, const TJournalRecord& r, const TJournalRowOptions& o) {
  if (r.VehicleTypeCode.empty()) return;
  TVehicleDrawer drawer;
  drawer.SetType(r.VehicleTypeCode);
  drawer.SetAxleColor(JournalAxleColor(r));
  drawer.SetMirrored(o.Mirrored);
  drawer.Layout();
  TGdiCanvas canvas(p);
  drawer.Draw(canvas, TRect{84, 4, 234, 34});
}

// The mark sits five pixels in from the bottom right corner. Its frame, 3 pixels larger than the
// text, is drawn with the blue pen Text leaves behind, and with no brush so it does not cover the
// text.
void DrawDocumentedMark(QPainter& p, QSize size) {
  const std::string mark = "Оформлено";
  const QFontMetrics fm(p.font());
  const int tw = fm.horizontalAdvance(platform::ToQString(mark));
  const int th = fm.height();
  const int x = size.width() - tw - 5;
  const int y = size.height() - th - 5;
  Text(p, x + 1, y + 1, mark, Blue);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(x, y), QPoint(x + tw + 3, y + th + 3)));
}

// A static record shows "+ статика" when it also has a speed. A dynamic record shows its speed
// rounded to whole km/h, so 42.6 becomes "43 км/ч", or "динамика" without a speed.
void DrawRegime(QPainter& p, const TJournalRecord& r) {
  if (r.IsStatic) {
    Text(p, 180, 38, r.SpeedKmh > 0 ? "+ статика" : "статика", Silver);
  } else if (r.SpeedKmh > 0) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.0f км/ч", r.SpeedKmh);
    Text(p, 180, 38, speed, Black);
  } else {
    Text(p, 180, 38, "динамика", Silver);
  }
}

}  // namespace

// Type 4 takes one of two colours depending on whether a violation id is set. Types outside 1 to 4
// get the drawer's silver.
TColor JournalAxleColor(const TJournalRecord& r) {
  switch (r.Type) {
    case 1: return ViolationScoreColor(r.ViolationScore);
    case 2: return 0x00FF00;
    case 3: return 0x0000FF;
    case 4: return r.ViolationId > 0 ? 0x0000CC : 0x00AA00;
    default: return TVehicleDrawer::Silver;
  }
}

TColor JournalRowBackground(const TJournalRecord& r, bool selected) {
  const TColor background = r.Type == 4 ? DocumentedBackground : White;
  return selected ? BlendColors(background, Yellow, 0.1) : background;
}

// With 8000 kg, units 0 give "8.00" and units 1 give "78.45"; any other unit value gives tonnes.
std::string JournalWeightText(int kg, int weightUnits) {
  double value = kg / 1000.0;
  if (weightUnits == 1) value *= KiloNewtonsPerTonne;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void PaintJournalRow(QPainter& p, QSize size, const TJournalRecord& r, const TPhoto& photo,
                     const TJournalRowOptions& o) {
  const int w = size.width();
  const int h = size.height();
  p.fillRect(QRect(0, 0, w, h), ToQColor(JournalRowBackground(r, o.Selected)));
  // The vehicle drawer's pen and brush changes are undone before the photo and text are drawn.
  p.save();
  DrawVehicle(p, r, o);
  p.restore();
  p.save();  // the photo leaves its own font and pen behind
  photo.DrawPhoto(p, TRect{0, 0, JournalPhotoColumnWidth, h}, o.PhotoSlot);
  p.restore();
  QFont font = p.font();
  font.setFamily(GdiFaceName("Tahoma"));
  font.setPixelSize(JournalTextPixels);
  font.setBold(false);  // the work area may set a bold font; the columns are laid out for a plain one
  p.setFont(font);
  Text(p, JournalDateColumn, 4, FormatDateTime("dd.mm.yyyy", r.Time), Black);
  Text(p, JournalDateColumn, 20, FormatDateTime("hh:nn:ss", r.Time), Black);
  if (r.Type == 4) DrawDocumentedMark(p, size);
  if (o.ShowTotalWeight) {
    std::string total = JournalWeightText(r.Weights[0].ShownKg, 0);
    // The star marks a total whose measurement error is zero.
    if (r.TotalErrorKg == 0) total += " *";
    Text(p, JournalTotalWeightColumn, 4, total, Black);
  }
  // There are at most MaxAxles axle columns: a record of 12 axles shows 9.
  for (int i = 1; i <= r.ShownAxles(); ++i)
    Text(p, JournalAxleColumn + JournalAxleStep * (i - 1), 4, JournalWeightText(r.Weights[i].ShownKg, o.WeightUnits),
         Black);
  // When permit weights are shown, the measured total was 0, so no regime is written.
  if (!r.PermitWeightsShown) DrawRegime(p, r);
  Text(p, 90, 38, r.RegNumber, Black);
  // Both lines use w - 1 and h - 1 so the selection edges stay inside the one-row image.
  if (o.Selected) {
    p.setPen(Qt::black);
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, h - 1, w - 1, h - 1);
  }
}
