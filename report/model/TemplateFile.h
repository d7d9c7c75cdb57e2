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

// The object's attributes of its kind as the file writes them (name and text value), in
// file order, defaults included; the designer's property panel lists and edits them.
std::vector<std::pair<std::string, std::string>> ObjectAttributes(const TReportObject& object);
// Sets one attribute from its text, checked as the file reader checks it; false (object
// unchanged) for an unknown attribute or a bad value.
bool SetObjectAttribute(TReportObject& object, const std::string& name, const std::string& value);
// The same for a band (its kind is not an attribute here: it is fixed once the band exists).
std::vector<std::pair<std::string, std::string>> BandAttributes(const TBand& band);
bool SetBandAttribute(TBand& band, const std::string& name, const std::string& value);
// The same for a page (paper size, orientation, margins).
std::vector<std::pair<std::string, std::string>> PageAttributes(const TPage& page);
bool SetPageAttribute(TPage& page, const std::string& name, const std::string& value);
// Replaces the file's contents in one step; throws TTemplateError when it cannot be written.
void SaveTemplateFile(const TTemplate& report, const std::string& fileName);

}  // namespace Report
