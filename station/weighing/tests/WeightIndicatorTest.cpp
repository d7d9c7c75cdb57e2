// The weight indicator rendered offscreen into images and probed at known pixels: the colours
// by weight and thresholds, the platform boxes, the axle marks of a guided weighing, the list
// and single-line forms of the dynamic regime, the texts without scales and the distance
// overlay.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "database/tests/TestSupport.h"
#include "station/weighing/WeightIndicator.h"

namespace {

// These are the colours the indicator paints, compared as exact RGB values.
const QRgb Grey = qRgb(0x80, 0x80, 0x80), Silver = qRgb(0xC0, 0xC0, 0xC0), Green = qRgb(0, 0x80, 0),
           Lime = qRgb(0, 0xFF, 0), Yellow = qRgb(0xFF, 0xFF, 0), Red = qRgb(0xFF, 0, 0), Black = qRgb(0, 0, 0),
           White = qRgb(0xFF, 0xFF, 0xFF);

QImage Paint(const TIndicatorView& view, int w = 400, int h = 160) {
  QImage image(w, h, QImage::Format_RGB32);
  // The magenta fill is how StaticWeightColoursTextAndTonnes proves the indicator painted the
  // whole area: it counts 0 magenta pixels.
  image.fill(Qt::magenta);   // every pixel the indicator leaves alone shows
  IndicatorPaintBoxPaint(image, view);
  return image;
}

// Pixels of dark text, antialiased edges included.
int CountDark(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // All three channels below 96 also counts the dark antialiased edges of text on a light
      // background.
      n += qRed(c) < 96 && qGreen(c) < 96 && qBlue(c) < 96;
    }
  return n;
}

int CountColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

// A row filled with the colour across the whole width, from the top; -1 when none.
int FullRow(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y) {
    bool full = true;
    // The scan stops at the first pixel of another colour, so the row counts as full only if every
    // pixel matches.
    for (int x = 0; x < image.width() && full; ++x) full = image.pixel(x, y) == colour;
    if (full) return y;
  }
  return -1;
}

std::string Hex(QRgb c) {
  char text[16];
  // Only the RGB part is printed, so the alpha byte never decides a match, and a failing check
  // shows readable colours.
  std::snprintf(text, sizeof text, "#%06x", c & 0xFFFFFF);
  return text;
}

TIndicatorView StaticView(int weight) {
  TIndicatorView v;
  v.Connected = true;
  v.Regime = 2;
  v.StaticWeight = weight;
  return v;
}

class WeightIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }
};

TEST_F(WeightIndicatorTest, StaticWeightColoursTextAndTonnes) {
  struct Case {
    int Weight, Min, Max;
    QRgb Background, Text;
    const char* Tonnes;
  } cases[] = {
      {3990, 4000, 7000, Lime, Black, "3.99 т"},
      {4000, 4000, 7000, Yellow, Black, "4.00 т"},
      {5000, 4000, 7000, Yellow, Black, "5.00 т"},
      {6999, 4000, 7000, Yellow, Black, "7.00 т"},
      {7000, 4000, 7000, Red, White, "7.00 т"},
      {0, 4000, 7000, Green, Black, "0.00 т"},
      {-20, 4000, 7000, Lime, Black, "-0.02 т"},
      {12345, 10000, 20000, Yellow, Black, "12.35 т"},   // the thresholds come from the settings
  };
  for (const Case& c : cases) {
    TIndicatorView v = StaticView(c.Weight);
    v.MinAxisWeight = c.Min;
    v.MaxAxisWeight = c.Max;
    const QImage image = Paint(v);
    const std::string at = std::to_string(c.Weight);
    EXPECT_EQ(Hex(image.pixel(2, 2)), Hex(c.Background)) << at;
    EXPECT_EQ(Hex(image.pixel(397, 157)), Hex(c.Background)) << at;
    EXPECT_EQ(CountColour(image, qRgb(255, 0, 255)), 0) << at << ": the whole area is painted";
    EXPECT_GT(CountColour(image, c.Text), 200) << at << ": the weight is written in the text colour";
    // Black text must leave no white pixels, and white text no black ones.
    EXPECT_EQ(CountColour(image, c.Text == Black ? White : Black), 0) << at << ": and only in it";
    EXPECT_EQ(indicator::TonnesText(c.Weight), c.Tonnes) << at;
  }
}

