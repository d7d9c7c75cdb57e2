// Truck traffic scripts: reading them and rolling their trucks into timed axle events.
#include "tools/scales_sim/TrafficScript.h"

#include "platform/Text1251.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace pelosim {
namespace {

// Twelve letters, in the same order as the Latin look-alikes in PlateLetter; Roll draws among them
// by index modulo 12.
constexpr const char* PlateLetters1251 = "АВЕКМНОРСТУХ";   // narrow literals are code page 1251
constexpr int MaxPlateLength = 12;
constexpr int JoinedSpacingMm = 1350;     // axles of one group
constexpr int GroupSpacingMm = 3800;      // groups of one vehicle part
constexpr int PartSpacingMm = 5000;       // the last group of a part to the first of the next part
// T1 of the very first axle of the traffic, when no earlier truck exists; Saturate16 passes it
// through unchanged.
constexpr uint16_t NothingBeforeT1 = 0xFFFF;

// Latin letters that look like the Cyrillic letters of plates, and those letters.
char PlateLetter(char c) {
  // Matched by position, so this string and PlateLetters1251 must keep the same order and length;
  // any other character is returned as it came.
  static const std::string latin = "ABEKMHOPCTYX";
  const size_t at = latin.find(c);
  return at == std::string::npos ? c : PlateLetters1251[at];
}

bool IsPlateLetter1251(char c) { return std::string(PlateLetters1251).find(c) != std::string::npos; }

// The whole token must be consumed and finite: "12abc", " 12" and "inf" fail, and an empty token
// fails too.
bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// A number with the given unit at its end ("40km/h", "12m", "20s"); false when the unit differs.
bool ParseWithUnit(const std::string& token, const std::string& unit, double& value) {
  // The token must be longer than the unit, so a bare "km/h" is rejected; "40km/h" leaves "40" for
  // ParseNumber.
  if (token.size() <= unit.size() || token.compare(token.size() - unit.size(), unit.size(), unit) != 0) return false;
  return ParseNumber(token.substr(0, token.size() - unit.size()), value);
}

std::string Utf8(const std::string& text1251) { return platform::Cp1251ToUtf8(text1251); }

class TLineReader {
public:
  TLineReader(int line, std::vector<std::string> tokens) : FLine(line), FTokens(std::move(tokens)) {}

  // Every error carries the script line number of the line being read.
  [[noreturn]] void Fail(const std::string& what) const { throw TTrafficError(FLine, what); }

  double Range(const std::string& token, double value, double low, double high, const char* what) const {
    // Written as a negated range test so that any value outside low..high fails; for example speed
    // "200" gives "speed \"200\" is outside 1..150".
    if (!(value >= low && value <= high)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s \"%s\" is outside %g..%g", what, Utf8(token).c_str(), low, high);
      Fail(text);
    }
    return value;
  }

  void Option(TTrafficOptions& o) const {
    // Only called when IsOption matched this key, which is why the last branch below can take
    // everything else as repeat.
    const std::string& key = FTokens[0];
    if (FTokens.size() != 2) Fail("\"" + key + "\" takes one value");
    const std::string& v = FTokens[1];
    double x = 0;
    // Accepts a bare number or the number followed by the option's unit, so "3000" and "3000mm"
    // give the same width.
    auto plain = [&](const char* unit) { return ParseNumber(v, x) || (unit && ParseWithUnit(v, unit, x)); };
    if (key == "platform") {
      if (!plain("mm")) Fail("platform width \"" + Utf8(v) + "\" is not a number of millimetres");
      o.PlatformWidthMm = static_cast<int>(Range(v, x, 100, 5000, "platform width"));
    } else if (key == "speed") {
      if (!plain("km/h")) Fail("speed \"" + Utf8(v) + "\" is not a number of km/h");
      o.SpeedKmh = Range(v, x, 1, 150, "speed");
    } else if (key == "gap") {
      Gap(v, o.GapSeconds, o.GapMetres);
    } else if (key == "start") {
      if (!plain("s")) Fail("start \"" + Utf8(v) + "\" is not a number of seconds");
      // Seconds are rounded to whole ms: "1.5s" gives 1500.
      o.StartMs = static_cast<int>(std::lround(Range(v, x, 0, 3600, "start") * 1000));
    } else if (key == "seed") {
      if (!ParseNumber(v, x) || x != std::floor(x)) Fail("seed \"" + Utf8(v) + "\" is not a whole number");
      // The whole-number check and the range up to 4294967295 together make the cast to uint32_t
      // exact.
      o.Seed = static_cast<uint32_t>(Range(v, x, 0, 4294967295.0, "seed"));
    } else if (key == "vary") {
      if (!plain("%") || x != std::floor(x)) Fail("vary \"" + Utf8(v) + "\" is not a whole percentage");
      o.VaryPercent = static_cast<int>(Range(v, x, 0, 50, "vary"));
    } else {   // repeat
      if (!ParseNumber(v, x) || x != std::floor(x)) Fail("repeat \"" + Utf8(v) + "\" is not a whole number");
      // A repeat of 0 means endless traffic, both in RollRound and in the player.
      o.Repeat = static_cast<int>(Range(v, x, 0, 100000, "repeat"));
    }
  }

