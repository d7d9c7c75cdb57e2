// The depth scan follows TinyXML 2.6's grammar only as far as it decides where each construct
// ends, with a stack of open element names in place of the parser's recursion. The parser does
// not end a construct where a plain scan would: a comment "<!-->" runs on, a quoted value of an
// "<?xml" declaration may hold '>', a numeric entity such as "&#x...x0;" swallows everything up
// to its ';' when the tail is hexadecimal, and in UTF-8 a lead byte swallows the bytes after it,
// a closing quote or '<' included. A plain scan would see end tags there that the parser never
// sees, and count too little.
// Where the parser gives up (a wrong end tag, a broken attribute, text after the root), the scan
// reads on as if the construct had ended at its next '>': the parser reaches nothing beyond that
// point, so what is counted there can only make the answer larger.
#include "core/XmlDepth.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t Broken = std::string_view::npos;  // the parser gives up here

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The parser's letters: ASCII letters and every byte from 127 up.
bool IsAlpha(unsigned char c) { return c >= 127 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':'; }
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Bytes of the sequence a lead byte starts, by the parser's table (an invalid lead counts one).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

constexpr std::string_view NamedEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
constexpr std::string_view DeclarationKeys[] = {"version", "encoding", "standalone"};

class TDepthScan {
 public:
  // The parser reads a C string: a zero byte ends the text for it.
  TDepthScan(std::string_view text, TXmlBytes bytes)
      : FText(text.substr(0, text.find('\0'))), FUtf8(bytes == TXmlBytes::Utf8) {}
  int Run(int maxDepth);

 private:
  unsigned char At(size_t i) const { return i < FText.size() ? static_cast<unsigned char>(FText[i]) : 0; }
  bool StartsWith(size_t i, std::string_view s) const { return i <= FText.size() && FText.substr(i).starts_with(s); }
  bool StartsWithNoCase(size_t i, std::string_view s) const;
  size_t SkipSpace(size_t i) const;
  size_t Past(size_t i, std::string_view end) const;
  size_t NameEnd(size_t i) const;
  size_t CharEnd(size_t i) const;
  size_t EntityEnd(size_t i) const;
  size_t TextEnd(size_t i, std::string_view end) const;
  size_t AttributeEnd(size_t i) const;
  size_t DeclarationEnd(size_t i) const;
  size_t StartTagEnd(size_t i, bool& opened) const;
  size_t TagEndRegardless(size_t i, bool& opened) const;
  size_t EndTagEnd(size_t i, std::vector<std::string_view>& open) const;

  std::string_view FText;
  bool FUtf8;
};

bool TDepthScan::StartsWithNoCase(size_t i, std::string_view s) const {
  for (size_t k = 0; k < s.size(); ++k)
    if (Lower(At(i + k)) != static_cast<unsigned char>(s[k])) return false;
  return true;
}

// White space, and in UTF-8 the byte-order marks the parser skips with it.
size_t TDepthScan::SkipSpace(size_t i) const {
  while (i < FText.size()) {
    const bool mark = FUtf8 && At(i) == 0xEF &&
                      ((At(i + 1) == 0xBB && At(i + 2) == 0xBF) || (At(i + 1) == 0xBF && (At(i + 2) == 0xBE || At(i + 2) == 0xBF)));
    if (mark) i += 3;
    else if (IsSpace(At(i))) ++i;
    else break;
  }
  return std::min(i, FText.size());
}

// Past the first `end` at or after i, or the end of the text.
size_t TDepthScan::Past(size_t i, std::string_view end) const {
  const size_t at = FText.find(end, std::min(i, FText.size()));
  return at == std::string_view::npos ? FText.size() : at + end.size();
}

size_t TDepthScan::NameEnd(size_t i) const {
  if (!IsAlpha(At(i)) && At(i) != '_') return Broken;
  while (IsNameChar(At(i))) ++i;
  return i;
}

// One character of text or of a quoted value as the parser steps over it.
size_t TDepthScan::CharEnd(size_t i) const {
  const size_t length = FUtf8 ? Utf8Length(At(i)) : 1;
  if (length == 1) return At(i) == '&' ? EntityEnd(i) : i + 1;
  return std::min(i + length, FText.size());
}

// "&#digits;" and "&#xhex;" end at their ';', where the parser only checks the characters after
// the last '#' (or 'x') before it; "&name;" of the five named entities; else the '&' alone.
size_t TDepthScan::EntityEnd(size_t i) const {
  if (At(i + 1) == '#' && At(i + 2)) {
    const bool hex = At(i + 2) == 'x';
    if (hex && !At(i + 3)) return i + 1;
    const size_t semicolon = FText.find(';', i + (hex ? 3 : 2));
    if (semicolon == std::string_view::npos) return i + 1;
    const unsigned char mark = hex ? 'x' : '#';
    for (size_t q = semicolon - 1; At(q) != mark; --q)  // stops at i + 2 ('x') or i + 1 ('#') at the latest
      if (!(hex ? IsHexDigit(At(q)) : IsDigit(At(q)))) return i + 1;  // the parser gives up here
    return semicolon + 1;
  }
  for (std::string_view entity : NamedEntities)
    if (StartsWith(i, entity)) return i + entity.size();
  return i + 1;
}

