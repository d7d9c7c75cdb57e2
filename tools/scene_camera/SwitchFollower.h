// The channel of the post's video switch, as the libftdi1 stand-in records it: scenecam's
// "/switched" stream shows the camera the switch selects, as the one capture input behind a real
// switch would. Reads only what was appended to the record since the last call.
#pragma once

#include <cstdint>
#include <string>

class TSwitchFollower {
public:
  explicit TSwitchFollower(std::string recordFile) : FRecordFile(std::move(recordFile)) {}
  // The channel 0..3 the switch's modem lines select now; 0 before the switch was set.
  int Channel();
  // One line of the record; lines of other adapters and other calls change nothing.
  void Apply(const std::string& line);

private:
  std::string FRecordFile;
  uint64_t FOffset = 0;   // bytes of the record already read
  std::string FPartial;   // a line not yet ended
  bool FDtr = true, FRts = false;
};
