// A record's calculation: the stored result object, the script input built from the record,
// and the record's type, violation, compensation and score set from the result.
#include <gtest/gtest.h>

#include <json/json.h>

#include "core/IniFile.h"
#include "core/JsonTools.h"
#include "journal/calc/Calculation.h"
#include "journal/calc/RecordCalculation.h"
#include "resources/CalcBaseResource.h"

namespace {

// A parse error fails the current test, but the value is still returned so the test goes on.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(StringToJson(text, v)) << text;
  return v;
}

TEST(TCalculationTest, ReadsAResultAndDerivesItsSums) {
  TCalculation c;
  c.Variables.push_back({"old", 1});
  // Spacing "x" reads as 0, and the empty Variables entry gives Value 0. OverPercent is Over /
  // Limit × 100, so 1.8 of 12 is 15, and a zero Limit gives 0. Part 0 flags both its axle and its
  // total weight (3). Part 1 has Over values but no tariff and gets 0. Only part 0 has a Cost, so
  // TotalCost is 1360.5.
  c.LoadJson(Parse(R"({"AxleGroups":"1-2","Spacing":[3.5,"x"],"AxleWeight":[7.8,11.8],"TotalWeight":19.5,
    "RouteParts":[{"Axles":[{"Norm":10,"Limit":10},{"Norm":10,"Limit":12,"Over":1.8,"Tariff":1120}],
                   "TotalWeight":{"Norm":18,"Limit":18,"Over":1.5,"Tariff":240},"Cost":1360.5},
                  {"Axles":[{"Norm":6,"Limit":0,"Over":1}],"TotalWeight":{"Norm":40,"Limit":40,"Over":0.5,"Tariff":0}}],
    "Variables":[{"Name":"K","Value":2.5},{}]})"));
  EXPECT_EQ(c.AxleGroups, "1-2");
  EXPECT_EQ(c.Spacing, (std::vector<double>{3.5, 0}));
  EXPECT_EQ(c.AxleWeight, (std::vector<double>{7.8, 11.8}));
  EXPECT_EQ(c.TotalWeight, 19.5);
  ASSERT_EQ(c.RouteParts.size(), 2u);
  EXPECT_DOUBLE_EQ(c.RouteParts[0].Axles[1].OverPercent, 15.0) << "1.8 of 12, in floating point";
  EXPECT_EQ(c.RouteParts[0].Axles[0].Over, 0) << "a missing Over reads as 0";
  EXPECT_EQ(c.RouteParts[0].Axles[0].OverPercent, 0);
  EXPECT_EQ(c.RouteParts[1].Axles[0].OverPercent, 0) << "no limit";
  EXPECT_EQ(c.RouteParts[0].Flags, 3);
  EXPECT_EQ(c.RouteParts[1].Flags, 0);
  EXPECT_EQ(c.ViolationFlags, 3);
  EXPECT_EQ(c.TotalCost, 1360.5);
  // The "old" entry pushed before LoadJson is gone.
  ASSERT_EQ(c.Variables.size(), 2u) << "the previous content is replaced";
  EXPECT_EQ(c.Variables[0].Name, "K");
  EXPECT_EQ(c.Variables[1].Value, 0);
}

TEST(TCalculationTest, StoredObjectRoundsAndLeavesOutZeros) {
  TCalculation c;
  c.Spacing = {3.0};
  c.AxleWeight = {7.8};
  c.TotalWeight = 7.8;
  TCalculation::TRoutePart part;
  // The fourth value (1.23) does not appear in the stored object. Norm, Limit and Over are rounded
  // to four places, so 10.000049 becomes 10.0, while Tariff is written unrounded. A zero Over or
  // Tariff is left out, as in TotalWeight.
  part.Axles.push_back({10.123456, 10.000049, 0.123456789, 1.23, 925.123456});
  part.TotalWeight = {18, 18, 0, 0, 0};
  c.RouteParts.push_back(part);
  c.RouteParts.push_back(TCalculation::TRoutePart{});
  Json::Value v;
  c.SaveJson(v);
  EXPECT_EQ(JsonToString(v),
            "{\"AxleGroups\":\"\",\"AxleWeight\":[7.7999999999999998],\"RouteParts\":[{\"Axles\":[{\"Limit\":10.0,"
            "\"Norm\":10.1235,\"Over\":0.1235,\"Tariff\":925.12345600000003}],\"TotalWeight\":{\"Limit\":18.0,"
            "\"Norm\":18.0}},{\"Axles\":[],\"TotalWeight\":{\"Limit\":0.0,\"Norm\":0.0}}],\"Spacing\":[3.0],"
            "\"TotalWeight\":7.7999999999999998}\n");
  TCalculation back;
  back.LoadJson(v);
  EXPECT_EQ(back.RouteParts.size(), 2u);
  // Tariff survives the round trip exactly because it is not rounded.
  EXPECT_EQ(back.RouteParts[0].Axles[0].Tariff, 925.123456);
  back.Clear();
  Json::Value empty;
  back.SaveJson(empty);
  // After Clear, SaveJson leaves out the empty RouteParts and Variables.
  EXPECT_FALSE(empty.isMember("RouteParts"));
  EXPECT_FALSE(empty.isMember("Variables"));
}

