// The save of vehicles weighed in motion, on a journal of 1,000,000 records (made once by SQL
// and kept in the build folder's bench cache), with the built-in calculation script:
// 1. axle arrival to committed row: five axle reports through the axle path, the detector's
//    close, the record with two 640x480 photos, its calculation and its transaction; beside
//    the same rows inserted by plain sqlite3 on the same connection with each photo encoded
//    by the cjpeg tool. Median and p99 of both; goal within 1.5x of the anchor, p99 < 100 ms.
// 2. vehicles per second when the scales burst piles of nine axles (split 4 + 5 by the
//    patterns), each vehicle with its two photos; beside the sqlite3 tool's rate for the same
//    rows (one transaction per vehicle, photos as blobs). Goal: at least 20 a second.
// 1 again beside the same rows with each photo encoded in this process by libjpeg (the library
// cjpeg runs) from the picture's own pixels: the same work without the process starts, the
// anchor whose ratio the load moves least. Its goal is the same 1.5.
// The parts of 1, each side's median: ours the axle path up to the closed vehicle, the record
// (its calculation, its statements, its two photos encoded) and the COMMIT; the anchor its two
// cjpeg runs, its statements and its COMMIT. The COMMIT is the disk's flush of the same pages
// on the same connection, alike for both, and slower when other programs keep the disk busy.
// The cjpeg runs are two process starts, whose time grows several-fold with the machine's load
// while ours' own work (the record and its photos' encoding) stays: the ratio to that anchor
// follows the load of the moment more than either side's work. It is given again without the
// COMMIT, and on the processor time each side spends (this thread's, and the cjpeg processes').
#include <benchmark/benchmark.h>

#include <stdio.h>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "bench/PlainJournalInserts.h"
#include "bench/RatioReporter.h"
#include "core/Clock.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "journal/calc/Calculator.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"
#include "platform/ProcessStart.h"
#include "resources/CalcBaseResource.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/AxlePath.h"
#include "station/weighing/VehicleSave.h"

namespace fs = std::filesystem;

namespace {

constexpr int Records = 1000000;
constexpr int JpegQuality = 90;  // the station's

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this thread, and of the children waited for, in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double ChildrenCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The picture as JPEG by libjpeg itself, at the station's quality, straight from its 32-bit
// pixels; empty when the picture is not 32-bit.
QByteArray LibjpegEncode(const QImage& picture) {
  if (picture.format() != QImage::Format_RGB32) return {};
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width());
  info.image_height = static_cast<JDIMENSION>(picture.height());
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;  // QImage::Format_RGB32 in memory on a little-endian machine
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, JpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  std::free(out);
  return bytes;
}

// The million-record journal: made once by SQL into the cache, copied for each run.
std::string CachedJournal() {
  const fs::path cache = fs::path(BENCH_CACHE_DIR) / "journal-1M.db3";
  if (fs::exists(cache)) return cache.string();
  fs::create_directories(cache.parent_path());
  const fs::path partial = cache.string() + ".part";
  fs::remove(partial);
  fs::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", partial);
  const auto start = std::chrono::steady_clock::now();
  CppSQLite3DB db;
  db.OpenFile(partial.string(), false);
  db.Execute("BEGIN");
  db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(Records) +
             ") INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed, axle_time, "
             "axle_weight, axle_spacing) SELECT i, datetime('2020-01-01', '+' || i || ' minutes'), 1, 41000, 800, "
             "12, '[0,1,1,2,2]', '[8000,8100,8200,8300,8400]', '[0,3200,1310,6000,1310]' FROM n");
  db.Execute("INSERT INTO journal (id, vtype, type, violation_score, time_stamp, axle_count, script_id, "
             "measurement_id, measurement1_id, trans_area_id, direction, calculations) SELECT id, '1-1.T3', 2, 50, "
             "time_stamp, 5, 1, id, id, 1, '0', '{\"AxleWeight\":[8,8.1,8.2,8.3,8.4],\"TotalWeight\":41}' "
             "FROM measurement");
  db.Execute("COMMIT");
  db.CloseFile();
  fs::rename(partial, cache);
  std::printf("made the cached journal of %d records in %.1f s\n", Records,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return cache.string();
}

