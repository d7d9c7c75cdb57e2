// The loader of the video-switch library: the library of the program folder, its factory, and
// the switch it makes. The switch is deleted before the library is unloaded.
#pragma once

#include <memory>
#include <string>

#include "devices/CamRouter.h"
#include "platform/Module.h"

class TCamRouterDLL {
 public:
  // Loads the library from the program folder (absolute path only) and takes its factory; the
  // library is let go again when the factory is missing. Whether the library is held.
  bool Load(const std::string& folder, const std::string& fileName);
  bool IsLoaded() const { return FModule != nullptr; }
  void Unload();
  // A new switch from the factory; null when there is no library or the factory gives none.
  TCamRouter* Create();

 private:
  std::unique_ptr<platform::TModule> FModule;
  TCreateCamRouterFunc FCreate = nullptr;
};

extern TCamRouterDLL CamRouterDLL;
