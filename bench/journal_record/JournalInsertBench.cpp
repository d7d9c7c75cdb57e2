// Insert of a weighed 5-axle vehicle with two photos of about 100 KB and its calculation (the
// built-in script over three road parts) into a journal of 1,000,000 records, one transaction
// per vehicle as the weighing station runs it; beside it, as the anchor, plain sqlite3 inserts
// of the same rows (measurement, two photos, journal row with its calculation) on the same
// connection, so with the same pragmas, each photo encoded by the cjpeg tool at the station's
// quality. Both warm up before they are measured and take turns. Prints the median and 99th
// percentile per vehicle of both, the ratio of the p99s and whether ours stays under 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <sqlite3.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/PlainJournalInserts.h"
#include "bench/RatioReporter.h"
#include "core/JsonTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "platform/ProcessStart.h"
#include "journal/calc/Calculator.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "resources/CalcBaseResource.h"

namespace {

constexpr int Records = 1000000;
constexpr int Side = 330;  // a noisy 330 x 330 picture encodes to about 100 KB
constexpr int JpegQuality = 90;  // the station's

struct TWorld {
  TTempFolder Folder;
  CppSQLite3DB Db;
  TCalculator Calculator;
  QImage Picture;
  QByteArray Jpeg;
  std::string PictureFile;  // the picture as PPM, the cjpeg tool's input
  std::string JpegFile;     // the tool's output
  Json::Value Parts = Json::Value(Json::arrayValue);
  std::vector<double> Ours, Anchor;  // ms per vehicle
  TWorkContext Context;                          // the calculator handed to the records
  std::unique_ptr<TWorkContextScope> Installed;

  TWorld() {
    const std::string file = Folder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", file);
    Db.OpenFile(file, false);
    TDBCursor::DefaultDatabase = &Db;
    Calculator.Load(std::string(CalcBaseResource()));
    Context.Calculator = &Calculator;
    Installed = std::make_unique<TWorkContextScope>(Context);
    for (int code : {2, 3, 13}) {
      Json::Value p(Json::objectValue);
      p["Roadnorm"] = code;
      p["Km"] = 120.5;
      p["Name"] = "part";
      Parts.append(p);
    }
    std::mt19937 random(7);
    Picture = QImage(Side, Side, QImage::Format_RGB32);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x) Picture.setPixel(x, y, random() | 0xFF000000u);
    QBuffer buffer(&Jpeg);
    buffer.open(QIODevice::WriteOnly);
    Picture.save(&buffer, "JPEG", JpegQuality);
    PictureFile = Folder.File("picture.ppm");
    JpegFile = Folder.File("picture.jpg");
    Picture.save(QString::fromStdString(PictureFile), "PPM");
    Fill();
  }

