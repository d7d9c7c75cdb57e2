// The scene camera follows the video switch through the adapter stand-in's record: the channel the
// modem lines of "USB Video Switch" select, read from what was appended since the last look.
#include "tools/scene_camera/SwitchFollower.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string Line(const char* adapter, const char* call) {
  return std::string("100\t1700000000000\t") + adapter + "\t" + call + "\n";
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(SwitchFollower, TheSwitchsModemLinesSelectTheChannelAndOtherAdaptersChangeNothing) {
  struct TCase {
    const char* what;
    std::string lines;
    int channel;
  };
  const char* Switch = "USB Video Switch";
  const char* Light = "USB Serial LUMO Port";
  // Each case has a fresh record and follower, starting from DTR up and RTS down; so "rts 1" alone
  // gives 1, and "rts 0" followed by a write gives 0.
  const TCase cases[] = {
      {"nothing written yet", "", 0},
      {"channel 1: both lines up", Line(Switch, "dtr 1") + Line(Switch, "rts 1"), 1},
      {"channel 2: RTS alone", Line(Switch, "dtr 0") + Line(Switch, "rts 1"), 2},
      {"channel 3: neither", Line(Switch, "dtr 0") + Line(Switch, "rts 0"), 3},
      {"back to 0", Line(Switch, "dtr 1") + Line(Switch, "rts 0"), 0},
      {"the light's lines are not the switch's", Line(Switch, "rts 1") + Line(Light, "rts 0") + Line(Light, "dtr 0"), 1},
      {"a byte written selects nothing", Line(Switch, "rts 0") + Line(Switch, "write 10"), 0},
  };
  for (const TCase& c : cases) {
    TTestFolder folder;
    TSwitchFollower follower(folder / "light.txt");
    Append(folder / "light.txt", c.lines);
    EXPECT_EQ(follower.Channel(), c.channel) << c.what;
  }
}

TEST(SwitchFollower, ReadsOnlyWhatWasAppendedAndWaitsForTheEndOfAHalfWrittenLine) {
  TTestFolder folder;
  const std::string path = folder / "light.txt";
  TSwitchFollower follower(path);
  EXPECT_EQ(follower.Channel(), 0) << "no record yet";
  Append(path, Line("USB Video Switch", "dtr 1"));
  const std::string rts = Line("USB Video Switch", "rts 1");
  // The first 30 bytes end at "USB Video Sw" with no newline, so they wait as a partial line.
  Append(path, rts.substr(0, 30));
  EXPECT_EQ(follower.Channel(), 0) << "half a line selects nothing";
  Append(path, rts.substr(30));
  EXPECT_EQ(follower.Channel(), 1);
  // Another adapter's line, with a fifth field; the switch's channel stays 1.
  Append(path, Line("USB Serial LUMO Port", "write 10\tred"));
  EXPECT_EQ(follower.Channel(), 1) << "the switch line already read is not read again";
  // DTR is still up from the first line, so RTS down selects 0.
  Append(path, Line("USB Video Switch", "rts 0"));
  EXPECT_EQ(follower.Channel(), 0);
}

}  // namespace
