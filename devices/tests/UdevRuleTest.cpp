// The udev rule that opens the adapters to the operator. systemd grants seat access for the
// "uaccess" tag in 71-seat.rules and 73-seat-late.rules, so a rule that adds the tag must be
// read before them; a later one leaves the adapter to root and the plugdev group only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(UdevRule, TagsTheAdaptersBeforeSystemdGrantsSeatAccess) {
  int rules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DEVICES_SOURCE_DIR)) {
    if (entry.path().extension() != ".rules") continue;
    ++rules;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    for (const char* description : {"USB Serial LUMO Port", "USB Video Switch"})
      EXPECT_NE(text.str().find(std::string("ATTR{product}==\"") + description + "\""), std::string::npos);
    if (text.str().find("TAG+=\"uaccess\"") != std::string::npos) {
      EXPECT_LT(entry.path().filename().string(), "71-seat.rules") << entry.path();
    }
  }
  EXPECT_EQ(rules, 1);
}

}  // namespace
