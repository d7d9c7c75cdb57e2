// The record's editor tree shown offscreen (visible rows for a weighed record and for a record
// being calculated for a permit), and the calculation table painted into an image and probed
// at known pixels, with the texts it draws.
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/MD5.h"
#include "core/shell/WorkForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/vehicles/GdiCanvas.h"
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleSchema.h"
#include "journal/record/tests/JournalFixture.h"
#include "platform/QtText.h"

namespace {

class TEditorTreeTest : public TJournalFixture {
 protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    ConfigIni->SetText("[Journal/Edit/Gabarits]\nVisible=0\n[Journal/Edit/Comment]\nVisible=0\n"
                       "[DocTemplate.5]\nfile=p.frf\ncaption=Протокол\nexpanded=1\nsn=1\nprint=1\n");
    FWork = new TWorkForm;
    FWork->resize(800, 600);
    FWork->show();
  }
  void TearDown() override {
    delete FWork;
    TJournalFixture::TearDown();
  }
  std::vector<std::string> Shown(TDEJournal& record) {
    TEditForm* form = ShowEditForm(*FWork, record);
    if (const char* dump = std::getenv("JOURNAL_EDITOR_DUMP")) FWork->grab().save(QString::fromLocal8Bit(dump));
    std::vector<std::string> captions;
    for (TEditParam* row : form->Rows) captions.push_back(row->Caption);
    return captions;
  }
  TWorkForm* FWork = nullptr;
};

TEST_F(TEditorTreeTest, WeighedRecordShowsTheIncomingPermitAndThePermitToIssue) {
  const int id = InsertWeighed();
  TDEJournal j;
  ASSERT_TRUE(j.Load(id));
  const std::vector<std::string> expected = {
      "тягач / автомобиль", "гос. номер", "марка и модель", "маршрут", "участок маршрута", "разрешение (учёт)",
      "разрешение (выдача)", "владелец ТС", "грузоперевозчик", "грузоперевозчик --> водитель",
      "получатель груза", "водитель", "груз", "вид перевозки", "сопровождение", "закон", "принятые меры",
      "инспектор ГИБДД", "инспектор УГАДН", "прочие нарушения", "протокол составлен на", "оформление",
      "Протокол", "номер", "печать"};
  std::vector<std::string> shown = Shown(j);
  ASSERT_GE(shown.size(), 2u);
  shown.resize(shown.size() - 2);  // the editor's own save and cancel commands
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(j.EditConfig.Title, "Запись журнала");
}

TEST_F(TEditorTreeTest, RecordWithoutMeasurementShowsOnlyThePermitBeingCalculated) {
  FDb.Execute("INSERT INTO journal (id, type, axle_count, time_stamp) VALUES (5, 1, 3, '2025-01-02 03:04:05')");
  TDEJournal j;
  ASSERT_TRUE(j.Load(5));
  const std::vector<std::string> shown = Shown(j);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "разрешение (учёт)"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "разрешение (расчёт)"), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "разрешение (выдача)"), 0);
}

// Paints the record into a white image of the editor's picture size.
QImage PaintRecord(TDEJournal& j) {
  QImage image(900, 240, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  j.Paint(painter, QRect(0, 0, 900, 240));
  if (const char* dump = std::getenv("JOURNAL_TABLE_DUMP")) image.save(QString::fromLocal8Bit(dump));
  return image;
}

// Whether any pixel of the box has the colour.
bool HasColour(const QImage& image, QRect box, QColor colour) {
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

// Whether any dark (text) pixel lies in the box.
bool HasInk(const QImage& image, QRect box) {
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.pixelColor(x, y).lightness() < 100) return true;
  return false;
}

// The drawing the table makes of the fixture's vehicle (axles 3.2 m apart), laid out so its
// axle positions are known.
TVehicleDrawer LaidOut(const std::string& code) {
  TVehicleDrawer drawer;
  QImage scratch(900, 240, QImage::Format_RGB32);
  QPainter painter(&scratch);
  TGdiCanvas canvas(painter);
  drawer.SetType(code);
  for (size_t i = 0; i < drawer.Axles.size(); ++i) drawer.Axles[i].Spacing = i == 0 ? 0 : 3200;
  drawer.Layout();
  drawer.Draw(canvas, TRect{62, 10, 900, 90});
  return drawer;
}

// Whether text of a dark red (maroon, antialiased against the background) lies in the box.
bool HasReddishInk(const QImage& image, QRect box) {
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() - c.green() > 60 && c.red() - c.blue() > 60 && c.lightness() < 200) return true;
    }
  return false;
}

