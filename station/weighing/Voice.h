// Voice messages of the post: one sound file per side and axle count, played asynchronously.
#pragma once

#include <functional>
#include <string>

// side: [config] VoiceSide; a new message cuts off one still playing. A file that is missing
// or cannot be played is logged; weighing goes on.
void PlayVehicleSound(int side, int axleCount);

// The program folder's "Speech/" + "left" (side 0) or "right" + "_<n>" for 1..9 axles + ".wav".
std::string VoiceFileName(int side, int axleCount);

// What plays a file: true when it started, else false with the reason. The default is the
// program's one sound player; tests put their own in and reset it with an empty function.
using TVoicePlayer = std::function<bool(const std::string& fileName1251, std::string& error)>;
void SetVoicePlayer(TVoicePlayer player);