// A calculator that answers every call with a fixed result (or fails).
class TFixedCalculator : public ICalculator {
 public:
  Json::Value Result;
  Json::Value LastInput;
  bool Fails = false;
  void Reset() override {}
  bool Load(const std::string&) override { return true; }
  // The input is kept before Fails is checked, so tests can inspect what CalculateRecord built
  // even for a failed call.
  bool Calculate(const Json::Value& in, Json::Value& out) override {
    LastInput = in;
    if (Fails) return false;
    out = Result;
    return true;
  }
};

// Builds a Type 1 measurement with each axle's Error set to 200. spacings[i] is the gap before
// axle i, so the first is given as 0 and n axles give n-1 spacings in the input. Values are
// divided by 1000 there: 8000 becomes 8.0.
std::unique_ptr<TDEMeasurement> Dynamic(std::vector<int> weights, std::vector<int> spacings, int total,
                                        int totalError) {
  auto measurement = std::make_unique<TDEMeasurement>();
  TDEMeasurement& m = *measurement;
  m.Type = 1;
  for (size_t i = 0; i < weights.size(); ++i) {
    TAxle a;
    a.Weight = weights[i];
    a.Error = 200;
    a.Spacing = spacings[i];
    m.Axles.push_back(a);
  }
  m.TotalWeight = total;
  m.TotalError = totalError;
  return measurement;
}

// One model axle per spacing, with the other three axle fields left unset. AxleCount is therefore
// the number of spacings given, the first being 0.
TCalcModel Model(int classId, int coupling, std::vector<int> spacings) {
  TCalcModel m;
  m.ClassId = classId;
  m.CouplingDistance = coupling;
  m.AxleCount = static_cast<int>(spacings.size());
  for (int s : spacings) m.Axles.push_back({std::nullopt, std::nullopt, std::nullopt, s});
  return m;
}

TEST(TRecordCalculationTest, InputOfAWeighedLorry) {
  const auto m = Dynamic({8000, 12000}, {0, 3000}, 20000, 500);
  TCalcRecord r;
  r.AxleCount = 2;
  r.First = m.get();
  r.VehicleTypeCode = "A11";
  TCalcModel lorry = Model(101, 0, {0, 3100});
  lorry.Axles[1].Wheel = 2.7;
  lorry.Axles[1].AirSuspension = true;
  r.Automobile = lorry;
  r.RouteParts = Parse(R"([{"Roadnorm":2,"Km":100,"Significance":1,"Pavement":0,"Name":"M1"}])");
  r.ActiveRoadnorms = {2, 3};
  TCalcSettings s;
  s.Ttg = 1.5;
  // Weights and errors are divided by 1000, and the model's spacing (3100 gives 3.1) replaces the
  // measured 3000. Wheel 2.7 goes out as 2. Automobile carries only AxleCount. The record's other
  // defaults appear as Season false, FederalDistrict 1, Precalc false and TrainType 1.
  EXPECT_EQ(JsonToString(BuildCalculationInput(r, s)),
            JsonToString(Parse(R"({"Axles":[{"Weight":8.0,"Error":0.2,"AxleGroupType":1},
              {"Weight":12.0,"Error":0.2,"AxleGroupType":1,"Wheel":2,"AirSuspension":true}],
              "Spacing":[3.1],"TotalWeight":20.0,"TotalError":0.5,"Automobile":{"AxleCount":2},
              "RouteParts":[{"Roadnorm":2,"Km":100,"Significance":1,"Pavement":0,"Name":"M1"}],
              "ActiveRoadnorms":[2,3],"Season":false,"Ttg":1.5,"FederalDistrict":1,"Precalc":false,"TrainType":1})")));
  r.RouteNormsKnown = false;
  // With unknown norms the RouteParts member is left out altogether.
  EXPECT_FALSE(BuildCalculationInput(r, s).isMember("RouteParts"));
}

