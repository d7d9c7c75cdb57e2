// The journal window over a journal of 1,000,000 records: opening a work shift (the default
// period), changing a type switch (no query), a plate search with the normalised match and
// painting one page of rows with their photos; beside each, as the anchor, the sqlite3 tool
// running the same statements with the same parameters on the same file. The tool has no
// RegNumberLike, so for the plate search it runs the plain statement (the plate joined to every
// record and matched there) with a substring test (instr) over the stored form of the text in
// place of the match: the same rows. Everything runs once before the measurement. Prints each
// ratio and whether each step meets its goal: opening a shift under 10 ms, the plate search
// under 30 ms, the rest under 100 ms. A page of rows whose photos are large (2144 x 1600, as
// received photos are) is painted four ways: decoding each photo whole at every paint, the
// first paint of the rows' photo cache, a repaint from it (goal under 20 ms) and the first
// repaint after a write, which checks each kept photo against its row (goal under 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "journal/records/Photo.h"
#include "journal/window/JournalList.h"
#include "journal/window/JournalPhotoCache.h"
#include "journal/window/JournalRecord.h"
#include "journal/window/JournalRowPainter.h"
#include "platform/ProcessStart.h"

namespace {

constexpr int Records = 1000000;
constexpr int PerShift = 1000;
constexpr int Shift = 500;
constexpr int PageRows = 12;

constexpr int SmallPhotos = 16;

// A photo of a received record's size with detail a camera's picture has (a JPEG of one colour
// decodes faster than any photo).
QByteArray LargeJpeg(int seed) {
  QImage picture(2144, 1600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) line[x] = qRgb((x * 7 + seed * 31) & 255, (y * 5 + x) & 255, (x ^ y) & 255);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 90);
  return jpeg;
}

