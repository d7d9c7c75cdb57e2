// A journal grid's worth of vehicle drawings (1000 cells of 100 x 30 pixels, each with a new
// drawer, as the grid paints them) beside a bare QPainter fill of the same cells; prints the
// time per drawing and the ratio.
#include "database/vehicles/VehicleDrawer.h"
#include "database/vehicles/VehicleSchema.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <iterator>

namespace {

// 1000 cells in 10 columns make 100 rows, so the grid is 1000 x 3000 pixels.
constexpr int Cells = 1000;
constexpr int CellWidth = 100, CellHeight = 30, Columns = 10;
const char* const Codes[] = {"T2", "T11", "S2H3", "T2P11", "S12H3", "A11", "C2", "T4"};

// The function-local static is built on the first call and shared by both benchmarks, so neither
// one pays for allocating the image inside its timed loop.
QImage& Grid() {
  static QImage image(CellWidth * Columns, CellHeight * (Cells / Columns), QImage::Format_RGB32);
  return image;
}

// Cell i lies in column i % 10 and row i / 10: i = 23 starts at x 300, y 60.
QRect Cell(int i) { return QRect((i % Columns) * CellWidth, (i / Columns) * CellHeight, CellWidth, CellHeight); }

void SetPixelsProcessed(benchmark::State& state) {
  // RGB32 has 4 bytes a pixel. main divides the rate by 100 * 30 * 4 to get cells a second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Cells * CellWidth * CellHeight * 4);
}

void BM_DrawVehicleCells(benchmark::State& state) {
  for (auto _ : state) {
    QPainter painter(&Grid());
    TGdiCanvas canvas(painter);
    for (int i = 0; i < Cells; ++i) {
      const QRect cell = Cell(i);
      canvas.Brush.Color = 0xFFFFFF;
      // FillRect takes the right and bottom edges rather than a size, and clears the cell first,
      // as the anchor does.
      canvas.FillRect(cell.left(), cell.top(), cell.left() + CellWidth, cell.top() + CellHeight);
      TVehicleDrawer drawer;
      drawer.SetType(Codes[i % std::size(Codes)]);
      // i % 101 runs the scores through 0 to 100.
      drawer.SetAxleColor(ViolationScoreColor(i % 101));
      drawer.Layout();
      drawer.Draw(canvas, TRect::FromQRect(cell));
    }
  }
  SetPixelsProcessed(state);
}

void BM_FillCells(benchmark::State& state) {
  for (auto _ : state) {
    QPainter painter(&Grid());
    for (int i = 0; i < Cells; ++i) painter.fillRect(Cell(i), QColor(255, 255, 255));
  }
  SetPixelsProcessed(state);
}

BENCHMARK(BM_DrawVehicleCells)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FillCells)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  // Qt sees only the program name, so the benchmark flags are left for benchmark::Initialize.
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.BytesPerSecond["BM_DrawVehicleCells/min_time:1.000"];
  const double anchor = reporter.BytesPerSecond["BM_FillCells/min_time:1.000"];
  if (ours > 0 && anchor > 0) {
    // At 120e6 bytes/s this gives 10000 cells/s, and 1e6 / 10000 = 100 us a cell.
    const double cellsPerSecond = ours / (CellWidth * CellHeight * 4);
    // The ratio of the rates, fill over ours, equals the time of ours over the time of the fill.
    std::printf("Vehicle drawing: %.1f times a bare fill of the cell\n", anchor / ours);
    PrintGoalLine("vehicle drawing per " + std::to_string(CellWidth) + "x" + std::to_string(CellHeight) + " cell",
                  1e6 / cellsPerSecond, "us", {false, 1000});
  }
  benchmark::Shutdown();
  return 0;
}