TEST(TRecordCalculationTest, SpacingFromMeasurementModelsAndCoupling) {
  const auto five = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 0);
  struct TCase {
    const char* Name;
    std::optional<TCalcModel> Car, Trailer;
    double Entered;
    std::vector<double> Spacing;
  } cases[] = {
      {"measured only", std::nullopt, std::nullopt, 0, {3.2, 1.4, 5.0, 1.4}},
      {"lorry model, no trailer model", Model(101, 0, {0, 3300}), std::nullopt, 0, {3.3, 0, 5.0, 1.4}},
      {"saddle tractor and semitrailer", Model(102, 500, {0, 3300}), Model(300, 7500, {0, 1310, 1320}), 0,
       {3.3, 7.0, 1.31, 1.32}},
      {"lorry and trailer", Model(101, 1000, {0, 3300}), Model(201, 3000, {0, 1310, 1320}), 0, {3.3, 4.0, 1.31, 1.32}},
      {"other classes give no coupling", Model(101, 1000, {0, 3300}), Model(300, 3000, {0, 1310, 1320}), 0,
       {3.3, 0, 1.31, 1.32}},
      {"entered coupling wins", Model(102, 500, {0, 3300}), Model(300, 7500, {0, 1310, 1320}), 6.5,
       {3.3, 6.5, 1.31, 1.32}},
  };
  for (const TCase& c : cases) {
    TCalcRecord r;
    r.AxleCount = 5;
    r.First = five.get();
    r.Automobile = c.Car;
    r.Trailer = c.Trailer;
    r.CouplingSpacing = c.Entered;
    const Json::Value in = BuildCalculationInput(r, TCalcSettings());
    ASSERT_EQ(in["Spacing"].size(), 4u) << c.Name;
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(in["Spacing"][i].asDouble(), c.Spacing[i]) << c.Name << " " << i;
  }
  auto staticWeighing = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 0);
  staticWeighing->Type = 0;
  TCalcRecord r;
  r.AxleCount = 5;
  r.First = staticWeighing.get();
  // A Type 0 measurement without models gives all four spacings as 0.
  EXPECT_EQ(JsonToString(BuildCalculationInput(r, TCalcSettings())["Spacing"]), "[0.0,0.0,0.0,0.0]\n");
}

TEST(TRecordCalculationTest, FiveAxlesWithATwoAxleModelOnlyAreEstimatedByTheBuiltInScript) {
  const auto five = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 500);
  TCalcRecord r;
  r.AxleCount = 5;
  r.First = five.get();
  r.VehicleTypeCode = "S2H3";
  r.Automobile = Model(102, 500, {0, 3300});
  r.RouteParts = Parse(R"([{"Roadnorm":2,"Km":10}])");
  r.ActiveRoadnorms = {2};
  TCalculator calculator;
  ASSERT_TRUE(calculator.Load(std::string(CalcBaseResource())));
  TCalcState state;
  CalculateRecord(calculator, r, TCalcSettings(), state);
  EXPECT_FALSE(state.NotCalculated);
  EXPECT_TRUE(state.Calculation.RouteParts.empty());
  // ViolationScore is set even though the script only estimated and returned no route parts.
  EXPECT_EQ(state.ViolationScore, 33) << "5000 kg between 4000 and 7000";
  EXPECT_EQ(state.Type, 1);
  r.CouplingSpacing = 7.0;  // still no trailer: the script cannot tell the axles apart
  CalculateRecord(calculator, r, TCalcSettings(), state);
  EXPECT_TRUE(state.Calculation.RouteParts.empty());
  // Adding the semitrailer's model lets the script calculate one route part, and the record
  // becomes Type 2.
  r.Trailer = Model(300, 7500, {0, 1310, 1320});
  CalculateRecord(calculator, r, TCalcSettings(), state);
  ASSERT_EQ(state.Calculation.RouteParts.size(), 1u);
  EXPECT_EQ(state.Type, 2);
}

