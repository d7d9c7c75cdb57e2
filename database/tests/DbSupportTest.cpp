// The small services of the layer: JSON text, dates and plate normal form.
#include <gtest/gtest.h>

#include <json/writer.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "core/StringTools.h"
#include "database/DbSupport.h"
#include "database/tests/TestSupport.h"

namespace {

TEST(DbSupportTest, CompactJsonMatchesJsonCppByteForByte) {
  Json::Value object(Json::objectValue);
  object["Name"] = "Трасса \"М-4\"\\ \t\n\r\b\f\x01\x1f/\x7f\x98";
  object["Km"] = 12;
  object["Big"] = Json::Value(static_cast<Json::Int64>(1) << 40);
  object["U"] = Json::Value(4000000000u);
  object["Neg"] = -5;
  object["Real"] = 12.7;
  object["Whole"] = 40.0;
  object["Tiny"] = 1e-7;
  object["Huge"] = 1e300;
  object["Third"] = 0.1 * 3;
  object["Reals"].append(1.3);
  object["Reals"].append(-0.0);
  object["Reals"].append(123456789012345678.0);
  object["Reals"].append(5e-324);
  object["Reals"].append(1.7976931348623157e308);
  object["Reals"].append(0.001 * 7500);
  object["Reals"].append(100.0);
  object["Flag"] = true;
  object["Nothing"] = Json::Value();
  object["Empty"] = Json::Value(Json::arrayValue);
  object["EmptyObject"] = Json::Value(Json::objectValue);
  object["A"].append(1);
  object["A"].append(Json::Value(Json::objectValue));
  object["A"][1]["x"] = "";
  object[std::string("nul\0key", 7)] = std::string("a\0b", 3);
  const Json::Value cases[] = {object, Json::Value(), Json::Value(1.5), Json::Value("Щебень"),
                               Json::Value(Json::arrayValue), Json::Value(std::nan("")),
                               Json::Value(std::numeric_limits<double>::infinity()),
                               Json::Value(-std::numeric_limits<double>::infinity()), Json::Value(false)};
  for (const auto& v : cases) EXPECT_EQ(dbsupport::JsonToCompactText(v), JsonCppCompact(v));
  EXPECT_EQ(dbsupport::JsonToCompactText(object["A"]), "[1,{\"x\":\"\"}]");
}

TEST(DbSupportTest, RealsAndStringsWrittenAsJsonCppWrites) {
  // Short binary fractions take a path of their own; both it and its edges must match JsonCpp.
  std::vector<double> values = {0.0,        -0.0,      1.0 / 2048,  -1.0 / 2048,  999999.0,   999999.9990234375,
                                1e6,        -1e6,      1e6 + 0.5,   123456.0009765625, 1e15, 4503599627370497.0,
                                0.1,        1.3,       2.675,       1e-300,       -7.25,      1024.0 * 1024 * 1024};
  for (int k = -30000; k <= 30000; k += 7) {
    values.push_back(k * 0.001);
    values.push_back(k / 1024.0);
    values.push_back(k * 1.5);
  }
  std::string text;
  for (const double v : values) {
    text.clear();
    dbsupport::AppendJsonReal(text, v);
    ASSERT_EQ(text, JsonCppCompact(Json::Value(v))) << v;
  }
  for (const std::string& s : {std::string(), std::string("Щебень \"1\""), std::string("a\0\b\x01", 4)}) {
    text.clear();
    dbsupport::AppendJsonString(text, s);
    EXPECT_EQ(text, JsonCppCompact(Json::Value(s)));
  }
}

TEST(DbSupportTest, WholeSecondsOfStoredTimes) {
  // The day-fraction difference of these two texts is a hair under 98 s.
  double a = 0, b = 0;
  StringTools::ParseToDateTime("YYYY-MM-DD HH:NN:SS", "2024-05-01 10:00:00", a);
  StringTools::ParseToDateTime("YYYY-MM-DD HH:NN:SS", "2024-05-01 10:01:38", b);
  EXPECT_EQ(dbsupport::DateTimeToSeconds(b) - dbsupport::DateTimeToSeconds(a), 98);
  EXPECT_EQ(dbsupport::DateTimeToSeconds(0), 0);
}

}  // namespace