struct TWorld {
  TTempFolder Folder;
  std::string File;
  CppSQLite3DB Db;
  TCalculator Calculator;
  TManualClock Clock{46000.5, 1000};
  TWorkContext Context;
  std::unique_ptr<TWorkContextScope> Installed;
  QImage Pictures[2];
  std::string PictureFile, JpegFile;  // the cjpeg tool's input and output
  std::vector<double> Ours, Anchor;    // ms per vehicle
  // ours' parts per vehicle: up to the closed vehicle, the record written (its statements, its
  // calculation, its photos encoded), the COMMIT; and the two photos' encoding alone, timed apart
  std::vector<double> OursPath, OursRecord, OursCommit, OursEncode;
  std::vector<double> AnchorTool, AnchorCommit;  // the anchor's: the cjpeg runs, the COMMIT
  std::vector<double> OursCpu, AnchorCpu, AnchorToolCpu;  // processor ms per vehicle
  std::vector<double> InProcess, InProcessEncode, InProcessCommit;  // the libjpeg anchor: ms, its parts
  std::chrono::steady_clock::time_point Started, Closed, Written;
  int Saved = 0;

  TWorld() {
    File = Folder.File("database.db3");
    fs::copy_file(CachedJournal(), File);
    Db.OpenFile(File, false);
    TDBCursor::DefaultDatabase = &Db;
    Calculator.Load(std::string(CalcBaseResource()));
    Context.Calculator = &Calculator;
    Context.Clock = &Clock;
    Installed = std::make_unique<TWorkContextScope>(Context);
    // camera-like pictures: smooth shading with some noise, as a road scene compresses
    std::mt19937 random(7);
    for (QImage& picture : Pictures) {
      picture = QImage(640, 480, QImage::Format_RGB32);
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const int n = static_cast<int>(random() % 24);
          picture.setPixel(x, y, qRgb((x / 3 + n) & 255, (y / 2 + n) & 255, ((x + y) / 5 + n) & 255));
        }
    }
    PictureFile = Folder.File("picture.ppm");
    JpegFile = Folder.File("picture.jpg");
    Pictures[0].save(QString::fromStdString(PictureFile), "PPM");
  }

  // The axle path as the measuring window runs it, saving each vehicle with the two photos.
  std::unique_ptr<TAxlePath> MakePath(bool withPatterns) {
    auto path = std::make_unique<TAxlePath>(Clock, Detector::CreateDetector());
    if (withPatterns) {
      for (int n : {4, 5}) {
        Detector::TPattern p;
        p.SetType(n == 4 ? "1-1.T2" : "1-2.T2");
        p.n = n;
        for (int i = 0; i < n; ++i) p.w[i] = 8000;
        for (int i = 0; i + 1 < n; ++i) p.l[i] = 1500;
        path->Detector().AddPattern(p);
      }
    }
    path->Detector().PreparePatterns();
    path->Settings.PlatformWidth = 600;
    path->Settings.ScalesType = 2;
    path->SetMinDistance(10000);
    path->VehicleClosed = [this](TClosedVehicle& vehicle) {
      Closed = std::chrono::steady_clock::now();
      TDEJournal record;
      FillDynamicRecord(record, vehicle);
      record.Photos.SetBitmap(0, &Pictures[0]);
      record.Photos.SetBitmap(1, &Pictures[1]);
      // as StoreWeighedRecord writes it when given nothing, with the moment the COMMIT begins
      StoreWeighedRecord(record, [this](TDEJournal& r) {
        r.InsertMeasured();
        Written = std::chrono::steady_clock::now();
      });
      ++Saved;
    };
    return path;
  }
};

TWorld* World = nullptr;
std::unique_ptr<TAxlePath> Path;

