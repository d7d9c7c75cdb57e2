// The conversion of an older software's folder holding 100,000 journal records with their
// measurements and axles and 200,000 photo files, beside python3-dbf merely reading the same
// tables; prints the time per stage and the ratio conversion / reading (goal: within 3x).
// RLK_BENCH_RECORDS and RLK_BENCH_PHOTOS change the sizes.
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "database/StoredProcedures.h"
#include "database/legacy/Dbf.h"
#include "database/legacy/DbfToSQLiteConvertTask.h"
#include "platform/ProcessStart.h"
#include "platform/Text1251.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reads a size from the environment; unset gives the fallback, and because atoi is used, a value
// that is not a number gives 0.
int EnvCount(const char* name, int fallback) { return std::getenv(name) ? std::atoi(std::getenv(name)) : fallback; }
const int RecordCount = EnvCount("RLK_BENCH_RECORDS", 100000);
const int PhotoCount = EnvCount("RLK_BENCH_PHOTOS", 200000);
// Temporary folder made by main: it holds Database (the tables) and Photos, and the conversion
// writes database.db3 into it.
std::string Dir;
// Set by the last iteration of Convert and of PythonDbfRead and read by main after the run; a
// benchmark that failed or was filtered out leaves its value 0, and main then prints no ratio.
double ConvertSeconds = 0, ReadSeconds = 0;
// Times of the last conversion, one line per stage that took at least 0.05 s, with the captions as
// the task reports them.
std::string StageTimes;

// Time of record i: one a minute from 1 January 2012.
void RecordTime(int i, char date[9], char time[9], char stamp[15]) {
  // Minutes are split into whole days and minute of the day, then days are walked month by month;
  // e.g. i = 44700 gives day 31 and minute 60, so d = 32 exceeds January's 31, giving 1 February
  // 2012, 01:00.
  long long minutes = i;
  int day = static_cast<int>(minutes / 1440), minute = static_cast<int>(minutes % 1440);
  int y = 2012, m = 1, d = 1 + day;
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table holds 29 for February and takes one off when the year is not divisible by 4; 2012
  // is, so the first February keeps 29 days.
  while (d > days[m - 1] + (m == 2 && y % 4 != 0 ? -1 : 0)) {
    d -= days[m - 1] + (m == 2 && y % 4 != 0 ? -1 : 0);
    if (++m > 12) m = 1, ++y;
  }
  // snprintf returns the length the full text would take, so a year past four digits changes the
  // fixed widths 8, 8 and 14 and throws rather than leaving a truncated field.
  if (std::snprintf(date, 9, "%04d%02d%02d", y, m, d) != 8 ||
      std::snprintf(time, 9, "%02d:%02d:00", minute / 60, minute % 60) != 8 ||
      std::snprintf(stamp, 15, "%04d%02d%02d%02d%02d00", y, m, d, minute / 60, minute % 60) != 14)
    throw std::out_of_range("no fixed-width time for record " + std::to_string(i));
}

// Writes `count` records with the fields of the template table; value(field, record) gives the
// text of a field or "" for blanks.
void WriteTable(const std::string& templ, const std::string& path, int count,
                const std::function<std::string(const std::string&, int)>& value) {
  // Only the template's field list is used; its records are not read here.
  TDbf reader;
  if (!reader.Open(templ)) throw std::runtime_error("template " + templ);
  // One byte per record for the leading flag, written as a space below, plus every field's width.
  int recordLength = 1;
  for (const auto& f : reader.Fields) recordLength += f.Length;
  // A 32-byte file header, one 32-byte descriptor per field and one byte for the 0x0D appended
  // after the descriptors.
  const int headerLength = 32 + 32 * static_cast<int>(reader.Fields.size()) + 1;
  std::string header(32, '\0');
  header[0] = 3;
  // Record count, low byte first, in bytes 4 to 7; the header length and record length follow in
  // bytes 8-9 and 10-11, also low byte first.
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(static_cast<unsigned>(count) >> (8 * i));
  header[8] = static_cast<char>(headerLength & 0xFF);
  header[9] = static_cast<char>(headerLength >> 8);
  header[10] = static_cast<char>(recordLength & 0xFF);
  header[11] = static_cast<char>(recordLength >> 8);
  header[29] = 0x26;
  // Each descriptor takes the template field's name, type, length and decimals, so the written
  // table has the template's layout.
  for (const auto& f : reader.Fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.Name.data(), f.Name.size());
    d[11] = f.Type;
    d[16] = static_cast<char>(f.Length);
    d[17] = static_cast<char>(f.Decimals);
    header += d;
  }
  header += '\x0D';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header;
  std::string record;
  for (int r = 0; r < count; ++r) {
    record.assign(1, ' ');
    for (const auto& f : reader.Fields) {
      std::string v = value(f.Name, r);
      // Values are cut to the field width; N and F fields are right-aligned with leading spaces
      // and all others padded with trailing spaces, e.g. "80" in a width-5 N field becomes "
      // 80".
      if (v.size() > static_cast<size_t>(f.Length)) v.resize(f.Length);
      if (f.Type == 'N' || f.Type == 'F') v.insert(0, f.Length - v.size(), ' ');
      else v.resize(f.Length, ' ');
      record += v;
    }
    out << record;
  }
  // Written once after the last record.
  out << '\x1A';
}

