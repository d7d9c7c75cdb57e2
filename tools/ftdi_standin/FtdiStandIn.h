// Control of the libftdi1 stand-in from a test that links it: which adapters are plugged in, how
// their modem status answers, and the calls the code made, one text per call. A process that has
// it preloaded instead (the simulated post) sets it up through the environment; see FtdiStandIn.cpp.
#pragma once

#include <string>
#include <vector>

namespace ftdi_standin {

void Plug(const std::vector<std::string>& descriptions);
// The next modem polls that fail outright.
void FailPolls(int count);
std::vector<std::string> TakeCalls();

}  // namespace ftdi_standin
