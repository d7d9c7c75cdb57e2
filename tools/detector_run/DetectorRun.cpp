// detector_run: drives the vehicle detector and the measuring window's axle path without a
// window or a database, for checks from outside. Standard input holds one scenario a line
// (JSON); standard output gets one line per scenario.
//
// Scenario: {"settings": {...}, "patterns": [row, ...] | null, "axles": [event, ...]}
//   settings (ini names): PlatformWidth, VehicleDistance (track-bar position), MinDistance (mm,
//   overrides VehicleDistance), ScalesType, MinTotalWeight, MinAxleWeight, SingleAxle, Start
//   ("YYYY-MM-DD HH:NN:SS.zzz"), End ("timer" | "shutdown" | "none").
//   row: {"vtype", "n", "w1".."w9", "l1".."l8"} or a list in that column order; written into a
//   "patterns.db3" and loaded through the program's own loading.
//   event: {"w", "dir", "t2", "t1", "at"} | {"wparam", "lparam", "at"} |
//          {"event": "save" | "shutdown", "at"} | {"event": "distance", "p", "at"}
// Answer: {"vehicles": [...], "warnings": [{"at", "text"}], "pending": [kg], "dropped": [kg]}
// Or: {"settings": {"ScalesType"}, "measurement": {"regime", "speed", "total_weight", "weights"}}
// answered by {"axle_errors": [...], "total_error": n}.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/JsonTools.h"
#include "core/Utf8.h"
#include "database/CppSQLite3DB.h"
#include "platform/Text1251.h"
#include "scales_server/PeloMessages.h"
#include "station/weighing/Axle.h"
#include "station/weighing/AxlePath.h"
#include "station/weighing/Detector.h"

namespace {

const char* const kColumns[] = {"vtype", "n",  "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8",
                                "w9",    "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"};

int IntOf(const Json::Value& v, int def = 0) {
  if (v.isNull()) return def;
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (!v.isNumeric()) throw std::runtime_error("a number was expected");
  return static_cast<int>(v.asDouble());
}

bool BoolOf(const Json::Value& v, bool def) {
  if (v.isNull()) return def;
  if (v.isBool()) return v.asBool();
  return IntOf(v) != 0;
}

TDateTime ParseStart(const std::string& text) {
  int y, mo, d, h, mi, s, ms = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) < 6)
    throw std::runtime_error("Start is not YYYY-MM-DD HH:NN:SS.zzz: " + text);
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

std::string TimeText(TDateTime t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t); }

// Writes the rows into a fresh pattern file; type texts arrive in UTF-8 and are stored in 1251.
void WritePatterns(const Json::Value& rows, const std::string& file) {
  CppSQLite3DB db;
  db.OpenFile(file);
  db.Execute("CREATE TABLE patterns (vtype TEXT, n INTEGER, w1 INTEGER, w2 INTEGER, w3 INTEGER, w4 INTEGER, "
             "w5 INTEGER, w6 INTEGER, w7 INTEGER, w8 INTEGER, w9 INTEGER, l1 INTEGER, l2 INTEGER, l3 INTEGER, "
             "l4 INTEGER, l5 INTEGER, l6 INTEGER, l7 INTEGER, l8 INTEGER)");
  db.Execute("BEGIN");
  for (const Json::Value& row : rows) {
    CppSQLite3Statement st = db.PrepareStatement("INSERT INTO patterns VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int c = 0; c < 19; ++c) {
      const Json::Value v = row.isArray() ? (c < static_cast<int>(row.size()) ? row[c] : Json::Value())
                                          : row.get(kColumns[c], Json::Value());
      if (v.isNull()) st.BindNull(c + 1);
      else if (c == 0) st.Bind(c + 1, platform::Utf8ToCp1251(v.isString() ? v.asString() : JsonToString(v)));
      else st.Bind(c + 1, IntOf(v));
    }
    st.Execute();
  }
  db.Execute("COMMIT");
}

