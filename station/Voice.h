// Voice messages of the post: one sound file per side and axle count, played asynchronously.
#pragma once

// side: [config] VoiceSide; a new message cuts off one still playing. Stand-in: silent.
void PlayVehicleSound(int side, int axleCount);