void MakeFolder() {
  const fs::path templ = fs::path(LEGACY_FIXTURES) / "3041" / "Database";
  const fs::path db = fs::path(Dir) / "Database";
  fs::create_directories(db);
  // Every template file is copied first, so tables not written below keep the template's contents;
  // the four written below replace their copies, because the stream truncates.
  for (const auto& e : fs::directory_iterator(templ)) fs::copy_file(e.path(), db / e.path().filename());
  // Shared buffers that the lambdas refill with the time of the record they are writing.
  char date[9], time[9], stamp[15];
  // Journal ids are 1-based: row r has id r + 1, and the other tables refer to records by this id.
  auto journalId = [](int r) { return std::to_string(r + 1); };
  WriteTable((templ / "journal.dbf").string(), (db / "journal.dbf").string(), RecordCount,
             [&](const std::string& f, int r) -> std::string {
               RecordTime(r, date, time, stamp);
               if (f == "J_ID") return journalId(r);
               if (f == "J_DATE") return date;
               if (f == "J_TIME") return time;
               if (f == "J_AXIS") return "3";
               if (f == "J_VTYPE") return "T12";
               if (f == "J_TYPE") return "2";
               if (f == "J_ATC" || f == "DRIVER" || f == "CARGO") return "1";
               return "";
             });
  WriteTable((templ / "measured.dbf").string(), (db / "measured.dbf").string(), RecordCount,
             [&](const std::string& f, int r) -> std::string {
               if (f == "MSRD_RECID") return journalId(r);
               if (f == "MSRD_AX1" || f == "MSRD_AX2" || f == "MSRD_AX3") return "8000";
               if (f == "MSRD_L12" || f == "MSRD_L23") return "3500";
               if (f == "MSRD_SPEED") return "12.50";
               return "";
             });
  // One row for every tenth record: row r refers to journal id 10r + 1, that is ids 1, 11, 21 and
  // so on.
  WriteTable((templ / "measures.dbf").string(), (db / "measures.dbf").string(), RecordCount / 10,
             [&](const std::string& f, int r) -> std::string {
               if (f == "MSRS_RECID") return journalId(r * 10);
               if (f == "MSRS_AX1" || f == "MSRS_AX2" || f == "MSRS_AX3") return "8100";
               return "";
             });
  // Three axle rows per record: row r belongs to record r / 3 and has axle number r % 3 + 1; every
  // seventh row has error 12000 and the rest 80.
  WriteTable((templ / "axes.dbf").string(), (db / "axes.dbf").string(), RecordCount * 3,
             [&](const std::string& f, int r) -> std::string {
               RecordTime(r / 3, date, time, stamp);
               if (f == "ID") return std::to_string(r + 1);
               if (f == "JOURNAL_ID") return journalId(r / 3);
               if (f == "N") return std::to_string(r % 3 + 1);
               if (f == "FLAG") return "D";
               if (f == "DATE_STAMP") return date;
               if (f == "TIME_STAMP") return time;
               if (f == "WEIGHT") return "8000";
               if (f == "ERROR") return r % 7 == 0 ? "12000" : "80";
               if (f == "BEFORE_TM" || f == "SCALES_TM") return "300";
               return "";
             });
  const fs::path photos = fs::path(Dir) / "Photos";
  fs::create_directories(photos);
  // Every photo file holds these same 606 bytes.
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  jpeg.append(600, '\x5A');
  jpeg += "\xFF\xD9";
  // Two files per record, both named after the record's time: the even one with "a" and the
  // 8-digit id, the odd one with "b" only; e.g. p = 2 gives r = 1 and
  // p20120101000100a_00000002.jpg, and p = 3 gives p20120101000100b.jpg.
  for (int p = 0; p < PhotoCount; ++p) {
    const int r = (p / 2) % RecordCount;
    RecordTime(r, date, time, stamp);
    char name[64];
    if (p % 2 == 0)
      std::snprintf(name, sizeof name, "p%sa_%08d.jpg", stamp, r + 1);
    else
      std::snprintf(name, sizeof name, "p%sb.jpg", stamp);
    std::ofstream(photos / name, std::ios::binary) << jpeg;
  }
}

