// FrameHost's command line: "-s" (started by a client program: the tray icon has no menu)
// and "-config <folder>" (the folder of "FrameHost.ini"), in any order.
#pragma once

#include <string>
#include <vector>

struct TFrameHostOptions {
  std::string ConfigFolder;      // ends in '/'
  bool StartedByClient = false;  // "-s"
};

// Examines every argument in turn (args without the program name). A "-config" folder that
// does not exist, or no "-config", gives programFolder (which ends in '/'); "-config" as the
// last argument gives an empty folder, which becomes "/".
TFrameHostOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& programFolder);
