// Voice messages: the file name from side and axle count, played by the program's sound player.
#include "station/weighing/Voice.h"

#include <memory>
#include <mutex>

#include "core/Logger.h"
#include "core/Options.h"
#include "platform/SoundPlayer.h"

namespace {

TVoicePlayer& InstalledPlayer() {
  static TVoicePlayer player;
  return player;
}

bool PlayOnSoundCard(const std::string& fileName, std::string& error) {
  static platform::TSoundPlayer player;  // started on the first message
  return player.PlayAsync(fileName, error);
}

}  // namespace

std::string VoiceFileName(int side, int axleCount) {
  std::string name = Options.ExeDir + "Speech/" + (side != 0 ? "right" : "left");
  if (axleCount >= 1 && axleCount <= 9) name += "_" + std::to_string(axleCount);
  return name + ".wav";
}

void SetVoicePlayer(TVoicePlayer player) { InstalledPlayer() = std::move(player); }

void PlayVehicleSound(int side, int axleCount) {
  const std::string fileName = VoiceFileName(side, axleCount);
  std::string error;
  const TVoicePlayer& player = InstalledPlayer();
  if (!(player ? player(fileName, error) : PlayOnSoundCard(fileName, error)))
    Logger.Error("sndPlaySound error { %s } %s", error.c_str(), fileName.c_str());
}