class TCalcTableTest : public TJournalFixture {
 protected:
  // A weighed five-axle record with a route of the given parts (road norm codes).
  void Make(TDEJournal& j, std::vector<int> norms, bool withPart) {
    Json::Value parts(Json::arrayValue);
    for (size_t i = 0; i < norms.size(); ++i) {
      Json::Value p(Json::objectValue);
      p["Name"] = "участок " + std::to_string(i + 1);
      p["Km"] = i == 0 ? 12 : 0;
      p["Roadnorm"] = norms[i];
      parts.append(p);
    }
    FDb.Execute("INSERT INTO route (id, name, parts) VALUES (1, 'маршрут', '" + JsonCppCompact(parts) + "')");
    FCalculator.Result = FixedResult(5, withPart);
    const int id = InsertWeighed();
    if (!norms.empty()) FDb.Execute("UPDATE journal SET route_id = 1");
    ASSERT_TRUE(j.Load(id));
  }
};

TEST_F(TCalcTableTest, RouteParts) {
  struct Case {
    const char* name;
    std::vector<int> norms;
    bool withPart;
    QColor axle1, axle2;   // the wheels of the first two axles
    QColor firstMarker;    // fill of the first part's marker, or white for none
    bool crossOnSecond;    // a part whose road norm the script does not declare
  } cases[] = {
      {"no route: every axle in the colour of score 100", {}, false, QColor(255, 0, 0), QColor(255, 0, 0),
       QColor(Qt::white), false},
      {"part with an axle tariff: that axle red, the others light red", {1, 7}, true, QColor(255, 204, 204),
       QColor(255, 0, 0), QColor(255, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FDb.Execute("DELETE FROM route; DELETE FROM journal");
    TDEJournal j;
    Make(j, c.norms, c.withPart);
    const QImage image = PaintRecord(j);
    const TVehicleDrawer probe = LaidOut(j.VehicleTypeCode);
    const int X = probe.Axles.back().X + 50;
    const int x2 = probe.Axles[1].X;
    EXPECT_TRUE(HasColour(image, QRect(probe.Axles[0].X - 3, 40, 7, 48), c.axle1)) << "first axle";
    EXPECT_TRUE(HasColour(image, QRect(x2 - 3, 40, 7, 48), c.axle2)) << "second axle";
    if (c.norms.empty()) {
      EXPECT_FALSE(HasColour(image, QRect(X + 140, 4, 16, 40), QColor(255, 255, 0)));
      continue;
    }
    EXPECT_EQ(image.pixelColor(X + 148, 16), c.firstMarker);
    EXPECT_EQ(image.pixelColor(X + 140, 16), QColor(Qt::black)) << "selected part's frame";
    EXPECT_EQ(image.pixelColor(X + 150, 32), QColor(255, 255, 0)) << "second part not calculated: yellow";
    EXPECT_EQ(image.pixelColor(X + 146, 30), QColor(Qt::black)) << "cross over the undeclared road norm";
    EXPECT_TRUE(HasReddishInk(image, QRect(x2 + 2, 185, 30, 14))) << "maroon excess";
    EXPECT_FALSE(HasReddishInk(image, QRect(x2 + 2, 170, 30, 14))) << "black limit";
    EXPECT_TRUE(HasInk(image, QRect(X + 50, 213, 80, 14))) << "damage figure";
  }
}

TEST_F(TCalcTableTest, StatusLineReportsAFailedScriptWhateverTheViolation) {
  TDEJournal j;
  Make(j, {1}, true);
  QImage probeText(10, 10, QImage::Format_RGB32);
  QPainter p(&probeText);
  TGdiCanvas canvas(p);
  const int violationWidth = canvas.TextWidth(j.Violation.GetText());
  ASSERT_GT(violationWidth, 0);
  const QRect beyond(8 + violationWidth + 4, 220, 100, 14);
  EXPECT_TRUE(HasInk(PaintRecord(j), QRect(8, 220, violationWidth, 14))) << "the violation's name";
  EXPECT_FALSE(HasInk(PaintRecord(j), beyond));
  FCalculator.Failed = true;
  EXPECT_TRUE(HasInk(PaintRecord(j), beyond)) << "the longer failure text replaces it";
}

TEST_F(TCalcTableTest, GrossWeightCaptionAndSpacingTexts) {
  // A recording of what the table writes, by swapping TextOut for a log is not possible with
  // the canvas; the width of the caption tells the two captions apart instead.
  TDEJournal j;
  Make(j, {}, false);
  j.FirstMeasurement.TotalError = 0;
  j.CurrentMeasurement = &j.FirstMeasurement;
  j.Calculation.Spacing[0] = 0;  // the gap between the first two axles
  const QImage reference = PaintRecord(j);
  j.FirstMeasurement.TotalError = 150;
  j.Calculation.Spacing[0] = 3.2;
  const QImage weighed = PaintRecord(j);
  const TVehicleDrawer probe = LaidOut(j.VehicleTypeCode);
  const int X = probe.Axles.back().X + 50;
  // "общая масса (справочно)" runs further right than "общая масса"; no considered gross weight.
  QImage probeText(300, 20, QImage::Format_RGB32);
  probeText.fill(Qt::white);
  QPainter p(&probeText);
  TGdiCanvas canvas(p);
  canvas.Font.SetSize(7);
  const int plain = canvas.TextWidth("общая масса");
  const int referenceWidth = canvas.TextWidth("общая масса (справочно)");
  p.end();
  const QRect tail(X + plain + 4, 125, referenceWidth - plain - 4, 12);
  EXPECT_TRUE(HasInk(reference, tail));
  EXPECT_FALSE(HasInk(weighed, tail));
  EXPECT_FALSE(HasInk(reference, QRect(X, 155, 60, 12)));
  EXPECT_TRUE(HasInk(weighed, QRect(X, 155, 60, 12)));
  // A spacing of 0 is written as "?", narrower than "3.20".
  const int x1 = probe.Axles[0].X, x2 = probe.Axles[1].X;
  const QRect spacingRow(x1, 125, x2 - x1, 12);
  int inkReference = 0, inkWeighed = 0;
  for (int y = spacingRow.top(); y <= spacingRow.bottom(); ++y)
    for (int x = spacingRow.left(); x <= spacingRow.right(); ++x) {
      inkReference += reference.pixelColor(x, y).lightness() < 100;
      inkWeighed += weighed.pixelColor(x, y).lightness() < 100;
    }
  EXPECT_GT(inkReference, 0);
  EXPECT_LT(inkReference, inkWeighed);
}

TEST_F(TCalcTableTest, NoDamageLineWithoutCompensation) {
  TDEJournal j;
  Make(j, {}, false);
  j.Compensation = 0;
  const QImage image = PaintRecord(j);
  TDEJournal k;
  FDb.Execute("DELETE FROM route; DELETE FROM journal");
  Make(k, {1}, true);
  EXPECT_GT(k.Compensation, 0);
  const QImage damaged = PaintRecord(k);
  bool anyDiff = false;
  for (int y = 198; y < 226 && !anyDiff; ++y)
    for (int x = 300; x < 700 && !anyDiff; ++x) anyDiff = HasInk(damaged, QRect(x, y, 1, 1)) && !HasInk(image, QRect(x, y, 1, 1));
  EXPECT_TRUE(anyDiff);
}

TEST_F(TCalcTableTest, VehicleSchemaHasLimitsOnlyWithASelectedCalculatedPart) {
  struct Case {
    const char* name;
    std::vector<int> norms;
    bool withPart;
    int limit2;
    bool excess2;
  } cases[] = {{"no route part", {}, false, 0, false}, {"calculated part", {1}, true, 10000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FDb.Execute("DELETE FROM route; DELETE FROM journal");
    TDEJournal j;
    Make(j, c.norms, c.withPart);
    TVehicleSchema schema;
    j.GetVehicleSchema(schema);
    EXPECT_TRUE(schema.Valid);
    EXPECT_EQ(schema.Code, "1-1.T3");
    EXPECT_EQ(schema.AxleCount, 5);
    EXPECT_EQ(schema.Speed, 12);
    EXPECT_EQ(schema.Axles[1].Load, 8000);
    EXPECT_EQ(schema.Axles[0].Spacing, 0);
    EXPECT_EQ(schema.Axles[1].Spacing, 3200);
    EXPECT_EQ(schema.Axles[1].Limit, c.limit2);
    EXPECT_EQ(schema.Axles[1].Excess, c.excess2);
  }
}

// A paint device that keeps what is drawn on it: each text with its baseline point, and each line.
class TRecordingDevice : public QPaintDevice {
 public:
  struct TText {
    QPointF At;
    std::string Text;  // 1251
    QRectF Ink;        // where its glyphs put ink
  };
  std::vector<TText> Texts;
  std::set<std::pair<int, int>> Points;  // x, y: lines of one pixel's width are drawn as points
  int Dpi = 96;                           // a desktop's fonts at 150 %: 144

  QPaintEngine* paintEngine() const override { return &FEngine; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return 900;
      case PdmHeight: return 240;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return Dpi;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 1000;
    }
  }

 private:
  class TEngine : public QPaintEngine {
   public:
    explicit TEngine(TRecordingDevice& device) : QPaintEngine(AllFeatures), FDevice(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyTransform) FTransform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      const QPointF baseline = FTransform.map(at);
      const QRectF ink = QFontMetricsF(item.font(), &FDevice).tightBoundingRect(item.text());
      FDevice.Texts.push_back({baseline, platform::FromQString(item.text()), ink.translated(baseline)});
    }
    void drawPoints(const QPointF* points, int count) override {
      for (int i = 0; i < count; ++i) {
        const QPointF p = FTransform.map(points[i]);
        FDevice.Points.insert({static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))});
      }
    }
    void drawPoints(const QPoint* points, int count) override {
      for (int i = 0; i < count; ++i) {
        const QPoint p = FTransform.map(points[i]);
        FDevice.Points.insert({p.x(), p.y()});
      }
    }
    void drawLines(const QLineF*, int) override {}
    Type type() const override { return User; }

   private:
    TRecordingDevice& FDevice;
    QTransform FTransform;
  };
  mutable TEngine FEngine{*this};
};

