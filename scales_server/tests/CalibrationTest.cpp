#include "scales_server/Calibration.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace pelo;

namespace {

std::vector<uint8_t> Payload(double k, std::vector<TCalibrationPoint> points) {
  std::vector<uint8_t> p(kCalibrationPayload, 0);
  std::memcpy(p.data(), &k, 8);
  points.resize(5, {-1, -1});
  for (int i = 0; i < 5; ++i) {
    std::memcpy(p.data() + 8 + 16 * i, &points[i].Speed, 8);
    std::memcpy(p.data() + 16 + 16 * i, &points[i].Coefficient, 8);
  }
  return p;
}

class TCalibrationFileTest : public ::testing::Test {
protected:
  std::filesystem::path FFolder = MakeTestFolder("cal");
  void SetUp() override { std::filesystem::create_directories(FFolder); }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string Write(const std::vector<uint8_t>& bytes, mode_t mode = 0644) {
    std::string path = (FFolder / "value.bin").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    chmod(path.c_str(), mode);
    return path;
  }
};

}  // namespace

TEST(CalibrationTest, SpeedCorrectionExamples) {
  auto sorted = MakeCalibrationTable(Payload(1.0, {{60, 0.95}, {30, 0.98}}).data());
  ASSERT_EQ(sorted.Count, 2);
  EXPECT_EQ(sorted.Points[0].Speed, 30);
  EXPECT_EQ(sorted.Points[1].Speed, 60);
  auto dropped = MakeCalibrationTable(Payload(1.0, {{50, -0.5}, {-10, 0.9}, {40, 0.97}}).data());
  auto ties = MakeCalibrationTable(Payload(1.0, {{40, 0.90}, {40, 0.80}}).data());
  auto at100 = MakeCalibrationTable(Payload(1.0, {{50, 0.97}, {100, 0.93}}).data());
  auto atZero = MakeCalibrationTable(Payload(1.0, {{0, 0.99}, {0, 0.98}, {50, 0.9}}).data());
  auto empty = MakeCalibrationTable(nullptr);
  constexpr double width = 1000;   // mm; T2 = 3600 / v gives the speed v in km/h
  auto t2 = [](double v) { return width / v * 3.6; };
  struct Case {
    const char* Name;
    const TCalibrationTable& Table;
    double T2;
    double Coefficient;
  } cases[] = {
      {"between points", sorted, t2(45), 0.965},
      {"below the first point", sorted, t2(15), 0.99},
      {"above the last point", sorted, t2(80), 0.95},
      {"over 100 is clamped", sorted, t2(150), 0.95},
      {"invalid points dropped", dropped, t2(20), 0.985},
      {"tie: at the speed the second counts", ties, t2(40), 0.80},
      {"tie: below it runs to the first", ties, t2(20), 0.95},
      {"a point at exactly 100", at100, t2(100), 1.0},
      {"T2 0 without points at 0", sorted, 0, 1.0},
      {"T2 0 with points at 0", atZero, 0, 0.98},
      {"no table", empty, t2(45), 1.0},
  };
  for (auto& c : cases) EXPECT_NEAR(SpeedCoefficient(c.Table, c.T2, width), c.Coefficient, 1e-9) << c.Name;
  EXPECT_EQ(dropped.Count, 1);
  EXPECT_EQ(empty.K, 1.0);
  EXPECT_EQ(empty.Count, 0);
}

TEST(CalibrationTest, ABrokenKOrPointIsNotUsed) {
  double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(MakeCalibrationTable(Payload(nan, {}).data()).K, 1.0);
  EXPECT_EQ(MakeCalibrationTable(Payload(-2, {}).data()).K, 1.0);
  EXPECT_EQ(MakeCalibrationTable(Payload(1.02, {}).data()).K, 1.02);
  EXPECT_EQ(MakeCalibrationTable(Payload(1, {{nan, 0.9}, {30, nan}, {inf, 0.9}, {20, 0.9}}).data()).Count, 1);
}