void Axle(TAxlePath& path, int weight, int t1) {
  World->Clock.AdvanceMs(t1);
  const pelo::TAxleParams p = pelo::PackAxle(weight, 300, t1, 1);
  path.OnAxle(p.WParam, p.LParam);
}

// Ours: five axles arrive, the detector's wait ends, the vehicle is committed.
double SaveOurs() {
  const auto start = World->Started = std::chrono::steady_clock::now();
  for (int a = 0; a < 5; ++a) Axle(*Path, 8000 + 100 * a, a ? 1500 : 30000);
  Path->DetectorTimerTick();
  return Ms(std::chrono::steady_clock::now() - start);
}

// The anchor: the same rows by plain statements on the same connection, the photos by cjpeg.
constexpr char PlainMeasurementSql[] =
    "INSERT INTO measurement (time_stamp, type, speed, total_weight, total_error, axle_time, "
    "axle_weight, axle_spacing, axle_before_time, axle_scales_time, axle_error) VALUES "
    "('2025-12-09 12:00:00', 1, 7, 41000, 1400, '[0,1,3,4,6]', '[8000,8100,8200,8300,8400]', "
    "'[0,3000,3000,3000,3000]', '[0,1500,1500,1500,1500]', '[300,300,300,300,300]', "
    "'[400,400,400,400,400]')";
constexpr char PlainJournalSql[] =
    "INSERT INTO journal (vtype, type, violation_score, time_stamp, automobile_id, session_id, "
    "axle_count, condition_id, assistant_id, script_id, measurement_id, measurement1_id, "
    "photo1_id, photo2_id, trans_area_id, direction, calculations) VALUES "
    "('?5', 3, 100, '2025-12-09 12:00:00', NULL, NULL, 5, NULL, NULL, 1, ?, ?, ?, ?, 1, '0', ?)";
TPlainJournalInserts* Plain = nullptr;
TPlainJournalInserts* InProcess = nullptr;  // the same rows, the photos encoded by libjpeg here

// The two photos encoded as the record's save encodes them (JPEG of the station's quality).
double EncodePhotosMs() {
  const auto start = std::chrono::steady_clock::now();
  for (const QImage& picture : World->Pictures) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", JpegQuality);
  }
  return Ms(std::chrono::steady_clock::now() - start);
}

void BM_AxlesToCommittedRow(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu = ThreadCpuMs();
    const double ms = SaveOurs();
    World->OursCpu.push_back(ThreadCpuMs() - cpu);
    World->Ours.push_back(ms);
    World->OursPath.push_back(Ms(World->Closed - World->Started));
    World->OursRecord.push_back(Ms(World->Written - World->Closed));
    World->OursCommit.push_back(ms - Ms(World->Written - World->Started));
    state.SetIterationTime(ms / 1000);
    World->OursEncode.push_back(EncodePhotosMs());   // apart, outside the manual time
  }
}

void BM_PlainSqliteAndCjpeg(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu = ThreadCpuMs(), children = ChildrenCpuMs();
    const double ms = Plain->Insert();
    const double toolCpu = ChildrenCpuMs() - children;
    World->AnchorCpu.push_back(ThreadCpuMs() - cpu + toolCpu);
    World->AnchorToolCpu.push_back(toolCpu);
    if (ms < 0) {
      state.SkipWithError("cjpeg or sqlite3 failed");
      break;
    }
    World->Anchor.push_back(ms);
    World->AnchorTool.push_back(Plain->ToolMs);
    World->AnchorCommit.push_back(Plain->CommitMs);
    state.SetIterationTime(ms / 1000);
  }
}

void BM_PlainSqliteAndLibjpeg(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = InProcess->Insert();
    if (ms < 0) {
      state.SkipWithError("libjpeg or sqlite3 failed");
      break;
    }
    World->InProcess.push_back(ms);
    World->InProcessEncode.push_back(InProcess->ToolMs);
    World->InProcessCommit.push_back(InProcess->CommitMs);
    state.SetIterationTime(ms / 1000);
  }
}

