// The built-in calculation script "CalcBase": signed Windows-1251 text with CR LF lines.
#pragma once

#include <string_view>

std::string_view CalcBaseResource();
