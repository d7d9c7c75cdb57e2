#include "roadmap/Map.h"

#include "roadmap/MapColors.h"
#include "roadmap/SignBitmaps.h"

#include "TestApp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

using namespace RoadMap;

constexpr int Width = 400;
constexpr int Height = 300;

QColor Rgb(TColor c) { return ToQColor(c); }

// A map drawn at scale 1 centred on the origin, so a map point (x, y) lands on the pixel
// (x + 200, y + 150).
class MapDrawTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
  }
  // A horizontal way at map y from x -150 to 150 (screen x 50..350).
  TWay* HorizontalWay(double y) {
    TNode* a = FMap.AddNode(-150, y);
    TNode* b = FMap.AddNode(150, y);
    a->Name.clear();
    b->Name.clear();
    return FMap.AddWay(a, b);
  }
  QImage Render() {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    FMap.Draw(painter, QRect(0, 0, Width, Height));
    return image;
  }
  // Drawn under a transform (shifted by a few pixels), as when printing: nothing is kept.
  QImage RenderDirectly() {
    QImage shifted(Width + 10, Height + 4, QImage::Format_RGB32);
    shifted.fill(Qt::magenta);
    {
      QPainter painter(&shifted);
      painter.translate(10, 4);
      FMap.Draw(painter, QRect(0, 0, Width, Height));
    }
    return shifted.copy(10, 4, Width, Height);
  }
  static QColor At(const QImage& image, int x, int y) { return image.pixelColor(x + 200, y + 150); }

  Map FMap;
};

TEST_F(MapDrawTest, GroundIsWhiteAndEmptyPlacesStayWhite) {
  QImage image = Render();
  EXPECT_EQ(image.pixelColor(0, 0), Qt::white);
  EXPECT_EQ(image.pixelColor(Width - 1, Height - 1), Qt::white);
}

