// Run-time modules through dlopen with an absolute path.
#include "platform/Module.h"

#include "platform/Text1251.h"

#include <dlfcn.h>

namespace platform {

std::string ModuleFileName(std::string_view windowsName) {
  std::string name(windowsName);
  if (name.size() > 6 && name.compare(0, 3, "lib") == 0 && name.compare(name.size() - 3, 3, ".so") == 0)
    return name;
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".dll") name.resize(name.size() - 4);
  }
  return "lib" + name + ".so";
}

std::unique_ptr<TModule> TModule::Open(std::string_view folder, std::string_view name,
                                       std::string* error) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return OpenPath(path + ModuleFileName(name), error);
}

std::unique_ptr<TModule> TModule::OpenPath(std::string_view absolutePath, std::string* error) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    if (error) *error = "not an absolute path: " + std::string(absolutePath);
    return nullptr;
  }
  std::string osPath = Cp1251ToUtf8(absolutePath);
  dlerror();
  void* handle = dlopen(osPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* reason = dlerror();
      *error = reason ? Utf8ToCp1251(reason) : std::string("cannot load ") + std::string(absolutePath);
    }
    return nullptr;
  }
  return std::unique_ptr<TModule>(new TModule(handle, std::string(absolutePath)));
}

TModule::~TModule() {
  if (FHandle) dlclose(FHandle);
}

void* TModule::Symbol(const char* name) const { return dlsym(FHandle, name); }

}  // namespace platform
