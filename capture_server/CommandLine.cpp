/*
 * Reads the arguments once, in order, and ignores unknown ones; the configuration folder is
 * settled after the loop.
 */
#include "capture_server/CommandLine.h"

#include "capture_server/TestSourceDevice.h"
#include "platform/Files.h"

TFrameHostOptions ParseCommandLine(const std::vector<std::string>& args, const std::string& programFolder) {
  TFrameHostOptions options;
  std::string folder;
  bool configGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-s") {
      options.StartedByClient = true;
    } else if (args[i] == "-config") {
      configGiven = true;
      // A trailing "-config" leaves the folder empty; the value is consumed so that it is never
      // read as an option.
      folder = i + 1 < args.size() ? args[++i] : "";
    } else if (args[i] == "-testsource") {
      if (i + 1 < args.size() && ParseTestSourceName(args[i + 1])) options.TestSources.push_back(args[i + 1]);
      // The argument after "-testsource" is skipped even when it is rejected, so that a bad name
      // never counts as an option.
      if (i + 1 < args.size()) ++i;
    }
  }
  if (configGiven && (folder.empty() || folder.back() != '/')) folder += '/';
  options.ConfigFolder = configGiven && platform::DirectoryExists(folder) ? folder : programFolder;
  return options;
}
