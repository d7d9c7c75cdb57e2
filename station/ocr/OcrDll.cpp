// Loader of the plate-reading module (see the header).
#include "station/ocr/OcrDll.h"

TOCRDLL OCRDLL;

bool TOCRDLL::Load(const std::string& folder, const std::string& fileName) {
  Unload();
  FModule = platform::TModule::Open(folder, fileName);
  if (!FModule) return false;
  FCreate = FModule->Function<TOCRModule*()>(CreateOCRModuleExport);
  if (!FCreate) FModule.reset();
  return IsLoaded();
}

void TOCRDLL::Unload() {
  FCreate = nullptr;
  FModule.reset();
}

std::unique_ptr<TOCRModule> TOCRDLL::Create() {
  if (!FCreate) return nullptr;
  return std::unique_ptr<TOCRModule>(FCreate());
}
