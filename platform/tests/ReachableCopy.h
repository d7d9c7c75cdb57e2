// Copies of programs in a temporary folder that every user can enter, for tests that run a program
// as another user: the build tree may lie under a folder that user cannot reach (a checkout under
// /root or a private temporary folder). Removed with its files afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

class TReachableCopy {
 public:
  // Copies `files` (absolute paths) into one new folder, keeping their names and making them
  // readable and runnable by everyone. Reason() says why not when that fails.
  explicit TReachableCopy(const std::vector<std::string>& files) {
    for (const char* parent : {"/tmp", "/var/tmp", "/dev/shm"}) {
      if (!IsReachableByAll(parent)) continue;
      std::string pattern = std::string(parent) + "/rlk-reachable-XXXXXX";
      if (!mkdtemp(pattern.data())) continue;
      FFolder = pattern;
      break;
    }
    if (FFolder.empty()) {
      FReason = "no temporary folder that every user can enter (/tmp, /var/tmp, /dev/shm)";
      return;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(FFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
    for (const std::string& file : files) {
      const fs::path target = fs::path(FFolder) / fs::path(file).filename();
      if (!fs::copy_file(file, target, ec) || ::chmod(target.c_str(), 0755) != 0) {
        FReason = "cannot copy " + file + " to " + target.string() + ": " + ec.message();
        return;
      }
    }
  }
  ~TReachableCopy() {
    std::error_code ec;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ec);
  }
  TReachableCopy(const TReachableCopy&) = delete;
  TReachableCopy& operator=(const TReachableCopy&) = delete;

  bool IsReady() const { return FReason.empty(); }
  // Why the copy could not be made ("" when it was).
  const std::string& Reason() const { return FReason; }
  // The copy of a file, by its name.
  std::string Path(const std::string& name) const { return FFolder + "/" + name; }

  // Whether a user who is neither owner nor in the group can pass through every folder of `path`.
  static bool IsReachableByAll(const std::filesystem::path& path) {
    std::filesystem::path walked;
    for (const auto& part : std::filesystem::absolute(path)) {
      walked /= part;
      struct stat st {};
      if (::stat(walked.c_str(), &st) != 0) return false;
      if (S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
  }

 private:
  std::string FFolder;
  std::string FReason;
};
