// The display widgets rendered offscreen: the clock's tick and interval, the monitoring strip's
// queue, bars and removal, the vehicle schema and the photo's stamp.
#include "station/display/DateTimeForm.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/Options.h"
#include "core/StringTools.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/tests/SchemaChecks.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"

namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "rlk_display_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

class DisplayWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    Options.MonitoringSpeed = 2;
    Options.VoiceSide = false;
    Options.WeightUnits = 0;
  }
};

bool IsTransparent(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) == 0; }

// On a screen scaled by 1.5, as a post's desktop set to 150 %: the scale is the application's
// from its start, so only a test that makes it (in a process of its own, as ctest runs each) has it.
class DisplayWidgetsAtScale : public DisplayWidgets {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) qputenv("QT_SCALE_FACTOR", "1.5");
    DisplayWidgets::SetUp();
    qunsetenv("QT_SCALE_FACTOR");
    FScaled = qApp->devicePixelRatio() == 1.5;
  }
  bool FScaled = false;
};

// A two-axle vehicle, its first axle over its limit.
TVehicleSchema TwoAxleSchema() {
  TVehicleSchema schema;
  schema.Code = "T2";
  schema.AxleCount = 2;
  schema.Axles[0] = {6500, 100, 6000, 0, true};
  schema.Axles[1] = {9000, 100, 10000, 3500, false};
  return schema;
}

}  // namespace

TEST_F(DisplayWidgets, ClockWaitsUntilJustAfterTheNextMinute) {
  struct TCase {
    int Second, IntervalMs;
  };
  for (const TCase c : {TCase{0, 61000}, TCase{1, 60000}, TCase{30, 31000}, TCase{59, 2000}})
    EXPECT_EQ(TDateTimeForm::NextIntervalMs(c.Second), c.IntervalMs) << c.Second;

  const TDateTime now = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 45, 0);
  TManualClock manual(now);
  TDateTimeForm clock(nullptr, &manual);
  EXPECT_EQ(clock.Timer->interval(), 1);
  clock.TimerTick();
  EXPECT_EQ(platform::FromQString(clock.TimeLabel->text()), StringTools::DateToText(now) + "  14:07");
  EXPECT_EQ(clock.Timer->interval(), 16000);
}

TEST_F(DisplayWidgets, StripQueuesAVehicleBehindThePreviousOne) {
  TMonitoringForm strip;
  strip.AddVehicle({"T2", 2, 2, {6000, 8000}});
  strip.AddVehicle({"T2P11", 3, 4, {6000, 9000, 7000, 7000}});
  ASSERT_EQ(strip.Vehicles().size(), 2u);
  const auto& first = strip.Vehicles().front();
  const auto& second = strip.Vehicles().back();
  EXPECT_EQ(first.X, strip.Strip().width());
  EXPECT_GT(first.Width, 20);
  EXPECT_EQ(second.X, first.X + first.Width);
  EXPECT_TRUE(strip.Timer->isActive());
}

TEST_F(DisplayWidgets, FromTheLeftAVehicleStartsOutsideTheLeftEdge) {
  Options.VoiceSide = true;
  TMonitoringForm strip;
  strip.AddVehicle({"T2", 2, 2, {6000, 8000}});
  strip.AddVehicle({"T2", 2, 2, {6000, 8000}});
  const auto& first = strip.Vehicles().front();
  EXPECT_EQ(first.X, -200);
  EXPECT_EQ(strip.Vehicles().back().X, first.X - first.Width);
  strip.TimerTick();
  EXPECT_EQ(strip.Vehicles().front().X, -198);
}

TEST_F(DisplayWidgets, AxleBarIsAsLongAsTheLoadInTonnes) {
  TMonitoringForm strip;
  strip.AddVehicle({"T11", 2, 3, {500, 12000, 3000}});
  const QImage& bitmap = strip.Vehicles().front().Bitmap;
  // The bars hang below the road line at y = 40; a load under a tonne shows none.
  TVehicleDrawer drawer;
  drawer.SetType("T11");
  drawer.Layout();
  QImage scratch(200, 80, QImage::Format_RGB32);
  QPainter painter(&scratch);
  TGdiCanvas canvas(painter);
  drawer.Draw(canvas, TRect{0, 0, 200, 40});
  painter.end();
  const int light = drawer.Axles[0].X, heavy = drawer.Axles[1].X;
  for (int y = 41; y < 80; ++y) EXPECT_TRUE(IsTransparent(bitmap, light - 2, y)) << y;
  EXPECT_FALSE(IsTransparent(bitmap, heavy - 2, 45));
  EXPECT_FALSE(IsTransparent(bitmap, heavy - 2, 50));
  EXPECT_TRUE(IsTransparent(bitmap, heavy - 2, 55));
}