TEST_F(WeightIndicatorTest, PlatformBoxesOnePerTonneAtMostEight) {
  struct Case {
    int P1, P2, Left, Right;
  } cases[] = {{2500, 9800, 2, 8}, {0, 999, 0, 0}, {1000, 8999, 1, 8}, {-3000, 7999, 0, 7}};
  for (const Case& c : cases) {
    TIndicatorView v = StaticView(3000);
    v.CanPlatforms = true;
    v.Platform1Weight = c.P1;
    v.Platform2Weight = c.P2;
    const QImage image = Paint(v, 400, 170);
    const std::string at = std::to_string(c.P1) + "/" + std::to_string(c.P2);
    for (int platform = 1; platform <= 2; ++platform)
      for (int i = 0; i < 8; ++i) {
        const indicator::TBox b = indicator::PlatformBox(platform, i, 400, 170);
        // The centre of a box is black when the box is shown; otherwise it keeps the lime
        // background of weight 3000.
        const QRgb centre = image.pixel((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
        const bool shown = i < (platform == 1 ? c.Left : c.Right);
        EXPECT_EQ(Hex(centre), Hex(shown ? Black : Lime)) << at << " platform " << platform << " box " << i;
      }
    // no box crosses the bottom margin or its neighbour's gap
    const indicator::TBox lowest = indicator::PlatformBox(1, 0, 400, 170);
    // At 400x170 the boxes keep a 5-pixel bottom margin and 6-pixel side margins, and they stack
    // upward with a 2-pixel gap between boxes.
    EXPECT_EQ(lowest.Bottom, 165);
    EXPECT_EQ(lowest.Left, 6);
    EXPECT_EQ(indicator::PlatformBox(2, 0, 400, 170).Right, 394);
    EXPECT_EQ(indicator::PlatformBox(1, 1, 400, 170).Bottom, lowest.Top - 2);
  }
  TIndicatorView v = StaticView(3000);
  // CanPlatforms is left false here.
  v.Platform1Weight = 5000;   // without platforms on the server nothing is drawn
  EXPECT_EQ(Hex(Paint(v, 400, 170).pixel(11, 160)), Hex(Lime));
}

TEST_F(WeightIndicatorTest, AxleMarksOfAGuidedWeighing) {
  TIndicatorView v = StaticView(8000);   // red, white marks
  v.ControlAxleCount = 4;
  // Two axles are weighed out of four expected. Large rings mark the weighed axles and small rings
  // the expected ones, so mark 4 shows neither and stays red.
  v.AxleWeights = {6000, 8000};
  // Marks are centred 16 pixels above the bottom edge.
  const int w = 400, h = 160, y = h - 16;
  const QImage image = Paint(v, w, h);
  for (int i = 0; i < 5; ++i) {
    const int x = indicator::AxleMarkX(i, w);
    const bool fixed = i < 2, expected = i < 4;
    // The probes sit 8 pixels out for the large ring and 3 for the small one.
    EXPECT_EQ(Hex(image.pixel(x + 8, y)), Hex(fixed ? White : Red)) << "large ring " << i;
    EXPECT_EQ(Hex(image.pixel(x, y - 8)), Hex(fixed ? White : Red)) << "large ring " << i;
    EXPECT_EQ(Hex(image.pixel(x + 3, y)), Hex(expected ? White : Red)) << "small ring " << i;
    EXPECT_EQ(Hex(image.pixel(x, y)), Hex(Red)) << "rings are not filled " << i;
  }
  // the step: 24 pixels once the width less 56 is above 199, else an eighth of it
  struct Step {
    int Width, Second;
  } steps[] = {{400, 52}, {256, 52}, {255, 52}, {200, 46}, {160, 41}};
  for (const Step& s : steps) {
    // The first mark is at x 28 whatever the width.
    EXPECT_EQ(indicator::AxleMarkX(0, s.Width), 28);
    EXPECT_EQ(indicator::AxleMarkX(1, s.Width), s.Second) << s.Width;
  }
}

TEST_F(WeightIndicatorTest, DynamicAxlesAsAListOrASingleLine) {
  TIndicatorView v;
  v.Connected = true;
  v.Regime = 1;
  // waiting: lime, black text, no rule
  QImage waiting = Paint(v);
  EXPECT_EQ(Hex(waiting.pixel(1, 1)), Hex(Lime));
  EXPECT_GT(CountColour(waiting, Black), 100);
  // The heaviest axle, 9300, gives red, so the text turns white.
  v.AxleWeights = {6100, 9250, 9300};
  struct Case {
    int W, H;
    bool List;
  } cases[] = {{400, 300, true}, {400, 160, true}, {160, 60, false}, {200, 40, false}};
  for (const Case& c : cases) {
    const QImage image = Paint(v, c.W, c.H);
    const std::string at = std::to_string(c.W) + "x" + std::to_string(c.H);
    EXPECT_EQ(Hex(image.pixel(1, 1)), Hex(Red)) << at << ": the heaviest axle's colour";
    EXPECT_GT(CountColour(image, White), 20) << at;
    const int rule = FullRow(image, White);
    EXPECT_EQ(rule >= 0, c.List) << at << ": the rule under the list";
    if (c.List) {
      // With no full white row starting two pixels below the rule, and a white pixel at rule+1,
      // the rule is exactly two rows thick.
      EXPECT_EQ(FullRow(image.copy(0, rule + 2, c.W, c.H - rule - 2), White), -1) << at << ": two pixels thick";
      EXPECT_EQ(image.pixel(0, rule + 1), White) << at;
    }
  }
  // one axle: the whole height is its row; never a rule
  v.AxleWeights = {3000};
  const QImage one = Paint(v);
  EXPECT_EQ(Hex(one.pixel(1, 1)), Hex(Lime));
  EXPECT_EQ(FullRow(one, Black), -1);
}

TEST_F(WeightIndicatorTest, WithoutScalesTheStateIsWrittenOnSilver) {
  struct Case {
    bool Connecting, Lost;
    const char* Text;
  } cases[] = {{false, false, "весы отключены"},
               {true, false, "установка связи..."},
               {false, true, "связь потеряна..."},
               {true, true, "связь потеряна..."}};
  for (const Case& c : cases) {
    TIndicatorView v;
    v.Regime = 2;
    v.StaticWeight = 9000;
    v.Connecting = c.Connecting;
    v.ConnectionLost = c.Lost;
    const QImage image = Paint(v);
    EXPECT_EQ(Hex(image.pixel(2, 2)), Hex(Silver)) << c.Text;
    EXPECT_GT(CountDark(image), 20) << c.Text;
    EXPECT_EQ(indicator::DisconnectedText(v), std::string(c.Text));
  }
  // connected without a regime: the grey area only
  TIndicatorView none;
  none.Connected = true;
  const QImage grey = Paint(none);
  EXPECT_EQ(CountColour(grey, Grey), grey.width() * grey.height());
}

TEST_F(WeightIndicatorTest, TheDistanceWarningCoversEverythingButAOnePixelBorder) {
  TIndicatorView v;
  v.Connected = true;
  v.Regime = 1;
  v.AxleWeights = {2000, 3000};
  v.DistanceWarning = true;
  const QImage image = Paint(v);
  EXPECT_EQ(Hex(image.pixel(0, 0)), Hex(Lime)) << "the border shows what lies below";
  EXPECT_EQ(Hex(image.pixel(399, 80)), Hex(Lime));
  // The red warning fills the rectangle from (1,1) to (398,158).
  EXPECT_EQ(Hex(image.pixel(1, 1)), Hex(Red));
  EXPECT_EQ(Hex(image.pixel(398, 158)), Hex(Red));
  EXPECT_GT(CountColour(image, White), 200) << "the warning in white";
  EXPECT_EQ(CountColour(image.copy(1, 1, 398, 158), Black), 0) << "the axle list is covered";
  TIndicatorView below = v;
  below.DistanceWarning = false;
  // Without the warning, the list's rule is black, as the list's text is on a lime background;
  // that rule row is then probed on the border.
  const int rule = FullRow(Paint(below), Black);
  ASSERT_GE(rule, 0);
  EXPECT_EQ(Hex(image.pixel(0, rule)), Hex(Black)) << "only the border shows the rule of the list below";
  // nothing to paint in an empty box
  QImage empty;
  IndicatorPaintBoxPaint(empty, v);
  // A null image is left untouched and stays null.
  EXPECT_TRUE(empty.isNull());
}

}  // namespace
