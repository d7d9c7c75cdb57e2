// What is crossing the scales now, for the stand-ins that must show the same truck (the scene
// camera): the truck pelosim is rolling, in the file "crossing.txt" of a folder both are given.
// The file is replaced whole (written beside it, then renamed), so a reader sees the old truck
// or the new one, never half of either. Every truck is also appended as one line to
// "crossed.txt", the record of the run for checks after it.
//
// crossing.txt, code page 1251, one "key value" a line:
//   number 12 / plate А123ВС77 / type T12 / speed_kmh 40.0 / in_view_ms, arrive_ms, leave_ms
//   (wall-clock ms since 1970) / loads 6500 9800 9700 / spacings_mm 3600 1350
// crossed.txt, one truck a line, tab-separated: number, arrive_ms, plate, type, speed_kmh,
//   loads separated by blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelosim {

struct TCrossing {
  int Number = 0;
  std::string Plate1251;
  std::string TypeCode;
  double SpeedKmh = 0;
  int64_t InViewMs = 0;     // wall clock, ms since 1970
  int64_t ArriveMs = 0;     // the first axle reaches the platform
  int64_t LeaveMs = 0;      // the last axle leaves it
  std::vector<int> LoadsKg;
  std::vector<int> SpacingsMm;
  bool operator==(const TCrossing&) const = default;
};

std::string FormatCrossing(const TCrossing& c);
// nullopt for a text that is not a whole crossing (a truck needs its number, plate, times and
// at least one load, and as many spacings as axles less one).
std::optional<TCrossing> ParseCrossing(const std::string& text);

class TCrossingBoard {
public:
  explicit TCrossingBoard(std::string folder);   // the folder is made when missing; throws when it cannot be
  // Replaces crossing.txt and appends to crossed.txt; false (and nothing half-written) on a file error.
  bool Publish(const TCrossing& c);
  // The truck in crossing.txt, or nullopt when there is none or it cannot be read.
  static std::optional<TCrossing> Read(const std::string& folder);

private:
  std::string FFolder;
};

// Wall-clock ms since 1970.
int64_t WallClockMs();

}  // namespace pelosim