TEST_F(DisplayWidgets, VehicleLeavesAfterPassingMinusThousandAndTheTimerStops) {
  TMonitoringForm strip;
  strip.AddVehicle({"T2", 2, 2, {6000, 8000}});
  const int start = strip.Vehicles().front().X;
  // 2 pixels a tick: removed at the first tick that leaves it below -1000.
  const int ticks = (start + 1000) / 2 + 1;
  for (int i = 0; i < ticks - 1; ++i) strip.TimerTick();
  ASSERT_EQ(strip.Vehicles().size(), 1u);
  EXPECT_EQ(strip.Vehicles().front().X, start - 2 * (ticks - 1));
  strip.TimerTick();
  EXPECT_TRUE(strip.Vehicles().empty());
  EXPECT_FALSE(strip.Timer->isActive());
}

TEST_F(DisplayWidgets, StripDrawsMovingVehiclesOverRoadAndVerge) {
  TMonitoringForm strip;
  strip.AddVehicle({"T2", 3, 2, {6000, 8000}});
  for (int i = 0; i < 100; ++i) strip.TimerTick();
  const QImage& image = strip.Strip();
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image.pixel(2, 45) & 0xFFFFFF, 0xC0C0C0u);
  // The red vehicle now stands 200 pixels left of where it started.
  bool red = false;
  for (int x = 0; x < image.width() && !red; ++x)
    for (int y = 0; y < 40 && !red; ++y) red = (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
  EXPECT_TRUE(red);
}

TEST_F(DisplayWidgets, SchemaWindowDrawsTheHeldSchemaAndFollowsTheUnits) {
  TVehicleSchemaForm form;
  const QImage blank = form.Bitmap();
  const TVehicleSchema schema = TwoAxleSchema();
  form.SetSchema(schema);
  EXPECT_TRUE(form.Schema().Valid);
  QImage expected(form.Bitmap().size(), QImage::Format_RGB32);
  expected.fill(Qt::white);
  {
    QPainter painter(&expected);
    TGdiCanvas canvas(painter);
    TVehicleSchema valid = schema;
    valid.Valid = true;
    DrawVehicleSchema(valid, canvas, TRect{0, 0, expected.width(), expected.height()}, 0);
  }
  EXPECT_EQ(form.Bitmap(), expected);
  EXPECT_NE(form.Bitmap(), blank);
  const QImage tonnes = form.Bitmap();
  Options.WeightUnits = 1;
  form.Redraw();
  EXPECT_NE(form.Bitmap(), tonnes);
}

// On a screen scaled by 1.5 a schema drawn with as many pixels as its window's size was stretched
// half as large again on its way to the screen, its rules and letters smeared. It is drawn with
// the screen's pixels, which the screen gets as they are; a rule one unit high stays pure: no
// row of it shades into the white beside it.
TEST_F(DisplayWidgetsAtScale, ASchemaIsDrawnWithTheScreensOwnPixels) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TVehicleSchemaForm form;
  form.resize(241, 204);
  const TVehicleSchema schema = TwoAxleSchema();
  form.SetSchema(schema);
  ASSERT_EQ(form.devicePixelRatioF(), 1.5);
  const QImage bitmap = form.Bitmap();
  EXPECT_EQ(bitmap.size(), QSize(362, 306));
  EXPECT_EQ(bitmap.devicePixelRatio(), 1.5);
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {
    form.show();
    QTest::qWait(500);
    form.screen()->grabWindow(0).save(QString::fromUtf8(dir) + "/schema-at-1.5.png");
  }
  QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.size(), QSize(362, 306)) << "the screen gets the bitmap's pixels";
  shown.setDevicePixelRatio(bitmap.devicePixelRatio());
  EXPECT_EQ(shown, bitmap);
  // A column left of the vehicle's axles, through the bar area: white with the rules across it
  // (the load of 0 black, every 5 t silver, every tonne light grey), each one or two pixels high.
  const int x = 12 * 3 / 2, top = form.Texts().ZeroLine * 3 / 2;
  const QRgb pure[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0xEEEEEE};
  int silverRows = 0, run = 0;
  for (int y = top; y < bitmap.height() - 15 * 3 / 2; ++y) {
    const QRgb c = bitmap.pixel(x, y) & 0xFFFFFF;
    EXPECT_NE(std::find(std::begin(pure), std::end(pure), c), std::end(pure)) << std::hex << c << " at " << std::dec << y;
    run = c == 0xC0C0C0 ? run + 1 : 0;
    silverRows += c == 0xC0C0C0;
    EXPECT_LE(run, 2) << "a rule of one unit is at most two pixels high, at " << y;
  }
  EXPECT_GE(silverRows, 2) << "the 5 t and 10 t rules";
}

