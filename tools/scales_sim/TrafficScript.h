// Truck traffic for the scales stand-in: a script a trainer writes, one truck a line, read into
// trucks and options, and expanded into the timed axle events and vehicle ends the weighing
// hardware reports (the same events as the low-level "at MS axle ..." lines), plus the moments
// at which each truck comes into the cameras' view.
//
// Timing (all in ms from the start of the traffic, speeds in mm/ms = m/s):
//   axle i of a truck reaches the platform at a_i = A + (spacings before it) / v and leaves it
//   w / v later; the hardware reports it as it leaves, with T2 = w / v (time on the platform) and
//   T1 = spacing to the axle before / v (so that spacing = T1 x speed, as the station computes).
//   The next truck's first axle leaves the platform T1 after this truck's last one, where T1 is
//   the gap in seconds, or the gap in metres over the mean of the two speeds. The very first axle
//   of the traffic has T1 65535 (the line's field saturates: nothing rolled for long).
//   A vehicle end follows the last axle by EndClearanceMm / v, unless the next truck's first
//   axle reaches the platform before that (then the hardware saw no gap between them).
//   A truck comes into view LeadMs before its first axle reaches the platform, but not sooner
//   than KeepInViewMs after the truck before it reached the platform, and never after it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelosim {

// A script that cannot be read: the line number (from 1) and what is wrong, in UTF-8.
class TTrafficError : public std::runtime_error {
public:
  TTrafficError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), Line(line) {}
  int Line;
};

struct TTruck {
  std::string Plate1251;              // plate as written; '?' a random digit, '*' a random plate letter
  std::string TypeCode;               // vehicle type code, e.g. "T12", "S2H3"
  std::vector<int> LoadsKg;           // one per axle, front first
  std::vector<int> SpacingsMm;        // between axle i and i + 1
  double SpeedKmh = 0;                // 0: the script's default speed
  double GapMetres = -1;              // to the next truck, axle to axle; -1: not given in metres
  double GapSeconds = -1;             // to the next truck; -1: not given in seconds
  int Line = 0;                       // line of the script
};

struct TTrafficOptions {
  int PlatformWidthMm = 600;          // along the road; the post's own setting must match
  double SpeedKmh = 30;               // for trucks without a speed
  double GapSeconds = 20;             // for trucks without a gap (or:)
  double GapMetres = -1;
  int StartMs = 5000;                 // from the start of the traffic to the first truck
  uint32_t Seed = 1;
  int VaryPercent = 0;                // loads, speeds and gaps vary by up to this much
  int Repeat = 1;                     // rounds of the truck list; 0: without end
};

struct TTrafficScript {
  TTrafficOptions Options;
  std::vector<TTruck> Trucks;
};

// Reads a script (UTF-8 or code page 1251). Throws TTrafficError on the first bad line.
TTrafficScript ParseTrafficScript(const std::string& text);

// A truck as it rolls: placeholders filled, variation applied, times fixed.
struct TRolledTruck {
  int Number = 0;                     // 1, 2, ... over all rounds
  std::string Plate1251;
  std::string TypeCode;
  std::vector<int> LoadsKg;
  std::vector<int> SpacingsMm;
  double SpeedKmh = 0;
  int64_t InViewMs = 0;               // comes into the cameras' view
  int64_t ArriveMs = 0;               // first axle reaches the platform
  int64_t LeaveMs = 0;                // last axle leaves the platform
};

enum class TTrafficEventKind { InView, Axle, End };

struct TTrafficEvent {
  int64_t AtMs = 0;
  TTrafficEventKind Kind = TTrafficEventKind::Axle;
  int Truck = 0;                      // index into TTrafficRound::Trucks; -1: the round before's last
  int WeightKg = 0;                   // Axle: as the hardware reports it
  uint16_t T1 = 0, T2 = 0;
  uint8_t Flags = 1;                  // forward
};

struct TTrafficRound {
  std::vector<TRolledTruck> Trucks;
  std::vector<TTrafficEvent> Events;  // ordered by time
};

// Rolls the trucks of one round. The state carries the chain of gaps and the random draws from
// one round to the next; a fresh state starts the traffic.
struct TTrafficState {
  int Round = 0;
  int NextNumber = 1;
  bool HasLast = false;
  int64_t LastArriveMs = 0;           // the previous truck's first axle
  double LastLastAxleMs = 0;          // when the previous truck's last axle reached the platform
  double LastSpeed = 0;               // mm/ms
  double LastGapSeconds = -1, LastGapMm = -1;   // the previous truck's gap to this one
  bool HasPendingEnd = false;         // the previous truck's end, waiting for the next truck
  double PendingEndMs = 0;
  uint64_t Random = 0;
};
TTrafficRound RollRound(const TTrafficScript& script, TTrafficState& state);

// The low-level script lines of a round ("at MS axle KG T1 T2 FLAGS", "at MS end"), with each
// truck as a comment where it comes into view.
std::string FormatLowLevel(const TTrafficRound& round);

// Speed in km/h from mm/ms and back.
inline double KmhToMmPerMs(double kmh) { return kmh / 3.6; }

constexpr int EndClearanceMm = 1500;
constexpr int LeadMs = 2000;
constexpr int KeepInViewMs = 1500;
constexpr int MaxAxles = 9;

}  // namespace pelosim
