// pelocal: writes and shows scales calibration files.
//   pelocal --out FILE [--seed N] --k K [--point SPEED COEFFICIENT]...   (up to five points)
//   pelocal --show FILE      prints "K k", then "point speed coefficient" per valid point, sorted
// Numbers are read whole or refused, and printed in the fewest digits that read back the same.
// The file is written with mode 0644, its folder made (0755) when missing; what was written is
// printed only once the file is complete. At the machine-wide path pelosrv takes the file only
// when it belongs to root; a file named by RLK_PELO_CALIBRATION (and shown here) may be the
// user's own. Every error names the path it concerns.
#include "scales_server/Calibration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace pelo;

namespace {

constexpr int MaxPoints = 5;
constexpr const char* Usage =
    "usage: pelocal --out FILE [--seed N] --k K [--point SPEED COEFFICIENT]... (up to 5 points)\n"
    "       pelocal --show FILE\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "pelocal: %s\n", text.c_str());
  return 1;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "pelocal: %s\n%s", text.c_str(), Usage);
  return 2;
}

// The whole text as a finite number, or nothing ("abc", "1x", "" and "nan" are refused).
std::optional<double> ParseNumber(const char* text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseSeed(const char* text) {
  errno = 0;
  char* end = nullptr;
  if (*text == '-' || *text == '\0') return std::nullopt;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0' || errno == ERANGE || value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The fewest digits that read back as the same double (1.015, not 1.0149999999999999).
std::string Shortest(double value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void PrintTable(double k, const std::vector<TCalibrationPoint>& points) {
  std::printf("K %s\n", Shortest(k).c_str());
  for (const TCalibrationPoint& p : points)
    std::printf("point %s %s\n", Shortest(p.Speed).c_str(), Shortest(p.Coefficient).c_str());
}

int Show(const std::string& path) {
  std::string reason;
  const TCalibrationTable t = LoadCalibrationTable(path, &reason);
  if (!reason.empty()) return Fail(path + ": " + reason);
  PrintTable(t.K, std::vector<TCalibrationPoint>(t.Points, t.Points + t.Count));
  return 0;
}

// Makes the folder of `path` when it is missing; false (with the error printed) when it cannot.
bool MakeFolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (std::filesystem::create_directories(folder, ec) && !ec) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
    return true;
  }
  Fail("cannot create the folder " + folder.string() + ": " + ec.message());
  return false;
}

int Write(const std::string& path, uint32_t seed, double k, const std::vector<TCalibrationPoint>& points) {
  uint8_t payload[kCalibrationPayload] = {};
  std::memcpy(payload, &k, 8);
  for (int i = 0; i < MaxPoints; ++i) {
    const TCalibrationPoint p = i < static_cast<int>(points.size()) ? points[i] : TCalibrationPoint{-1, -1};
    std::memcpy(payload + 8 + 16 * i, &p.Speed, 8);
    std::memcpy(payload + 16 + 16 * i, &p.Coefficient, 8);
  }
  const auto value = MakeScrambledValue(payload, sizeof payload, seed);
  if (!MakeFolderOf(path)) return 1;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail("cannot write " + path + ": " + std::strerror(errno));
  const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size()) &&
                       ::fchmod(fd, 0644) == 0;
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) return Fail("cannot write " + path + ": " + std::strerror(written ? errno : writeErrno));
  std::printf("wrote %s\n", path.c_str());
  PrintTable(k, points);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, show;
  std::optional<double> k;
  uint32_t seed = std::random_device{}();
  std::vector<TCalibrationPoint> points;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const int nLeft = argc - 1 - i;
    if ((a == "--out" || a == "--show" || a == "--seed" || a == "--k") && nLeft < 1)
      return UsageError(a + " needs a value");
    if (a == "--out") {
      out = argv[++i];
    } else if (a == "--show") {
      show = argv[++i];
    } else if (a == "--seed") {
      const auto parsed = ParseSeed(argv[++i]);
      if (!parsed) return UsageError(std::string("--seed ") + argv[i] + ": not a whole number from 0 to 4294967295");
      seed = *parsed;
    } else if (a == "--k") {
      k = ParseNumber(argv[++i]);
      if (!k) return UsageError(std::string("--k ") + argv[i] + ": not a number");
    } else if (a == "--point") {
      if (nLeft < 2) return UsageError("--point needs a speed and a coefficient");
      if (points.size() == MaxPoints) return UsageError("more than 5 points");
      const auto speed = ParseNumber(argv[++i]);
      const auto coefficient = ParseNumber(argv[++i]);
      if (!speed || !coefficient)
        return UsageError(std::string("--point ") + argv[i - 1] + " " + argv[i] + ": not two numbers");
      points.push_back({*speed, *coefficient});
    } else {
      return UsageError("unknown argument " + a);
    }
  }
  if (!show.empty() && !out.empty()) return UsageError("--show and --out do not go together");
  if (!show.empty()) return Show(show);
  if (out.empty()) return UsageError("--out FILE or --show FILE is needed");
  if (!k) return UsageError("--k K is needed");
  return Write(out, seed, *k, points);
}
