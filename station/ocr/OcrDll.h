// Loader of the plate-reading module: opens "OCR.dll" of the program folder by its absolute path
// and makes its one object. One static instance lives for the whole program run.
#pragma once

#include <memory>
#include <string>

#include "platform/Module.h"
#include "station/ocr/OcrModule.h"

class TOCRDLL {
 public:
  TOCRDLL() = default;
  ~TOCRDLL() { Unload(); }
  TOCRDLL(const TOCRDLL&) = delete;
  TOCRDLL& operator=(const TOCRDLL&) = delete;

  // Loads `fileName` from `folder` and takes "_CreateOCRModule"; a library without the export is
  // freed again. False when nothing is loaded afterwards, and then Problem says why.
  bool Load(const std::string& folder, const std::string& fileName = OcrLibraryName);
  // Why the last Load loaded nothing, in the operator's words ("" after one that loaded).
  const std::string& Problem() const { return FProblem; }
  bool IsLoaded() const { return FCreate != nullptr; }
  // Every object made by Create must be deleted before this.
  void Unload();
  // A new module object (the caller owns it), or null when the library is not loaded or makes none.
  std::unique_ptr<TOCRModule> Create();

 private:
  std::unique_ptr<platform::TModule> FModule;
  TCreateOCRModuleFunc FCreate = nullptr;
  std::string FProblem;
};

extern TOCRDLL OCRDLL;