// The spacings the table writes in its row "м/о расстояние, м", from left to right, and the
// places of the axles it draws (their grey lines down from the drawing).
struct TDrawnSpacings {
  std::vector<std::pair<double, std::string>> Texts;  // left end, text
  std::vector<double> AxleX;
};

TDrawnSpacings DrawnSpacings(TDEJournal& j) {
  TRecordingDevice device;
  {
    QPainter painter(&device);
    j.Paint(painter, QRect(0, 0, 900, 240));
  }
  TDrawnSpacings drawn;
  for (const TRecordingDevice::TText& t : device.Texts) {
    const bool inRow = t.At.y() > 125 && t.At.y() < 140 && t.At.x() > 60;
    if (inRow && t.Text.rfind("общая масса", 0) != 0) drawn.Texts.push_back({t.At.x(), t.Text});
  }
  for (const auto& [x, y] : device.Points) {  // an axle's grey line runs down from 90 to 136
    bool isAxleLine = y == 90;
    for (int down = 91; isAxleLine && down < 134; ++down) isAxleLine = device.Points.count({x, down}) > 0;
    if (isAxleLine) drawn.AxleX.push_back(x);
  }
  std::sort(drawn.Texts.begin(), drawn.Texts.end());
  std::sort(drawn.AxleX.begin(), drawn.AxleX.end());
  return drawn;
}