// Road colour by the view switches, probed on the line a quarter of the way along.
TEST_F(MapDrawTest, RoadColourBySignificanceOrNormWithNormWinning) {
  struct Case {
    const char* Name;
    bool ShowSignificance, ShowNorm;
    int Season, Significance, Norm, NormSeason;
    TColor Expected;
  } cases[] = {
      {"neither switch: black", false, false, 0, 3, 1, 1, clBlack},
      {"significance 3: blue", true, false, 0, 3, 1, 1, clBlue},
      {"significance 5: purple", true, false, 0, 5, 1, 1, clPurple},
      {"significance 9: black", true, false, 0, 9, 1, 1, clBlack},
      {"norm 1", false, true, 0, 3, 1, 12, 0x75A600},
      {"both on: norm wins", true, true, 0, 3, 2, 1, 0x005FBA},
      {"norm 4: black", false, true, 0, 3, 4, 1, clBlack},
      {"norm 30: black", false, true, 0, 3, 30, 1, clBlack},
      {"norm 29", false, true, 0, 3, 29, 1, 0xF8612B},
      {"season 1: seasonal norm", false, true, 1, 3, 1, 16, 0x70612B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FMap.Clear();
    TWay* way = HorizontalWay(0);
    way->Significance = static_cast<int8_t>(c.Significance);
    way->Norm = c.Norm;
    way->NormSeason = c.NormSeason;
    FMap.ShowSignificance = c.ShowSignificance;
    FMap.ShowNorm = c.ShowNorm;
    FMap.Season = c.Season;
    QImage image = Render();
    EXPECT_EQ(At(image, -75, 0), Rgb(c.Expected));
    EXPECT_EQ(At(image, -75, 6), Qt::white);
  }
}

TEST_F(MapDrawTest, PavementSetsTheLineWidth) {
  TWay* way = HorizontalWay(0);
  QImage wide = Render();
  way->Pavement = 2;
  QImage narrow = Render();
  EXPECT_EQ(At(wide, -75, -2), Qt::black);
  EXPECT_EQ(At(narrow, -75, -2), Qt::white);
  EXPECT_EQ(At(narrow, -75, 0), Qt::black);
}

TEST_F(MapDrawTest, SelectedWayHasAYellowBandWithABlackEdgeAndHotWayAYellowBand) {
  TWay* way = HorizontalWay(0);
  way->Selected = true;
  QImage selected = Render();
  EXPECT_EQ(At(selected, -75, 4), Qt::yellow);
  EXPECT_EQ(At(selected, -75, -4), Qt::yellow);
  EXPECT_EQ(At(selected, -75, 5), Qt::black);  // the 12-pixel edge covers -6..5, the band -5..4
  EXPECT_EQ(At(selected, -75, -6), Qt::black);
  EXPECT_EQ(At(selected, -75, 8), Qt::white);
  way->Selected = false;
  FMap.Hot = way;
  QImage hot = Render();
  EXPECT_EQ(At(hot, -75, 4), Qt::yellow);
  EXPECT_EQ(At(hot, -75, 5), Qt::white);
}

TEST_F(MapDrawTest, KmLabelOnlyForPositiveKmWithAWhiteHaloOnTheRoad) {
  TWay* way = HorizontalWay(0);
  FMap.ShowKm = true;
  auto whiteOnRoad = [&](const QImage& image) {
    int count = 0;
    for (int x = -8; x <= 8; ++x)
      for (int y = -1; y <= 0; ++y) count += At(image, x, y) == Qt::white;
    return count;
  };
  way->Km = 0;
  EXPECT_EQ(whiteOnRoad(Render()), 0);
  way->Km = 12;
  EXPECT_GT(whiteOnRoad(Render()), 0);
  FMap.ShowKm = false;
  EXPECT_EQ(whiteOnRoad(Render()), 0);
}

// One object sits a quarter of the way along (screen x 125), two at 1/4 and 3/4.
TEST_F(MapDrawTest, RoadObjectsSitAtTheirShareOfTheWayAndFollowTheirSwitch) {
  TWay* way = HorizontalWay(0);
  FMap.ShowSignificance = true;  // a red road, so the black bridge rails stand out
  way->Objects = {{1, 40, 12}};
  auto railAt = [&](const QImage& image, int x) { return At(image, x, -4) == Qt::black; };

  FMap.ShowObjects = true;
  QImage one = Render();
  EXPECT_TRUE(railAt(one, -75 - 6));
  EXPECT_TRUE(railAt(one, -75 + 6));
  EXPECT_FALSE(railAt(one, -75 + 12));
  EXPECT_FALSE(railAt(one, 0));

  way->Objects.push_back({6, 3.5, 0});  // a height sign: drawn only with the signs switch
  FMap.ShowSigns = false;
  QImage signsOff = Render();
  EXPECT_TRUE(railAt(signsOff, -75));
  EXPECT_EQ(At(signsOff, 75, -10), Qt::white);

  FMap.ShowObjects = false;
  FMap.ShowSigns = true;
  QImage signsOn = Render();
  EXPECT_FALSE(railAt(signsOn, -75));
  EXPECT_EQ(At(signsOn, 75, -11), QColor(SignRingRgb));  // the sign's red ring above its centre
}

TEST_F(MapDrawTest, NodeCirclesPlainSelectedAndHot) {
  TNode* node = FMap.AddNode(20, 30);
  QImage plain = Render();
  EXPECT_EQ(At(plain, 20, 30), Qt::white);
  EXPECT_EQ(At(plain, 20 - 5, 30), Qt::black);
  EXPECT_EQ(At(plain, 20 - 8, 30), Qt::white);

  node->Selected = true;
  QImage selected = Render();
  EXPECT_EQ(At(selected, 20 - 8, 30), Qt::yellow);
  EXPECT_EQ(At(selected, 20 - 11, 30), Qt::black);
  EXPECT_EQ(At(selected, 20, 30), Qt::white);

  node->Selected = false;
  FMap.Hot = node;
  QImage hot = Render();
  EXPECT_EQ(At(hot, 20 - 7, 30), Qt::yellow);
  EXPECT_EQ(At(hot, 20 - 11, 30), Qt::white);
}

TEST_F(MapDrawTest, NodeNameIsWrittenBelowRightInBlack) {
  TNode* node = FMap.AddNode(0, 0);
  auto darkBelowRight = [&](const QImage& image) {
    int count = 0;
    for (int x = 7; x < 60; ++x)
      for (int y = 7; y < 30; ++y) count += At(image, x, y).lightness() < 100;
    return count;
  };
  node->Name.clear();
  EXPECT_EQ(darkBelowRight(Render()), 0);
  node->Name = "Город";
  EXPECT_GT(darkBelowRight(Render()), 10);
}

// Labels come from kept pictures on a plain surface and are drawn directly under a transform
// (as when printing); both give the same picture.
TEST_F(MapDrawTest, LabelsLookTheSameKeptOrDrawnDirectly) {
  TWay* way = HorizontalWay(0);
  way->Km = 37;
  way->Objects = {{1, 40, 12}};
  TNode* node = FMap.AddNode(-60, -60);
  node->Name = "Каменка";
  FMap.ShowKm = FMap.ShowObjects = true;
  QImage kept = Render();
  QImage direct(Width + 10, Height, QImage::Format_RGB32);
  direct.fill(Qt::magenta);
  {
    QPainter painter(&direct);
    painter.translate(10, 0);
    FMap.Draw(painter, QRect(0, 0, Width, Height));
  }
  int differing = 0;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const QColor a = kept.pixelColor(x, y), b = direct.pixelColor(x + 10, y);
      differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
    }
  EXPECT_EQ(differing, 0);
}

