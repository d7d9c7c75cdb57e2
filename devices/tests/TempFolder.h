// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

class TTempFolder {
 public:
  TTempFolder() {
    // made here, never an older folder of a fixed name, which may be another's
    std::string pattern = (std::filesystem::temp_directory_path() / "rlk-devices-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the test: " + pattern);
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string Path() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};
