// Insert of a weighed 5-axle vehicle with two photos of about 100 KB and its calculation (the
// built-in script over three road parts) into a journal of 1,000,000 records, one transaction
// per vehicle as the weighing station runs it; beside it, as the anchor, plain sqlite3 inserts
// of the same rows (measurement, two photos, journal row with its calculation). Prints the
// median and 99th percentile per vehicle of both and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/RatioReporter.h"
#include "core/JsonTools.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "journal/calc/Calculator.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "resources/CalcBaseResource.h"

namespace {

constexpr int Records = 1000000;
constexpr int Side = 330;  // a noisy 330 x 330 picture encodes to about 100 KB

struct TWorld {
  TTempFolder Folder;
  CppSQLite3DB Db;
  TCalculator Calculator;
  QImage Picture;
  QByteArray Jpeg;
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
    Picture.save(&buffer, "JPEG", 85);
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

void BM_InsertMeasured(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TDEJournal j;
    FillWeighed(j, 5, 46000.5 + n++ / 86400.0, false);
    j.Photos.SetBitmap(0, &World->Picture);
    j.Photos.SetBitmap(1, &World->Picture);
    j.RouteParts = World->Parts;
    World->Db.Execute("BEGIN");
    j.InsertMeasured();
    World->Db.Execute("COMMIT");
    const double ms = Ms(std::chrono::steady_clock::now() - start);
    World->Ours.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
}

// The same rows by plain statements: the JPEG is encoded already and the calculation is the
// stored text of the last record, so only the database work is timed.
void BM_PlainSqliteInserts(benchmark::State& state) {
  sqlite3* db = World->Db.Handle();
  const std::string calc = World->Db.ExecuteQuery("SELECT calculations FROM journal ORDER BY id DESC LIMIT 1").TextColumn(0);
  sqlite3_stmt* measurement = nullptr;
  sqlite3_stmt* photo = nullptr;
  sqlite3_stmt* journal = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO measurement (time_stamp, type, speed, total_weight, total_error, axle_time, "
                         "axle_weight, axle_spacing, axle_before_time, axle_scales_time, axle_error) VALUES "
                         "('2025-12-09 12:00:00', 1, 12, 41000, 150, '[0,0,0,0,0]', '[8000,8100,8200,8300,8400]', "
                         "'[0,3200,3200,3200,3200]', '[]', '[]', '[]')", -1, &measurement, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO photo (time_stamp, code, image) VALUES ('2025-12-09 12:00:00', ?, ?)", -1, &photo,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO journal (vtype, type, violation_score, time_stamp, automobile_id, session_id, "
                         "axle_count, condition_id, assistant_id, script_id, measurement_id, measurement1_id, photo1_id, "
                         "photo2_id, trans_area_id, direction, calculations, compensation) VALUES ('1-1.T3', 3, NULL, "
                         "'2025-12-09 12:00:00', 1, NULL, 5, NULL, NULL, 1, ?, ?, ?, ?, 1, '0', ?, 100.5)", -1, &journal,
                     nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_step(measurement);
    sqlite3_reset(measurement);
    const sqlite3_int64 m = sqlite3_last_insert_rowid(db);
    sqlite3_int64 photos[2];
    for (int slot = 0; slot < 2; ++slot) {
      sqlite3_bind_int(photo, 1, slot);
      sqlite3_bind_blob(photo, 2, World->Jpeg.constData(), static_cast<int>(World->Jpeg.size()), SQLITE_TRANSIENT);
      sqlite3_step(photo);
      sqlite3_reset(photo);
      photos[slot] = sqlite3_last_insert_rowid(db);
    }
    sqlite3_bind_int64(journal, 1, m);
    sqlite3_bind_int64(journal, 2, m);
    sqlite3_bind_int64(journal, 3, photos[0]);
    sqlite3_bind_int64(journal, 4, photos[1]);
    sqlite3_bind_text(journal, 5, calc.c_str(), static_cast<int>(calc.size()), SQLITE_TRANSIENT);
    sqlite3_step(journal);
    sqlite3_reset(journal);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = Ms(std::chrono::steady_clock::now() - start);
    World->Anchor.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  sqlite3_finalize(measurement);
  sqlite3_finalize(photo);
  sqlite3_finalize(journal);
}

BENCHMARK(BM_InsertMeasured)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteInserts)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  EnsureQtApp();
  benchmark::Initialize(&argc, argv);
  TWorld world;
  World = &world;
  std::printf("photo JPEG %lld bytes\n", static_cast<long long>(world.Jpeg.size()));
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("ours:   median %.2f ms, p99 %.2f ms per vehicle (goal p99 < 50 ms: %s)\n", Median(world.Ours),
              Percentile(world.Ours, 0.99), Percentile(world.Ours, 0.99) < 50 ? "met" : "MISSED");
  std::printf("anchor: median %.2f ms, p99 %.2f ms per vehicle\n", Median(world.Anchor), Percentile(world.Anchor, 0.99));
  std::printf("stored photo row %d bytes\n", world.Db.ExecuteScalar("SELECT length(image) FROM photo ORDER BY id LIMIT 1"));
  if (Median(world.Anchor) > 0) PrintRatioLine("insert of a weighed vehicle, ours / plain sqlite3 (median)",
                                               Median(world.Ours) / Median(world.Anchor));
  return 0;
}
