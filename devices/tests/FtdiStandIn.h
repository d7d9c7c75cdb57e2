// The libftdi1 stand-in's controls for the device and station tests; it lives in tools/ftdi_standin/,
// where the simulated post preloads it too.
#pragma once

#include "tools/ftdi_standin/FtdiStandIn.h"
