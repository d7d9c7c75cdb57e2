// The truck crossing the scales now, shared through a folder.
#include "tools/scales_sim/CrossingBoard.h"

#include "platform/Files.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace pelosim {
namespace {

constexpr const char* CrossingFile = "/crossing.txt";
constexpr const char* CrossedFile = "/crossed.txt";

std::string Join(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

bool WriteFile(const std::string& path, const std::string& text, const char* mode) {
  std::FILE* f = platform::OpenStream(path, mode);
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FormatCrossing(const TCrossing& c) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1f", c.SpeedKmh);
  return "number " + std::to_string(c.Number) + "\nplate " + c.Plate1251 + "\ntype " + c.TypeCode + "\nspeed_kmh " +
         speed + "\nin_view_ms " + std::to_string(c.InViewMs) + "\narrive_ms " + std::to_string(c.ArriveMs) +
         "\nleave_ms " + std::to_string(c.LeaveMs) + "\nloads " + Join(c.LoadsKg) + "\nspacings_mm " +
         Join(c.SpacingsMm) + "\n";
}

std::optional<TCrossing> ParseCrossing(const std::string& text) {
  TCrossing c;
  std::istringstream in(text);
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    bool ok = true;
    if (key == "number") ok = static_cast<bool>(words >> c.Number), seen |= 1;
    else if (key == "plate") ok = static_cast<bool>(words >> c.Plate1251), seen |= 2;
    else if (key == "type") ok = static_cast<bool>(words >> c.TypeCode), seen |= 4;
    else if (key == "speed_kmh") ok = static_cast<bool>(words >> c.SpeedKmh), seen |= 8;
    else if (key == "in_view_ms") ok = static_cast<bool>(words >> c.InViewMs), seen |= 16;
    else if (key == "arrive_ms") ok = static_cast<bool>(words >> c.ArriveMs), seen |= 32;
    else if (key == "leave_ms") ok = static_cast<bool>(words >> c.LeaveMs), seen |= 64;
    else if (key == "loads") for (int v; words >> v;) c.LoadsKg.push_back(v), seen |= 128;
    else if (key == "spacings_mm") for (int v; words >> v;) c.SpacingsMm.push_back(v);
    if (!ok) return std::nullopt;
  }
  if (seen != 255 || c.SpacingsMm.size() + 1 != c.LoadsKg.size()) return std::nullopt;
  return c;
}

TCrossingBoard::TCrossingBoard(std::string folder) : FFolder(std::move(folder)) {
  if (!platform::CreateDirectories(FFolder)) throw std::runtime_error("cannot make the folder " + FFolder);
}

bool TCrossingBoard::Publish(const TCrossing& c) {
  const std::string path = FFolder + CrossingFile, temp = path + ".tmp";
  if (!WriteFile(temp, FormatCrossing(c), "wb") || !platform::RenameFile(temp, path)) {
    platform::DeleteFile(temp);
    return false;
  }
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1f", c.SpeedKmh);
  const std::string line = std::to_string(c.Number) + "\t" + std::to_string(c.ArriveMs) + "\t" + c.Plate1251 + "\t" +
                           c.TypeCode + "\t" + speed + "\t" + Join(c.LoadsKg) + "\n";
  return WriteFile(FFolder + CrossedFile, line, "ab");   // one write: a reader never sees half a line
}

std::optional<TCrossing> TCrossingBoard::Read(const std::string& folder) {
  const auto text = platform::ReadWholeFile(folder + CrossingFile);
  return text ? ParseCrossing(*text) : std::nullopt;
}

}  // namespace pelosim