// Spacing[i] is the gap after axle i: the table writes it between axles i and i + 1, the drawing
// spaces those axles by it, and the schema gives it to axle i + 1 as the spacing before it.
TEST_F(TCalcTableTest, SpacingsAreDrawnBetweenTheAxlesTheyLieBetween) {
  struct Case {
    const char* Code;
    std::vector<double> Spacing;        // m, the calculation's
    std::vector<std::string> Texts;     // written in the spacing row, left to right
    std::vector<int> SchemaMm;          // the schema's spacing before each axle
  } cases[] = {
      {"T1", {}, {}, {0}},
      {"T11", {3.56}, {"3.56"}, {0, 3560}},
      {"S11H3", {3.56, 5.15, 1.29, 1.29}, {"3.56", "5.15", "1.29", "1.29"}, {0, 3560, 5150, 1290, 1290}},
  };
  TDEJournal j;
  Make(j, {}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    j.VehicleTypeCode = c.Code;
    j.AxleCount = static_cast<int>(c.SchemaMm.size());
    j.Calculation.Spacing = c.Spacing;
    const TDrawnSpacings drawn = DrawnSpacings(j);
    std::vector<std::string> texts;
    for (const auto& [x, text] : drawn.Texts) texts.push_back(text);
    EXPECT_EQ(texts, c.Texts);
    ASSERT_EQ(drawn.AxleX.size(), c.SchemaMm.size());
    for (std::size_t i = 0; i < drawn.Texts.size(); ++i) {
      EXPECT_GE(drawn.Texts[i].first, drawn.AxleX[i]) << "gap " << i;
      EXPECT_LT(drawn.Texts[i].first, drawn.AxleX[i + 1]) << "gap " << i;
    }
    // The coupling's spacing, after the motor vehicle's last axle, is "L = " when its model is known.
    j.Automobile.Model.IsNull = false;
    for (int axles = 1; axles < j.AxleCount; ++axles) {
      j.Automobile.Model.AxleCount.SetValue(axles);
      std::vector<std::string> written;
      for (const auto& [x, text] : DrawnSpacings(j).Texts) written.push_back(text);
      ASSERT_EQ(written.size(), c.Texts.size());
      for (std::size_t k = 0; k < written.size(); ++k)  // the coupling's text may drop a decimal to fit
        EXPECT_EQ(written[k].rfind("L = ", 0) == 0, k + 1 == static_cast<std::size_t>(axles))
            << "gap " << k << " of a motor vehicle of " << axles << " axles: " << written[k];
    }
    j.Automobile.Model.IsNull = true;
    if (c.Spacing.size() == 4) {  // the drawing's gaps follow the spacings: 5.15 > 3.56 > 1.29
      const double gap0 = drawn.AxleX[1] - drawn.AxleX[0], gap1 = drawn.AxleX[2] - drawn.AxleX[1],
                   gap2 = drawn.AxleX[3] - drawn.AxleX[2];
      EXPECT_GT(gap1, gap0);
      EXPECT_GT(gap0, gap2);
    }
    TVehicleSchema schema;
    j.GetVehicleSchema(schema);
    std::vector<int> schemaMm;
    for (int i = 0; i < schema.AxleCount; ++i) schemaMm.push_back(schema.Axles[i].Spacing);
    EXPECT_EQ(schemaMm, c.SchemaMm);
  }
}

}  // namespace