// A crowded map with every kind of item: names, km labels, objects, signs, a selected and a
// hot way and node, a background picture, nodes at fractional points.
void Crowd(Map& map) {
  map.Background = std::make_unique<QImage>(3, 2, QImage::Format_RGB32);
  map.Background->fill(Qt::darkCyan);
  map.BgX = -170;
  map.BgY = -120;
  map.BgWidth = 90;
  map.BgHeight = 70;
  for (int i = 0; i < 120; ++i) {
    TNode* node = map.AddNode(-190 + (i % 12) * 33.3 + (i % 5) * 0.37, -140 + (i / 12) * 29.7 + (i % 3) * 0.41);
    node->Name = i % 7 == 0 ? std::string() : "Узел " + std::to_string(i);
    node->Type = 1 + i % 5;
    node->Selected = i == 40;
  }
  for (int i = 0; i + 13 < 120; ++i) {
    TWay* way = map.AddWay(map.Nodes[static_cast<std::size_t>(i)].get(), map.Nodes[static_cast<std::size_t>(i + 1 + i % 2 * 12)].get());
    way->Km = i % 9;
    way->Significance = static_cast<int8_t>(1 + i % 5);
    way->Pavement = i % 3 == 0 ? 1 : 0;
    way->Selected = i == 30;
    if (i % 6 == 0) way->Objects = {{1 + i % 8, 20, 7}, {4 + i % 5, 30, 0}};
  }
  map.Hot = map.Ways[50].get();
  map.ShowSignificance = map.ShowKm = map.ShowSigns = map.ShowObjects = true;
}

// A large picture is drawn in bands on several threads; a small map is drawn in one pass. Both
// give the same picture, pixel for pixel, whatever the number of bands.
TEST_F(MapDrawTest, BandsGiveThePixelsOfOnePass) {
  Crowd(FMap);
  FMap.DrawBands = 1;
  const QImage onePass = Render();
  for (int bands : {2, 3, 5, 8}) {
    FMap.DrawBands = bands;
    EXPECT_TRUE(Render() == onePass) << bands << " bands";
  }
}

// A map laid out in part of a picture (its top two thirds) leaves the rows below as one pass
// leaves them, banded or not.
TEST_F(MapDrawTest, MapInPartOfAPictureDrawsAsInOnePass) {
  Crowd(FMap);
  auto render = [&](int bands) {
    FMap.DrawBands = bands;
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    FMap.Draw(painter, QRect(0, 0, Width, Height * 2 / 3));
    return image;
  };
  EXPECT_TRUE(render(4) == render(1));
}

// Node circles and short ways are blitted from a picture of one such shape on a plain surface
// and drawn under a transform; the pixels are the same.
TEST_F(MapDrawTest, ShapesBlittedAndDrawnAreTheSame) {
  Crowd(FMap);
  for (auto& node : FMap.Nodes) node->Name.clear();
  for (auto& way : FMap.Ways) way->Km = 0;
  FMap.Hot = FMap.Nodes[7].get();
  FMap.ShowSigns = FMap.ShowObjects = false;
  EXPECT_TRUE(RenderDirectly() == Render());
}

// Texts (halo labels and the plain texts of signs) are kept as pictures on a plain surface.
// Their glyph edges, blended through the picture, may differ from those drawn directly by a
// unit or two of a colour channel; nothing more.
TEST_F(MapDrawTest, CrowdLooksTheSameKeptOrDrawnDirectly) {
  Crowd(FMap);
  const QImage kept = Render();
  const QImage direct = RenderDirectly();
  int largest = 0;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const QColor a = kept.pixelColor(x, y), b = direct.pixelColor(x, y);
      largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
    }
  EXPECT_LE(largest, 2);
}

TEST_F(MapDrawTest, BackgroundIsStretchedIntoItsRectangle) {
  FMap.Background = std::make_unique<QImage>(2, 2, QImage::Format_RGB32);
  FMap.Background->fill(Qt::darkGreen);
  FMap.BgX = -100;
  FMap.BgY = -50;
  FMap.BgWidth = 50;
  FMap.BgHeight = 20;
  QImage image = Render();
  EXPECT_EQ(At(image, -100, -50), QColor(Qt::darkGreen));
  EXPECT_EQ(At(image, -51, -31), QColor(Qt::darkGreen));
  EXPECT_EQ(At(image, -49, -50), Qt::white);
  EXPECT_EQ(At(image, -100, -29), Qt::white);
}

TEST_F(MapDrawTest, FarPointsAtTheLargestZoomStillDraw) {
  FMap.AddNode(1e9, -1e9);
  TNode* a = FMap.AddNode(0, 0);
  TNode* b = FMap.AddNode(1e12, 5);
  FMap.AddWay(a, b);
  FMap.Scale = MaxScale;
  QImage image = Render();
  EXPECT_EQ(At(image, 0, 0), Qt::white);  // the node at the centre
  EXPECT_EQ(At(image, 100, 0), Qt::black);  // its way runs off to the right
}

TEST(MapScaleTest, ZoomIsClamped) {
  EXPECT_EQ(ClampScale(1e9), MaxScale);
  EXPECT_EQ(ClampScale(0), MinScale);
  EXPECT_EQ(ClampScale(-3), MinScale);
  EXPECT_EQ(ClampScale(std::nan("")), MinScale);
  EXPECT_EQ(ClampScale(2.5), 2.5);
}

}  // namespace
