// Voice messages: the file-name table, the real player (libsndfile and ALSA) on ALSA's "null"
// device with wave files made here, a new message cutting off the one playing, and the log line
// for a missing or unreadable file.
#include "station/weighing/Voice.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/Logger.h"
#include "core/Options.h"
#include "platform/SoundPlayer.h"
#include "platform/Text1251.h"

namespace {

// A mono 16-bit sine of the given length.
void WriteWave(const std::string& path, double seconds, int rate = 8000) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE in a void helper returns only from WriteWave, so a failed open leaves no file and
  // the test fails later, when the file is played.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The sample count is seconds times rate: 0.3 s at 8000 Hz gives 2400 samples, and 600 s gives
  // 4.8 million.
  std::vector<short> samples(static_cast<size_t>(seconds * rate));
  // An amplitude of 8000 keeps every sample well inside the range of short, and the phase steps
  // 0.2 radians per sample.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * std::sin(i * 0.2));
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

class TVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RLK_SOUND_DEVICE", "null", 1);
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the directory
    // it created.
    char pattern[] = "/tmp/rlk-voice-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = std::string(pattern) + "/";
    std::filesystem::create_directories(FDir + "Speech");
    // Voice files are looked up under ExeDir plus "Speech/"; the old value is kept so TearDown can
    // put it back for later tests.
    FOldExeDir = Options.ExeDir;
    Options.ExeDir = FDir;
    Logger.SetFileName(FDir + "test");
  }
  void TearDown() override {
    Logger.SetFileName("");
    Options.ExeDir = FOldExeDir;
    // This drops any fake player a test installed, so the next test's PlayVehicleSound goes
    // through the default, real player.
    SetVoicePlayer(nullptr);
    std::filesystem::remove_all(FDir);
  }
  std::string LogText() {
    std::ifstream in(FDir + "test.log", std::ios::binary);
    // The whole log is read and converted to CP1251 before the tests search it.
    return platform::Utf8ToCp1251(std::string(std::istreambuf_iterator<char>(in), {}));
  }

  std::string FDir, FOldExeDir;
};

TEST_F(TVoiceTest, FileNameComesFromSideAndAxleCount) {
  const struct {
    int side, axles;
    const char* file;
  } cases[] = {{1, 4, "right_4.wav"}, {0, 9, "left_9.wav"}, {0, 10, "left.wav"}, {1, 10, "right.wav"},
               {0, 1, "left_1.wav"},  {1, 0, "right.wav"},  {0, -3, "left.wav"}, {2, 5, "right_5.wav"}};
  std::vector<std::string> played;
  SetVoicePlayer([&](const std::string& file, std::string&) {
    played.push_back(file);
    return true;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(VoiceFileName(c.side, c.axles), FDir + "Speech/" + c.file);
    PlayVehicleSound(c.side, c.axles);
    // Checked first so that played.back() is never called on an empty vector.
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), FDir + "Speech/" + c.file);
  }
  // Exactly one play per case.
  EXPECT_EQ(played.size(), std::size(cases));
}

TEST_F(TVoiceTest, PlayerPlaysOnTheNullDeviceAndANewMessageCutsOffTheOldOne) {
  WriteWave(FDir + "Speech/left_4.wav", 0.3);
  // The 600-second file is still playing when the next message arrives.
  WriteWave(FDir + "Speech/long.wav", 600);
  platform::TSoundPlayer player;
  std::string error;
  ASSERT_TRUE(player.PlayAsync(FDir + "Speech/left_4.wav", error)) << error;
  ASSERT_TRUE(player.WaitIdle(10000));
  EXPECT_EQ(player.Counts().Finished, 1u) << player.LastDeviceError();
  ASSERT_TRUE(player.PlayAsync(FDir + "Speech/long.wav", error)) << error;
  // Starting the short file while the long one plays cuts the long one off. The short file then
  // finishes, so CutOff is 1 and Finished reaches 2.
  ASSERT_TRUE(player.PlayAsync(FDir + "Speech/left_4.wav", error)) << error;
  ASSERT_TRUE(player.WaitIdle(30000));
  const platform::TSoundPlayer::TCounts counts = player.Counts();
  EXPECT_EQ(counts.CutOff, 1u);
  EXPECT_EQ(counts.Finished, 2u);
  EXPECT_EQ(counts.DeviceFailed, 0u) << player.LastDeviceError();
  // The program's own path: PlayVehicleSound on the real player logs nothing for a good file.
  PlayVehicleSound(0, 4);
  // "sndPlaySound error" marks the log line written when playing fails.
  EXPECT_EQ(LogText().find("sndPlaySound error"), std::string::npos) << LogText();
}

TEST_F(TVoiceTest, MissingOrUnreadableFileIsLoggedWithTheReason) {
  // The file starts with RIFF but is not a valid wave, so libsndfile finds it but rejects its
  // format.
  std::ofstream(FDir + "Speech/right_2.wav") << "RIFF but not really a wave file";
  const struct {
    int axles;
    const char* file;
    const char* reason;
  } cases[] = {{7, "right_7.wav", "No such file or directory"}, {2, "right_2.wav", "Format not recognised"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The log length is taken before playing, so only the newly written text is searched.
    const size_t before = LogText().size();
    PlayVehicleSound(1, c.axles);
    const std::string line = LogText().substr(before);
    EXPECT_NE(line.find("sndPlaySound error"), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find(FDir + "Speech/" + c.file), std::string::npos) << line;
  }
}

}  // namespace
