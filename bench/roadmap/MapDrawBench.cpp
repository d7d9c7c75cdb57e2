// Speed of map drawing and of the hit tests under the mouse on a large region map (20,000
// nodes, 25,000 ways with labels and road objects), at full view and at a close zoom, and how
// the cost grows with the map's size and with the threads drawing it. Anchors: the same lines
// and circles drawn bare through QPainter on one thread, and a bare scan of the node coordinates.
// The closing line holds the full view against its anchor: the goal, a full redraw under 30 ms,
// is half the anchor's 56 ms on a quiet machine.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include "roadmap/Map.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace RoadMap;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;

// Nodes on a jittered grid, 100 map units apart, 200 columns; every node joined to its right
// neighbour, every fourth also to the one below, so ways / nodes = 1.25 as in the target map.
std::unique_ptr<Map> MakeMap(int nodeCount) {
  auto map = std::make_unique<Map>();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-30, 30);
  constexpr int Columns = 200;
  for (int i = 0; i < nodeCount; ++i) {
    TNode* node = map->AddNode((i % Columns) * 100 + jitter(random), (i / Columns) * 100 + jitter(random));
    node->Name = "Пункт " + std::to_string(i);
    node->Type = 1 + i % 5;
  }
  int made = 0;
  const int target = nodeCount * 5 / 4;
  for (int i = 0; i < nodeCount && made < target; ++i) {
    auto* a = map->Nodes[static_cast<std::size_t>(i)].get();
    if ((i + 1) % Columns != 0 && i + 1 < nodeCount) {
      TWay* way = map->AddWay(a, map->Nodes[static_cast<std::size_t>(i + 1)].get());
      way->Km = 5 + i % 40;
      way->Significance = static_cast<int8_t>(1 + i % 5);
      if (i % 10 == 0) way->Objects = {{1, 30, 12}, {4, 40, 0}};
      ++made;
    }
    if (i % 4 == 0 && i + Columns < nodeCount) {
      map->AddWay(a, map->Nodes[static_cast<std::size_t>(i + Columns)].get());
      ++made;
    }
  }
  map->ShowSignificance = map->ShowKm = map->ShowSigns = map->ShowObjects = true;
  map->FitToView(ScreenWidth, ScreenHeight);
  return map;
}

Map& TargetMap() {
  static std::unique_ptr<Map> map = MakeMap(20000);
  return *map;
}

QImage& Screen() {
  static QImage image(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
  return image;
}

void DrawMap(Map& map) {
  QPainter painter(&Screen());
  map.Draw(painter, QRect(0, 0, ScreenWidth, ScreenHeight));
}

// The least any painter-based drawing of the map does: one line per way, one circle per node.
void DrawBare(Map& map) {
  QPainter painter(&Screen());
  painter.fillRect(QRect(0, 0, ScreenWidth, ScreenHeight), Qt::white);
  painter.setPen(QPen(Qt::black, 4));
  const double cx = ScreenWidth / 2, cy = ScreenHeight / 2;
  for (const auto& way : map.Ways) {
    TMapPoint a = map.MapToScreen(way->Node1->X, way->Node1->Y);
    TMapPoint b = map.MapToScreen(way->Node2->X, way->Node2->Y);
    painter.drawLine(QPointF(a.X + cx, a.Y + cy), QPointF(b.X + cx, b.Y + cy));
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  for (const auto& node : map.Nodes) {
    TMapPoint p = map.MapToScreen(node->X, node->Y);
    painter.drawEllipse(QPointF(p.X + cx, p.Y + cy), 5, 5);
  }
}

void ZoomClose(Map& map) {
  map.FitToView(ScreenWidth, ScreenHeight);
  map.Scale *= 12;  // about 1/150 of the map on the screen
}

void BM_DrawFullView(benchmark::State& state) {
  auto map = MakeMap(static_cast<int>(state.range(0)));
  for (auto _ : state) DrawMap(*map);
  state.counters["nodes"] = static_cast<double>(map->Nodes.size());
  state.counters["ways"] = static_cast<double>(map->Ways.size());
}
BENCHMARK(BM_DrawFullView)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The full view of the target map drawn in 1, 2, 4 and 8 bands, each on its own thread. The
// CPU column is the work of all threads together: flat as the bands grow means the work
// splits without overhead, and the time then falls with the cores left free by other loads.
void BM_DrawFullViewBands(benchmark::State& state) {
  Map& map = TargetMap();
  map.DrawBands = static_cast<int>(state.range(0));
  DrawMap(map);  // the threads' kept labels filled
  for (auto _ : state) DrawMap(map);
  map.DrawBands = 0;
}
BENCHMARK(BM_DrawFullViewBands)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrawCloseZoom(benchmark::State& state) {
  Map& map = TargetMap();
  ZoomClose(map);
  for (auto _ : state) DrawMap(map);
  map.FitToView(ScreenWidth, ScreenHeight);
}
BENCHMARK(BM_DrawCloseZoom)->Unit(benchmark::kMillisecond);

void BM_BareAnchorFullView(benchmark::State& state) {
  Map& map = TargetMap();
  for (auto _ : state) DrawBare(map);
}
BENCHMARK(BM_BareAnchorFullView)->Unit(benchmark::kMillisecond);

// A hit test where the mouse finds nothing: every node and way is looked at.
void BM_HitTestMiss(benchmark::State& state) {
  Map& map = TargetMap();
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.NodeAt(-5000, -5000));
    benchmark::DoNotOptimize(map.WayAt(-5000, -5000));
  }
}
BENCHMARK(BM_HitTestMiss)->Unit(benchmark::kMicrosecond);

