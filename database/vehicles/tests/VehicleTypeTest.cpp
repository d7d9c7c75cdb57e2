// The type-code grammar: axle counts, groups, road-train kinds, splitting and building codes.
#include "database/vehicles/VehicleType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TCodeCase {
  const char* Code;
  int Axles;
  int TrainType;
  std::vector<int> GroupSizes;   // by axle, then one index past the last axle
  std::vector<bool> Joined;      // by axle
};

TEST(VehicleTypeTest, CountsAxlesGroupsAndTrainKind) {
  const TCodeCase cases[] = {
      {"T12", 3, 1, {1, 2, 2, 0}, {false, false, true}},
      {"S2H3", 5, 2, {2, 2, 3, 3, 3, 0}, {false, true, false, true, true}},
      {"T2P11", 4, 3, {2, 2, 1, 1, 0}, {false, true, false, false}},
      {"T2R4", 6, 3, {2, 2, 4, 4, 4, 4, 0}, {false, true, false, true, true, true}},
      {"T102", 3, 1, {1, 2, 2, 0}, {false, false, true}},        // the 0 is no group
      {"TS", 0, 1, {0}, {}},
      {"", 0, 0, {0}, {}},
      {"C11", 2, 1, {1, 1, 0}, {false, false}},
      {"A2", 2, 1, {2, 2, 0}, {false, true}},
      {"G2", 2, 1, {2, 2, 0}, {false, true}},
      {"M11", 2, 1, {1, 1, 0}, {false, false}},
      {"H3T2", 5, 1, {3, 3, 3, 2, 2, 0}, {false, true, true, false, true}},  // the last letter wins
      {"X3", 3, 0, {3, 3, 3, 0}, {false, true, true}},           // unknown letter: no kind
      {"t2", 2, 0, {2, 2, 0}, {false, true}},                    // letters are upper case only
      {"99", 18, 0, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0}, {}},
  };
  for (const TCodeCase& c : cases) {
    SCOPED_TRACE(c.Code);
    const TVehicleType type(c.Code);
    EXPECT_EQ(type.Code, c.Code);
    EXPECT_EQ(type.AxleCount, c.Axles);
    EXPECT_EQ(type.TrainType, c.TrainType);
    for (size_t axle = 0; axle < c.GroupSizes.size(); ++axle)
      EXPECT_EQ(type.GetAxleGroupSize(static_cast<int>(axle)), c.GroupSizes[axle]) << "axle " << axle;
    for (size_t axle = 0; axle < c.Joined.size(); ++axle)
      EXPECT_EQ(type.IsJoinedToPrevious(static_cast<int>(axle)), c.Joined[axle]) << "axle " << axle;
    EXPECT_EQ(type.GetAxleGroupSize(-1), 0);
    EXPECT_FALSE(type.IsJoinedToPrevious(-1));
    EXPECT_FALSE(type.IsJoinedToPrevious(type.AxleCount));
  }
}

TEST(VehicleTypeTest, SetCodeRecomputesEverything) {
  TVehicleType type("S2H3");
  type.SetCode("T1");
  EXPECT_EQ(type.AxleCount, 1);
  EXPECT_EQ(type.TrainType, 1);
  type.SetCode("");
  EXPECT_EQ(type.AxleCount, 0);
  EXPECT_EQ(type.TrainType, 0);
  const TVehicleType empty;
  EXPECT_EQ(empty.Code, "");
  EXPECT_EQ(empty.AxleCount, 0);
  EXPECT_EQ(empty.TrainType, 0);
  EXPECT_EQ(empty.GetAxleGroupSize(0), 0);
}

TEST(VehicleTypeTest, SplitCodeYieldsThePartsInOrder) {
  const struct {
    const char* Code;
    std::vector<std::string> Parts;
  } cases[] = {
      {"S2H3", {"S2", "H3"}},
      {"T2P11", {"T2", "P11"}},
      {"T12", {"T12"}},
      {"TS", {"TS"}},
      {"", {}},
      {"T102", {"T1", "02"}},
      {"12T3", {"12", "T3"}},
      {"T1x", {"T1", "x"}},
      {"SA2H3R1", {"SA2", "H3", "R1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    std::vector<std::string> parts;
    std::string code = c.Code, first = "stale", rest = "stale";
    for (;;) {
      TVehicleType::SplitCode(code, first, rest);
      if (first.empty()) break;
      parts.push_back(first);
      ASSERT_LT(parts.size(), 10u);
      code = rest;
    }
    EXPECT_EQ(parts, c.Parts);
    EXPECT_EQ(rest, "");
  }
}

TEST(VehicleTypeTest, SplitCodeCutsAfterTheFirstDigitRun) {
  std::string first, rest;
  TVehicleType::SplitCode("S2H3", first, rest);
  EXPECT_EQ(first, "S2");
  EXPECT_EQ(rest, "H3");
  TVehicleType::SplitCode("H3", first, rest);
  EXPECT_EQ(first, "H3");
  EXPECT_EQ(rest, "");
}

TEST(VehicleTypeTest, LetterOfClass) {
  const struct {
    int Class;
    const char* Letter;
  } cases[] = {{100, "T"}, {101, "T"}, {102, "S"}, {200, "?"}, {201, "P"},
               {202, "R"}, {300, "H"}, {0, "?"},   {-1, "?"},  {301, "?"}};
  for (const auto& c : cases) EXPECT_EQ(TVehicleType::LetterOfClass(c.Class), c.Letter) << c.Class;
}

TEST(VehicleTypeTest, BuildCodeMakesOneDigitPerRunOfJoinedAxles) {
  const struct {
    int Class;
    std::vector<bool> Joined;
    const char* Code;
  } cases[] = {
      {101, {}, "T1"},
      {101, {false, true}, "T12"},
      {300, {true, true}, "H3"},
      {0, {false}, "?11"},
      {200, {true}, "?2"},
      {102, {true}, "S2"},
      {201, {false, false}, "P111"},
      {202, {true, false, true}, "R22"},
      {100, {true, true, true, true, true, true, true, true}, "T9"},
  };
  for (const auto& c : cases) {
    const std::string code = TVehicleType::BuildCode(c.Class, c.Joined);
    EXPECT_EQ(code, c.Code);
    // Reading the code back gives the joints it was built from.
    const TVehicleType type(code);
    ASSERT_EQ(type.AxleCount, static_cast<int>(c.Joined.size()) + 1) << c.Code;
    for (size_t i = 0; i < c.Joined.size(); ++i)
      EXPECT_EQ(type.IsJoinedToPrevious(static_cast<int>(i) + 1), c.Joined[i]) << c.Code << " joint " << i;
  }
}

}  // namespace
