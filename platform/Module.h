// Run-time modules: a shared library of the program folder, opened by its absolute path only, so a
// library of the same name elsewhere on the search path is never picked up instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// "OCR.dll" -> "libOCR.so"; a name that already reads "lib*.so" is kept.
std::string ModuleFileName(std::string_view windowsName);

// One loaded library; unloaded when the object goes.
class TModule {
 public:
  // Loads ModuleFileName(name) from `folder` (absolute, 1251, with or without a trailing '/').
  // nullptr when the file is missing or does not load; `error` (when given) gets the reason.
  static std::unique_ptr<TModule> Open(std::string_view folder, std::string_view name,
                                       std::string* error = nullptr);
  // Loads the library at an absolute path; a relative path is refused.
  static std::unique_ptr<TModule> OpenPath(std::string_view absolutePath,
                                           std::string* error = nullptr);
  ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  // Address of an exported name; nullptr when the library has none.
  void* Symbol(const char* name) const;
  // Typed export: Function<int(int)>("_Foo").
  template <typename F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }
  const std::string& Path() const { return FPath; }

 private:
  TModule(void* handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}
  void* FHandle;
  std::string FPath;
};

}  // namespace platform