namespace {

// The spacing row's texts stand clear of the dimension lines under them, of the ticks at their
// ends and of the axles' lines: a pixel of white at least between a text's ink and any line. At the fonts of
// a desktop at 100 % and at 150 % (144 dpi, where 7 points are 14 pixels), for wide gaps («5.02»,
// «5.43», «L = 5.02») and for the close ones of a group («1.29»).
TEST_F(TCalcTableTest, SpacingTextsStandClearOfTheDimensionLinesAndTheirTicks) {
  struct TCase {
    const char* Code;
    std::vector<double> Spacing;
    int ModelAxles;   // of the motor vehicle, whose coupling gap reads "L = ": 0 without a model
  } cases[] = {
      {"S11H3", {3.56, 5.02, 5.43, 1.29}, 0},
      {"S11H3", {3.56, 5.02, 1.29, 1.29}, 2},
      {"T12P11", {3.2, 1.35, 5.43, 1.3}, 3},
      {"T11", {5.02}, 0},
  };
  TDEJournal j;
  Make(j, {}, false);
  for (const int dpi : {96, 144})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Code) + " at " + std::to_string(dpi) + " dpi, model of " + std::to_string(c.ModelAxles));
      j.VehicleTypeCode = c.Code;
      j.AxleCount = static_cast<int>(c.Spacing.size()) + 1;
      j.Calculation.Spacing = c.Spacing;
      j.Automobile.Model.IsNull = c.ModelAxles == 0;
      if (c.ModelAxles > 0) j.Automobile.Model.AxleCount.SetValue(c.ModelAxles);
      TRecordingDevice device;
      device.Dpi = dpi;
      {
        QPainter painter(&device);
        j.Paint(painter, QRect(0, 0, 900, 240));
      }
      int written = 0;
      for (const TRecordingDevice::TText& t : device.Texts) {
        // the row above the loads, whose texts start at 140
        const bool spacing = t.At.x() > 60 && t.Ink.top() > 100 && t.Ink.top() < 138 && t.Text.rfind("общая", 0) != 0;
        if (!spacing) continue;
        ++written;
        // the pixels the ink falls on, and a pixel of white round them
        const QRect clear = t.Ink.toAlignedRect().adjusted(-1, -1, 1, 1);
        for (const auto& [x, y] : device.Points)
          EXPECT_FALSE(clear.contains(QPoint(x, y)))
              << t.Text << " (ink " << t.Ink.left() << ".." << t.Ink.right() << " x " << t.Ink.top() << ".."
              << t.Ink.bottom() << ") touches the line at " << x << "," << y;
      }
      EXPECT_EQ(written, static_cast<int>(c.Spacing.size())) << "every spacing written";
    }
}

