// Changes the report window makes to a loaded template: macro expansion before every
// preparation, and the designer tools' text replacement and variable list loading.
#pragma once

#include "report/model/ReportModel.h"

#include <string>

namespace TemplateTools {

// Every visible memo whose first script line starts with "//MACRO" loses its script; when that
// line names a macro ("//MACRO name arg0 arg1 ..."), the macro's block of the macros text (from
// its "//MACRO name" line to the next "//MACRO") becomes the script, with {0} to {9} replaced
// by the arguments. The name is found as a plain substring, so a name that begins a longer
// macro's name can match the longer one when it comes first.
void ExpandMacros(Report::TTemplate& report, const std::string& macros);

// Replaces every occurrence of find (case-sensitive) in the texts of the visible objects,
// scanning on after each inserted text; returns the number of objects changed.
int ReplaceInObjects(Report::TTemplate& report, const std::string& find, const std::string& replace);

// Makes the text the template's variable list: a line without a leading space is a category,
// a line starting with a space a variable, which also becomes a value that is not assigned, so
// the engine asks the caller for it.
void LoadVariableList(Report::TTemplate& report, const std::string& text);

}  // namespace TemplateTools
