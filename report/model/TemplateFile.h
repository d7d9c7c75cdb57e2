// The ".frf" template file: our own XML in code page 1251 (see report/README.md for every
// element and attribute). Loading checks everything and throws TTemplateError with the file,
// the line and what is wrong; saving writes the same bytes for the same model.
#pragma once

#include "report/model/ReportModel.h"
#include "report/model/XmlTree.h"

#include <string>

namespace Report {

struct TTemplateLimits {
  std::size_t MaxPages = 100;
  std::size_t MaxBands = 500;       // per page
  std::size_t MaxObjects = 100000;  // in the whole template
  std::size_t MaxTextBytes = 1u << 20;
  double MaxCoordinate = 100000;    // pixels, either sign
};

// Reads a template from its text; fileName only names it in errors.
TTemplate LoadTemplateText(const std::string& text, const std::string& fileName, const TTemplateLimits& limits = {});
// Reads a template file (1251 name); a missing or unreadable file is a TTemplateError at line 0.
TTemplate LoadTemplateFile(const std::string& fileName, const TTemplateLimits& limits = {});

std::string SaveTemplateText(const TTemplate& report);
// Replaces the file's contents in one step; throws TTemplateError when it cannot be written.
void SaveTemplateFile(const TTemplate& report, const std::string& fileName);

}  // namespace Report