Json::Value Measurement(const Json::Value& in) {
  const Json::Value& m = in["measurement"];
  std::vector<TAxle> axles;
  for (const Json::Value& w : m["weights"]) {
    TAxle a;
    a.Weight = IntOf(w);
    axles.push_back(a);
  }
  TScalesErrorInput input;
  input.Regime = m["regime"].asString() == "static" ? TMeasureRegime::Static : TMeasureRegime::Dynamic;
  input.Speed = IntOf(m["speed"]);
  input.TotalWeight = IntOf(m["total_weight"]);
  input.Axles = &axles;
  CalcScalesError(IntOf(in["settings"]["ScalesType"]), input);
  Json::Value out(Json::objectValue);
  out["axle_errors"] = Json::Value(Json::arrayValue);
  for (const TAxle& a : axles) out["axle_errors"].append(a.Error);
  out["total_error"] = input.TotalError;
  return out;
}

class TScenario {
 public:
  TScenario() = default;

  Json::Value Run(const Json::Value& in) {
    const Json::Value& settings = in["settings"];
    FStart = ParseStart(settings.get("Start", "2024-05-01 12:00:00.000").asString());
    const std::string end = settings.get("End", "timer").asString();
    if (end != "timer" && end != "shutdown" && end != "none") throw std::runtime_error("End is timer, shutdown or none");
    SetNow(0);

    const std::string file = "patterns.db3";   // in the tool's own folder, the current one: stable log texts
    std::filesystem::remove(file);
    if (in.isMember("patterns") && !in["patterns"].isNull()) WritePatterns(in["patterns"], file);
    TAxlePath path(FClock, Detector::LoadRecognitionPatterns(file, [this](const std::string& t) { Warn(t); }));
    TAxleSettings& s = path.Settings;
    s.PlatformWidth = IntOf(settings["PlatformWidth"]);
    s.ScalesType = IntOf(settings["ScalesType"]);
    s.MinTotalWeight = IntOf(settings["MinTotalWeight"]);
    s.MinAxleWeight = IntOf(settings["MinAxleWeight"]);
    s.SingleAxle = BoolOf(settings["SingleAxle"], true);
    path.SetMinDistance(TAxlePath::ClampDistancePosition(IntOf(settings["VehicleDistance"], 10)) * 1000);
    if (settings.isMember("MinDistance")) path.SetMinDistance(IntOf(settings["MinDistance"]));
    path.StartTimer = [this](int ms) {
      FArmed = true;
      FDue = FNow + ms;
    };
    path.StopTimer = [this] { FArmed = false; };
    path.Warn = [this](const std::string& t) { Warn(t); };
    path.VehicleClosed = [this](TClosedVehicle& v) { FVehicles.append(Vehicle(v)); };

    bool closed = false;
    long long at = 0;
    for (const Json::Value& e : in["axles"]) {
      if (closed) break;   // the window is gone
      const std::string kind = e.get("event", "").asString();
      const bool raw = e.isMember("wparam");
      uint32_t wParam = 0, lParam = 0;
      if (kind.empty()) {
        if (raw) {
          wParam = static_cast<uint32_t>(e["wparam"].asLargestInt());
          lParam = static_cast<uint32_t>(e["lparam"].asLargestInt());
        } else {
          const pelo::TAxleParams p = pelo::PackAxle(e.get("w", 0).asDouble(), static_cast<uint32_t>(IntOf(e["t2"])),
                                                     static_cast<uint32_t>(IntOf(e["t1"])),
                                                     static_cast<uint8_t>(IntOf(e["dir"])));
          wParam = p.WParam;
          lParam = p.LParam;
        }
        at = e.isMember("at") ? e["at"].asLargestInt() : at + pelo::UnpackAxle(wParam, lParam).T1;
      } else {
        at = e.isMember("at") ? e["at"].asLargestInt() : at;
      }
      FireUntil(path, at);
      SetNow(at);
      if (kind.empty()) {
        path.OnAxle(wParam, lParam);
      } else if (kind == "save") {
        if (path.Queue().size() > 1) path.SaveVehicle();   // the save button needs two axles
      } else if (kind == "shutdown") {
        Shutdown(path);
        closed = true;
      } else if (kind == "distance") {
        path.SetMinDistance(TAxlePath::ClampDistancePosition(IntOf(e["p"])) * 1000);
      } else {
        throw std::runtime_error("unknown event " + kind);
      }
    }
    if (!closed) {
      if (end == "timer") FireUntil(path, -1);
      else if (end == "shutdown") Shutdown(path);
    }
    Json::Value out(Json::objectValue);
    out["vehicles"] = FVehicles;
    out["warnings"] = FWarnings;
    out["pending"] = Json::Value(Json::arrayValue);
    for (const TAxle& a : path.Queue()) out["pending"].append(a.Weight);
    out["dropped"] = FDropped;
    return out;
  }