// The schema's figures are the axle loads less the scales' tolerance, and the total is their sum:
// neither the journal's weighed total nor the reports' counted total mass. The window says so.
TEST_F(DisplayWidgets, SchemaWindowSaysWhatItsFiguresAre) {
  TVehicleSchemaForm form;
  const std::string tip = platform::FromQString(form.toolTip());
  EXPECT_NE(tip.find("за вычетом погрешности"), std::string::npos) << platform::Cp1251ToUtf8(tip);
  EXPECT_NE(tip.find("их сумма"), std::string::npos) << platform::Cp1251ToUtf8(tip);
}

namespace {

// A truck of the schema tests: its loads and spacings, axle by axle, at 25 km/h.
struct TSchemaTruck {
  const char* Code;
  std::vector<int> Loads, Spacings;  // kg; mm from the previous axle
};

TVehicleSchema SchemaOf(const TSchemaTruck& truck) {
  TVehicleSchema schema;
  schema.Code = truck.Code;
  schema.AxleCount = static_cast<int>(truck.Loads.size());
  schema.Speed = 25;
  for (int i = 0; i < schema.AxleCount; ++i) schema.Axles[i] = {truck.Loads[i], 600, 10000, truck.Spacings[i], false};
  return schema;
}

}  // namespace

// The schema windows at the sizes the demo's windows take under a window manager, as measured in
// them: post A's 262 x 87 and 290 x 87, post B's 270 x 66 and 298 x 66 on a 1366 x 768 screen;
// 262 x 182, 290 x 182, 270 x 159 and 298 x 159 on a 1600 x 1000 one; 173 x 162 and 269 x 162 in a
// main window that fills a 1366 x 768 screen; 402 x 66 and 430 x 66 in one that fills a 1920 x 1080
// screen at a scale of 1.5; 100 x 66 in an 800 x 600 one (69 x 52 and 78 x 52 before the schema
// windows kept the width of their speed and total: the loads of a five-axle truck ran into each
// other at the bottom); 241 x 204 as made. Their texts are Liberation Sans
// of 11 pixels ("Tahoma" at 8 points). The trucks of the overloaded convoy, with loads alike on
// axles 1.3 m apart and limits marked: "7.307.29" and "6.836.70" ran together, "7.29" was drawn
// over "10.95", a load over a wheel, the spacing "1.31" over the bars of axles 4 and 5, a bar's end
// on the load "8.68" of the axle before, and a tridem's loads interleaved on two lines ("8.68 8.48"
// above "11.21 8.51"). Every load is written, in the axles' order, on no other text, bar or wheel.
TEST_F(DisplayWidgets, SchemaTextsStayApartAtTheSizesOfTheDemosWindows) {
  TVehicleSchemaForm form;
  {
    QImage bitmap = form.Bitmap();
    QPainter painter(&bitmap);
    QFont font(GdiFaceName("Tahoma"));
    font.setPointSize(8);
    painter.setFont(font);
    EXPECT_EQ(painter.fontInfo().family().toStdString(), "Liberation Sans");
    EXPECT_EQ(painter.fontInfo().pixelSize(), 11);
  }
  const QSize sizes[] = {{262, 87},  {290, 87},  {270, 66},  {298, 66},  {262, 182}, {290, 182},
                         {270, 159}, {298, 159}, {173, 162}, {269, 162}, {241, 204}, {402, 66},
                         {430, 66},  {100, 66}};
  const TSchemaTruck trucks[] = {{"S11H3", {7380, 10950, 7300, 7290, 7310}, {0, 3600, 5200, 1300, 1300}},
                {"S11H3", {6830, 12260, 6700, 6830, 6700}, {0, 3600, 5200, 1300, 1300}},
                {"S11H3", {5550, 11210, 8680, 8510, 8480}, {0, 3610, 5220, 1310, 1310}},
                {"S11H3", {7200, 12600, 9800, 9900, 9700}, {0, 3600, 5200, 1300, 1300}},
                {"T12P11", {7400, 7300, 7290, 9300, 9200}, {0, 3800, 1350, 5000, 3800}},
                {"T12P11", {7400, 11200, 11100, 9300, 9200}, {0, 3800, 1350, 5000, 3800}},
                {"T12", {7600, 11800, 11700}, {0, 3800, 1350}},
                {"T11", {6300, 12900}, {0, 3900}}};
  for (const QSize& size : sizes)
    for (const TSchemaTruck& truck : trucks) {
      SCOPED_TRACE(testing::Message() << truck.Code << " " << truck.Loads[1] << " " << size.width() << "x" << size.height());
      form.resize(size);
      form.SetSchema(SchemaOf(truck));
      ASSERT_EQ(form.Bitmap().size(), size);
      const TSchemaTexts& texts = form.Texts();
      ASSERT_EQ(texts.Loads.size(), truck.Loads.size());
      ExpectReadableSchema(texts, size.width(), size.height());
      // only a window of 800 x 600 leaves a load out, and never the first
      const auto leftOut = std::count_if(texts.Loads.begin(), texts.Loads.end(), [](const auto& l) { return l.first.empty(); });
      EXPECT_EQ(leftOut > 0, leftOut > 0 && size == QSize(100, 66)) << leftOut << " left out";
      EXPECT_FALSE(texts.Loads.front().first.empty());
    }
}

