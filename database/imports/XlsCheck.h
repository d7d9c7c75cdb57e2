// A structural check of an ".xls" workbook before libfreexl sees it: the compound file's
// directory and the workbook stream's number formats must keep within their own fields, since
// the library reads past them when they claim more (a directory name of 0xFFFF bytes, a FORMAT
// record of 0xFFFF characters).
#pragma once

#include <string_view>

// Throws TSheetError naming what is out of bounds; a file it cannot follow (not a compound
// file, a broken chain) is refused too, since the library would stumble on it.
void CheckXlsStructure(std::string_view file);
