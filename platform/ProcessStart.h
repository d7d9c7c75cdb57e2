// Starting other programs: always from an absolute path in a given folder (normally the
// running program's own), with an argument array and no shell, detached so that the started
// program is never left as our zombie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts the program args[0], a bare file name looked up only in `folder`, with the caller's
// environment and current folder, in a session of its own and with no inherited descriptors
// beyond 0, 1 and 2. Folder and arguments are 1251 texts; the path is converted for the system. The program is not our
// child: nothing has to reap it. Returns its pid, or -1 with errno set (EINVAL: a folder that
// is not absolute, or a name that is empty or not bare; otherwise the spawn's error).
int StartDetachedProgram(const std::string& folder, const std::vector<std::string>& args);
// Runs the program args[0] of `folder` as StartDetachedProgram finds it and waits until it
// ends. Its exit code, or -1 with errno set when it could not be started or was killed.
int RunProgramAndWait(const std::string& folder, const std::vector<std::string>& args);

}  // namespace platform