// A record whose calculation is only an estimate (no vehicle model, or no route) left its rows of
// limits and excess empty with no reason: they say what the calculation lacks, within the picture.
TEST_F(TCalcTableTest, TheRowsOfAnEstimatedRecordSayWhatItsCalculationLacks) {
  const std::string builtIn = FCalculator.ScriptMD5, own = TMD5Calculator::Hex("the post's own script");
  struct TCase {
    const char* Name;
    std::vector<int> Norms;
    bool WithPart;
    std::string Script;   // the digest of the script in use
    std::string Said;     // in the rows of limits and excess, line after line
  } cases[] = {
      {"a route, no model", {1}, false, builtIn, "нет расчёта: не выбрана модель автомобиля"},
      {"no route, no model", {}, false, builtIn, "нет расчёта: не выбрана модель автомобиля, не выбран маршрут"},
      {"calculated", {1}, true, builtIn, ""},
      // a script of the post's own has rules of its own: only what is known is said
      {"no route, no model, the post's own script", {}, false, own, "нет расчёта: скрипт расчёта не дал результата"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FCalculator.ScriptMD5 = c.Script;
    FDb.Execute("DELETE FROM route; DELETE FROM journal");
    TDEJournal j;
    Make(j, c.Norms, c.WithPart);
    const QRect picture(0, 0, 560, 240);
    TRecordingDevice device;
    {
      QPainter painter(&device);
      j.Paint(painter, picture);
    }
    const int lastBar = LaidOut(j.VehicleTypeCode).Axles.back().X + 2;   // with its tick
    std::string said;
    for (const TRecordingDevice::TText& t : device.Texts) {
      if (t.Ink.top() < 166 || t.Ink.top() >= 215 || t.At.x() < 60) continue;
      if (c.WithPart) continue;   // limits and excess of the calculated part: numbers
      said += (said.empty() ? "" : " ") + t.Text;
      EXPECT_TRUE(QRectF(picture).contains(t.Ink)) << t.Text << " inside the picture";
      EXPECT_GT(t.Ink.left(), lastBar) << t.Text << " clear of the axles' bars";
      EXPECT_LT(t.Ink.right(), lastBar + 50 + 160) << t.Text << " clear of the photos";
    }
    EXPECT_EQ(said, c.Said);
    if (c.WithPart) {
      for (const TRecordingDevice::TText& t : device.Texts) EXPECT_EQ(t.Text.find("нет расчёта"), std::string::npos);
    }
  }
}

// The record editor of a weighed record with its photo, on a screen of the ratio; the photo is
// as large in pixels as the editor's picture is high, so it is drawn pixel for pixel.
class TEditorPhotoTest : public TJournalFixture {
 protected:
  // The photo's frame in what the picture panel shows (black, one pixel, around the photo), and
  // checks that the photo inside it is the photo's own pixels.
  void CheckPhotoDrawnPixelForPixel(double ratio) {
    TWorkForm work;
    work.resize(1000, 700);
    work.show();
    TDEJournal j;
    ASSERT_TRUE(j.Load(InsertWeighed(3, false)));
    TEditForm* form = ShowEditForm(work, j);
    QWidget* panel = form->findChild<QWidget*>("PaintBox");
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->devicePixelRatioF(), ratio);
    // the photo stands 4 units inside the panel's top and bottom: (height - 8) units of pixels
    const int side = static_cast<int>(std::lround((panel->height() - 4) * ratio) - std::lround(4 * ratio));
    const QImage photo = Checkerboard(QSize(side * 4 / 3, side));
    j.Photos.SetBitmap(0, &photo);
    panel->repaint();
    const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), (QSizeF(panel->size()) * ratio).toSize()) << "the screen's pixels";
    if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {  // the editor as the screen shows it
      QElapsedTimer drawn;  // a window manager frames and maps the window in its own time
      drawn.start();
      while (drawn.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
      work.screen()->grabWindow(0).save(QString::fromUtf8(dir) + "/editor-photo-" + QString::number(ratio) + ".png");
    }
    // From the right, along the photo's middle row: the panel's edge, then the frame's two sides.
    const int y = shown.height() / 2;
    std::vector<int> black;
    for (int x = shown.width() - 1; x >= 0 && black.size() < 2; --x) {
      const bool isBlack = (shown.pixel(x, y) & 0xFFFFFF) == 0;
      if (isBlack && (black.empty() || black.back() != x + 1)) black.push_back(x);
    }
    ASSERT_EQ(black.size(), 2u);
    const int left = black[1], right = black[0];
    EXPECT_EQ(right - left + 1, photo.width()) << "the photo's width, to the pixel";
    int top = y;
    while (top > 0 && (shown.pixel(left + 5, top - 1) & 0xFFFFFF) != 0) --top;
    EXPECT_EQ(PixelsChanged(shown, QPoint(left, top - 1), photo, 2), 0) << "drawn pixel for pixel, its proportions kept";
  }
};