BENCHMARK(BM_AxlesToCommittedRow)->UseManualTime()->Iterations(50)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteAndCjpeg)->UseManualTime()->Iterations(50)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteAndLibjpeg)->UseManualTime()->Iterations(50)->Repetitions(4)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Vehicles a second through the split path: piles of nine axles, each split 4 + 5.
double SplitPathRate(int piles) {
  auto path = World->MakePath(true);
  const int before = World->Saved;
  const auto start = std::chrono::steady_clock::now();
  for (int pile = 0; pile < piles; ++pile) {
    for (int a = 0; a < 9; ++a) Axle(*path, 8000, a ? 1500 : 30000);
    path->DetectorTimerTick();   // the five left behind the split close
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (World->Saved - before) / seconds;
}

// The sqlite3 tool's rate for the same rows: one transaction per vehicle with two photo blobs.
double ToolRate(int vehicles) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  World->Pictures[0].save(&buffer, "JPEG", JpegQuality);
  const std::string hex = jpeg.toHex().toStdString();
  const std::string script = World->Folder.File("inserts.sql");
  {
    std::ofstream out(script);
    const std::string calc =
        World->Db.ExecuteQuery("SELECT calculations FROM journal ORDER BY id DESC LIMIT 1").TextColumn(0);
    std::string quoted;
    for (char c : calc) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    for (int i = 0; i < vehicles; ++i) {
      out << "BEGIN;\nINSERT INTO measurement (time_stamp, type, speed, total_weight, total_error, axle_time, "
             "axle_weight, axle_spacing, axle_before_time, axle_scales_time, axle_error) VALUES ('2025-12-09 12:00:00', "
             "1, 7, 32000, 1400, '[0,1,3,4]', '[8000,8000,8000,8000]', '[0,3000,3000,3000]', '[0,1500,1500,1500]', "
             "'[300,300,300,300]', '[400,400,400,400]');\n"
             "INSERT INTO photo (time_stamp, code, image) VALUES ('2025-12-09 12:00:00', 1, X'" << hex << "');\n"
             "INSERT INTO photo (time_stamp, code, image) VALUES ('2025-12-09 12:00:00', 2, X'" << hex << "');\n"
             "INSERT INTO journal (vtype, type, violation_score, time_stamp, axle_count, script_id, measurement_id, "
             "measurement1_id, photo1_id, photo2_id, trans_area_id, direction, calculations) VALUES ('1-1.T2', 3, "
             "100, '2025-12-09 12:00:00', 4, 1, (SELECT max(id) FROM measurement), (SELECT max(id) FROM measurement), "
             "(SELECT max(id) - 1 FROM photo), (SELECT max(id) FROM photo), 1, '0', '" << quoted << "');\nCOMMIT;\n";
    }
  }
  World->Db.CloseFile();
  const auto start = std::chrono::steady_clock::now();
  const int rc = platform::RunProgramAndWait("/usr/bin", {"sqlite3", World->File, ".read " + script});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  World->Db.OpenFile(World->File, false);
  return rc == 0 ? vehicles / seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  EnsureQtApp();
  InitializeTakingTurns(argc, argv);
  TWorld world;
  World = &world;
  Path = world.MakePath(false);
  TPlainJournalInserts plain(World->Db, PlainMeasurementSql, PlainJournalSql, World->PictureFile, World->JpegFile,
                             JpegQuality);
  Plain = &plain;
  TPlainJournalInserts inProcess(World->Db, PlainMeasurementSql, PlainJournalSql, World->PictureFile, World->JpegFile,
                                 JpegQuality);
  inProcess.Encode = [] { return LibjpegEncode(World->Pictures[0]); };
  InProcess = &inProcess;
  for (int i = 0; i < 10; ++i) {  // warm-up: the script compiled, the statements cached
    SaveOurs();
    if (plain.Insert() < 0 || inProcess.Insert() < 0) {
      std::printf("an anchor failed: cjpeg, libjpeg or sqlite3\n");
      return 1;
    }
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double oursP99 = Percentile(world.Ours, 0.99), anchorP99 = Percentile(world.Anchor, 0.99);
  std::printf("axles to committed row, ours:   median %.2f ms, p99 %.2f ms (goal p99 < 100 ms: %s)\n",
              Median(world.Ours), oursP99, oursP99 > 0 && oursP99 < 100 ? "met" : "MISSED");
  std::printf("axles to committed row, anchor: median %.2f ms, p99 %.2f ms\n", Median(world.Anchor), anchorP99);
  if (Median(world.Anchor) > 0)
    PrintRatioLine("axles to committed row, ours / sqlite3 and cjpeg (median)", Median(world.Ours) / Median(world.Anchor),
                   {false, 1.5});
  if (anchorP99 > 0) PrintRatioLine("axles to committed row, ours / sqlite3 and cjpeg (p99)", oursP99 / anchorP99, {false, 1.5});
  const double oursCommit = Median(world.OursCommit), anchorCommit = Median(world.AnchorCommit);
  const double anchorTool = Median(world.AnchorTool);
  std::printf("the parts, ours:   axle path %.2f ms, record %.2f ms (its two photos' encoding alone: %.2f ms), "
              "COMMIT %.2f ms\n",
              Median(world.OursPath), Median(world.OursRecord), Median(world.OursEncode), oursCommit);
  std::printf("the parts, anchor: two cjpeg runs %.2f ms, statements %.2f ms, COMMIT %.2f ms\n", anchorTool,
              Median(world.Anchor) - anchorTool - anchorCommit, anchorCommit);
  std::vector<double> oursWork, anchorWork;  // each vehicle without its COMMIT
  for (std::size_t i = 0; i < world.Ours.size(); ++i) oursWork.push_back(world.Ours[i] - world.OursCommit[i]);
  for (std::size_t i = 0; i < world.Anchor.size(); ++i) anchorWork.push_back(world.Anchor[i] - world.AnchorCommit[i]);
  if (Median(anchorWork) > 0)
    PrintRatioLine("axles to committed row without the COMMIT, ours / sqlite3 and cjpeg (median)",
                   Median(oursWork) / Median(anchorWork), {false, 1.5});
  const double inProcessMs = Median(world.InProcess), inProcessCommit = Median(world.InProcessCommit);
  std::printf("the parts, anchor with libjpeg in this process: two encodings %.2f ms, statements %.2f ms, COMMIT "
              "%.2f ms; median %.2f ms\n",
              Median(world.InProcessEncode), inProcessMs - Median(world.InProcessEncode) - inProcessCommit,
              inProcessCommit, inProcessMs);
  if (inProcessMs > 0)
    PrintRatioLine("axles to committed row, ours / sqlite3 and libjpeg in this process (median)",
                   Median(world.Ours) / inProcessMs, {false, 1.5});
  std::printf("processor time a vehicle: ours %.2f ms, anchor %.2f ms (of it the two cjpeg processes %.2f ms)\n",
              Median(world.OursCpu), Median(world.AnchorCpu), Median(world.AnchorToolCpu));
  if (Median(world.AnchorCpu) > 0)
    PrintRatioLine("axles to committed row, processor time, ours / sqlite3 and cjpeg (median)",
                   Median(world.OursCpu) / Median(world.AnchorCpu), {false, 1.5});
  Plain = nullptr;
  InProcess = nullptr;
  const double ours = SplitPathRate(40), tool = ToolRate(80);
  std::printf("split path: %.1f vehicles/s; the sqlite3 tool: %.1f vehicles/s\n", ours, tool);
  PrintGoalLine("split path, saved vehicles a second", ours, "vehicles/s", {true, 20});
  if (tool > 0) PrintRatioLine("split path, ours / the sqlite3 tool", ours / tool);
  Path.reset();
  return 0;
}