  // A million records made by SQL alone: measurement and journal rows with their JSON (the
  // filler records carry no photos, so the file stays small).
  void Fill() {
    const auto start = std::chrono::steady_clock::now();
    Db.Execute("BEGIN");
    Db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(Records) +
               ") INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed, axle_time, "
               "axle_weight, axle_spacing) SELECT i, datetime('2020-01-01', '+' || i || ' minutes'), 1, 41000, 800, "
               "12, '[0,1,1,2,2]', '[8000,8100,8200,8300,8400]', '[0,3200,1310,6000,1310]' FROM n");
    Db.Execute("INSERT INTO journal (id, vtype, type, violation_score, time_stamp, axle_count, script_id, "
               "measurement_id, measurement1_id, trans_area_id, direction, calculations) SELECT id, '1-1.T3', 2, 50, "
               "time_stamp, 5, 1, id, id, 1, '0', '{\"AxleWeight\":[8,8.1,8.2,8.3,8.4],\"TotalWeight\":41}' "
               "FROM measurement");
    Db.Execute("COMMIT");
    std::printf("filled %d records in %.1f s\n", Db.ExecuteScalar("SELECT count(*) FROM journal"),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
};

TWorld* World = nullptr;

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ours: one weighed vehicle through the journal record, milliseconds.
int Inserted = 0;
double InsertOurs() {
  const auto start = std::chrono::steady_clock::now();
  TDEJournal j;
  FillWeighed(j, 5, 46000.5 + Inserted++ / 86400.0, false);
  j.Photos.SetBitmap(0, &World->Picture);
  j.Photos.SetBitmap(1, &World->Picture);
  j.RouteParts = World->Parts;
  World->Db.Execute("BEGIN");
  j.InsertMeasured();
  World->Db.Execute("COMMIT");
  return Ms(std::chrono::steady_clock::now() - start);
}

// The picture encoded by the cjpeg tool, as the anchor's photo; empty when the tool failed.
// The anchor: the same rows by plain statements, each photo encoded by the cjpeg tool, the
// calculation the stored text of a record. Prepared once.
constexpr char PlainMeasurementSql[] =
    "INSERT INTO measurement (time_stamp, type, speed, total_weight, total_error, axle_time, "
    "axle_weight, axle_spacing, axle_before_time, axle_scales_time, axle_error) VALUES "
    "('2025-12-09 12:00:00', 1, 12, 41000, 150, '[0,0,0,0,0]', '[8000,8100,8200,8300,8400]', "
    "'[0,3200,3200,3200,3200]', '[]', '[]', '[]')";
constexpr char PlainJournalSql[] =
    "INSERT INTO journal (vtype, type, violation_score, time_stamp, automobile_id, session_id, "
    "axle_count, condition_id, assistant_id, script_id, measurement_id, measurement1_id, "
    "photo1_id, photo2_id, trans_area_id, direction, calculations, compensation) VALUES "
    "('1-1.T3', 3, NULL, '2025-12-09 12:00:00', 1, NULL, 5, NULL, NULL, 1, ?, ?, ?, ?, 1, '0', "
    "?, 100.5)";
TPlainJournalInserts* Plain = nullptr;

void BM_InsertMeasured(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = InsertOurs();
    World->Ours.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

void BM_PlainSqliteInserts(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = Plain->Insert();
    if (ms < 0) {
      state.SkipWithError("cjpeg or sqlite3 failed");
      break;
    }
    World->Anchor.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

// Four turns of 100 vehicles each, ours and the anchor in random order.
BENCHMARK(BM_InsertMeasured)->UseManualTime()->Iterations(100)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteInserts)->UseManualTime()->Iterations(100)->Repetitions(4)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  EnsureQtApp();
  InitializeTakingTurns(argc, argv);
  TWorld world;
  World = &world;
  TPlainJournalInserts plain(World->Db, PlainMeasurementSql, PlainJournalSql, World->PictureFile, World->JpegFile,
                             JpegQuality);
  Plain = &plain;
  std::printf("photo JPEG %lld bytes\n", static_cast<long long>(world.Jpeg.size()));
  // Warm-up, not counted: the script compiled, the statements cached, the file's last pages and
  // the tool's binary read.
  for (int i = 0; i < 20; ++i) {
    InsertOurs();
    if (plain.Insert() < 0) {
      std::printf("the anchor failed: cjpeg or sqlite3\n");
      return 1;
    }
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double oursP99 = Percentile(world.Ours, 0.99), anchorP99 = Percentile(world.Anchor, 0.99);
  std::printf("ours:   median %.2f ms, p99 %.2f ms per vehicle (goal p99 < 50 ms: %s)\n", Median(world.Ours), oursP99,
              oursP99 > 0 && oursP99 < 50 ? "met" : "MISSED");
  std::printf("anchor: median %.2f ms, p99 %.2f ms per vehicle\n", Median(world.Anchor), anchorP99);
  std::printf("stored photo row %d bytes\n", world.Db.ExecuteScalar("SELECT length(image) FROM photo ORDER BY id LIMIT 1"));
  if (Median(world.Anchor) > 0)
    PrintRatioLine("insert of a weighed vehicle, ours / plain sqlite3 and cjpeg (median)",
                   Median(world.Ours) / Median(world.Anchor));
  if (anchorP99 > 0)
    PrintRatioLine("insert of a weighed vehicle, ours / plain sqlite3 and cjpeg (p99)", oursP99 / anchorP99);
  Plain = nullptr;
  return 0;
}