// What a record lacks for its calculation, said as the operator reads it: nothing exactly when
// the built-in script calculates limits, excess and harm rather than estimating.
TEST(TRecordCalculationTest, WhatARecordLacksIsWhatKeepsTheBuiltInScriptFromCalculating) {
  const auto five = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 500);
  auto fiveStatic = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 500);
  fiveStatic->Type = 0;
  const auto two = Dynamic({5000, 5000}, {0, 3200}, 10000, 500);
  // the scales missed the spacing between axles 3 and 4
  const auto oneGap = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 0, 1400}, 25000, 500);
  const TCalcModel tractor = Model(102, 500, {0, 3300}), semitrailer = Model(300, 7500, {0, 1310, 1320});
  const TCalcModel semitrailerWithoutItsLastSpacing = Model(300, 7500, {0, 1310, 0});
  const Json::Value route = Parse(R"([{"Roadnorm":2,"Km":10,"Name":"km0-10"}])");
  struct TCase {
    const char* Name;
    const TDEMeasurement* Measurement;
    std::optional<TCalcModel> Car, Trailer;
    double Coupling;
    bool HasRoute;
    Json::Value Parts;
    bool NormsKnown;
    std::vector<std::string> Lacks;
  } cases[] = {
      {"everything", five.get(), tractor, semitrailer, 0, true, route, true, {}},
      {"a lorry of two axles", two.get(), Model(101, 0, {0, 3300}), std::nullopt, 0, true, route, true, {}},
      {"no model", five.get(), std::nullopt, std::nullopt, 0, true, route, true, {"не выбрана модель автомобиля"}},
      {"the tractor's model alone", five.get(), tractor, std::nullopt, 0, true, route, true,
       {"не выбрана модель прицепа", "не задано м/о расстояние сопряжения L"}},
      {"the tractor's model and the coupling", five.get(), tractor, std::nullopt, 7.0, true, route, true,
       {"не выбрана модель прицепа"}},
      {"no route", five.get(), tractor, semitrailer, 0, false, Json::Value(Json::arrayValue), true, {"не выбран маршрут"}},
      {"a route without parts", five.get(), tractor, semitrailer, 0, true, Json::Value(Json::arrayValue), true,
       {"у маршрута нет участков"}},
      {"a road norm the script does not know", five.get(), tractor, semitrailer, 0, true, route, false,
       {"дорожная норма участка не известна скрипту расчёта"}},
      {"weighed at rest without a model", fiveStatic.get(), std::nullopt, std::nullopt, 0, true, route, true,
       {"не выбрана модель автомобиля", "не заданы расстояния между осями"}},
      {"a model of more axles than weighed", two.get(), tractor, std::nullopt, 0, true, route, true, {}},
      {"one spacing missed, no model", oneGap.get(), std::nullopt, std::nullopt, 0, true, route, true,
       {"не выбрана модель автомобиля", "не задано расстояние между осями 3 и 4"}},
      {"the semitrailer's model lacks its last spacing", five.get(), tractor, semitrailerWithoutItsLastSpacing, 0,
       true, route, true, {"не задано расстояние между осями 4 и 5"}},
      {"the semitrailer's model lacks its last spacing and the coupling", five.get(), Model(102, 0, {0, 3300}),
       semitrailerWithoutItsLastSpacing, 0, true, route, true,
       {"не задано расстояние между осями 4 и 5", "не задано м/о расстояние сопряжения L"}},
  };
  // Case 9 ("a model of more axles than weighed") is overwritten after the array. It gets a
  // three-axle lorry model on the two-axle measurement, and the lack names both counts.
  cases[9].Car = Model(101, 0, {0, 3300, 1300});
  cases[9].Lacks = {"осей у модели автомобиля 3, а взвешено 2"};
  TCalculator calculator;
  ASSERT_TRUE(calculator.Load(std::string(CalcBaseResource())));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCalcRecord r;
    r.First = c.Measurement;
    r.AxleCount = static_cast<int>(c.Measurement->Axles.size());
    // The vehicle type code follows the axle count: two axles is the lorry code, otherwise the
    // tractor-and-semitrailer code.
    r.VehicleTypeCode = r.AxleCount == 2 ? "A11" : "S2H3";
    r.Automobile = c.Car;
    r.Trailer = c.Trailer;
    r.CouplingSpacing = c.Coupling;
    r.HasRoute = c.HasRoute;
    r.RouteParts = c.Parts;
    r.RouteNormsKnown = c.NormsKnown;
    r.ActiveRoadnorms = {2};
    EXPECT_EQ(CalculationLacks(r), c.Lacks);
    TCalcState state;
    CalculateRecord(calculator, r, TCalcSettings(), state);
    // For every case the built-in script produced route parts exactly when the list of lacks is
    // empty.
    EXPECT_EQ(state.Calculation.RouteParts.empty(), !c.Lacks.empty()) << "the script calculated";
  }
  TCalcRecord none;
  // A record with no axle count reports only that lack, none of the others.
  EXPECT_EQ(CalculationLacks(none), std::vector<std::string>{"не задано число осей"});
}

