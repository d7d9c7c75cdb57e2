// The acceptance harness detector_run as a program: scenarios in, vehicles out, on the edge
// cases of the detector, the axle path and the tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/JsonTools.h"
#include "core/Utf8.h"
#include "platform/tests/RunCommand.h"
#include "platform/tests/TestFolder.h"

namespace {

// Runs the scenarios (one a line) and parses the answers.
std::vector<Json::Value> RunScenarios(const std::vector<std::string>& scenarios) {
  TTestFolder folder;
  std::string text;
  for (std::string s : scenarios) {
    std::replace(s.begin(), s.end(), '\n', ' ');   // written over several lines here, one line each there
    text += s + "\n";
  }
  TTestFolder::Write(folder / "in.jsonl", text);
  const std::string out = RunCommand(DETECTOR_RUN " < '" + (folder / "in.jsonl") + "'");
  std::vector<Json::Value> answers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Json::Value v;
    EXPECT_TRUE(StringToJson(line, v)) << line;
    answers.push_back(v);
  }
  return answers;
}

}  // namespace

TEST(DetectorRunTest, ThePartsEdgeCasesThroughTheProgram) {
  const auto a = RunScenarios({
      // 4.82 -> 4 km/h; spacing 3600; closed by the timer 8333 ms after the second axle
      R"({"settings": {"PlatformWidth": 600}, "axles": [{"w": 6000, "dir": 1, "t2": 500, "t1": 0, "at": 0},
          {"w": 9000, "dir": 1, "t2": 500, "t1": 3000}]})",
      // A nearer than B, patterns of the file
      R"({"settings": {}, "patterns": [{"vtype": "B", "n": 2, "w1": 6000, "w2": 15000, "l1": 3500},
          ["A", 2, 6000, 9000, null, null, null, null, null, null, null, 3500]],
          "axles": [{"w": 6500, "t2": 0, "t1": 0, "at": 0}, {"wparam": 9500, "lparam": 0, "at": 100}]})",
      // bad rows skipped with a warning each; the total equal to the minimum: not saved
      R"({"settings": {"MinTotalWeight": 15000}, "patterns": [{"vtype": "Z", "n": 0}, {"vtype": "T", "n": 10}],
          "axles": [{"w": 6000, "at": 0}, {"w": 9000, "at": 10}]})",
      // nine axles: the split warns at once; a manual save; End none keeps the rest pending
      R"({"settings": {"End": "none"}, "axles": [{"w": 7000, "at": 0}, {"w": 7000, "at": 1}, {"w": 7000, "at": 2},
          {"w": 7000, "at": 3}, {"w": 7000, "at": 4}, {"w": 7000, "at": 5}, {"w": 7000, "at": 6},
          {"w": 7000, "at": 7}, {"w": 7000, "at": 8}, {"w": 5000, "at": 20}, {"w": 5000, "at": 30},
          {"event": "save", "at": 40}, {"w": 4000, "at": 50}]})",
      // shutdown with one axle: dropped
      R"({"settings": {"End": "shutdown"}, "axles": [{"w": 4000, "at": 0}]})",
      R"({"settings": {"ScalesType": 2}, "measurement": {"regime": "dynamic", "speed": 12, "total_weight": 70000,
          "weights": [35000, 35000]}})",
      R"(not json)",
  });
  ASSERT_EQ(a.size(), 7u);
  const Json::Value& v0 = a[0]["vehicles"][0];
  EXPECT_EQ(v0["speed_kmh"].asInt(), 4);
  EXPECT_EQ(v0["axles"][1]["spacing"].asInt(), 3600);
  EXPECT_DOUBLE_EQ(v0["axles"][1]["speed"].asDouble(), 1.2);
  EXPECT_EQ(v0["closed_by"].asString(), "time");
  EXPECT_EQ(v0["closed_at"].asInt(), 3000 + 8333);
  EXPECT_EQ(v0["time"].asString(), "2024-05-01 12:00:00.000");
  EXPECT_EQ(v0["axles"][1]["time"].asString(), "2024-05-01 12:00:03.000");
  EXPECT_EQ(a[1]["vehicles"][0]["vtype"].asString(), "A");
  EXPECT_EQ(a[1]["vehicles"][0]["closed_at"].asInt(), 100 + 10000);   // no width: 10 s
  EXPECT_EQ(a[2]["warnings"].size(), 2u);
  EXPECT_EQ(a[2]["vehicles"][0]["vtype"].asString(), "?2");
  EXPECT_FALSE(a[2]["vehicles"][0]["saved"].asBool());
  EXPECT_TRUE(a[2]["vehicles"][0]["announce"].asBool());
  const Json::Value& v3 = a[3];
  ASSERT_EQ(v3["vehicles"].size(), 2u);
  EXPECT_EQ(v3["vehicles"][0]["n"].asInt(), 9);
  EXPECT_EQ(v3["vehicles"][0]["closed_by"].asString(), "split");
  EXPECT_EQ(v3["vehicles"][0]["closed_at"].asInt(), 8);
  ASSERT_EQ(v3["warnings"].size(), 2u) << "no pattern file, then the split";
  EXPECT_EQ(v3["warnings"][1]["text"].asString(), ToUtf8("нарушена дистанция 10 м"));
  EXPECT_EQ(v3["warnings"][1]["at"].asInt(), 8);
  EXPECT_EQ(v3["vehicles"][1]["n"].asInt(), 2);
  EXPECT_EQ(v3["vehicles"][1]["closed_by"].asString(), "manual");
  ASSERT_EQ(v3["pending"].size(), 1u);
  EXPECT_EQ(v3["pending"][0].asInt(), 4000);
  EXPECT_EQ(a[4]["vehicles"].size(), 0u);
  EXPECT_EQ(a[4]["dropped"][0].asInt(), 4000);
  EXPECT_EQ(a[5]["axle_errors"][0].asInt(), 600);
  EXPECT_EQ(a[5]["total_error"].asInt(), 2100);
  EXPECT_TRUE(a[6].isMember("error"));
}