// Where `end` is found, stepping as the parser steps through text; the end of the text if never.
size_t TDepthScan::TextEnd(size_t i, std::string_view end) const {
  while (i < FText.size() && !StartsWith(i, end)) i = CharEnd(i);
  return std::min(i, FText.size());
}

// name = "value", name = 'value' or name = value; Broken where the parser gives up.
size_t TDepthScan::AttributeEnd(size_t i) const {
  i = NameEnd(SkipSpace(i));
  if (i == Broken) return Broken;
  i = SkipSpace(i);
  if (At(i) != '=') return Broken;
  i = SkipSpace(i + 1);
  if (i >= FText.size()) return Broken;
  const char quote = FText[i];
  if (quote == '"' || quote == '\'') {
    i = TextEnd(i + 1, std::string_view(&quote, 1));
    return i < FText.size() ? i + 1 : Broken;
  }
  for (; i < FText.size() && !IsSpace(At(i)) && At(i) != '/' && At(i) != '>'; ++i)
    if (At(i) == '"' || At(i) == '\'') return Broken;
  return i;
}

// "<?xml ...>": ends at a '>' outside the values of version, encoding and standalone.
size_t TDepthScan::DeclarationEnd(size_t i) const {
  const size_t start = i;
  for (i += 5; i < FText.size();) {
    if (At(i) == '>') return i + 1;
    i = SkipSpace(i);
    if (i >= FText.size()) break;
    if (std::any_of(std::begin(DeclarationKeys), std::end(DeclarationKeys),
                    [&](std::string_view key) { return StartsWithNoCase(i, key); })) {
      i = AttributeEnd(i);
      if (i == Broken) return Past(start, ">");
    } else {
      while (i < FText.size() && At(i) != '>' && !IsSpace(At(i))) ++i;
    }
  }
  return FText.size();
}

// i at '<' and a name: past the tag; opened when the element has content to read.
size_t TDepthScan::StartTagEnd(size_t i, bool& opened) const {
  opened = false;
  i = NameEnd(i + 1);
  for (;;) {
    i = SkipSpace(i);
    if (i >= FText.size()) return FText.size();
    if (At(i) == '/') {
      if (At(i + 1) == '>') return i + 2;
      break;
    }
    if (At(i) == '>') {
      opened = true;
      return i + 1;
    }
    const size_t next = AttributeEnd(i);
    if (next == Broken) break;
    i = next;
  }
  return TagEndRegardless(i, opened);
}

// The rest of a tag the parser gave up on: up to the first '>' outside quotes.
size_t TDepthScan::TagEndRegardless(size_t i, bool& opened) const {
  char quote = 0;
  for (; i < FText.size(); ++i) {
    const char c = FText[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      opened = i == 0 || FText[i - 1] != '/';
      return i + 1;
    }
  }
  opened = true;
  return FText.size();
}

// i at "</". Outside every element the parser takes it for an unknown tag.
size_t TDepthScan::EndTagEnd(size_t i, std::vector<std::string_view>& open) const {
  if (!open.empty() && StartsWith(i + 2, open.back())) {
    const size_t j = SkipSpace(i + 2 + open.back().size());
    if (At(j) == '>') {
      open.pop_back();
      return j + 1;
    }
  }
  return Past(i + 1, ">");  // a wrong end tag: the parser gives up, nothing is closed
}

int TDepthScan::Run(int maxDepth) {
  std::vector<std::string_view> open;  // the elements whose content is being read, innermost last
  int deepest = 0;
  for (size_t i = SkipSpace(0); i < FText.size(); i = SkipSpace(i)) {
    if (At(i) != '<') {
      i = TextEnd(i, "<");
    } else if (StartsWith(i, "</")) {
      i = EndTagEnd(i, open);
    } else if (StartsWithNoCase(i, "<?xml")) {
      i = DeclarationEnd(i);
    } else if (StartsWith(i, "<!--")) {
      i = Past(i + 4, "-->");
    } else if (StartsWith(i, "<![CDATA[")) {
      i = Past(i + 9, "]]>");
    } else if (StartsWith(i, "<!") || (!IsAlpha(At(i + 1)) && At(i + 1) != '_')) {
      i = Past(i + 1, ">");  // anything else the parser does not know ends at its first '>'
    } else {
      // The parser keeps an element from its start tag on, whatever follows.
      deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
      if (deepest > maxDepth) break;
      const size_t nameEnd = NameEnd(i + 1);
      const std::string_view name = FText.substr(i + 1, nameEnd - i - 1);
      bool opened = false;
      i = StartTagEnd(i, opened);
      if (opened) open.push_back(name);
    }
  }
  return deepest;
}

}  // namespace

int XmlDepth(std::string_view text, TXmlBytes bytes, int maxDepth) { return TDepthScan(text, bytes).Run(maxDepth); }

std::string XmlDepthProblem(std::string_view text, int maxDepth, TXmlBytes bytes) {
  if (XmlDepth(text, bytes, maxDepth) <= maxDepth) return {};
  return "elements are nested deeper than " + std::to_string(maxDepth) + " levels";
}
