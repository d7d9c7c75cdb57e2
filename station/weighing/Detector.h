// The vehicle detector: groups consecutive axles into vehicles, tells the measuring window how
// long to wait for a further axle, splits a pile of nine axles at once, and names each closed
// vehicle by the nearest recognition pattern ("?n" without one).
//
// States of the vehicle in progress (n axles pending):
//   empty --AddAxle--> 1..8 pending, wait = min distance / speed --AddAxle--> ... 9 pending, split
//   1..8 --Recognize--> empty (normal close: all axles, patterns of the same count)
//   9 (split) --Recognize--> 9 - result.n pending (nearest pattern of any count <= 9)
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Detector {

struct TPattern {
  char type[24] = {};          // type code, at most 20 characters
  int n = 0;                   // axle count 1..9
  std::array<int, 9> w{};      // kg; the first n count
  std::array<int, 8> l{};      // mm between axle i and i+1; the first n-1 count
  int total = 0;               // kg, sum of the first n weights

  void SetType(const std::string& text);
  std::string Type() const { return type; }
};

constexpr int kMaxAxles = 9;
constexpr int kMaxTypeLength = 20;
constexpr int kDefaultMinDistance = 11000;   // mm

}  // namespace Detector

// The fields the measuring window reads (pending, wait, split flag, result) and sets (wait
// back to 0 after arming its timer, the split flag before a manual save, the minimum distance).
class TVehicleDetector {
 public:
  virtual ~TVehicleDetector() = default;
  virtual void AddPattern(const Detector::TPattern& pattern) = 0;
  virtual void PreparePatterns() = 0;
  // weight kg, spacing mm to the axle before, speed m/s.
  virtual void AddAxle(int weight, int spacing, double speed) = 0;
  virtual void Recognize() = 0;

  int MinDistance = Detector::kDefaultMinDistance;   // mm
  bool Split = false;                                 // nine pending; doubles as distance violated
  int Pending = 0;
  int Wait = 0;                                       // ms; 0 = no wait requested
  Detector::TPattern Result;
};

namespace Detector {

std::unique_ptr<TVehicleDetector> CreateDetector();

// The patterns of "patterns.db3" (table patterns: vtype, n, w1..w9, l1..l8; NULL reads 0),
// opened read-only. Rows with a type longer than 20 characters or an axle count outside 1..9
// are skipped, one log line each. A missing file or table is logged once and gives no rows.
// The lines go to the program's log, or to logLine when given.
using TLogLine = std::function<void(const std::string& text1251)>;
std::vector<TPattern> ReadPatternFile(const std::string& path, const TLogLine& logLine = {});
// Creates a detector and fills it from the file (then PreparePatterns).
std::unique_ptr<TVehicleDetector> LoadRecognitionPatterns(const std::string& path, const TLogLine& logLine = {});

}  // namespace Detector
