// Test helpers for the user's runtime folder, where instance locks stay as files after their
// holders end: the removal, when a test ends, of the files it made there, and a namespace of
// window names and locks for one test (RLK_WM_NAMESPACE) that removes what was left under it.
#pragma once

#include "platform/InstanceLock.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// Removes, when destroyed, the files and folders (a namespace's socket folder) of the user's
// runtime folder whose names begin with a prefix.
class TRuntimeCleanup {
 public:
  explicit TRuntimeCleanup(std::string prefix) : FPrefix(std::move(prefix)) {}
  ~TRuntimeCleanup() {
    const std::string folder = platform::UserRuntimeFolder();
    if (folder.empty() || FPrefix.empty()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().rfind(FPrefix, 0) == 0) std::filesystem::remove_all(entry.path(), ec);
    }
  }
  TRuntimeCleanup(const TRuntimeCleanup&) = delete;
  TRuntimeCleanup& operator=(const TRuntimeCleanup&) = delete;

 private:
  std::string FPrefix;
};

class TRuntimeNamespace {
 public:
  explicit TRuntimeNamespace(const std::string& name) : FCleanup(name + ".") {
    setenv("RLK_WM_NAMESPACE", name.c_str(), 1);
  }

 private:
  TRuntimeCleanup FCleanup;
};