 private:
  void SetNow(long long at) {
    FNow = at;
    // the tick runs with the scenario's ms, as the program's clock runs with its local time
    FClock = TManualClock(FStart + static_cast<double>(at) / MsPerDay, static_cast<uint32_t>(at));
  }
  // Fires the detector timer whenever it is due at or before t (t < 0: as long as it is armed).
  void FireUntil(TAxlePath& path, long long t) {
    while (FArmed && (t < 0 || FDue <= t)) {
      FArmed = false;
      SetNow(FDue);
      path.DetectorTimerTick();
    }
  }
  void Shutdown(TAxlePath& path) {
    if (path.Queue().size() > 1) path.SaveVehicle();
    for (int w : path.DropAll()) FDropped.append(w);
    FArmed = false;
  }
  void Warn(const std::string& text1251) {
    Json::Value w(Json::objectValue);
    w["at"] = static_cast<Json::Int64>(FNow);
    w["text"] = ToUtf8(text1251);
    FWarnings.append(w);
  }
  Json::Value Vehicle(const TClosedVehicle& v) {
    static const char* const kBy[] = {"time", "split", "manual"};
    Json::Value o(Json::objectValue);
    o["vtype"] = ToUtf8(v.TypeCode);
    o["n"] = v.AxleCount;
    o["closed_by"] = kBy[static_cast<int>(v.ClosedBy)];
    o["closed_at"] = static_cast<Json::Int64>(FNow);
    o["time"] = TimeText(v.Time);
    o["axles"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < v.Axles.size(); ++i) {
      const TAxle& a = v.Axles[i];
      Json::Value x(Json::objectValue);
      x["time"] = TimeText(a.Time);
      x["weight"] = a.Weight;
      x["dir"] = v.Directions[i];
      x["t2"] = a.PlatformTime;
      x["t1"] = a.SpacingTime;
      x["spacing"] = a.Spacing;
      x["speed"] = a.Speed;
      x["error"] = a.Error;
      o["axles"].append(x);
    }
    o["total_weight"] = v.TotalWeight;
    o["speed_kmh"] = v.SpeedKmh;
    o["total_error"] = v.TotalError;
    o["saved"] = v.Save;
    o["announce"] = v.Announce;
    return o;
  }

  TManualClock FClock;
  TDateTime FStart = 0;
  long long FNow = 0;
  bool FArmed = false;
  long long FDue = 0;
  Json::Value FVehicles{Json::arrayValue};
  Json::Value FWarnings{Json::arrayValue};
  Json::Value FDropped{Json::arrayValue};
};

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "detector_run-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("detector_run: mkdtemp");
    return 1;
  }
  if (chdir(folder.c_str()) != 0) {
    std::perror("detector_run: chdir");
    return 1;
  }
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json::Value in, out;
    try {
      if (!StringToJson(line, in) || !in.isObject()) throw std::runtime_error("not a JSON object");
      out = in.isMember("measurement") ? Measurement(in) : TScenario().Run(in);
    } catch (const std::exception& e) {
      out = Json::Value(Json::objectValue);
      out["error"] = e.what();
    }
    std::cout << JsonToString(out) << std::flush;
  }
  if (chdir("/") == 0) std::filesystem::remove_all(folder);
  return 0;
}
