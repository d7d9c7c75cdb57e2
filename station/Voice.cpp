// Voice messages (stand-in until the player is built).
#include "station/Voice.h"

void PlayVehicleSound(int, int) {}
