// The built-in calculation script through the calculator: the worked examples of the federal
// rules (tariff steps, extrapolation, the 2 % tolerance, seasonal norms, permits, estimates).
#include <gtest/gtest.h>

#include <json/json.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/StringTools.h"
#include "journal/calc/Calculator.h"
#include "resources/CalcBaseResource.h"

namespace {

// A vehicle of n axles on one route part; every axle has tolerance 0.2 t.
Json::Value Vehicle(std::vector<double> weights, std::vector<double> spacing, int trainType, int roadnorm,
                    double km = 100) {
  // The gross is the sum of the axle weights, with TotalError fixed at 0.5 t; examples that need
  // another gross overwrite TotalWeight afterwards. Each vehicle gets one route part,
  // ActiveRoadnorms [2], and Season false, Ttg 1, FederalDistrict 1, Precalc false.
  Json::Value d(Json::objectValue);
  double total = 0;
  for (double w : weights) {
    Json::Value a;
    a["Weight"] = w;
    a["Error"] = 0.2;
    a["AxleGroupType"] = 1;
    d["Axles"].append(a);
    total += w;
  }
  d["Spacing"] = Json::Value(Json::arrayValue);
  for (double s : spacing) d["Spacing"].append(s);
  d["TotalWeight"] = total;
  d["TotalError"] = 0.5;
  d["Automobile"]["AxleCount"] = static_cast<int>(weights.size());
  Json::Value part;
  part["Roadnorm"] = roadnorm;
  part["Km"] = km;
  d["RouteParts"].append(part);
  d["ActiveRoadnorms"].append(2);
  d["Season"] = false;
  d["Ttg"] = 1.0;
  d["FederalDistrict"] = 1;
  d["Precalc"] = false;
  d["TrainType"] = trainType;
  return d;
}

// A member found by a path of names and indexes ("Calculations/RouteParts/0/Cost").
const Json::Value& At(const Json::Value& root, const std::string& path) {
  // Returned for any step that cannot be followed. It is a null value, which the absence check in
  // WorkedExamples relies on.
  static const Json::Value missing;
  const Json::Value* v = &root;
  std::vector<std::string> parts;
  StringTools::Split(path, "/", parts, false);
  for (const std::string& p : parts) {
    // A segment starting with a digit indexes an array; any other segment must name an existing
    // member of an object.
    if (v->isArray() && !p.empty() && std::isdigit(static_cast<unsigned char>(p[0]))) {
      const Json::ArrayIndex i = std::stoul(p);
      if (i >= v->size()) return missing;
      v = &(*v)[i];
    } else if (v->isObject() && v->isMember(p)) {
      v = &(*v)[p];
    } else {
      return missing;
    }
  }
  return *v;
}

// A negative Expected asks that the member be absent rather than carry a number.
struct TCheck {
  std::string Path;  // below "Calculations/RouteParts/0/" unless it starts with '/'
  double Expected;
};

struct TExample {
  const char* Name;
  std::function<Json::Value()> Input;
  std::vector<TCheck> Checks;
};

// Axles of 8 and 12 t, 3 m apart, on road norm 2, which the boundary test lists as a 10 t road.
Json::Value PartExample() { return Vehicle({8.0, 12.0}, {3.0}, 1, 2); }

// Adds a Permit object to the input with one AxleWeight per listed value and the given
// TotalWeight.
Json::Value WithPermit(Json::Value d, std::vector<double> axles, double total) {
  for (double w : axles) d["Permit"]["AxleWeight"].append(w);
  d["Permit"]["TotalWeight"] = total;
  return d;
}

// A two-axle vehicle whose second axle is declared to sit in a group of groupSize axles.
Json::Value Seasonal(int groupSize, double weight, int roadnorm) {
  Json::Value d = Vehicle({5.0, weight}, {3.0}, 1, roadnorm);
  d["Axles"][1]["AxleGroupType"] = groupSize;
  return d;
}

const std::vector<TExample>& Examples() {
  // Built once, on the first call, and reused by WorkedExamples.
  static const std::vector<TExample> examples = {
      {"TwoAxleLorryOverloadedOnTenTonneRoad", PartExample,
       {{"Axles/0/Norm", 10}, {"Axles/1/Norm", 10}, {"Axles/1/Over", 1.8}, {"Axles/1/OverPercent", 18},
        {"Axles/0/Tariff", 0}, {"Axles/1/Tariff", 1120}, {"TotalWeight/Norm", 18}, {"TotalWeight/Over", 1.5},
        {"TotalWeight/Tariff", 240}, {"Cost", 1360}, {"/Calculations/TotalWeight", 19.5},
        {"/Calculations/AxleWeight/1", 11.8}}},
      {"CostScalesWithKmAndTtg",
       [] {
         // The expected cost is 1360 * 37.5 / 100 * 1.5 = 765: the base case scaled by distance
         // per 100 km and by Ttg.
         Json::Value d = PartExample();
         d["RouteParts"][0]["Km"] = 37.5;
         d["Ttg"] = 1.5;
         return d;
       },
       {{"Cost", 1360 * 37.5 / 100 * 1.5}}},
      {"PermitAboveTheNormIsTheLimit", [] { return WithPermit(PartExample(), {0, 12}, 0); },
       {{"Axles/1/Limit", 12}, {"Axles/1/Permit", 12}, {"Axles/1/Over", 0}, {"Axles/1/Tariff", 0}, {"Cost", 240}}},
      {"PermitPaysOnlyBeyondWhatItAllows", [] { return WithPermit(Vehicle({8.0, 13.2}, {3.0}, 1, 2), {0, 12}, 0); },
       // 13 t: 30 % over the norm (2000) less 12 t: 20 % (1120)
       {{"Axles/1/Limit", 12}, {"Axles/1/Over", 1}, {"Axles/1/Tariff", 880}}},
      {"PermitBelowTheNormLeavesTheNorm", [] { return WithPermit(PartExample(), {0, 9}, 0); },
       {{"Axles/1/Limit", 10}, {"Axles/1/Tariff", 1120}}},
      {"AxleExcessAboveSixtyPercentIsExtrapolated",
       [] {
         // Zero tolerance with Precalc set, so 17.5 t on a 10 t norm is 75 % over.
         // NoToleranceOutsidePermitIssuingGivesNoTariff shows the tariff would be 0 without
         // Precalc.
         Json::Value d = Vehicle({5.0, 17.5}, {3.0}, 1, 2);
         d["Axles"][1]["Error"] = 0;
         d["Precalc"] = true;
         return d;
       },
       {{"Axles/1/OverPercent", 75}, {"Axles/1/Tariff", 6880}}},
      {"AxleExcessBetweenFiftyAndSixtyPercentTakesTheSixtyRow",
       [] {
         // The same setup at 15.5 t, 55 % over.
         Json::Value d = Vehicle({5.0, 15.5}, {3.0}, 1, 2);
         d["Axles"][1]["Error"] = 0;
         d["Precalc"] = true;
         return d;
       },
       {{"Axles/1/OverPercent", 55}, {"Axles/1/Tariff", 5215}}},
      {"GrossExcessBetweenFortyFiveAndFiftyTonnesTakesTheFiftyRow",
       [] {
         Json::Value d = Vehicle({19, 19, 19, 19, 12.5}, {3.2, 1.4, 5.0, 1.4}, 2, 3);
         // This equals the axle sum. Less the 0.5 t tolerance, 88 t counts, 48 t over the 40 t
         // norm.
         d["TotalWeight"] = 88.5;
         return d;
       },
       {{"TotalWeight/Over", 48}, {"TotalWeight/Tariff", 3255}}},
      {"AirSuspensionColumn",
       [] {
         Json::Value d = PartExample();
         // Only the air-suspension flag differs from the first example, so 950 against 1120
         // isolates that column.
         d["Axles"][1]["AirSuspension"] = true;
         return d;
       },
       {{"Axles/1/Tariff", 950}}},
      {"GrossExcessAboveFiftyTonnesIsExtrapolated",
       [] {
         Json::Value d = Vehicle({19, 19, 19, 19, 19.5}, {3.2, 1.4, 5.0, 1.4}, 2, 3);
         d["TotalWeight"] = 95.5;  // considered 95 t: 55 t over 40 t
         return d;
       },
       {{"TotalWeight/Norm", 40}, {"TotalWeight/Over", 55}, {"TotalWeight/Tariff", 3840}}},
      {"GrossStepUpToFiveTonnes",
       [] {
         Json::Value d = Vehicle({6, 8, 8, 8, 8}, {3.2, 1.4, 5.0, 1.4}, 2, 3);
         // The axles add up to 38 t, but the gross is set to 44.5 t. Less 0.5 t, 44 t is 4 t over
         // the 40 t norm.
         d["TotalWeight"] = 44.5;
         return d;
       },
       {{"TotalWeight/Over", 4}, {"TotalWeight/Tariff", 240}}},
      {"TwoPercentOrLessIsNotCharged",
       [] {
         Json::Value d = Vehicle({5.0, 10.2}, {3.0}, 1, 2);  // 10.2 t on 10 t: 2 %
         d["Axles"][1]["Error"] = 0;
         d["Precalc"] = true;
         return d;
       },
       {{"Axles/1/OverPercent", 2}, {"Axles/1/Over", 0.2}, {"Axles/1/Tariff", 0}}},
      {"WholeTonneExcessOfTwoAndAHalfPercentIsCharged",
       [] {
         Json::Value d = Vehicle({6, 8, 8, 8, 8}, {3.2, 1.4, 5.0, 1.4}, 2, 3);
         d["TotalWeight"] = 42;  // integers: 41 t considered over 40 t
         // With this 1 t tolerance, 1 t over 40 t is 2.5 %, above the 2 % left uncharged.
         d["TotalError"] = 1;
         return d;
       },
       {{"TotalWeight/Over", 1}, {"TotalWeight/OverPercent", 2.5}, {"TotalWeight/Tariff", 240}}},
      {"SeasonalNormOfASingleAxle", [] { return Seasonal(1, 8.9, 13); },  // 8.7 on 8: 8.75 %
       {{"Axles/1/Norm", 8}, {"Axles/1/Tariff", 5260}}},
      {"SeasonalNormInABogieOfTwo", [] { return Seasonal(2, 8.9, 13); },  // 8.7 on 7: 24.3 %
       {{"Axles/1/Norm", 7}, {"Axles/1/Tariff", 10960}}},
      {"SeasonalNormInABogieOfThree", [] { return Seasonal(3, 6.2, 13); },
       {{"Axles/1/Norm", 6}, {"Axles/1/Over", 0}}},
      {"BogieOfMoreThanThreeAxlesCountsAsThree", [] { return Seasonal(5, 6.7, 13); },  // 6.5 on 6
       {{"Axles/1/Norm", 6}, {"Axles/1/Tariff", 5260}}},
      {"SeasonalFractionalNorms", [] { return Seasonal(2, 10.9, 15); },
       {{"Axles/1/Norm", 10.5}}},
      {"SpacingTableOfElevenAndAHalfTonneRoads",
       [] { return Vehicle({5, 5, 5, 5, 5}, {2.5, 1.8, 1.5, 1.1}, 2, 3); },
       {{"Axles/0/Norm", 11.5}, {"Axles/1/Norm", 10.5}, {"Axles/2/Norm", 9.0}, {"Axles/3/Norm", 8.0},
        {"Axles/4/Norm", 8.0}}},
      {"CloseSpacingBelowOneMetre", [] { return Vehicle({5, 5, 5}, {0.9, 3.0}, 1, 2); },
       {{"Axles/0/Norm", 6}, {"Axles/1/Norm", 6}, {"Axles/2/Norm", 10}, {"TotalWeight/Norm", 25}}},
      {"TwinWheelsBetweenOneThirtyAndOneThirtyFive",
       [] {
         Json::Value d = Vehicle({5, 5, 5}, {1.32, 1.32}, 1, 2);
         // Twin wheels on the middle axle; with 1.32 m gaps, axle 0 is expected at 7 t and axle 1
         // at 7.5 t.
         d["Axles"][1]["Wheel"] = 2;
         return d;
       },
       {{"Axles/0/Norm", 7}, {"Axles/1/Norm", 7.5}}},
      {"NoToleranceOutsidePermitIssuingGivesNoTariff",
       [] {
         Json::Value d = PartExample();
         // Without Precalc and with zero tolerance, the excess is still reported in full (12 - 10
         // = 2 t, 20 %), while no tariff is charged.
         d["Axles"][1]["Error"] = 0;
         return d;
       },
       {{"Axles/1/Over", 2}, {"Axles/1/OverPercent", 20}, {"Axles/1/Tariff", 0}}},
      {"SingleAxleStandsAlone",
       [] {
         // No spacings at all. The 11.2 t less the 0.2 t tolerance is 11 t, 10 % over the 10 t
         // norm.
         Json::Value d = Vehicle({11.2}, {}, 1, 2);
         d["TotalWeight"] = 11.2;
         return d;
       },
       {{"Axles/0/Norm", 10}, {"TotalWeight/Norm", 40}, {"Axles/0/OverPercent", 10}}},
      {"TractorWithSemitrailerGrossNorms", [] { return Vehicle({5, 5, 5}, {3.0, 3.0}, 2, 2); },
       {{"TotalWeight/Norm", 28}}},
      {"ZeroSpacingGivesAnEstimate",
       [] { return Vehicle({5.0, 5.0}, {0.0}, 1, 2); },
       {{"/Calculations/RouteParts", -1}, {"/Estimation/ViolationScore", 0},
        {"/Estimation/TotalWeight/MinLimit", 18 * 1.02}, {"/Estimation/Axles/0/MaxLimit", 10 * 1.02}}},
      {"EstimateAboveEveryUpperLimit",
       [] {
         Json::Value d = Vehicle({9.0, 12.0}, {3.0}, 1, 2);
         // Without Automobile the script is expected to estimate, here scoring 100 for axles of 9
         // and 12 t.
         d.removeMember("Automobile");
         return d;
       },
       {{"/Estimation/ViolationScore", 100}, {"/Estimation/Axles/1/Probability", 1}}},
      {"EstimateBetweenTheLimits",
       [] {
         Json::Value d = Vehicle({5.0, 5.0, 8.0}, {0.0, 1.4}, 1, 2);
         // The gross is set 2 t above the 18 t axle sum, and the zero first spacing gives an
         // estimate. The expected 46 is (8 - 6.12) / 4.08 = 0.46 as a percentage.
         d["TotalWeight"] = 20;
         return d;
       },
       // axle 3: 6.12 .. 10.2 t, 8 t gives (8 - 6.12) / 4.08
       {{"/Estimation/ViolationScore", 46}, {"/Estimation/Axles/2/MinLimit", 6 * 1.02}}},
  };
  return examples;
}

class TBuiltinScriptTest : public ::testing::Test {
 protected:
  // SetUp runs before each test, so every test starts from the embedded script freshly loaded; a
  // load failure stops it and prints ErrorText.
  void SetUp() override { ASSERT_TRUE(FCalculator.Load(std::string(CalcBaseResource()))) << FCalculator.ErrorText; }
  // The trace sink gathers the script's log lines into FTrace, which failing assertions print.
  TCalculator FCalculator{std::string(DefaultScriptSalt), [this](const std::string& s) { FTrace += s + "\n"; }};
  std::string FTrace;
};

TEST_F(TBuiltinScriptTest, WorkedExamples) {
  for (const TExample& example : Examples()) {
    // All examples run in one test; the scoped trace names the example in which an expectation
    // failed.
    SCOPED_TRACE(example.Name);
    Json::Value out;
    ASSERT_TRUE(FCalculator.Calculate(example.Input(), out)) << FTrace;
    for (const TCheck& check : example.Checks) {
      // A leading '/' makes the path start at the root, with the slash dropped; any other path is
      // taken under the first route part.
      const std::string path =
          check.Path[0] == '/' ? check.Path.substr(1) : "Calculations/RouteParts/0/" + check.Path;
      const Json::Value& v = At(out, path);
      if (check.Expected < 0) {
        EXPECT_TRUE(v.isNull()) << path << " should be missing";
        continue;
      }
      // ASSERT returns from the test body, so a missing or non-numeric value also ends the
      // remaining examples.
      ASSERT_TRUE(v.isNumeric()) << path << " in " << out.toStyledString();
      // These checks allow 1e-9, unlike BoundaryWeightsTakeTheirOwnStep, which compares exactly.
      EXPECT_NEAR(v.asDouble(), check.Expected, 1e-9) << path;
    }
  }
}

// Weights come in kilograms and turn into tonnes, so an excess exactly on a boundary lands a
// last bit past it (10.4 t - 0.2 t - 10 t = 0.2000000000000011). The step and the 2 % tolerance
// are decided on the rounded excess; the stored Over and OverPercent stay as computed.
TEST_F(TBuiltinScriptTest, BoundaryWeightsTakeTheirOwnStep) {
  // Weights are given in kilograms and divided by 1000 below, as BuildCalculationInput does. So
  // the tonnes carry the same last-bit errors as real input.
  struct TCase {
    const char* Name;
    int Roadnorm;    // 2: 10 t, 3: 11.5 t, 13: seasonal 8 t for a single axle
    int AxleKg, AxleErrorKg;
    int TotalKg, TotalErrorKg;  // the gross of a three-axle lorry: norm 25 t
    double AxleTariff, TotalTariff;
  } cases[] = {
      {"axle exactly 2 % over 10 t (10.4 t - 0.2 t)", 2, 10400, 200, 20000, 500, 0, 0},
      {"axle exactly 2 % over 10 t (10.3 t - 0.1 t)", 2, 10300, 100, 20000, 500, 0, 0},
      {"axle 2.01 % over 10 t is charged", 2, 10401, 200, 20000, 500, 925, 0},
      {"axle exactly 10 % over 11.5 t", 3, 12850, 200, 20000, 500, 925, 0},
      {"axle 10.01 % over 11.5 t takes the next step", 3, 12852, 200, 20000, 500, 1120, 0},
      {"axle exactly 10 % over a seasonal 8 t", 13, 9000, 200, 20000, 500, 5260, 0},
      {"gross exactly 5 t over 25 t", 2, 5000, 200, 32200, 2200, 0, 240},
      {"gross 5.001 t over 25 t takes the next step", 2, 5000, 200, 32201, 2200, 0, 285},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Three axles of 5 t, the case's weight and 5 t, 3 m apart, with train type 1. Only the middle
    // axle and the gross vary between cases.
    Json::Value in = Vehicle({5.0, c.AxleKg / 1000.0, 5.0}, {3.0, 3.0}, 1, c.Roadnorm);
    in["Axles"][1]["Error"] = c.AxleErrorKg / 1000.0;
    in["TotalWeight"] = c.TotalKg / 1000.0;
    in["TotalError"] = c.TotalErrorKg / 1000.0;
    Json::Value out;
    ASSERT_TRUE(FCalculator.Calculate(in, out)) << FTrace;
    const Json::Value& part = out["Calculations"]["RouteParts"][0];
    const Json::Value& axle = part["Axles"][1];
    const Json::Value& total = part["TotalWeight"];
    // Tariffs are compared exactly, so a boundary case that slipped into the next step would show,
    // e.g. 925 instead of 0 at 10.4 t.
    EXPECT_EQ(axle["Tariff"].asDouble(), c.AxleTariff);
    EXPECT_EQ(total["Tariff"].asDouble(), c.TotalTariff);
    // The excess is recomputed with the same double operations in the same order, so exact
    // equality confirms the stored Over was not rounded.
    const double axleOver = (c.AxleKg / 1000.0 - c.AxleErrorKg / 1000.0) - axle["Limit"].asDouble();
    if (axleOver > 0) {
      EXPECT_EQ(axle["Over"].asDouble(), axleOver) << "stored as computed";
      EXPECT_EQ(axle["OverPercent"].asDouble(), axleOver * 100.0 / axle["Limit"].asDouble());
    }
    // 25 t is this lorry's gross norm, so 32.2 - 2.2 - 25 makes the exact 5 t boundary case.
    const double totalOver = (c.TotalKg / 1000.0 - c.TotalErrorKg / 1000.0) - 25;
    if (totalOver > 0) {
      EXPECT_EQ(total["Over"].asDouble(), totalOver) << "stored as computed";
    }
  }
}

// Checks what Load read from the script's own description. It should be signed with the default
// salt, use interface version 4 and list 22 road norms in the script's order.
TEST_F(TBuiltinScriptTest, DescribesItself) {
  EXPECT_TRUE(FCalculator.ScriptSigned);
  EXPECT_EQ(FCalculator.InterfaceVersion, 4);
  EXPECT_EQ(FCalculator.ScriptDate, "2015-03-18");
  EXPECT_EQ(FCalculator.ScriptName, "федеральный");
  ASSERT_EQ(FCalculator.Roadnorms.size(), 22u);
  EXPECT_EQ(FCalculator.Roadnorms[1].Name, "автодороги 11,5 т");
  EXPECT_EQ(FCalculator.Roadnorms[1].Code, 3);
  EXPECT_EQ(FCalculator.Roadnorms[21].Code, 29);
  EXPECT_NE(FCalculator.ScriptDescription.find("№ 272"), std::string::npos);
  const std::string_view text = CalcBaseResource();
  EXPECT_NE(text.find("\r\n"), std::string_view::npos);
  // CR LF endings never put two LFs side by side, so any "\n\n" means an empty line ended by a
  // bare LF.
  EXPECT_EQ(text.find("\n\n"), std::string_view::npos) << "every line ends in CR LF";
}

TEST_F(TBuiltinScriptTest, UnknownRoadNormIsAScriptFailure) {
  Json::Value in = PartExample();
  in["RouteParts"][0]["Roadnorm"] = 99;
  // A sentinel value shows that a failed Calculate does not write out.
  Json::Value out = "untouched";
  EXPECT_FALSE(FCalculator.Calculate(in, out));
  EXPECT_EQ(out, Json::Value("untouched"));
  EXPECT_TRUE(FCalculator.Failed);
}

}  // namespace