  // "20s" or "12m"; the other of the two becomes -1.
  void Gap(const std::string& v, double& seconds, double& metres) const {
    double x = 0;
    if (ParseWithUnit(v, "s", x)) {
      seconds = Range(v, x, 0, 3600, "gap");
      metres = -1;
    } else if (ParseWithUnit(v, "m", x)) {
      metres = Range(v, x, 0, 10000, "gap");
      seconds = -1;
    } else {
      Fail("gap \"" + Utf8(v) + "\" needs its unit: s (seconds) or m (metres)");
    }
  }

  // Token order: plate, type code, one whole load per axle, optional spacings in metres, then
  // speed and gap in either order.
  TTruck Truck() const {
    TTruck t;
    t.Line = FLine;
    t.Plate1251 = Plate(FTokens[0]);
    if (FTokens.size() < 3) Fail("a truck needs its plate, its type code and one load per axle");
    t.TypeCode = FTokens[1];
    const int axles = AxleCount(t.TypeCode);
    size_t i = 2;
    // Loads stop at the axle count or at the first non-whole token, so with type "2" the line "X 2
    // 8000 7000 4" reads 4 as a spacing in metres.
    for (; i < FTokens.size() && static_cast<int>(t.LoadsKg.size()) < axles; ++i) {
      double kg = 0;
      if (!ParseNumber(FTokens[i], kg) || kg != std::floor(kg)) break;
      t.LoadsKg.push_back(static_cast<int>(Range(FTokens[i], kg, 0, 65535, "axle load (kg)")));
    }
    if (static_cast<int>(t.LoadsKg.size()) != axles)
      Fail("type " + t.TypeCode + " has " + std::to_string(axles) + " axles but " + std::to_string(t.LoadsKg.size()) +
           " whole loads in kg follow it");
    for (; i < FTokens.size(); ++i) {
      double m = 0;
      // Spacings are metres turned into mm (1.35 gives 1350); reading stops at the first token
      // that is not a plain number, such as "40km/h".
      if (!ParseNumber(FTokens[i], m)) break;
      t.SpacingsMm.push_back(static_cast<int>(std::lround(Range(FTokens[i], m, 0.5, 30, "axle spacing (m)") * 1000)));
    }
    // No spacings at all take the defaults from the type code; any given list must hold exactly
    // one spacing fewer than the axles.
    if (t.SpacingsMm.empty()) t.SpacingsMm = DefaultSpacings(t.TypeCode);
    else if (static_cast<int>(t.SpacingsMm.size()) != axles - 1)
      Fail(std::to_string(axles) + " axles need " + std::to_string(axles - 1) + " spacings in metres, not " +
           std::to_string(t.SpacingsMm.size()));
    // Each remaining token must be a speed or a gap, and each may appear only once per truck.
    for (; i < FTokens.size(); ++i) {
      double x = 0;
      const std::string& v = FTokens[i];
      if (ParseWithUnit(v, "km/h", x)) {
        if (t.SpeedKmh > 0) Fail("a second speed \"" + Utf8(v) + "\"");
        t.SpeedKmh = Range(v, x, 1, 150, "speed");
      } else if (ParseWithUnit(v, "s", x) || ParseWithUnit(v, "m", x)) {
        if (t.GapSeconds >= 0 || t.GapMetres >= 0) Fail("a second gap \"" + Utf8(v) + "\"");
        Gap(v, t.GapSeconds, t.GapMetres);
      } else {
        Fail("\"" + Utf8(v) + "\" is neither a speed (40km/h) nor a gap (20s, 12m)");
      }
    }
    return t;
  }

private:
  std::string Plate(const std::string& written) const {
    std::string plate;
    for (char c : written) {
      // Upper-cased in code page 1251, then Latin look-alikes become Cyrillic, so "a123bc" and its
      // Cyrillic spelling give the same plate; '?' and '*' are left for Roll to fill.
      c = PlateLetter(platform::UpperCase1251(c));
      const bool digit = c >= '0' && c <= '9';
      if (!digit && c != '?' && c != '*' && !IsPlateLetter1251(c))
        Fail("plate \"" + Utf8(written) + "\" holds a character that plates do not have");
      plate += c;
    }
    // Counted in code page 1251 bytes, one per character.
    if (plate.size() > static_cast<size_t>(MaxPlateLength)) Fail("plate \"" + Utf8(written) + "\" is too long");
    return plate;
  }

