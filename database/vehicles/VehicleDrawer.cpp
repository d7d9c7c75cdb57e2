// Layout and painting of vehicle drawings. Layout walks the parts of the type code; each part
// lays out its wheels (AddAxles) and then its body elements relative to its first wheel F and
// last wheel L. Two positions carry over between parts: where a drawbar starts (hitch) and
// where a semitrailer's body starts (front), so a semitrailer reaches over its tractor.
// Painting maps millimetres to pixels by truncation: body elements first, wheels on top.
#include "database/vehicles/VehicleDrawer.h"

#include <algorithm>

namespace {

using TKind = TVehicleElementKind;

// A semitrailer drawn as the first part starts its body box at this x, and a drawbar of a first
// trailer starts here.
constexpr int StartPosition = 200;     // hitch and front before the first part
constexpr int GroupAxleGap = 160;      // added to the wheel diameter between axles
// Draw sets FScale to the rectangle height divided by this value. A 100-pixel-high rectangle gives
// 0.025 pixels per mm.
constexpr double MmPerHeight = 4000;   // millimetres that fill the rectangle's height
// Bounds for values that come from stored records: a vehicle never reaches a kilometre, and
// more tyre boxes than this would only be painted off the picture.
constexpr long long MaxPositionMm = 1000000;
// Caps the stacked tyre boxes drawn under one wheel in DrawAxleMarks.
constexpr int MaxTyreBoxes = 16;

struct TPartShape {
  int FirstAxleOffset;  // a: from the previous part's last wheel to this part's first
  int WheelDiameter;    // b
};

// An unknown letter takes 1600 mm as the first part and 3000 mm as a later one, with 1120 mm
// wheels.
TPartShape ShapeOf(char letter, int partIndex) {
  switch (letter) {
    case 'C': return {1200, 800};
    case 'M': return {1400, 850};
    case 'G': return {1400, 900};
    case 'A': case 'T': case 'S': return {1600, 1120};
    case 'P': return {2700, 1120};
    case 'H': case 'R': return {3000, 1120};
    default: return {partIndex == 0 ? 1600 : 3000, 1120};
  }
}

// The gap r before the first axle of a later group, by the part's axles and groups.
int GroupGap(int axleCount, int groupCount, int wheelDiameter) {
  // The 800, 850 and 900 mm wheels of letters C, M and G always get 1500 mm, whatever the axle
  // count.
  if (wheelDiameter < 1000) return 1500;
  switch (axleCount) {
    case 2: return 2800;
    // For three axles, one group gives 2400 mm, two groups give 2000 and more groups give 800.
    case 3: return groupCount == 1 ? 2400 : groupCount == 2 ? 2000 : 800;
    case 4: return groupCount == 1 ? 2200 : groupCount == 2 ? 1600 : 800;
    default: return 800;
  }
}

}  // namespace

void TVehicleDrawer::SetAxleColor(TColor color) {
  Color = color;
  for (TAxle& axle : Axles) axle.Color = color;
}

void TVehicleDrawer::SetType(const std::string& code) {
  Type.SetCode(code);
  // resize keeps existing entries, so colours and spacings set before a later SetType survive for
  // the axles that remain.
  Axles.resize(static_cast<size_t>(Type.AxleCount));
}

void TVehicleDrawer::Layout() {
  Elements.clear();
  // Both carry-over positions are passed by reference to AddBody for each part, so every part sees
  // the values the previous part left.
  int hitch = StartPosition, front = StartPosition;
  std::string code = Type.Code, part, rest;
  for (int i = 0;; ++i) {
    TVehicleType::SplitCode(code, part, rest);
    // SplitCode yields one part per pass and the rest of the code; an empty part ends the walk.
    if (part.empty()) break;
    const TPartShape shape = ShapeOf(part[0], i);
    const auto [first, last] = AddAxles(part, shape.FirstAxleOffset, shape.WheelDiameter);
    AddBody(part[0], i, first, last, hitch, front);
    code = rest;
  }
}