void Convert(benchmark::State& state) {
  for (auto _ : state) {
    const std::string target = Dir + "/database.db3";
    // Removing the target makes every conversion start with no existing database.
    fs::remove(target);
    const auto start = std::chrono::steady_clock::now();
    TDbfToSQLiteConvertTask task(Dir + "/Database", Dir + "/Photos", target);
    auto last = start;
    // Times run from the task's creation, and the first span is labelled opening until the task
    // reports a caption.
    std::string stage = "opening";
    StageTimes.clear();
    const auto endStage = [&] {
      const auto now = std::chrono::steady_clock::now();
      const double s = std::chrono::duration<double>(now - last).count();
      if (s >= 0.05) StageTimes += stage + ": " + std::to_string(s) + " s\n";
      last = now;
    };
    // A stage ends only when the reported caption changes; repeated reports of the same caption
    // keep its clock running.
    task.OnProgress = [&](TTaskState s) {
      if (s.StageText == stage) return;
      endStage();
      stage = s.StageText;
    };
    task.Execute();
    // Closes the last stage, which no later caption change would end.
    endStage();
    ConvertSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The rate comes from the last iteration's time; with Iterations(1) that is the only iteration.
  state.counters["records/s"] = RecordCount / ConvertSeconds;
}

// The anchor: python3-dbf reading every field of every record of the same tables.
void PythonDbfRead(benchmark::State& state) {
  // Turns every record of every .dbf in the folder into a tuple of its values and counts them, the
  // copied template tables included.
  const char* script =
      "import dbf, glob, sys\n"
      "n = 0\n"
      "for f in sorted(glob.glob(sys.argv[1] + '/*.dbf')):\n"
      "    t = dbf.Table(f)\n"
      "    t.open(dbf.READ_ONLY)\n"
      "    for r in t:\n"
      "        n += len(tuple(r))\n"
      "    t.close()\n"
      "print(n)\n";
  const std::string folder = Dir + "/Database";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Timing starts before the interpreter does, so its start-up and the import of dbf count as
    // reading time.
    if (platform::RunProgramAndWait("/usr/bin", {"python3", "-W", "ignore", "-c", script, folder}) != 0) {
      // ReadSeconds stays 0, so main prints no ratio.
      state.SkipWithError("python3-dbf reading failed");
      return;
    }
    ReadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

}  // namespace

BENCHMARK(Convert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(PythonDbfRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "rlklegacyXXXXXX").string();
  // mkdtemp replaces the XXXXXX inside pattern's buffer and creates the folder.
  Dir = mkdtemp(pattern.data());
  LoadStoredProcedures();
  // The folder is built once, before benchmark initialisation and outside any timing.
  MakeFolder();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("%s", platform::Cp1251ToUtf8(StageTimes).c_str());  // stage captions are 1251 texts
  // Printed only when both benchmarks ran and succeeded.
  if (ConvertSeconds > 0 && ReadSeconds > 0) {
    std::printf("conversion %.2f s (%.0f records/s, %d photo files), python3-dbf reading %.2f s\n", ConvertSeconds,
                RecordCount / ConvertSeconds, PhotoCount, ReadSeconds);
    PrintRatioLine("legacy_conversion_bench: conversion / python3-dbf reading", ConvertSeconds / ReadSeconds,
                   {false, 3.0});
  }
  // Deletes the generated tables, the photos and the converted database.
  fs::remove_all(Dir);
  return 0;
}