// In a 1366 x 768 main window the schemas are 173 x 162 and 269 x 162 (the window filling the
// screen), post A's 262 x 87 and 290 x 87, post B's 270 x 66 and 298 x 66 (and 241 x 120, where the
// loads of two of the trucks below take a smaller letter to keep clear). Their load texts ran
// into each other and over the grey rules of 5, 10 and 15 t: "11.21-8.68-8.51-8.48", a rule through
// the blank between them, read as minus signs. No load text lies on a grey rule, and two texts on
// one line keep a blank apart (a smaller letter, down to 6 points, a band between other rules, or a
// line lower, where that is what it takes).
TEST_F(DisplayWidgets, SchemaLoadTextsKeepClearOfTheRulesAndOfEachOtherAt1366x768) {
  TVehicleSchemaForm form;
  const QSize sizes[] = {{173, 162}, {269, 162}, {262, 87}, {290, 87}, {270, 66}, {298, 66}, {241, 120}};
  const TSchemaTruck trucks[] = {{"S11H3", {7380, 10950, 7300, 7290, 7310}, {0, 3600, 5200, 1300, 1300}},
                {"S11H3", {5550, 11210, 8680, 8510, 8480}, {0, 3610, 5220, 1310, 1310}},
                {"S11H3", {7200, 12600, 9800, 9900, 9700}, {0, 3600, 5200, 1300, 1300}},
                {"T12P11", {7400, 11200, 11100, 9300, 9200}, {0, 3800, 1350, 5000, 3800}},
                {"T12", {7600, 11800, 11700}, {0, 3800, 1350}},
                {"T11", {4900, 10100}, {0, 3900}}};
  int smaller = 0;
  for (const QSize& size : sizes)
    for (const TSchemaTruck& truck : trucks) {
      SCOPED_TRACE(testing::Message() << truck.Code << " " << truck.Loads[1] << " " << size.width() << "x" << size.height());
      form.resize(size);
      form.SetSchema(SchemaOf(truck));
      const TSchemaTexts& texts = form.Texts();
      ASSERT_EQ(texts.Loads.size(), truck.Loads.size());
      ASSERT_EQ(texts.Rules.size(), 3u);
      ExpectReadableSchema(texts, size.width(), size.height());
      EXPECT_GE(texts.LoadFontSize, 6);
      smaller += texts.LoadFontSize < 8;
      // what is drawn is where the texts are said to be: no black letter just right of a load text
      // (a text drawn larger than it was placed would run on there)
      const QImage& drawn = form.Bitmap();
      for (const auto& [text, r] : texts.Loads)
        for (int y = r.Top; y < r.Bottom; ++y)
          for (int x = r.Right; x < std::min(r.Right + 2, size.width()); ++x)
            EXPECT_GT(qGray(drawn.pixel(x, y)), 96) << text << " runs on at " << x << "," << y;
      for (std::size_t i = 0; i < texts.Loads.size(); ++i) {
        const auto& [text, r] = texts.Loads[i];
        for (const TRect& rule : texts.Rules)
          EXPECT_FALSE(SchemaRectsOverlap(r, rule)) << text << " on the rule at " << rule.Top;
        for (std::size_t j = 0; j < i; ++j) {
          const TRect& o = texts.Loads[j].second;
          if (r.Top >= o.Bottom || o.Top >= r.Bottom) continue;   // on other lines
          EXPECT_GE(std::max(r.Left - o.Right, o.Left - r.Right), 2) << text << " beside " << texts.Loads[j].first;
        }
      }
    }
  EXPECT_GT(smaller, 0) << "a case of a smaller letter";
}

