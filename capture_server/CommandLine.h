// FrameHost's command line: "-s" (started by a client program: the tray icon has no menu),
// "-config <folder>" (the folder of "FrameHost.ini") and "-testsource <name>" (a generated
// test source listed beside the machine's devices, for tests and posts without cameras; may
// be repeated), in any order.
#pragma once

#include <string>
#include <vector>

struct TFrameHostOptions {
  std::string ConfigFolder{};    // ends in '/'
  bool StartedByClient = false;  // "-s"
  std::vector<std::string> TestSources{};  // "-testsource": names of generated test sources
};

// Examines every argument in turn (args without the program name). A "-config" folder that
// does not exist, or no "-config", gives programFolder (which ends in '/'); "-config" as the
// last argument gives an empty folder, which becomes "/". A "-testsource" name that is not a
// test source's is left out.
TFrameHostOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& programFolder);
