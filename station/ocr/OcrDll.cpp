// Loader of the plate-reading module (see the header).
#include "station/ocr/OcrDll.h"

#include "station/ocr/ReaderLibrary.h"

TOCRDLL OCRDLL;

bool TOCRDLL::Load(const std::string& folder, const std::string& fileName) {
  // Unloading first means a failed Load leaves no earlier library behind and starts with an empty
  // problem text.
  Unload();
  std::string error;
  FModule = platform::TModule::Open(folder, fileName, &error);
  if (!FModule) {
    FProblem = ReaderLibraryLoadProblem(folder, fileName, error);
    return false;
  }
  FCreate = FModule->Function<TOCRModule*()>(CreateOCRModuleExport);
  if (!FCreate) {
    // A library lacking the export is freed at once; FCreate stays null, so the IsLoaded result
    // returned below is false.
    FModule.reset();
    FProblem = ReaderLibraryExportProblem(fileName, CreateOCRModuleExport);
  }
  return IsLoaded();
}

void TOCRDLL::Unload() {
  FCreate = nullptr;
  FModule.reset();
  FProblem.clear();
}

std::unique_ptr<TOCRModule> TOCRDLL::Create() {
  if (!FCreate) return nullptr;
  return std::unique_ptr<TOCRModule>(FCreate());
}
