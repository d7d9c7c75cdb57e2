// The video-switch library loader.
#include "station/video/CamRouterDLL.h"

#include "core/Logger.h"

TCamRouterDLL CamRouterDLL;

bool TCamRouterDLL::Load(const std::string& folder, const std::string& fileName) {
  // Unloads first, so a second Load drops the earlier library and its factory even when the new
  // open fails.
  Unload();
  std::string error;
  FModule = platform::TModule::Open(folder, fileName, &error);
  if (!FModule) {
    Logger.Warning("Видеопереключатель: %s", error.c_str());
    return false;
  }
  FCreate = FModule->Function<TCamRouter*()>(CreateCamRouterExport);
  if (!FCreate) {
    Logger.Error("Видеопереключатель: в %s нет функции %s", FModule->Path().c_str(), CreateCamRouterExport);
    // Without the factory the library is released too, so the IsLoaded result returned below is
    // false.
    Unload();
  }
  return IsLoaded();
}

void TCamRouterDLL::Unload() {
  // The factory is cleared before the module is reset, so no pointer into the released library
  // remains.
  FCreate = nullptr;
  FModule.reset();
}

TCamRouter* TCamRouterDLL::Create() { return FCreate ? FCreate() : nullptr; }
