#include "core/JsonTools.h"

#include <memory>
#include <sstream>

std::string JsonToString(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;  // otherwise 1251 bytes are misread as UTF-8 and escaped
  return Json::writeString(builder, value) + "\n";
}

namespace {

// Building a reader costs more than parsing the short texts the database holds; each thread
// keeps one (a reader holds parse state, so threads never share it).
Json::CharReader& Reader() {
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  return *reader;
}

}  // namespace

bool StringToJson(const char* text, Json::Value& out) {
  if (!text) return false;
  Json::CharReader& reader = Reader();
  const char* end = text + std::char_traits<char>::length(text);
  std::string errors;
  return reader.parse(text, end, &out, &errors);
}

bool StringToJson(const std::string& text, Json::Value& out) {
  return StringToJson(text.c_str(), out);
}

bool JsonAllEqual(const Json::Value& array, const Json::Value& value) {
  if (!array.isArray() || array.empty()) return false;
  for (const Json::Value& item : array)
    if (item != value) return false;
  return true;
}