struct TWorld {
  TTempFolder Folder;
  CppSQLite3DB Db;
  std::string File;
  TWorld() {
    File = Folder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", File);
    Db.OpenFile(File, false);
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
    for (int i = 0; i < SmallPhotos; ++i) {
      c.Prepare("INSERT INTO photo (time_stamp, code, image) VALUES ('2020-01-01 00:00:00', 1, :i)");
      c.BindBlob("i", jpeg.constData(), static_cast<int>(jpeg.size()));
      c.Exec();
    }
    for (int i = 0; i < PageRows; ++i) {
      const QByteArray large = LargeJpeg(i);
      c.Prepare("INSERT INTO photo (time_stamp, code, image) VALUES ('2020-01-01 00:00:00', 1, :i)");
      c.BindBlob("i", large.constData(), static_cast<int>(large.size()));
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

// The sqlite3 tool's time for the statements: one run of the tool executes them `Repeats` times
// with its output thrown away; the time of a run with "SELECT 1" (start, open, schema) is taken
// off, and the rest divided by the repeats. Milliseconds, or -1 when the tool failed.
constexpr int Repeats = 5;
double ToolMs(const std::vector<std::string>& parameters, const std::vector<std::string>& statements) {
  auto run = [&](const std::vector<std::string>& sql, int times) {
    std::vector<std::string> args = {"sqlite3", World->File};
    for (const std::string& p : parameters) args.push_back(".parameter set " + p);
    args.push_back(".output /dev/null");
    for (int i = 0; i < times; ++i) args.insert(args.end(), sql.begin(), sql.end());
    const auto start = std::chrono::steady_clock::now();
    if (platform::RunProgramAndWait("/usr/bin", args) != 0) return -1.0;
    return Ms(std::chrono::steady_clock::now() - start);
  };
  const double base = run({"SELECT 1"}, 1);
  const double full = run(statements, Repeats);
  if (base < 0 || full < 0) return -1;
  return std::max(0.0, full - base) / Repeats;
}

template <class F>
void ToolTimed(benchmark::State& state, F&& f) {
  for (auto _ : state) {
    const double ms = f();
    if (ms < 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
    state.SetIterationTime(ms / 1000);
  }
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
const std::string LimitParameter = ":limit " + std::to_string(TJournalList::RecordLimit + 1);
void BM_OpenShiftTool(benchmark::State& state) {
  ToolTimed(state, [] {
    return ToolMs({":session_id " + std::to_string(Shift), LimitParameter}, {ShiftList().BuildQuerySql()});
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
const char* const StoredText = "123ВС";  // the search text as the plates hold it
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
// The plain search statement, with the tool's substring test in place of the normalised match.
std::string ToolSearchSql() {
  return TJournalList::BaseSql +
         std::string(" WHERE instr(a.reg_number, :reg_number) > 0 ORDER BY j.id LIMIT :limit");
}
void BM_PlateSearchTool(benchmark::State& state) {
  ToolTimed(state, [] { return ToolMs({":reg_number " + std::string(StoredText), LimitParameter}, {ToolSearchSql()}); });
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
// The tool reads the page's photos; it does not decode or draw them.
void BM_PaintPageTool(benchmark::State& state) {
  int first = 0;
  ToolTimed(state, [&] {
    std::vector<std::string> page;
    for (int i = 0; i < PageRows; ++i)
      page.push_back("SELECT image FROM photo WHERE id = " + std::to_string((first + i) % 16 + 1));
    first += PageRows;
    return ToolMs({}, page);
  });
}

// A page whose rows show the large photos, painted as the journal's delegate paints a row.
void PaintLargePage(const TJournalRecord& model, const std::function<void(TPhoto&, int)>& fill) {
  static QImage row(1000, JournalRowHeight, QImage::Format_RGB32);
  TPhoto photo;
  photo.Inset = false;
  for (int i = 0; i < PageRows; ++i) {
    TJournalRecord r = model;
    r.PhotoIds[0] = SmallPhotos + 1 + i;
    photo.Clear();
    fill(photo, r.PhotoIds[0]);
    QPainter p(&row);
    PaintJournalRow(p, row.size(), r, photo, {});
  }
}
const TJournalRecord& AnyRecord() {
  static TJournalList list = ShiftList();
  if (list.Shown().empty()) {
    list.LoadRecords();
    list.ApplyFilter(Now());
  }
  return *list.Shown().front();
}
void BM_PaintLargePhotosDecodedWhole(benchmark::State& state) {
  Timed(state, [] { PaintLargePage(AnyRecord(), [](TPhoto& photo, int id) { photo.Load(0, id); }); });
}
void BM_PaintLargePhotosFirstTime(benchmark::State& state) {
  Timed(state, [] {
    TJournalPhotoCache cache(&World->Db, 64);
    PaintLargePage(AnyRecord(), [&cache](TPhoto& photo, int id) {
      photo.SetDecoded(0, cache.Picture(id, QSize(JournalPhotoColumnWidth, JournalRowHeight)));
    });
  });
}
void BM_RepaintLargePhotos(benchmark::State& state) {
  TJournalPhotoCache cache(&World->Db, 64);
  auto fill = [&cache](TPhoto& photo, int id) {
    photo.SetDecoded(0, cache.Picture(id, QSize(JournalPhotoColumnWidth, JournalRowHeight)));
  };
  PaintLargePage(AnyRecord(), fill);
  Timed(state, [&] { PaintLargePage(AnyRecord(), fill); });
}

// The first repaint after the database changed (a vehicle saved, an event logged): each kept
// photo is checked against its row's bytes, and none is decoded again.
void BM_RepaintLargePhotosAfterAWrite(benchmark::State& state) {
  TJournalPhotoCache cache(&World->Db, 64);
  auto fill = [&cache](TPhoto& photo, int id) {
    photo.SetDecoded(0, cache.Picture(id, QSize(JournalPhotoColumnWidth, JournalRowHeight)));
  };
  PaintLargePage(AnyRecord(), fill);
  for (auto _ : state) {
    World->Db.Execute("UPDATE vehicle SET reg_number = reg_number WHERE id = 1");
    const auto start = std::chrono::steady_clock::now();
    PaintLargePage(AnyRecord(), fill);
    state.SetIterationTime(Ms(std::chrono::steady_clock::now() - start) / 1000);
  }
}

BENCHMARK(BM_OpenShift)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenShiftTool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeTypeSwitch)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateSearch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateSearchTool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPage)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPageTool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLargePhotosDecodedWhole)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLargePhotosFirstTime)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintLargePhotos)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintLargePhotosAfterAWrite)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr TRatioGoal Goal{false, 1.5};

// sameWork: the anchor does what ours does, so the ratio has a goal; else it is printed for
// information only (the page's anchor reads the photos but neither decodes nor draws them).
void Report(const TRatioReporter& r, const char* what, const std::string& ours, const std::string& anchor,
            double goalMs, bool sameWork = true) {
  const double o = r.RealMs.count(ours) ? r.RealMs.at(ours) : 0;
  const double a = anchor.empty() || !r.RealMs.count(anchor) ? 0 : r.RealMs.at(anchor);
  std::printf("%s: %.2f ms (goal under %.0f ms: %s)\n", what, o, goalMs, o > 0 && o < goalMs ? "met" : "MISSED");
  if (a > 0 && sameWork) PrintRatioLine(std::string(what) + ", ours / sqlite3 tool", o / a, Goal);
  if (a > 0 && !sameWork) PrintRatioLine(std::string(what) + ", ours / sqlite3 tool reading the photos", o / a);
}

// One pass over every step and its anchor before anything is timed: the file's pages in the
// page cache, the photo decoder loaded, the tool's binary read.
void WarmUp() {
  TJournalList shift = ShiftList();
  shift.LoadRecords();
  TJournalList search = SearchList();
  search.LoadRecords();
  ToolMs({":session_id " + std::to_string(Shift), LimitParameter}, {ShiftList().BuildQuerySql()});
  ToolMs({":reg_number " + std::string(StoredText), LimitParameter}, {ToolSearchSql()});
  TPhoto photo;
  photo.Load(0, 1);
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  EnsureQtApp();
  benchmark::Initialize(&argc, argv);
  TWorld world;
  World = &world;
  {
    TJournalList ours = SearchList();
    ours.LoadRecords();
    TDBCursor c(&world.Db);
    c.Prepare("SELECT count(*) AS n FROM (" + ToolSearchSql() + ")");
    c.BindText("reg_number", StoredText);
    c.BindInt("limit", TJournalList::RecordLimit + 1);
    c.Open();
    std::printf("plate search: %zu rows; the tool's statement: %d rows\n", ours.Loaded().size(),
                c.FieldInt("n"));
  }
  WarmUp();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Report(reporter, "open a work shift", "BM_OpenShift/iterations:20/manual_time", "BM_OpenShiftTool/iterations:5/manual_time", 10);
  Report(reporter, "change a type switch", "BM_ChangeTypeSwitch/iterations:200/manual_time", "", 100);
  Report(reporter, "plate search", "BM_PlateSearch/iterations:20/manual_time", "BM_PlateSearchTool/iterations:5/manual_time", 30);
  Report(reporter, "paint a page", "BM_PaintPage/iterations:50/manual_time", "BM_PaintPageTool/iterations:5/manual_time", 100,
         false);
  Report(reporter, "paint a page of large photos, each decoded whole",
         "BM_PaintLargePhotosDecodedWhole/iterations:5/manual_time", "", 1000);
  Report(reporter, "first paint of a page of large photos, decoded at the row's size",
         "BM_PaintLargePhotosFirstTime/iterations:5/manual_time", "", 1000);
  Report(reporter, "repaint of a page of large photos", "BM_RepaintLargePhotos/iterations:50/manual_time", "", 20);
  Report(reporter, "first repaint of a page of large photos after a write",
         "BM_RepaintLargePhotosAfterAWrite/iterations:20/manual_time", "", 100);
  return 0;
}
