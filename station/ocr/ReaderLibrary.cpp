// Why a plate reader's library gives no reader (see the header).
#include "station/ocr/ReaderLibrary.h"

#include "platform/Files.h"
#include "platform/Module.h"

std::string ReaderLibraryLoadProblem(const std::string& folder, const std::string& windowsName,
                                     const std::string& loadError) {
  std::string path = folder;
  // The separator is added only when the folder is non-empty and lacks a trailing one.
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string file = platform::ModuleFileName(windowsName);
  path += file;
  // An absent file is reported by name alone, dropping the loader's reason; otherwise the full
  // path and that reason are given.
  if (!platform::FileExists(path)) return "нет библиотеки " + file + " в папке программы";
  return "библиотека " + path + " не загружается: " + loadError;
}

std::string ReaderLibraryExportProblem(const std::string& windowsName, const std::string& name) {
  return "в библиотеке " + platform::ModuleFileName(windowsName) + " нет функции " + name;
}