// What a record lacks is the built-in script's rule, so it is said only where that script runs; a
// post's own script (here the built-in one with a rule of its own added, signed or not) decides
// for itself, and all that is known is that it gave no result.
TEST(TRecordCalculationTest, WhatARecordLacksIsSaidOnlyForTheBuiltInScript) {
  const auto five = Dynamic({5000, 5000, 5000, 5000, 5000}, {0, 3200, 1400, 5000, 1400}, 25000, 500);
  TCalcRecord r;
  r.First = five.get();
  r.AxleCount = 5;
  r.VehicleTypeCode = "S2H3";
  r.HasRoute = true;
  r.RouteParts = Parse(R"([{"Roadnorm":2,"Km":10,"Name":"km0-10"}])");
  r.ActiveRoadnorms = {2};
  const std::vector<std::string> builtInLacks{"не выбрана модель автомобиля"};
  TCalculator builtIn, own;
  ASSERT_TRUE(builtIn.Load(std::string(CalcBaseResource())));
  ASSERT_TRUE(own.Load(std::string(CalcBaseResource()) + "\r\n// the post's own rule\r\nOwnRule <- 1;\r\n"));
  // The extra line is enough for the second text not to count as the built-in script, although
  // both start from the same resource.
  EXPECT_TRUE(RunsBuiltInScript(builtIn));
  EXPECT_FALSE(RunsBuiltInScript(own));
  EXPECT_EQ(CalculationLacks(r, &builtIn), builtInLacks);
  // A null calculator is treated as the built-in script.
  EXPECT_EQ(CalculationLacks(r, nullptr), builtInLacks);
  EXPECT_EQ(CalculationLacks(r, &own), std::vector<std::string>{"скрипт расчёта не дал результата"});
  TCalcRecord none;
  EXPECT_EQ(CalculationLacks(none, &own), std::vector<std::string>{"не задано число осей"}) << "the script was not run";
}

TEST(TRecordCalculationTest, ResultSetsTypeViolationAndCompensation) {
  TFixedCalculator calculator;
  // One route part with an axle over its limit and a Cost of 1000.4.
  calculator.Result = Parse(R"({"Calculations":{"RouteParts":[{"Axles":[{"Limit":10,"Over":1,"Tariff":925}],
    "TotalWeight":{"Limit":18},"Cost":1000.4}]}})");
  TCalcRecord r;
  r.AxleCount = 2;
  r.PermitAxleWeights = {6, 11};
  r.PermitTotalWeight = 17;
  r.PermitTrips = 3;
  struct TCase {
    bool Round;
    double Compensation;
  } cases[] = {{false, 3001.2}, {true, 3001}};
  for (const TCase& c : cases) {
    TCalcSettings s;
    s.RoundKopeck = c.Round;
    TCalcState state;
    CalculateRecord(calculator, r, s, state);
    EXPECT_NEAR(state.Compensation, c.Compensation, 1e-9);
    EXPECT_EQ(state.Type, 3);
    EXPECT_EQ(state.ViolationId, 1);
    // With permit weights and no measurement, the input is a Precalc built from the permit: axle 2
    // weighs 11 and the total is 17.
    EXPECT_EQ(calculator.LastInput["Precalc"], true);
    EXPECT_EQ(calculator.LastInput["Axles"][1]["Weight"], 11.0);
    EXPECT_EQ(calculator.LastInput["TotalWeight"], 17.0);
  }
  // Without any Over the record becomes Type 2, and a previous ViolationId is cleared to 0.
  calculator.Result = Parse(R"({"Calculations":{"RouteParts":[{"Axles":[{"Limit":10}],"TotalWeight":{"Limit":18}}]}})");
  TCalcState state;
  state.ViolationId = 3;
  CalculateRecord(calculator, r, TCalcSettings(), state);
  EXPECT_EQ(state.Type, 2);
  EXPECT_EQ(state.ViolationId, 0);
}