  int AxleCount(const std::string& code) const {
    int axles = 0;
    for (char c : code) {
      // Each digit adds that many axles, while '0' and capital letters add none: "2A3" gives 5; a
      // lowercase letter fails.
      if (c >= '1' && c <= '9') axles += c - '0';
      else if (!(c >= 'A' && c <= 'Z') && c != '0') Fail("type code \"" + Utf8(code) + "\" is not letters and digits");
    }
    if (axles < 1 || axles > MaxAxles)
      Fail("type code \"" + Utf8(code) + "\" gives " + std::to_string(axles) + " axles; a truck has 1 to 9");
    return axles;
  }

  // Each digit is a group of that many axles 1350 mm apart; groups lie 3800 mm apart, or 5000 mm
  // when a letter stands between them. "2A3" gives 1350, 5000, 1350, 1350: four spacings for five
  // axles.
  static std::vector<int> DefaultSpacings(const std::string& code) {
    std::vector<int> spacings;
    bool first = true, newPart = false;
    for (char c : code) {
      if (c >= 'A' && c <= 'Z') newPart = true;
      // '0' and letters add no spacing; a '0' does not clear a pending new part either.
      if (c < '1' || c > '9') continue;
      if (!first) spacings.push_back(newPart ? PartSpacingMm : GroupSpacingMm);
      spacings.insert(spacings.end(), static_cast<size_t>(c - '1'), JoinedSpacingMm);
      first = newPart = false;
    }
    return spacings;
  }

  int FLine;
  std::vector<std::string> FTokens;
};

// These keys must be the same ones that Option branches on.
bool IsOption(const std::string& word) {
  for (const char* key : {"platform", "speed", "gap", "start", "seed", "vary", "repeat"})
    if (word == key) return true;
  return false;
}

// xorshift64*: the same draws on every machine, unlike the standard distributions.
uint64_t NextRandom(uint64_t& state) {
  // A zero state would stay zero forever; RollRound seeds with an odd number times an odd
  // constant, which is never zero.
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 2685821657736338717ULL;
}

// A factor 1 +- up to percent / 100.
double Vary(uint64_t& state, int percent) {
  if (percent == 0) return 1.0;
  // The top 53 bits divided by 2^53 give a uniform draw in [0, 1).
  const double u = static_cast<double>(NextRandom(state) >> 11) / 9007199254740992.0;   // [0, 1)
  // Example: percent 10 and u = 0.75 give 1 + 0.5 * 0.1 = 1.05; no draw is made when percent is 0.
  return 1.0 + (2 * u - 1) * percent / 100.0;
}