TEST_F(DisplayWidgets, PhotoCarriesItsStampOnlyWithAPicture) {
  TPhotoForm form;
  const TDateTime stamp = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 45, 0);
  auto whiteNearCorner = [&form] {
    for (int y = 10; y < 24; ++y)
      for (int x = 10; x < 120; ++x)
        if ((form.Bitmap().pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) return true;
    return false;
  };
  form.SetPhoto(nullptr, stamp);
  EXPECT_EQ(form.Stamp, 0);
  const QImage missing = form.Bitmap();

  QImage picture(340, 226, QImage::Format_RGB32);
  picture.fill(QColor(0x20, 0x40, 0x80));
  form.SetPhoto(&picture, stamp);
  EXPECT_EQ(form.Stamp, stamp);
  EXPECT_TRUE(whiteNearCorner());
  EXPECT_EQ(form.Bitmap().pixel(170, 150) & 0xFFFFFF, 0x204080u);

  form.SetPhoto(nullptr, stamp);
  EXPECT_EQ(form.Stamp, 0);
  EXPECT_EQ(form.Bitmap(), missing);
}

// In a narrow window (two photo windows side by side at 800 x 600) the stamp grows smaller, then
// shows the time alone, but is never cut by the right edge.
TEST_F(DisplayWidgets, APhotosStampIsNeverCutByANarrowWindow) {
  TPhotoForm form;
  const TDateTime stamp = EncodeDate(2026, 12, 15) + EncodeTime(23, 58, 48, 0);
  QImage picture(340, 226, QImage::Format_RGB32);
  picture.fill(QColor(0x20, 0x40, 0x80));
  for (const int width : {341, 160, 120, 90, 70}) {
    SCOPED_TRACE(width);
    form.resize(width, 120);
    form.SetPhoto(&picture, 0);   // the photo alone: its frame too is white
    const QImage plain = form.Bitmap();
    form.SetPhoto(&picture, stamp);
    int right = -1;   // the stamp's rightmost pixel
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x)
        if (form.Bitmap().pixel(x, y) != plain.pixel(x, y)) right = std::max(right, x);
    EXPECT_GT(right, 20) << "a stamp is shown";
    EXPECT_LT(right, form.Bitmap().width() - 8) << "whole, inside its margin";
    if (width == 341) {
      EXPECT_GT(right, 120) << "the date and the time, at the full size";
    }
  }
}
// The dimension line of a spacing, drawn before the loads, was written over by load texts that
// lie on it: bits of it stood between and beside them, stray grey dashes by the bars' ends (the
// demo's schemas at 1366 x 768 and in a 1920 x 1080 screen at 1.5, 402 x 66). No grey of it stands
// beside a load text.
TEST_F(DisplayWidgets, NoBitOfASpacingsLineStandsBesideALoadText) {
  TVehicleSchemaForm form;
  const QSize sizes[] = {{402, 66}, {430, 66}, {262, 84}, {290, 84}, {241, 204}};
  const TSchemaTruck trucks[] = {{"S11H3", {7380, 10950, 7300, 7290, 7310}, {0, 3600, 5270, 1300, 1300}},
                                 {"T12P11", {7400, 11200, 11100, 9300, 9200}, {0, 3800, 1350, 5000, 3800}},
                                 {"T12", {7600, 11800, 11700}, {0, 3800, 1350}}};
  int crossing = 0;
  for (const QSize& size : sizes)
    for (const TSchemaTruck& truck : trucks) {
      SCOPED_TRACE(testing::Message() << truck.Code << " " << size.width() << "x" << size.height());
      form.resize(size);
      form.SetSchema(SchemaOf(truck));
      const TSchemaTexts& texts = form.Texts();
      const QImage& drawn = form.Bitmap();
      const int y = texts.ZeroLine + 12;   // the spacings' dimension line
      for (const auto& [text, r] : texts.Loads) {
        if (r.Top > y || r.Bottom <= y) continue;
        ++crossing;
        for (int x = std::max(r.Left - 3, 0); x < std::min(r.Right + 3, drawn.width()); ++x) {
          if (x >= r.Left && x < r.Right) continue;
          EXPECT_NE(drawn.pixel(x, y) & 0xFFFFFF, 0x808080u) << "a bit of a spacing's line beside " << text << " at " << x;
        }
      }
    }
  EXPECT_GT(crossing, 0) << "a case of a load text on the line";
}
