// Name table of the built-in report templates.
#include "resources/ReportTemplatesResource.h"

std::string_view CALC_INFOTemplate();
std::string_view LOG_REPORTTemplate();
std::string_view SESSIONS_REPORTTemplate();

std::optional<std::string_view> BuiltInReportTemplate(const std::string& name) {
  if (name == "CALC_INFO") return CALC_INFOTemplate();
  if (name == "LOG_REPORT") return LOG_REPORTTemplate();
  if (name == "SESSIONS_REPORT") return SESSIONS_REPORTTemplate();
  return std::nullopt;
}
