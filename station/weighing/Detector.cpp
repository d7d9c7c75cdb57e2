// The vehicle detector and the loading of its recognition patterns.
#include "station/weighing/Detector.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/Logger.h"
#include "platform/Files.h"
#include "platform/Text1251.h"

#include <sqlite3.h>

namespace Detector {

// Zero-fills the whole buffer, then copies at most 23 bytes, so the type always ends in a
// terminator and a longer text is cut short.
void TPattern::SetType(const std::string& text) {
  std::memset(type, 0, sizeof type);
  std::memcpy(type, text.data(), std::min(text.size(), sizeof type - 1));
}

namespace {

// Keeps the patterns sorted by axle count, with FFirst indexing them. It builds the vehicle in
// progress in FVehicle and calls Update after every change, so Pending, Wait and Split always
// describe what is left.
class TDetector final : public TVehicleDetector {
 public:
  TDetector() { FFirst.fill(-1); }

  void AddPattern(const TPattern& pattern) override {
    // The pattern's own total is ignored and recomputed from its first n weights.
    if (pattern.n < 1 || pattern.n > kMaxAxles) return;   // could never close a vehicle (see the loader)
    TPattern p = pattern;
    p.total = 0;
    for (int i = 0; i < p.n; ++i) p.total += p.w[i];
    FPatterns.push_back(p);
  }

  void PreparePatterns() override {
    // stable: of equally near patterns of one count the first row of the table wins
    std::stable_sort(FPatterns.begin(), FPatterns.end(), [](const TPattern& a, const TPattern& b) { return a.n < b.n; });
    FFirst.fill(-1);
    // Walking backwards leaves in FFirst[k-1] the lowest index of a k-axle pattern, or -1 when
    // there is none; counts 2,2,3 give FFirst[1]=0 and FFirst[2]=2.
    for (int i = static_cast<int>(FPatterns.size()) - 1; i >= 0; --i) FFirst[FPatterns[i].n - 1] = i;
  }

  void AddAxle(int weight, int spacing, double speed) override {
    // Once nine axles are held, further axles are dropped; Update has already set Split at nine.
    if (FVehicle.n >= kMaxAxles) return;
    FVehicle.w[FVehicle.n] = weight;
    // The first axle's spacing is ignored, since l[i] lies between axle i and i+1.
    if (FVehicle.n > 0) FVehicle.l[FVehicle.n - 1] = spacing;
    ++FVehicle.n;
    // A floor of 1 m/s keeps the wait finite; a speed of 0 with the default 11000 mm gives 11000
    // ms.
    FSpeed = std::max(speed, 1.0);
    Update();
  }

  void Recognize() override {
    const int s = FVehicle.n;
    // Without a matching pattern the result keeps the vehicle's own weights under the type "?s".
    Result = FVehicle;
    Result.SetType("?" + std::to_string(s));
    Result.total = Total(FVehicle, s);
    if (!Split) {
      int best = INT_MAX;
      if (s >= 1 && s <= kMaxAxles && FFirst[s - 1] >= 0) {
        // Only patterns of exactly s axles compete, and a strict "<" lets the earlier row win a
        // tie.
        for (size_t i = FFirst[s - 1]; i < FPatterns.size() && FPatterns[i].n == s; ++i) {
          const int d = Distance(FPatterns[i]);
          if (d < best) {
            best = d;
            Result = FPatterns[i];
          }
        }
      }
      FVehicle = TPattern();
    } else {
      int best = INT_MAX;
      for (const TPattern& p : FPatterns) {
        // Ascending counts let every pattern of up to s axles compete.
        if (p.n > s) break;   // sorted by count
        const int d = Distance(p);
        if (d < best) {
          best = d;
          Result = p;
        }
      }
      // Nine axles and a nearest pattern of 5 take 5 axles and shift weights w[5..8] and spacings
      // l[5..7] to the front. The spacing l[4] between the two groups is dropped. With no pattern
      // at all, all axles go.
      const int taken = best == INT_MAX ? s : Result.n;
      TPattern rest;
      rest.n = s - taken;
      for (int i = 0; i < rest.n; ++i) rest.w[i] = FVehicle.w[taken + i];
      for (int i = 0; i + 1 < rest.n; ++i) rest.l[i] = FVehicle.l[taken + i];
      FVehicle = rest;
    }
    // The rest has fewer than nine axles, so Split clears and a new wait is computed at the last
    // speed.
    Update();
  }

 private:
  static int Total(const TPattern& v, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += v.w[i];
    return sum;
  }