TRolledTruck Roll(const TTruck& t, const TTrafficOptions& o, uint64_t& random) {
  TRolledTruck r;
  r.TypeCode = t.TypeCode;
  r.SpacingsMm = t.SpacingsMm;
  for (char c : t.Plate1251) {
    // Each placeholder takes one draw from the shared stream, so a seed fixes the outcome only for
    // the same trucks in the same order.
    if (c == '?') c = static_cast<char>('0' + NextRandom(random) % 10);
    else if (c == '*') c = PlateLetters1251[NextRandom(random) % 12];
    r.Plate1251 += c;
  }
  for (int kg : t.LoadsKg) {
    const double varied = kg * Vary(random, o.VaryPercent);
    // Varied loads are rounded to 10 kg and clamped to 0..65535: 8000 times 1.03 gives 8240.
    // Without vary the load is kept exactly.
    r.LoadsKg.push_back(o.VaryPercent == 0 ? kg : std::clamp(static_cast<int>(std::lround(varied / 10)) * 10, 0, 65535));
  }
  // The truck's own speed when it set one, otherwise the script's speed, then varied.
  r.SpeedKmh = (t.SpeedKmh > 0 ? t.SpeedKmh : o.SpeedKmh) * Vary(random, o.VaryPercent);
  return r;
}

// Rounds to whole ms and clamps into uint16_t: 70000 gives 65535 and -3 gives 0.
uint16_t Saturate16(double ms) { return static_cast<uint16_t>(std::clamp<long>(std::lround(ms), 0, 0xFFFF)); }

}  // namespace

TTrafficScript ParseTrafficScript(const std::string& text) {
  // UTF-8 input is converted so that plate bytes compare with the code page 1251 letters; other
  // input is taken as 1251 already.
  const std::string text1251 = platform::IsUtf8(text) ? platform::Utf8ToCp1251(text) : text;
  TTrafficScript script;
  std::istringstream in(text1251);
  std::string line;
  // Line numbers count from 1 and include blank and comment-only lines, so errors point at the
  // file's real lines.
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty()) continue;
    TLineReader reader(number, tokens);
    if (IsOption(tokens[0])) reader.Option(script.Options);
    else script.Trucks.push_back(reader.Truck());
  }
  if (script.Trucks.empty()) throw TTrafficError(0, "the script has no truck");
  return script;
}

