// Test stand-in of the outside library "RossiPotok6.dll": rp6_GetMessage hands out the lines of
// the UTF-8 file named by RP6_STANDIN_SCRIPT one per call (as UTF-16, as long as the line is,
// so a line over 255 characters writes past the documented buffer size), and every call is
// appended to the file named by RP6_STANDIN_LOG. Never installed into a post folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Text1251.h"

namespace {

std::mutex Lock;
std::string ScriptPath;
size_t NextLine = 0;

void Log(const std::string& line) {
  const char* path = std::getenv("RP6_STANDIN_LOG");
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int rp6_OpenChannel(int channel) {
  std::lock_guard lock(Lock);
  Log("open " + std::to_string(channel));
  return 1;
}

__attribute__((visibility("default"))) int rp6_CloseChannel(int channel) {
  std::lock_guard lock(Lock);
  Log("close " + std::to_string(channel));
  return 1;
}

__attribute__((visibility("default"))) int rp6_AddFrame(int channel, int width, int height, const void* pixels) {
  std::lock_guard lock(Lock);
  const unsigned char* p = static_cast<const unsigned char*>(pixels);
  char first[32];
  std::snprintf(first, sizeof first, "%02x%02x%02x", p[0], p[1], p[2]);
  Log("frame " + std::to_string(channel) + " " + std::to_string(width) + "x" + std::to_string(height) + " " + first);
  return 1;
}

__attribute__((visibility("default"))) bool rp6_GetMessage(char16_t* buffer) {
  std::lock_guard lock(Lock);
  const char* path = std::getenv("RP6_STANDIN_SCRIPT");
  if (!path || !*path) return false;
  if (ScriptPath != path) {
    ScriptPath = path;
    NextLine = 0;
  }
  std::ifstream in(path);
  std::string line;
  for (size_t i = 0; i <= NextLine; ++i)
    if (!std::getline(in, line)) return false;
  ++NextLine;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string utf16 = platform::Utf8ToUtf16Le(line);
  const size_t units = std::min<size_t>(utf16.size() / 2, 4000);
  for (size_t i = 0; i < units; ++i)
    buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                      static_cast<unsigned char>(utf16[2 * i + 1]) << 8);
  buffer[units] = u'\0';
  Log("message " + std::to_string(NextLine));
  return true;
}

}  // extern "C"