TEST_F(TCalibrationFileTest, AcceptsOnlyAnExactUntouchedFileOfATrustedOwner) {
  auto payload = Payload(1.01, {{30, 0.98}, {60, 0.95}});
  auto value = MakeScrambledValue(payload.data(), payload.size(), 0x12345678);
  ASSERT_EQ(value.size(), 104u);
  EXPECT_NE(std::vector<uint8_t>(value.begin() + 8, value.end()), payload);   // scrambled on disk
  uint8_t out[kCalibrationPayload];
  std::string reason;
  // a file pointed to may be the user's own (root's when run as root)
  ASSERT_TRUE(ReadScrambledRegValue(Write(value), platform::TFileOwners::RootOrUser, out, kCalibrationPayload, &reason))
      << reason;
  EXPECT_EQ(std::vector<uint8_t>(out, out + 96), payload);
  auto table = LoadCalibrationTable(Write(value));
  EXPECT_EQ(table.K, 1.01);
  EXPECT_EQ(table.Count, 2);

  std::vector<uint8_t> shorter(value.begin(), value.end() - 1);
  auto longer = value;
  longer.push_back(0);
  auto changed = value;
  changed[50] ^= 0x01;
  auto badCheck = value;
  badCheck[4] ^= 0x80;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    mode_t Mode;
  } cases[] = {{"103 bytes", shorter, 0644}, {"105 bytes", longer, 0644}, {"one payload byte", changed, 0644},
               {"check field", badCheck, 0644}, {"group-writable", value, 0664}, {"world-writable", value, 0646}};
  for (auto& c : cases) {
    std::memset(out, 0x77, sizeof out);
    EXPECT_FALSE(ReadScrambledRegValue(Write(c.Bytes, c.Mode), platform::TFileOwners::RootOrUser, out,
                                       kCalibrationPayload))
        << c.Name;
    EXPECT_EQ(out[0], 0x77) << c.Name;   // the output is left untouched
    auto t = LoadCalibrationTable(Write(c.Bytes, c.Mode));
    EXPECT_EQ(t.Count, 0) << c.Name;
    EXPECT_EQ(t.K, 1.0) << c.Name;
  }
  EXPECT_FALSE(ReadScrambledRegValue((FFolder / "missing").string(), platform::TFileOwners::RootOrUser, out,
                                     kCalibrationPayload, &reason));
  EXPECT_EQ(reason, kNoCalibrationFile);
  if (geteuid() == 0) {   // somebody else's file is refused even where the user's own would do
    std::string path = Write(value);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadScrambledRegValue(path, platform::TFileOwners::RootOrUser, out, kCalibrationPayload, &reason));
    EXPECT_NE(reason.find("owned by neither root nor this user"), std::string::npos) << reason;
    EXPECT_EQ(LoadCalibrationTable(path).Count, 0);
  }
}

TEST_F(TCalibrationFileTest, TheMachineWideFileMustBelongToRoot) {
  EXPECT_EQ(CalibrationOwners(kCalibrationPath), platform::TFileOwners::Root);
  EXPECT_EQ(CalibrationOwners((FFolder / "value.bin").string()), platform::TFileOwners::RootOrUser);
  unsetenv("RLK_PELO_CALIBRATION");
  EXPECT_EQ(CalibrationPath(), kCalibrationPath);
  setenv("RLK_PELO_CALIBRATION", (FFolder / "value.bin").c_str(), 1);
  EXPECT_EQ(CalibrationPath(), (FFolder / "value.bin").string());
  unsetenv("RLK_PELO_CALIBRATION");

  // under the machine-wide rule a file that is not root's is refused, however good its contents
  auto payload = Payload(1.01, {{30, 0.98}});
  std::string path = Write(MakeScrambledValue(payload.data(), payload.size(), 5));
  if (geteuid() == 0) {   // else it is the user's own
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  uint8_t out[kCalibrationPayload];
  std::string reason;
  EXPECT_FALSE(ReadScrambledRegValue(path, platform::TFileOwners::Root, out, kCalibrationPayload, &reason));
  EXPECT_NE(reason.find("not owned by root"), std::string::npos) << reason;
}

TEST(CalibrationTest, ScramblingIsItsOwnInverseAndDependsOnTheSeed) {
  std::vector<uint8_t> a(96, 0), b(96, 0);
  Scramble(a.data(), a.size(), 1);
  Scramble(b.data(), b.size(), 2);
  EXPECT_NE(a, b);
  Scramble(a.data(), a.size(), 1);
  EXPECT_EQ(a, std::vector<uint8_t>(96, 0));
  std::vector<uint8_t> z(8, 0);
  Scramble(z.data(), z.size(), 0);   // seed 0 still scrambles
  EXPECT_NE(z, std::vector<uint8_t>(8, 0));
}
