// Forged XML texts of any length, one for every construct a text can grow by: what a reader may
// be handed as a packet, a map or a workbook part. Each never closes what it opens, or repeats one
// construct without end, so a check or parser that looks ahead from every start to the end of the
// text, or compares each piece with every earlier one, reads it once per piece. Shared by the
// depth check's tests (which count its steps) and its benchmark (which times the readers).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace forged_xml {

struct TForged {
  const char* Name;
  std::string (*Make)(std::size_t bytes);
};

inline std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

// Elements of perElement attributes each up to the length; the names of one element differ only
// at their end, after the prefix.
inline std::string ManyAttributes(std::size_t bytes, std::size_t perElement, const std::string& prefix = "n") {
  std::string text = "<m>";
  text.reserve(bytes + 64);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i % perElement == 0) text += i == 0 ? "<a" : "/><a";
    text += " " + prefix + std::to_string(i % perElement) + "=\"1\"";
  }
  return text + "/></m>";
}

inline const TForged Forged[] = {
    {"entity &# without ;", [](std::size_t n) { return "<m>" + Repeated("&#", n); }},
    {"entity &#x without ;", [](std::size_t n) { return "<m>" + Repeated("&#x", n); }},
    {"entities before one ; after a long tail",
     [](std::size_t n) { return "<m>" + Repeated("&#x&#", n / 2) + "g" + Repeated("0", n / 2) + ";"; }},
    {"comment without -->", [](std::size_t n) { return Repeated("<m><!-- <m>", n); }},
    {"CDATA without ]]>", [](std::size_t n) { return Repeated("<m><![CDATA[", n); }},
    {"declaration without >", [](std::size_t n) { return Repeated("<?xml version='1' ", n); }},
    {"quoted value without its quote", [](std::size_t n) { return Repeated("<m a='", n); }},
    {"quoted value with an entity on its quote", [](std::size_t n) { return Repeated("<m a='&#x'x0;>", n); }},
    {"unknown tag without >", [](std::size_t n) { return Repeated("<!DOCTYPE <m ", n); }},
    {"wrong end tags", [](std::size_t n) { return "<m>" + Repeated("</n", n); }},
    {"attributes on one element", [](std::size_t n) { return ManyAttributes(n, n); }},
    {"16 attributes on every element", [](std::size_t n) { return ManyAttributes(n, 16); }},
    {"64 attributes of long names on every element", [](std::size_t n) { return ManyAttributes(n, 64, std::string(32, 'n')); }},
    {"empty elements", [](std::size_t n) { return "<m>" + Repeated("<a/>", n) + "</m>"; }},
    {"comments", [](std::size_t n) { return "<m>" + Repeated("<!---->", n) + "</m>"; }},
    {"nesting to 64 levels and back", [](std::size_t n) {
       return "<m>" + Repeated(Repeated("<a>", 3 * 63) + Repeated("</a>", 4 * 63), n) + "</m>";
     }},
};
inline constexpr std::size_t ForgedCount = std::size(Forged);

}  // namespace forged_xml
