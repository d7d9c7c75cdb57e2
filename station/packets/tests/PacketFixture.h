// The packet tests' world: the journal fixture (a temporary program folder with a real journal
// database), the hash prefix in config.ini, the log in the folder, and helpers that make
// weighed records, read the log and run the python oracle.
#pragma once

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "journal/record/tests/JournalFixture.h"
#include "platform/Text1251.h"
#include "station/packets/PacketFormat.h"
#include "station/packets/tests/AxleTimes.h"
#include "station/packets/tests/UnhurriedReceiver.h"

inline constexpr const char* TestPacketPrefix = "k7x2m9";

// The names made in a folder while it is watched, with how often each was made: a file copied
// in under a ".tmp" name shows up once per copy.
class TCreations {
 public:
  explicit TCreations(const std::string& dir) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd < 0 || ::inotify_add_watch(FFd, dir.c_str(), IN_CREATE) < 0) ADD_FAILURE() << "inotify on " << dir;
  }
  ~TCreations() {
    if (FFd >= 0) ::close(FFd);
  }
  TCreations(const TCreations&) = delete;
  TCreations& operator=(const TCreations&) = delete;
  // Counts by name so far; an overflowed queue counts as "(overflow)".
  const std::map<std::string, int>& Counts() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->mask & IN_Q_OVERFLOW) ++FCounts["(overflow)"];
        else if (e->len > 0) ++FCounts[e->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    return FCounts;
  }
  int Of(const std::string& name) {
    const auto& counts = Counts();
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }

 private:
  int FFd;
  std::map<std::string, int> FCounts;
};

class TPacketFixture : public TJournalFixture {
 protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    ConfigIni->WriteString("Security", "PacketHashPrefix", TestPacketPrefix);
    Logger.SetFileName(FFolder.File("test"));
  }
  void TearDown() override {
    Logger.SetFileName("");
    TJournalFixture::TearDown();
  }
  // The log so far, as 1251 text.
  std::string LogText() {
    return platform::Utf8ToCp1251(ReadFileBytes(FFolder.Path() / "test.log"));
  }
  // A dynamic record of `axles` axles at 37 km/h with a Cyrillic plate, its spacings those of its
  // times, saved in this database.
  static void FillDynamic(TDEJournal& j, int axles, bool photos, double stamp = 46000.5) {
    FillWeighed(j, axles, stamp, photos);
    j.Automobile.RegNumber.SetValue("А123ВС77");
    for (int i = 0; i < axles; ++i) {
      TAxle& a = j.FirstMeasurement.Axles[i];
      a.Error = 100 + i;
      a.PlatformTime = 210 + i;
      a.SpacingTime = i == 0 ? 0 : 300 + i;
      a.Time = stamp + i / 86400.0;
    }
    MakeSpacingsOfTimes(j, 37);
  }
  // The python3 oracle's verdict on packet files or folders.
  static std::string VerifyWithPython(const std::string& paths) {
    return RunTool("python3 " + std::string(VERIFY_PACKETS) + " " + TestPacketPrefix + " " + paths + " 2>&1");
  }
};

// The document's hash made right again after a change, so that only the check a case aims at fails.
inline std::string Rehashed(const std::string& text) {
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  TiXmlElement* root = doc.RootElement();
  if (!root) return text;
  root->SetAttribute("hash", CalcPacketHash(*root));
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// How often `part` stands in `text`, not overlapping.
inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in the packet";
  else text.replace(at, from.size(), to);
  return text;
}
