// The journal window over a journal of 1,000,000 records: opening a work shift (the default
// period), changing a type switch (no query), a plate search with the normalised match and
// painting one page of rows with their photos; beside each, as the anchor, the same statement
// stepped bare on the same connection (the sqlite3 tool cannot run RegNumberLike), reading no
// columns. Prints each ratio and whether each step stays under 100 ms.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/RatioReporter.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "journal/records/Photo.h"
#include "journal/window/JournalList.h"
#include "journal/window/JournalRowPainter.h"

namespace {

constexpr int Records = 1000000;
constexpr int PerShift = 1000;
constexpr int Shift = 500;
constexpr int PageRows = 12;

struct TWorld {
  TTempFolder Folder;
  CppSQLite3DB Db;
  TWorld() {
    const std::string file = Folder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", file);
    Db.OpenFile(file, false);
    Db.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
    TDBCursor::DefaultDatabase = &Db;
    Fill();
  }
  void Fill() {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    TDBCursor c(&Db);
    Db.Execute("BEGIN");
    for (int i = 0; i < 16; ++i) {
      c.Prepare("INSERT INTO photo (time_stamp, code, image) VALUES ('2020-01-01 00:00:00', 1, :i)");
      c.BindBlob("i", jpeg.constData(), static_cast<int>(jpeg.size()));
      c.Exec();
    }
    const std::string n = std::to_string(Records);
    Db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) INSERT INTO vehicle "
               "(id, reg_number) SELECT i, 'А' || printf('%03d', i % 1000) || 'ВС' || (i % 90 + 10) FROM n");
    Db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
               ") INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed, axle_weight) "
               "SELECT i, datetime('2020-01-01', '+' || i || ' minutes'), 1, 0, 800, 12, "
               "'[8000,8100,8200,8300,8400]' FROM n");
    Db.Execute("INSERT INTO journal (id, vtype, type, violation_score, time_stamp, axle_count, session_id, "
               "automobile_id, measurement_id, photo1_id) SELECT id, 'S2H3', 1 + id % 4, 50, time_stamp, 5, "
               "(id - 1) / " + std::to_string(PerShift) + " + 1, id % 10000 + 1, id, id % 16 + 1 FROM measurement");
    Db.Execute("COMMIT");
  }
};

TWorld* World = nullptr;

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Steps the statement to its end without reading a column; returns the rows.
int StepBare(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(World->Db.Handle(), sql.c_str(), -1, &s, nullptr);
  bind(s);
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) ++rows;
  sqlite3_finalize(s);
  return rows;
}

template <class F>
void Timed(benchmark::State& state, F&& f) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    state.SetIterationTime(Ms(std::chrono::steady_clock::now() - start) / 1000);
  }
}

TJournalList ShiftList() {
  TJournalList list(&World->Db);
  list.Filter.SessionId = Shift;
  return list;
}

void BM_OpenShift(benchmark::State& state) {
  Timed(state, [] {
    TJournalList list = ShiftList();
    list.LoadRecords();
    list.ApplyFilter(Now());
    benchmark::DoNotOptimize(list.Shown().size());
  });
}
void BM_OpenShiftBare(benchmark::State& state) {
  Timed(state, [] {
    StepBare(ShiftList().BuildQuerySql(), [](sqlite3_stmt* s) {
      sqlite3_bind_int(s, sqlite3_bind_parameter_index(s, ":session_id"), Shift);
      sqlite3_bind_int(s, sqlite3_bind_parameter_index(s, ":limit"), TJournalList::RecordLimit + 1);
    });
  });
}

void BM_ChangeTypeSwitch(benchmark::State& state) {
  TJournalList list = ShiftList();
  list.LoadRecords();
  Timed(state, [&] {
    list.Filter.Types[1] = !list.Filter.Types[1];
    list.ApplyFilter(Now());
    benchmark::DoNotOptimize(list.Shown().size());
  });
}

const char* const SearchText = "123вс";
TJournalList SearchList() {
  TJournalList list(&World->Db);
  list.Filter.SearchOn = true;
  list.Filter.SearchText = SearchText;
  return list;
}
void BM_PlateSearch(benchmark::State& state) {
  Timed(state, [] {
    TJournalList list = SearchList();
    list.LoadRecords();
    list.ApplyFilter(Now());
    benchmark::DoNotOptimize(list.Shown().size());
  });
}
void BM_PlateSearchBare(benchmark::State& state) {
  Timed(state, [] {
    StepBare(SearchList().BuildQuerySql(), [](sqlite3_stmt* s) {
      sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, ":reg_number"), SearchText, -1, SQLITE_STATIC);
      sqlite3_bind_int(s, sqlite3_bind_parameter_index(s, ":limit"), TJournalList::RecordLimit + 1);
    });
  });
}

void BM_PaintPage(benchmark::State& state) {
  TJournalList list = ShiftList();
  list.LoadRecords();
  list.ApplyFilter(Now());
  QImage row(1000, JournalRowHeight, QImage::Format_RGB32);
  TPhoto photo;
  photo.Inset = false;
  int first = 0;
  Timed(state, [&] {
    for (int i = 0; i < PageRows; ++i) {
      const TJournalRecord& r = *list.Shown()[(first + i) % list.Shown().size()];
      photo.Clear();
      photo.Load(0, r.PhotoIds[0]);
      QPainter p(&row);
      PaintJournalRow(p, row.size(), r, photo, {});
    }
    first += PageRows;
  });
}
void BM_PaintPageBare(benchmark::State& state) {
  int first = 0;
  Timed(state, [&] {
    for (int i = 0; i < PageRows; ++i)
      StepBare("SELECT image FROM photo WHERE id = " + std::to_string((first + i) % 16 + 1), [](sqlite3_stmt*) {});
    first += PageRows;
  });
}

BENCHMARK(BM_OpenShift)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenShiftBare)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeTypeSwitch)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateSearch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateSearchBare)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPage)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPageBare)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void Report(const TRatioReporter& r, const char* what, const std::string& ours, const std::string& anchor) {
  const double o = r.RealMs.count(ours) ? r.RealMs.at(ours) : 0;
  const double a = anchor.empty() || !r.RealMs.count(anchor) ? 0 : r.RealMs.at(anchor);
  std::printf("%s: %.2f ms (goal under 100 ms: %s)\n", what, o, o < 100 ? "met" : "MISSED");
  if (a > 0) PrintRatioLine(std::string(what) + ", ours / bare statement", o / a);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureQtApp();
  benchmark::Initialize(&argc, argv);
  TWorld world;
  World = &world;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Report(reporter, "open a work shift", "BM_OpenShift/iterations:20/manual_time", "BM_OpenShiftBare/iterations:20/manual_time");
  Report(reporter, "change a type switch", "BM_ChangeTypeSwitch/iterations:200/manual_time", "");
  Report(reporter, "plate search", "BM_PlateSearch/iterations:5/manual_time", "BM_PlateSearchBare/iterations:5/manual_time");
  Report(reporter, "paint a page", "BM_PaintPage/iterations:50/manual_time", "BM_PaintPageBare/iterations:50/manual_time");
  return 0;
}
