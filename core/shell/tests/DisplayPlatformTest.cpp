// The display platform chosen from the environment.
#include "core/shell/DisplayPlatform.h"

#include <gtest/gtest.h>

namespace {

// An empty Platform means no choice is made. A non-empty first value is left to stand. A local
// display such as ":0" gives xcb only when its socket exists; otherwise nothing is chosen and a
// log line is written, as it is for an unset or empty display and for "unix:2". A display with a
// host part, such as localhost:10.0, gives xcb without any socket check.
TEST(DisplayPlatformTest, X11UnlessChosenOrUnreachable) {
  struct Case {
    const char* qpa;
    const char* display;
    bool socket;
    const char* platform;
    bool logged;
  } cases[] = {
      {"offscreen", ":0", true, "", false},   // the user's choice stands
      {nullptr, ":0", true, "xcb", false},
      {"", ":1.0", true, "xcb", false},
      {nullptr, ":0", false, "", true},      // no server behind the socket name
      {nullptr, nullptr, false, "", true},
      {nullptr, "", false, "", true},
      {nullptr, "localhost:10.0", false, "xcb", false},  // forwarded display
      {nullptr, "unix:2", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.qpa ? c.qpa : "(unset)") + " " + (c.display ? c.display : "(unset)"));
    const TDisplayChoice choice =
        ChooseDisplayPlatform(c.qpa, c.display, [&](const std::string&) { return c.socket; });
    EXPECT_EQ(choice.Platform, c.platform);
    EXPECT_EQ(!choice.LogLine.empty(), c.logged);
  }
  std::string asked;
  // For display ":3.1" the socket asked about is X3: the screen number after the dot is dropped.
  ChooseDisplayPlatform(nullptr, ":3.1", [&](const std::string& path) { asked = path; return true; });
  EXPECT_EQ(asked, "/tmp/.X11-unix/X3");
}

}  // namespace
