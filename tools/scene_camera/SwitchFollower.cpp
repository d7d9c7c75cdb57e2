// Lines of the record: monotonic ms, wall ms, adapter description, call ("dtr N", "rts N", ...),
// separated by tabs. The switch's lines select channel 0 with DTR up and RTS down, 1 with both up,
// 2 with RTS alone, 3 with neither.
#include "tools/scene_camera/SwitchFollower.h"

#include <fstream>
#include <vector>

namespace {

constexpr char VideoSwitchDescription[] = "USB Video Switch";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

void TSwitchFollower::Apply(const std::string& line) {
  const std::vector<std::string> f = Fields(line);
  if (f.size() < 4 || f[2] != VideoSwitchDescription) return;
  if (f[3] == "dtr 0" || f[3] == "dtr 1") FDtr = f[3].back() == '1';
  if (f[3] == "rts 0" || f[3] == "rts 1") FRts = f[3].back() == '1';
}

int TSwitchFollower::Channel() {
  std::ifstream in(FRecordFile, std::ios::binary);
  if (in) {
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size < FOffset) FOffset = 0;   // a new record: read it from its start
    in.seekg(static_cast<std::streamoff>(FOffset));
    std::string chunk(size - FOffset, '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(in.gcount()));
    FOffset += chunk.size();
    FPartial += chunk;
    for (size_t end; (end = FPartial.find('\n')) != std::string::npos; FPartial.erase(0, end + 1))
      Apply(FPartial.substr(0, end));
  }
  return FDtr ? (FRts ? 1 : 0) : (FRts ? 2 : 3);
}
