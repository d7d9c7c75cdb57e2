// The report templates built into the program, found by their resource names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The template's file bytes (Windows-1251), or nullopt for a name the program does not carry.
std::optional<std::string_view> BuiltInReportTemplate(const std::string& name);
