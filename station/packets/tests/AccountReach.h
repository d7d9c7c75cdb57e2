// Programs of the build that a test runs as another account. A checkout in a folder only its
// owner can enter (a mktemp folder, /root, most home folders) keeps the build out of that
// account's reach, so the test copies what the account runs into a folder of the test's own that
// the account reaches, and skips, saying why, where even that folder is out of its reach.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace accountreach {

// Copies `file` into `folder` (made by the test and removed with it), mode 0755; its new path.
inline std::string CopyInto(const std::string& file, const std::string& folder) {
  const std::filesystem::path to = std::filesystem::path(folder) / std::filesystem::path(file).filename();
  std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  return to.string();
}

// "" when a child that ran `become` can run each of `programs` and enter each of `folders`;
// else why not, with the nearest folder above the path that keeps other accounts out.
inline std::string WhyOutOfReach(const std::function<bool()>& become, const std::vector<std::string>& programs,
                                 const std::vector<std::string>& folders) {
  std::vector<std::pair<std::string, int>> checks;
  for (const std::string& p : programs) checks.emplace_back(p, X_OK);
  for (const std::string& f : folders) checks.emplace_back(f, X_OK);
  for (const auto& [path, mode] : checks) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(!become() ? 2 : ::access(path.c_str(), mode) == 0 ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "could not check the reach of " + path;
    if (WEXITSTATUS(status) == 0) continue;
    if (WEXITSTATUS(status) == 2) return "could not become the other account to check the reach of " + path;
    std::string why = "the other account cannot reach " + path;
    for (std::filesystem::path up = std::filesystem::path(path).parent_path(); !up.empty() && up != up.root_path();
         up = up.parent_path()) {
      struct stat st {};
      if (::stat(up.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why += " (" + up.string() + " has mode " + mode + ")";
        break;
      }
    }
    return why;
  }
  return "";
}

}  // namespace accountreach