// Rounding to roubles rounds half up: a cost of x.5 or x.6 goes up, x.4 goes down, which
// truncation (or rounding half down) would not give.
TEST(TRecordCalculationTest, RoundToRoublesRoundsHalfUp) {
  struct TCase {
    const char* Cost;
    int Trips;
    double Rounded;
  } cases[] = {{"1000.5", 1, 1001}, {"1000.6", 1, 1001}, {"1000.4", 1, 1000}, {"1000.49", 1, 1000},
               {"500.25", 2, 1001}, {"0.5", 1, 1}, {"7", 1, 7}};
  for (const TCase& c : cases) {
    TFixedCalculator calculator;
    // The cost literal is spliced into the JSON text, so each value goes through parsing.
    calculator.Result = Parse(std::string(R"({"Calculations":{"RouteParts":[{"Axles":[{"Limit":10,"Over":1}],)") +
                              R"("TotalWeight":{"Limit":18},"Cost":)" + c.Cost + "}]}}");
    TCalcRecord r;
    r.AxleCount = 2;
    r.PermitAxleWeights = {6, 11};
    r.PermitTotalWeight = 17;
    r.PermitTrips = c.Trips;
    TCalcSettings s;
    s.RoundKopeck = true;
    TCalcState state;
    CalculateRecord(calculator, r, s, state);
    EXPECT_EQ(state.Compensation, c.Rounded) << c.Cost << " x " << c.Trips;
  }
}

TEST(TRecordCalculationTest, EstimateScoresByTheLargestAxle) {
  TFixedCalculator calculator;
  // An empty Calculations object with an Estimation score of 77, used only when
  // ScriptViolationScore is set.
  calculator.Result = Parse(R"({"Calculations":{},"Estimation":{"ViolationScore":77}})");
  struct TCase {
    int MaxAxle;
    bool ScriptScore;
    int Score, Type;
  } cases[] = {{5500, false, 50, 1}, {4000, false, 0, 2}, {7000, false, 100, 3}, {4001, false, 0, 2},
               {5500, true, 77, 1}};
  for (const TCase& c : cases) {
    const auto m = Dynamic({3000, c.MaxAxle}, {0, 3000}, 9000, 0);
    TCalcRecord r;
    r.AxleCount = 2;
    r.First = m.get();
    TCalcSettings s;
    s.ScriptViolationScore = c.ScriptScore;
    TCalcState state;
    state.Compensation = 99;
    CalculateRecord(calculator, r, s, state);
    EXPECT_EQ(state.ViolationScore, c.Score) << c.MaxAxle;
    EXPECT_EQ(state.Type, c.Type) << c.MaxAxle;
    // An estimate clears the Compensation preset to 99.
    EXPECT_EQ(state.Compensation, 0);
  }
}

TEST(TRecordCalculationTest, FailedCallOrNothingToCalculateKeepsTheState) {
  TFixedCalculator calculator;
  calculator.Fails = true;
  const auto m = Dynamic({3000, 5000}, {0, 3000}, 8000, 0);
  TCalcRecord r;
  r.AxleCount = 2;
  r.First = m.get();
  TCalcState state;
  // Preset values that a failed call must leave untouched, with only NotCalculated set.
  state.Type = 3;
  state.Compensation = 5;
  state.Calculation.TotalWeight = 8;
  CalculateRecord(calculator, r, TCalcSettings(), state);
  EXPECT_TRUE(state.NotCalculated);
  EXPECT_EQ(state.Type, 3);
  EXPECT_EQ(state.Compensation, 5);
  EXPECT_EQ(state.Calculation.TotalWeight, 8);
  // With no axles there is nothing to calculate, so NotCalculated is set although the calculator
  // would now succeed.
  r.AxleCount = 0;
  calculator.Fails = false;
  CalculateRecord(calculator, r, TCalcSettings(), state);
  EXPECT_TRUE(state.NotCalculated);
}

TEST(TRecordCalculationTest, SettingsAcceptEitherDecimalSeparator) {
  TIniFile ini("");
  // With no keys Ttg defaults to 1.0 and FederalDistrict to 1.
  EXPECT_EQ(TCalcSettings::Read(ini).Ttg, 1.0);
  EXPECT_EQ(TCalcSettings::Read(ini).FederalDistrict, 1);
  ini.WriteString("Recv", "Ttg", "1,5");
  EXPECT_EQ(TCalcSettings::Read(ini).Ttg, 1.5);
  // Read picks up the value written under lower-case section and key names.
  ini.WriteString("recv", "ttg", "2.25");
  EXPECT_EQ(TCalcSettings::Read(ini).Ttg, 2.25);
  ini.WriteString("Recv", "Ttg", "abc");
  // Text that does not parse as a number falls back to 1.0.
  EXPECT_EQ(TCalcSettings::Read(ini).Ttg, 1.0);
}

}  // namespace