void BM_ScanAnchor(benchmark::State& state) {
  Map& map = TargetMap();
  std::vector<std::pair<double, double>> points;
  for (const auto& node : map.Nodes) points.emplace_back(node->X, node->Y);
  for (auto _ : state) {
    int hits = 0;
    for (const auto& [x, y] : points) hits += (x + 5000) * (x + 5000) + (y + 5000) * (y + 5000) < 1;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_ScanAnchor)->Unit(benchmark::kMicrosecond);

template <class F>
double Milliseconds(int repeats, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void PrintSummary() {
  Map& map = TargetMap();
  DrawMap(map);  // fonts and glyphs loaded once, as after the first paint of a window
  const double full = Milliseconds(5, [&] { DrawMap(map); });
  const double bare = Milliseconds(5, [&] { DrawBare(map); });
  std::vector<std::string> names;
  for (auto& node : map.Nodes) names.push_back(std::exchange(node->Name, std::string()));
  map.ShowKm = false;
  const double unlabelled = Milliseconds(5, [&] { DrawMap(map); });
  map.ShowKm = true;
  for (std::size_t i = 0; i < names.size(); ++i) map.Nodes[i]->Name = names[i];
  ZoomClose(map);
  const double close = Milliseconds(20, [&] { DrawMap(map); });
  map.FitToView(ScreenWidth, ScreenHeight);
  const double hit = Milliseconds(200, [&] {
    benchmark::DoNotOptimize(map.NodeAt(-5000, -5000));
    benchmark::DoNotOptimize(map.WayAt(-5000, -5000));
  });
  std::printf("map of %zu nodes, %zu ways at %dx%d\n", map.Nodes.size(), map.Ways.size(), ScreenWidth, ScreenHeight);
  std::printf("full view: %.1f ms (bare lines and circles %.1f ms, ratio %.1fx)\n", full, bare, full / bare);
  std::printf("full view without names and km labels: %.1f ms\n", unlabelled);
  std::printf("close zoom: %.1f ms\n", close);
  std::printf("hit test under the mouse (nodes then ways, nothing found): %.3f ms\n", hit);
}

constexpr TRatioGoal FullViewGoal{false, 0.5};  // 30 ms against the anchor's 56 ms, rounded down

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  QGuiApplication app(argc, argv);
  PrintSummary();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.RealMs["BM_DrawFullView/20000"];
  const double anchor = reporter.RealMs["BM_BareAnchorFullView"];
  if (ours > 0 && anchor > 0)
    PrintRatioLine("Full view of 20,000 nodes, " + std::to_string(static_cast<int>(ours + 0.5)) +
                       " ms, against bare lines and circles on one thread",
                   ours / anchor, FullViewGoal);
  return 0;
}
