// The built-in script against an independent model of its rules (calc_model.py) on 10,000
// random vehicles, run through calc_run: every number agrees, every cost to the kopeck.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TDifferentialTest, BuiltInScriptAgreesWithTheModelOnRandomVehicles) {
  const std::string command = std::string("'") + PYTHON3 + "' '" + CALC_MODEL + "' '" + CALC_RUN +
                              "' --count 10000 --seed 20151118 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("10000 vehicles"), std::string::npos) << output;
}

}  // namespace