  // Kilograms and millimetres added as they are.
  int Distance(const TPattern& p) const {
    // Weights 7000, 8000 with spacing 3000 against a pattern of 6500, 8200, 3100 and total 14700
    // give 500 + 100 + 300 = 900.
    int dw = 0, dl = 0;
    for (int i = 0; i < p.n; ++i) dw = std::max(dw, std::abs(FVehicle.w[i] - p.w[i]));
    for (int j = 0; j < p.n - 1; ++j) dl = std::max(dl, std::abs(FVehicle.l[j] - p.l[j]));
    return dw + dl + std::abs(Total(FVehicle, p.n) - p.total);
  }

  void Update() {
    const int n = FVehicle.n;
    Pending = n;
    Wait = 0;
    Split = false;
    if (n <= 0) return;
    // 11000 mm at 10 m/s gives a wait of 1100 ms; at nine axles there is no wait, only Split.
    if (n < kMaxAxles) Wait = static_cast<int>(MinDistance / FSpeed);   // mm / (m/s) = ms
    else Split = true;
  }

  std::vector<TPattern> FPatterns;
  std::array<int, kMaxAxles> FFirst{};
  TPattern FVehicle;
  double FSpeed = 1.0;
};

}  // namespace

std::unique_ptr<TVehicleDetector> CreateDetector() { return std::make_unique<TDetector>(); }

namespace {

void LogError(const TLogLine& logLine, const char* format, ...) RLK_PRINTF(2, 3);
void LogError(const TLogLine& logLine, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A given logLine receives at most 511 characters; otherwise the arguments go to the program's
  // log at level 4.
  if (logLine) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    logLine(text);
  } else {
    Logger.Write(4, format, args);
  }
  va_end(args);
}

}  // namespace

std::vector<TPattern> ReadPatternFile(const std::string& path, const TLogLine& logLine) {
  std::vector<TPattern> rows;
  if (!platform::FileExists(path)) {
    LogError(logLine, "Нет файла шаблонов распознавания ТС %s: типы ТС не распознаются", path.c_str());
    return rows;
  }
  // read-only and never created: the file belongs to the installation
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(platform::OsPath(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "select * from patterns", -1, &st, nullptr) != SQLITE_OK) {
    LogError(logLine, "Шаблоны распознавания ТС не прочитаны (%s): типы ТС не распознаются",
             db ? sqlite3_errmsg(db) : "out of memory");
    // sqlite3_close accepts a null handle, and open may have set db even though it failed.
    sqlite3_close(db);
    return rows;
  }
  // Columns are found by lower-cased name, so their order and case in the table do not matter.
  std::map<std::string, int> columns;   // lower-case name -> index
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    std::string name = sqlite3_column_name(st, i);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    columns.emplace(name, i);
  }
  auto intColumn = [&](const std::string& name) {   // NULL and a missing column read as 0
    auto it = columns.find(name);
    return it == columns.end() ? 0 : sqlite3_column_int(st, it->second);
  };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto it = columns.find("vtype");
    const unsigned char* text = it == columns.end() ? nullptr : sqlite3_column_text(st, it->second);
    // A missing vtype column or a NULL value gives an empty type.
    const std::string vtype = text ? reinterpret_cast<const char*>(text) : "";
    if (vtype.size() > static_cast<size_t>(kMaxTypeLength)) {
      LogError(logLine, "Некорректный тип ТС шаблона распознавания: '%s'", vtype.c_str());
      continue;
    }
    TPattern p;
    p.SetType(vtype);
    p.n = intColumn("n");
    if (p.n < 1 || p.n > kMaxAxles) {
      LogError(logLine, "Некорректное число осей шаблона распознавания '%s': %d", vtype.c_str(), p.n);
      continue;
    }
    // All nine weights and eight spacings are read whatever n is; only the first n count.
    for (int i = 0; i < kMaxAxles; ++i) p.w[i] = intColumn("w" + std::to_string(i + 1));
    for (int i = 0; i < kMaxAxles - 1; ++i) p.l[i] = intColumn("l" + std::to_string(i + 1));
    rows.push_back(p);
  }
  if (rc != SQLITE_DONE) {
    LogError(logLine, "Шаблоны распознавания ТС не прочитаны (%s): типы ТС не распознаются", sqlite3_errmsg(db));
    // A step error discards every row already read, so a half-read table yields no patterns.
    rows.clear();
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

std::unique_ptr<TVehicleDetector> LoadRecognitionPatterns(const std::string& path, const TLogLine& logLine) {
  std::unique_ptr<TVehicleDetector> detector = CreateDetector();
  for (const TPattern& p : ReadPatternFile(path, logLine)) detector->AddPattern(p);
  // Recognize depends on the sorting and the FFirst index built here; without it every normal
  // close would be named "?n".
  detector->PreparePatterns();
  return detector;
}

}  // namespace Detector
