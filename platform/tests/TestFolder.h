// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdexcept>

#include <stdlib.h>

// A new folder under the system's temporary folder, named `prefix` and six random characters;
// throws when none can be made. A fixed name (a pid, a test's name) may be another's folder,
// which the test would then fill and remove.
inline std::filesystem::path MakeTestFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the test: " + pattern);
  return pattern;
}

class TTestFolder {
 public:
  // Throws when no folder can be made: an empty path would put the test's files in "/".
  TTestFolder() : FPath(MakeTestFolder("rlk-test")) {}
  ~TTestFolder() {
    std::error_code ec;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }
  // The folder with a trailing '/', as the program's folders are kept.
  std::string Dir() const { return FPath.string() + "/"; }
  std::string operator/(const std::string& name) const { return Dir() + name; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }

 private:
  std::filesystem::path FPath;
};