TEST_F(TEditorPhotoTest, ThePhotoIsDrawnPixelForPixel) { CheckPhotoDrawnPixelForPixel(1); }

// The fixture on a screen scaled by 1.5: the scale is the application's from its start, so only a
// test in a process of its own (as ctest runs each) has it.
template <class TBase>
class TAtScale : public TBase {
 protected:
  void SetUp() override {
    FScaled = EnsureQtAppAtScale(1.5);
    TBase::SetUp();
  }
  bool FScaled = false;
};

// On a screen scaled by 1.5 the picture was drawn with as many pixels as the panel has units and
// stretched half as large again on its way to the screen: the photo blurred, its pattern lost.
using TEditorPhotoAtScale = TAtScale<TEditorPhotoTest>;

TEST_F(TEditorPhotoAtScale, ThePhotoIsDrawnPixelForPixel) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  CheckPhotoDrawnPixelForPixel(1.5);
}

// The record editor on pages as large as the work area leaves them in the demo's weighing post on
// a 1366 x 768 screen (568 x 326) and on a 1920 x 1080 screen at a scale of 1.5 (848 x 305). The
// picture gave way to a strip of 60 units that showed the date or the photos' tops, and neither
// scrolled nor grew: no limit, excess or harm in sight. Rows to work with stay in sight (four or
// more: on pages this small the rows give way until the picture's window is one to make out); the
// picture keeps its whole height in a window that shows its lower part, scrolls each row of the
// calculation into sight, and shows the calculation's whole table when the operator moves the split.
class TEditorOnAShortPage : public TJournalFixture {
 protected:
  void CheckTheRowsAndTheWholeCalculationStayInReach(QSize page) {
    TWorkForm work;
    work.resize(page);
    work.show();
    TDEJournal j;
    ASSERT_TRUE(j.Load(InsertWeighed(5, false)));
    TEditForm* form = ShowEditForm(work, j);
    QApplication::processEvents();
    ASSERT_EQ(form->size(), page);
    auto* scroll = form->findChild<QScrollArea*>("PictureScroll");
    auto* splitter = form->findChild<QSplitter*>("PictureSplitter");
    ASSERT_TRUE(scroll && splitter);
    const auto rowsInSight = [form] { return form->Grid->viewport()->height() / 20; };
    // what of the picture is in sight, in its own units
    const auto inSight = [form] { return form->PaintBox->visibleRegion().boundingRect(); };
    EXPECT_GE(rowsInSight(), 4);
    EXPECT_GE(scroll->viewport()->height(), 100) << "a window one can make out";
    EXPECT_EQ(form->PaintBox->height(), 240) << "the picture whole, not cut to its window";
    EXPECT_EQ(form->Picture.devicePixelRatio(), form->PaintBox->devicePixelRatioF()) << "drawn with the screen's pixels";
    EXPECT_EQ(form->Picture.height(), std::lround(240 * form->PaintBox->devicePixelRatioF()));
    EXPECT_LT(scroll->viewport()->height(), 240) << "a page too short for both";
    // Its lower part first, down to its last line, not to the blank below it (a strip showed the
    // end of what the calculation lacks with its start cut above and blank space below): the loads,
    // the excess and the two lines of what the calculation lacks, whole.
    EXPECT_EQ(inSight().bottom(), 199) << "the second line of what the calculation lacks ends at 200";
    EXPECT_LE(inSight().top(), 168) << "the first line of what it lacks, and the excess row";
    if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {
      QElapsedTimer drawn;  // a window manager frames and maps the window in its own time
      drawn.start();
      while (drawn.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
      work.screen()->grabWindow(0).save(QString::fromUtf8(dir) + QString("/editor-%1x%2.png").arg(page.width()).arg(page.height()));
    }
    const struct {
      const char* Row;
      int Top, Bottom;   // in the picture
    } rows[] = {{"нормативные", 168, 184}, {"превышение", 183, 199}, {"размер вреда", 196, 228}};
    for (const auto& r : rows) {
      SCOPED_TRACE(r.Row);
      scroll->ensureVisible(0, (r.Top + r.Bottom) / 2, 0, (r.Bottom - r.Top) / 2 + 1);
      QApplication::processEvents();
      EXPECT_LE(inSight().top(), r.Top);
      EXPECT_GE(inSight().bottom(), r.Bottom);
      EXPECT_GE(rowsInSight(), 4);
    }
    // The operator drags the split down: the whole picture comes into sight, the rows scroll.
    const int before = scroll->viewport()->height();
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const int by = 240 - scroll->viewport()->height() + 4;
    const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(0, by), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip + QPoint(0, by), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_GE(scroll->viewport()->height(), before + 40) << "the split moved, as far as the rows leave it";
    EXPECT_LE(inSight().top(), 122) << "the whole table: spacings, loads, limits, excess, harm, status";
    EXPECT_EQ(inSight().bottom(), 239);
    EXPECT_GE(rowsInSight(), 1);
  }
};

TEST_F(TEditorOnAShortPage, TheRowsAndTheWholeCalculationStayInReach) {
  CheckTheRowsAndTheWholeCalculationStayInReach({568, 326});
}

using TEditorOnAShortPageAtScale = TAtScale<TEditorOnAShortPage>;

TEST_F(TEditorOnAShortPageAtScale, TheRowsAndTheWholeCalculationStayInReach) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  CheckTheRowsAndTheWholeCalculationStayInReach({848, 305});
}

}  // namespace