TTrafficRound RollRound(const TTrafficScript& script, TTrafficState& state) {
  const TTrafficOptions& o = script.Options;
  // Seeded only once, on the first round with an unset stream; later rounds continue that stream.
  // Seed * 2 + 1 is always odd.
  if (state.Round == 0 && state.Random == 0) state.Random = (uint64_t(o.Seed) << 1 | 1) * 0x9E3779B97F4A7C15ULL;
  TTrafficRound round;
  const double width = o.PlatformWidthMm;
  for (size_t k = 0; k < script.Trucks.size(); ++k) {
    const TTruck& spec = script.Trucks[k];
    TRolledTruck truck = Roll(spec, o, state.Random);
    truck.Number = state.NextNumber++;
    const double v = KmhToMmPerMs(truck.SpeedKmh);
    // The time one axle takes to cross the platform: 3000 mm at 16.67 mm/ms (60 km/h) is 180 ms.
    const double onPlatform = width / v;
    double firstAxle = o.StartMs;   // reaches the platform
    double t1 = NothingBeforeT1;
    // The gap runs between leaving times: the previous last axle leaves at lastLeft, and this
    // first axle leaves t1 later. It is kept at least 1 ms after the previous last axle arrived.
    if (state.HasLast) {
      const double lastLeft = state.LastLastAxleMs + width / state.LastSpeed;
      // A metres gap is travelled at the mean of both speeds: 12000 mm at (16.67 + 13.33) / 2 = 15
      // mm/ms gives 800 ms.
      t1 = state.LastGapSeconds >= 0 ? state.LastGapSeconds * 1000 : state.LastGapMm / ((state.LastSpeed + v) / 2);
      firstAxle = std::max(lastLeft + t1 - onPlatform, state.LastLastAxleMs + 1);
    }
    truck.ArriveMs = std::llround(firstAxle);
    const int64_t earliest = state.HasLast ? state.LastArriveMs + KeepInViewMs : 0;
    // LeadMs before arrival, but not earlier than KeepInViewMs after the previous truck arrived,
    // and never after this truck's own arrival.
    truck.InViewMs = std::min(truck.ArriveMs, std::max(truck.ArriveMs - LeadMs, earliest));
    // The previous truck's end, which may come from the previous round, is emitted only if it
    // falls before this truck reaches the platform; otherwise it is dropped.
    if (state.HasPendingEnd) {
      if (state.PendingEndMs < firstAxle)
        round.Events.push_back({std::llround(state.PendingEndMs), TTrafficEventKind::End, -1});
      state.HasPendingEnd = false;
    }
    const int index = static_cast<int>(round.Trucks.size());
    round.Events.push_back({truck.InViewMs, TTrafficEventKind::InView, index});
    double axleAt = firstAxle;
    // The first axle reports the gap (or NothingBeforeT1) as T1; each later axle reports its
    // spacing divided by the speed.
    for (size_t i = 0; i < truck.LoadsKg.size(); ++i) {
      if (i > 0) {
        t1 = truck.SpacingsMm[i - 1] / v;
        axleAt += t1;
      }
      // An axle event is due when that axle leaves the platform; T2 is its crossing time.
      TTrafficEvent e{std::llround(axleAt + onPlatform), TTrafficEventKind::Axle, index};
      e.WeightKg = truck.LoadsKg[i];
      e.T1 = Saturate16(t1);
      e.T2 = Saturate16(onPlatform);
      round.Events.push_back(e);
    }
    truck.LeaveMs = std::llround(axleAt + onPlatform);
    state.HasLast = true;
    state.LastArriveMs = truck.ArriveMs;
    state.LastLastAxleMs = axleAt;
    state.LastSpeed = v;
    // A truck that set its own gap replaces both script defaults; the gap follows this truck and
    // times the next one.
    const double gapSeconds = spec.GapSeconds >= 0 || spec.GapMetres >= 0 ? spec.GapSeconds : o.GapSeconds;
    const double gapMetres = spec.GapSeconds >= 0 || spec.GapMetres >= 0 ? spec.GapMetres : o.GapMetres;
    const double vary = Vary(state.Random, o.VaryPercent);
    state.LastGapSeconds = gapSeconds >= 0 ? gapSeconds * vary : -1;
    state.LastGapMm = gapSeconds >= 0 ? -1 : gapMetres * 1000 * vary;
    state.HasPendingEnd = true;
    // The end falls once the last axle has left and the truck has travelled EndClearanceMm
    // further.
    state.PendingEndMs = axleAt + onPlatform + EndClearanceMm / v;
    round.Trucks.push_back(std::move(truck));
  }
  ++state.Round;
  // Only the last round of a finite repeat emits the final end here; otherwise it stays pending
  // for the next round's first truck.
  if (o.Repeat != 0 && state.Round >= o.Repeat && state.HasPendingEnd) {   // the traffic ends here
    round.Events.push_back({std::llround(state.PendingEndMs), TTrafficEventKind::End,
                            static_cast<int>(round.Trucks.size()) - 1});
    state.HasPendingEnd = false;
  }
  // A truck's InView can fall before the previous truck's axles, hence the sort; being stable, it
  // keeps equal-time events in the order they were pushed.
  std::stable_sort(round.Events.begin(), round.Events.end(),
                   [](const TTrafficEvent& a, const TTrafficEvent& b) { return a.AtMs < b.AtMs; });
  return round;
}

std::string FormatLowLevel(const TTrafficRound& round) {
  std::string out;
  char text[160];
  for (const TTrafficEvent& e : round.Events) {
    switch (e.Kind) {
      // InView lines start with '#', so only axle and end lines carry events.
      case TTrafficEventKind::InView: {
        const TRolledTruck& t = round.Trucks[static_cast<size_t>(e.Truck)];
        std::snprintf(text, sizeof text, "# at %lld truck %d %s %s %.1f km/h\n", static_cast<long long>(e.AtMs), t.Number,
                      Utf8(t.Plate1251).c_str(), t.TypeCode.c_str(), t.SpeedKmh);
        break;
      }
      case TTrafficEventKind::Axle:
        std::snprintf(text, sizeof text, "at %lld axle %d %u %u %u\n", static_cast<long long>(e.AtMs), e.WeightKg, e.T1,
                      e.T2, e.Flags);
        break;
      case TTrafficEventKind::End:
        std::snprintf(text, sizeof text, "at %lld end\n", static_cast<long long>(e.AtMs));
        break;
    }
    out += text;
  }
  return out;
}

}  // namespace pelosim