// The last wheel already in Elements gives the x this part continues from, and the wheel count
// gives the index of its first axle entry in Axles.
std::pair<int, int> TVehicleDrawer::AddAxles(const std::string& part, int a, int b) {
  int lastX = 0, wheelCount = 0;
  for (const TVehicleElement& e : Elements) {
    if (e.Kind != TKind::Wheel) continue;
    lastX = e.X;
    ++wheelCount;
  }
  // A part with no axles reports a + lastX for both its first and its last wheel.
  int first = a + lastX, last = a + lastX;

  int axleCount = 0, groupCount = 0;
  for (char c : part) {
    const int d = TVehicleType::GroupDigit(c);
    axleCount += d;
    // groupCount counts the characters with a nonzero digit, so a part whose digits are 1 and 2
    // has 3 axles in 2 groups.
    groupCount += d > 0;
  }
  const int gap = GroupGap(axleCount, groupCount, b);

  int x = lastX, j = 0;
  for (char c : part) {
    const int d = TVehicleType::GroupDigit(c);
    // With 1120 mm wheels, a group of four or more axles draws 952 mm wheels, and the spacing
    // checks below use that size.
    const int e = d >= 4 ? static_cast<int>(b * 0.85) : b;  // large groups have smaller wheels
    for (int k = 0; k < d; ++k, ++j) {
      const size_t entry = static_cast<size_t>(wheelCount + j);
      int s = entry < Axles.size() ? Axles[entry].Spacing : 0;
      // A stored spacing below the wheel size falls back to a default. The part's first wheel goes
      // a after lastX, a wheel inside a group goes e + 160, and the first wheel of a later group
      // goes e + gap + 160. For a part with two single-axle groups and 1120 mm wheels, gap is 2800
      // and the second wheel lands 4080 mm after the first.
      if (s < e) s = j == 0 ? a : k > 0 ? e + GroupAxleGap : e + gap + GroupAxleGap;
      // The sum is taken in long long and capped, so large stored spacings cannot overflow.
      x = static_cast<int>(std::min<long long>(static_cast<long long>(x) + s, MaxPositionMm));
      // X is the wheel centre; Width holds the diameter and Y and Height stay 0.
      Elements.push_back({TKind::Wheel, x, 0, e, 0});
      if (j == 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

void TVehicleDrawer::AddElement(TVehicleElementKind kind, int x1, int y1, int x2, int y2) {
  // Elements keep an origin and a size, so a box given from x2 back to x1 gets a negative width.
  // Box normalises that when it paints.
  Elements.push_back({kind, x1, y1, x2 - x1, y2 - y1});
}

void TVehicleDrawer::AddBody(char letter, int partIndex, int F, int L, int& hitch, int& front) {
  switch (letter) {
    case 'C':
      // The car body runs from 850 mm before the first wheel to 800 mm after the last.
      AddElement(TKind::PassengerCar, F - 850, 0, L + 800, 0);
      hitch = front = L + 800;
      break;
    case 'M':
      AddElement(TKind::CarBody, F - 900, 0, L + 800, 0);
      hitch = front = L + 900;
      break;
    case 'G':
      AddElement(TKind::CarBody, F - 900, 0, L + 800, 0);
      AddElement(TKind::BodyBox, F + 600, 400, L + 800, 2300);
      AddElement(TKind::Frame, F + 600, 400, L + 800, 1100);
      // Anything coupled behind hitches at the body's end. A semitrailer's box starts 600 mm
      // behind the first wheel, where the body box starts.
      hitch = L + 800, front = F + 600;
      break;
    case 'A':
      AddElement(TKind::BusBody, F - 1200, 0, L + 1200, 0);
      // A semitrailer after a bus starts its box over the bus's last wheel.
      hitch = L + 1200, front = L;
      break;
    case 'T':
    case 'S':
      AddElement(TKind::Frame, F + 800, 600, L + 1120, 1400);
      if (letter == 'T') AddElement(TKind::BodyBox, F + 1000, 1400, L + 1120, 3200);
      else AddElement(TKind::BodyBox, F + 1800, 1400, F + 2200, 1500);  // the fifth wheel
      // The cab has no size; DrawCab draws at fixed offsets from F - 1400, from 280 to 2200 mm.
      Elements.push_back({TKind::Cab, F - 1400, 0, 0, 0});
      hitch = L + 1120, front = F + 1000;
      break;
    case 'P':
      AddElement(TKind::Frame, F - 900, 600, L + 900, 1400);
      AddElement(TKind::BodyBox, F - 900, 1400, L + 900, 3200);
      // The drawbar spans from the previous part's hitch to this body's front, 600 to 760 mm above
      // the road.
      AddElement(TKind::Drawbar, hitch, 600, F - 900, 760);
      hitch = L + 900, front = F - 900;
      break;
    case 'H':
    case 'R':
      AddElement(TKind::Frame, F - 900, 600, L + 900, 1400);
      // The box starts at the previous part's front, which makes the semitrailer reach over its
      // tractor.
      AddElement(TKind::BodyBox, front, 1400, L + 900, 3200);
      // The support leg is drawn only when the semitrailer is the first part, with no tractor
      // under it.
      if (partIndex == 0) AddElement(TKind::SupportLeg, front + 900, 0, front + 1050, 1400);
      hitch = L + 900, front = F - 900;
      break;
    default:
      AddElement(TKind::OtherPart, F - 900, 600, L + 900, 3200);
      hitch = front = L + 900;
      break;
  }
}

// The element origin plus x, scaled; mirrored, the picture runs leftward from the rectangle's last
// column FLeft + FWidth - 1.
int TVehicleDrawer::Px(int x) const {
  const double mm = static_cast<double>(FOriginX) + x;
  return TruncToPixel(Mirrored ? FLeft + (FWidth - 1) - mm * FScale : FLeft + mm * FScale);
}

// y grows upward from FTop + FHeight, the row just below the rectangle in TRect terms. Shapes
// ending at Py(0) exclude that row, so wheels stand on the rectangle's bottom row.
int TVehicleDrawer::Py(int y) const {
  return TruncToPixel(FTop + FHeight - (static_cast<double>(FOriginY) + y) * FScale);
}

void TVehicleDrawer::Box(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const {
  const int l = Px(x1), r = Px(x2), t = Py(y1), b = Py(y2);
  // Mirroring and the upward y can swap the ends, so they are ordered first. The + 1 makes
  // Rectangle, which leaves out its right and bottom edges, include both mapped end pixels.
  canvas.Rectangle(std::min(l, r), std::min(t, b), std::max(l, r) + 1, std::max(t, b) + 1);
}

void TVehicleDrawer::Fill(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const {
  const int l = Px(x1), r = Px(x2), t = Py(y1), b = Py(y2);
  canvas.FillRect(std::min(l, r), std::min(t, b), std::max(l, r) + 1, std::max(t, b) + 1);
}

void TVehicleDrawer::Line(TGdiCanvas& canvas, int x1, int y1, int x2, int y2) const {
  canvas.MoveTo(Px(x1), Py(y1));
  canvas.LineTo(Px(x2), Py(y2));
}

void TVehicleDrawer::Polyline(TGdiCanvas& canvas, const std::vector<std::pair<int, int>>& points) const {
  // The list must not be empty; every caller passes a fixed literal list.
  canvas.MoveTo(Px(points.front().first), Py(points.front().second));
  for (size_t i = 1; i < points.size(); ++i) canvas.LineTo(Px(points[i].first), Py(points[i].second));
}

void TVehicleDrawer::Draw(TGdiCanvas& canvas, const TRect& rect) {
  const TGdiCanvas::TBrush savedBrush = canvas.Brush;
  const TGdiCanvas::TPen savedPen = canvas.Pen;
  const TGdiCanvas::TFont savedFont = canvas.Font;
  FLeft = rect.Left, FTop = rect.Top, FWidth = rect.Width(), FHeight = rect.Height();
  FScale = FHeight / MmPerHeight;

  canvas.Brush = {Color, TGdiCanvas::TBrushStyle::Solid};
  canvas.Pen = {OutlineColor, TGdiCanvas::TPenStyle::Solid, 1};
  // All bodies are painted before any wheel, so wheels stay on top of frames and bodies.
  for (const TVehicleElement& element : Elements)
    if (element.Kind != TKind::Wheel) DrawBody(canvas, element);
  // Wheels are numbered in Elements order, which is layout order, so wheel i matches axle entry i.
  int index = 0;
  for (const TVehicleElement& element : Elements)
    if (element.Kind == TKind::Wheel) DrawWheel(canvas, element, index++);

  canvas.Brush = savedBrush;
  canvas.Pen = savedPen;
  canvas.Font = savedFont;
}

void TVehicleDrawer::DrawBody(TGdiCanvas& canvas, const TVehicleElement& element) {
  // Setting the origin lets each draw routine work in coordinates local to its element.
  FOriginX = element.X;
  FOriginY = element.Y;
  switch (element.Kind) {
    case TKind::Cab: DrawCab(canvas); break;
    case TKind::Frame:
    case TKind::BodyBox:
    case TKind::Drawbar:
    case TKind::SupportLeg: Box(canvas, 0, 0, element.Width, element.Height); break;
    case TKind::BusBody: DrawBusBody(canvas, element.Width); break;
    case TKind::CarBody: DrawCarBody(canvas, element.Width); break;
    case TKind::PassengerCar: DrawPassengerCar(canvas, element.Width); break;
    case TKind::OtherPart: DrawOtherPart(canvas, element.Width, element.Height); break;
    case TKind::Wheel: break;
  }
}

void TVehicleDrawer::DrawCab(TGdiCanvas& canvas) const {
  // The fills use the brush alone; the polyline and line then draw the outline and window frame
  // over them.
  Fill(canvas, 280, 600, 2200, 1880);
  Fill(canvas, 1400, 1880, 2200, 2880);
  Polyline(canvas, {{280, 1880}, {280, 600}, {2200, 600}, {2200, 2880}, {1400, 2880}, {1400, 1880},
                    {280, 1880}, {600, 2880}, {1400, 2880}});
  Line(canvas, 800, 2880, 800, 1880);
  Box(canvas, 200, 600, 480, 1080);
}

void TVehicleDrawer::DrawBusBody(TGdiCanvas& canvas, int width) const {
  Box(canvas, 80, 600, width, 1880);
  Box(canvas, 0, 600, 400, 1080);
  // Window posts every 1600 mm from 1000 mm in, while q < width - 1200. A 12000 mm body gets posts
  // at q = 0 through 9600, seven in all.
  for (int q = 0; q < width - 1200; q += 1600) Line(canvas, q + 1000, 1880, q + 1000, 2680);
  Polyline(canvas, {{80, 1880}, {360, 2680}, {width - 80, 2680}, {width, 1880}});
}

void TVehicleDrawer::DrawCarBody(TGdiCanvas& canvas, int width) const {
  Box(canvas, 80, 400, width, 1280);
  Box(canvas, 0, 400, 200, 680);
  for (int q = 0; q < width - 1200; q += 1200) Line(canvas, q + 1000, 1280, q + 1000, 1880);
  Polyline(canvas, {{80, 1280}, {520, 1880}, {width, 1880}, {width, 1280}});
}

void TVehicleDrawer::DrawPassengerCar(TGdiCanvas& canvas, int width) const {
  // s centres a 2600 mm roof on the body. A 4000 mm body gives s = 780.
  const int s = (width - 2600) / 2 + 80;
  Box(canvas, 80, 400, width, 1080);
  Box(canvas, 0, 400, 200, 680);
  Polyline(canvas, {{s, 1080}, {s + 600, 1680}, {s + 2000, 1680}, {s + 2600, 1080}});
  for (int x : {s + 1320, s + 600, s + 2000}) Line(canvas, x, 1080, x, 1680);
}

void TVehicleDrawer::DrawOtherPart(TGdiCanvas& canvas, int width, int height) const {
  Box(canvas, 0, 0, width, height);
  // The "?" fills the box height less 3 pixels, with a minimum font height of 1. It is centred on
  // the box and placed 1 pixel below its top edge.
  const int v = static_cast<int>(height * FScale - 3);
  canvas.Font.Name = "Arial";
  canvas.Font.Color = OutlineColor;
  canvas.Font.SetHeight(v < 2 ? 1 : v);
  canvas.TextOut(Px(width / 2) - canvas.TextWidth("?") / 2, Py(height) + 1, "?");
}

void TVehicleDrawer::DrawWheel(TGdiCanvas& canvas, const TVehicleElement& wheel, int index) {
  FOriginX = wheel.X;
  FOriginY = wheel.Y;
  // The diameter is at least 3 pixels. For a 1120 mm wheel at 0.025 pixels per mm, d is 28, which
  // becomes 29.
  int d = static_cast<int>(wheel.Width * FScale);
  if (d < 3) d = 3;
  else if (d >= 6 && d <= 29 && d % 2 == 0) ++d;  // an odd size has a centre pixel
  // The hub ring is drawn only when the hub inset exceeds 1 pixel, so only from d = 8 up.
  const int r = d / 2, hub = static_cast<int>(d * 0.25);
  const int cx = Px(0), gy = Py(0);

  // Wheels beyond the axle list take Color and get no marks.
  const bool hasEntry = static_cast<size_t>(index) < Axles.size();
  canvas.Brush = {hasEntry ? Axles[static_cast<size_t>(index)].Color : Color, TGdiCanvas::TBrushStyle::Solid};
  canvas.Pen = {OutlineColor, TGdiCanvas::TPenStyle::Solid, 1};
  // From cx - r for d pixels, so an odd d like 29 covers cx - 14 to cx + 14, and the bottom row is
  // gy - 1.
  canvas.Ellipse(cx - r, gy - d, cx - r + d, gy);
  if (hub > 1) canvas.Ellipse(cx - r + hub, gy - d + hub, cx - r + d - hub, gy - hub);
  if (hasEntry) DrawAxleMarks(canvas, index, cx, gy, d);
}

void TVehicleDrawer::DrawAxleMarks(TGdiCanvas& canvas, int index, int cx, int gy, int d) {
  // These pixel positions are used by the next axle's group bar, so they must be written in wheel
  // order during this pass.
  TAxle& axle = Axles[static_cast<size_t>(index)];
  axle.X = cx;
  axle.Y = gy;
  const int r = d / 2;
  // Only the colour changes; the style stays Solid from DrawWheel, which sets both again for the
  // next wheel.
  canvas.Brush.Color = BackgroundColor;
  if (axle.Wheels > 0) {
    const int t = static_cast<int>(d * 0.35);
    // Each box is t pixels tall, stacked below the road line. With d = 29, t = 10, and box k runs
    // from gy + 10k + 1 to gy + 10k + 10.
    for (int k = 0; k < std::min(axle.Wheels, MaxTyreBoxes); ++k) canvas.Rectangle(cx - r, gy + k * t + 1, cx - r + d, gy + k * t + t);
  }
  if (axle.Liftable) {
    const int r2 = r / 2;
    canvas.Polygon({{cx - r, gy - d - r}, {cx, gy - d - 2 * r}, {cx + r, gy - d - r}, {cx + r2, gy - d - r},
                    {cx + r2, gy - d}, {cx - r2, gy - d}, {cx - r2, gy - d - r}});
  }
  if (axle.AirSuspension) {
    const int a = static_cast<int>(d * 0.2), b = static_cast<int>(d * 0.35);
    // Two ovals, each b high and inset a on both sides, stacked directly above the wheel.
    canvas.Ellipse(cx - r + a, gy - d, cx - r + d - a, gy - d + b);
    canvas.Ellipse(cx - r + a, gy - d + b, cx - r + d - a, gy - d + 2 * b);
  }
  if (ShowGroups && index > 0 && Type.IsJoinedToPrevious(index)) {
    const TAxle& p = Axles[static_cast<size_t>(index - 1)];
    // The bar joins the previous wheel's centre to this one at mid-wheel height. This wheel's
    // radius is used for both ends, and the 11-pixel rings mark each centre.
    canvas.Rectangle(p.X, p.Y - r - 2, cx, gy - r + 2);
    canvas.Ellipse(p.X - 5, p.Y - r - 5, p.X + 6, p.Y - r + 6);
    canvas.Ellipse(cx - 5, gy - r - 5, cx + 6, gy - r + 6);
  }
}
