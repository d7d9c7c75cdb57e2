// The depth scan follows TinyXML 2.6's grammar only as far as it decides where each construct
// ends, with a stack of open element names in place of the parser's recursion. The parser does
// not end a construct where a plain scan would: a comment "<!-->" runs on, a quoted value of an
// "<?xml" declaration may hold '>', a numeric entity such as "&#x...x0;" swallows everything up
// to its ';' when the tail is hexadecimal, and in UTF-8 a lead byte swallows the bytes after it,
// a closing quote or '<' included. A plain scan would see end tags there that the parser never
// sees, and count too little.
// Where the parser gives up (a wrong end tag, a broken attribute, text after the root), the scan
// reads on as if the construct had ended at its next '>': the parser reaches nothing beyond that
// point, so what is counted there can only make the answer larger. A quoted value that runs to
// the end of the text ends the scan: the parser reads it to the end too.
// The parser reads a C string: a zero byte ends every construct, except where a UTF-8 lead byte
// in a text or a quoted value makes it step over the bytes that follow, zeros included. The scan
// does the same, so it reads exactly as far as the parser.
// Attributes are counted as the parser reads them, up to where it gives up on a tag. Every
// construct the parser makes a node of counts as one: a start tag, a declaration, a comment, a
// CDATA section, an unknown tag and a text that is not blank.
// Linear time: the scan only moves forward, and the searches that look ahead from every '&'
// (its ';', and the digits before that ';') remember their last answer, so no byte is searched
// again for each of many starting points. Every byte looked at, one at a time or by a search,
// counts as a step, so a test can hold the scan to its length without timing it.
#include "core/XmlDepth.h"

#include <algorithm>
#include <limits>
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

// The first byte of a set at or after a position. The answer of the last search is kept, with
// the stretch it covers, so a scan that asks again from inside that stretch costs nothing.
class TNextOf {
 public:
  TNextOf(std::string_view text, std::string_view set, size_t& steps) : FText(text), FSet(set), FSteps(steps) {}
  // The position of the first byte of the set at or after i, or the text's size.
  size_t From(size_t i) {
    if (i >= FAskedFrom && i <= FFound) return FFound;
    if (i < FAskedFrom && FAskedFrom <= FFound) {
      // only the bytes before the stretch already searched are new
      const size_t at = FText.substr(0, FAskedFrom).find_first_of(FSet, i);
      FSteps += (at == std::string_view::npos ? FAskedFrom : at) - i;
      FAskedFrom = i;
      if (at != std::string_view::npos) FFound = at;
      return FFound;
    }
    FAskedFrom = i;
    FFound = std::min(FText.find_first_of(FSet, std::min(i, FText.size())), FText.size());
    FSteps += FFound - std::min(FAskedFrom, FFound);
    return FFound;
  }

 private:
  std::string_view FText, FSet;
  size_t& FSteps;
  size_t FAskedFrom = 1, FFound = 0;  // no byte of the set in [FAskedFrom, FFound); empty at first
};

class TDepthScan {
 public:
  TDepthScan(std::string_view text, TXmlBytes bytes)
      : FText(text), FUtf8(bytes == TXmlBytes::Utf8), FZero(text, std::string_view("\0", 1), FShape.Steps),
        FSemicolon(text, std::string_view(";\0", 2), FShape.Steps) {}
  TXmlShape Run(TXmlLimits limits);

 private:
  unsigned char At(size_t i) const {
    ++FShape.Steps;
    return i < FText.size() ? static_cast<unsigned char>(FText[i]) : 0;
  }
  // Where the parser stops: the text's end or a zero byte.
  bool AtEnd(size_t i) const { return At(i) == 0; }
  bool StartsWith(size_t i, std::string_view s) const {
    FShape.Steps += s.size();
    return i <= FText.size() && FText.substr(i).starts_with(s);
  }
  bool StartsWithNoCase(size_t i, std::string_view s) const;
  size_t SkipSpace(size_t i) const;
  size_t Past(size_t i, std::string_view end);
  size_t NameEnd(size_t i) const;
  size_t CharEnd(size_t i);
  size_t EntityEnd(size_t i);
  bool DigitsBackToMark(size_t semicolon, bool hex);
  size_t TextEnd(size_t i, std::string_view end);
  size_t AttributeEnd(size_t i);
  size_t DeclarationEnd(size_t i);
  size_t StartTagEnd(size_t i, bool& opened, int& attributes);
  size_t TagEndRegardless(size_t i, bool& opened) const;
  size_t EndTagEnd(size_t i, std::vector<std::string_view>& open);

  mutable TXmlShape FShape;  // Steps counts every byte looked at
  std::string_view FText;
  bool FUtf8;
  TNextOf FZero, FSemicolon;
  // The last walk back from a ';' over digits, per kind (decimal, hexadecimal): many '&' before
  // one ';' ask the same question.
  size_t FWalkedFrom[2] = {std::string_view::npos, std::string_view::npos};
  bool FWalkFoundMark[2] = {false, false};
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

// Past the first `end` at or after i, or where the parser stops (a zero byte, the end).
size_t TDepthScan::Past(size_t i, std::string_view end) {
  i = std::min(i, FText.size());
  const size_t stop = FZero.From(i);
  const size_t at = FText.substr(0, stop).find(end, i);
  const size_t past = at == std::string_view::npos ? stop : at + end.size();
  FShape.Steps += past - i;
  return past;
}

size_t TDepthScan::NameEnd(size_t i) const {
  if (!IsAlpha(At(i)) && At(i) != '_') return Broken;
  while (IsNameChar(At(i))) ++i;
  return i;
}

// One character of text or of a quoted value as the parser steps over it: a UTF-8 sequence
// whole, whatever bytes it holds.
size_t TDepthScan::CharEnd(size_t i) {
  const size_t length = FUtf8 ? Utf8Length(At(i)) : 1;
  if (length == 1) return At(i) == '&' ? EntityEnd(i) : i + 1;
  return std::min(i + length, FText.size());
}

// "&#digits;" and "&#xhex;" end at their ';' (the first one before a zero byte), where the
// parser only checks the characters after the last '#' (or 'x') before it; "&name;" of the five
// named entities; else the '&' alone.
size_t TDepthScan::EntityEnd(size_t i) {
  if (At(i + 1) == '#' && At(i + 2)) {
    const bool hex = At(i + 2) == 'x';
    if (hex && !At(i + 3)) return i + 1;
    const size_t semicolon = FSemicolon.From(i + (hex ? 3 : 2));
    if (At(semicolon) != ';') return i + 1;
    return DigitsBackToMark(semicolon, hex) ? semicolon + 1 : i + 1;  // else the parser gives up here
  }
  for (std::string_view entity : NamedEntities)
    if (StartsWith(i, entity)) return i + entity.size();
  return i + 1;
}

// Whether the bytes before the ';' are digits back to an 'x' (hexadecimal) or a '#' (decimal).
// The walk stops at the entity's own mark at the latest, so its answer depends on the ';' alone.
bool TDepthScan::DigitsBackToMark(size_t semicolon, bool hex) {
  if (FWalkedFrom[hex] == semicolon) return FWalkFoundMark[hex];
  const unsigned char mark = hex ? 'x' : '#';
  size_t q = semicolon - 1;
  while (At(q) != mark && (hex ? IsHexDigit(At(q)) : IsDigit(At(q)))) --q;
  FWalkedFrom[hex] = semicolon;
  FWalkFoundMark[hex] = At(q) == mark;
  return FWalkFoundMark[hex];
}

// Where `end` is found, stepping as the parser steps through text; where the parser stops if never.
size_t TDepthScan::TextEnd(size_t i, std::string_view end) {
  while (!AtEnd(i) && !StartsWith(i, end)) i = CharEnd(i);
  return std::min(i, FText.size());
}

// name = "value", name = 'value' or name = value; Broken where the parser gives up. A quoted
// value without its end runs to where the parser stops.
size_t TDepthScan::AttributeEnd(size_t i) {
  i = NameEnd(SkipSpace(i));
  if (i == Broken) return Broken;
  i = SkipSpace(i);
  if (At(i) != '=') return Broken;
  i = SkipSpace(i + 1);
  if (AtEnd(i)) return Broken;
  const char quote = FText[i];
  if (quote == '"' || quote == '\'') {
    i = TextEnd(i + 1, std::string_view(&quote, 1));
    return AtEnd(i) ? i : i + 1;
  }
  for (; !AtEnd(i) && !IsSpace(At(i)) && At(i) != '/' && At(i) != '>'; ++i)
    if (At(i) == '"' || At(i) == '\'') return Broken;
  return i;
}

// "<?xml ...>": ends at a '>' outside the values of version, encoding and standalone.
size_t TDepthScan::DeclarationEnd(size_t i) {
  for (i += 5; !AtEnd(i);) {
    if (At(i) == '>') return i + 1;
    i = SkipSpace(i);
    if (AtEnd(i)) break;
    if (std::any_of(std::begin(DeclarationKeys), std::end(DeclarationKeys),
                    [&](std::string_view key) { return StartsWithNoCase(i, key); })) {
      const size_t next = AttributeEnd(i);
      if (next == Broken) return Past(i, ">");
      i = next;
    } else {
      while (!AtEnd(i) && At(i) != '>' && !IsSpace(At(i))) ++i;
    }
  }
  return i;
}

// i at '<' and a name: past the tag; opened when the element has content to read, attributes
// the number the parser reads before the tag ends or it gives up.
size_t TDepthScan::StartTagEnd(size_t i, bool& opened, int& attributes) {
  opened = false;
  attributes = 0;
  i = NameEnd(i + 1);
  for (;;) {
    i = SkipSpace(i);
    if (AtEnd(i)) return i;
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
    ++attributes;
    i = next;
  }
  return TagEndRegardless(i, opened);
}

// The rest of a tag the parser gave up on: up to the first '>' outside quotes.
size_t TDepthScan::TagEndRegardless(size_t i, bool& opened) const {
  char quote = 0;
  for (; !AtEnd(i); ++i) {
    const char c = FText[i];
    ++FShape.Steps;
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
  return i;
}

// i at "</". Outside every element the parser takes it for an unknown tag.
size_t TDepthScan::EndTagEnd(size_t i, std::vector<std::string_view>& open) {
  if (!open.empty() && StartsWith(i + 2, open.back())) {
    const size_t j = SkipSpace(i + 2 + open.back().size());
    if (At(j) == '>') {
      open.pop_back();
      return j + 1;
    }
  }
  return Past(i + 1, ">");  // a wrong end tag: the parser gives up, nothing is closed
}

TXmlShape TDepthScan::Run(TXmlLimits limits) {
  std::vector<std::string_view> open;  // the elements whose content is being read, innermost last
  int& deepest = FShape.Depth;
  for (size_t i = SkipSpace(0); !AtEnd(i); i = SkipSpace(i)) {
    // an end tag is no node, except outside every element, where the parser takes it for an unknown tag
    if ((open.empty() || !StartsWith(i, "</")) && ++FShape.Nodes > limits.Nodes) break;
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
      if (deepest > limits.Depth) break;
      const size_t nameEnd = NameEnd(i + 1);
      const std::string_view name = FText.substr(i + 1, nameEnd - i - 1);
      bool opened = false;
      int attributes = 0;
      i = StartTagEnd(i, opened, attributes);
      FShape.Attributes = std::max(FShape.Attributes, std::min(attributes, limits.Attributes + 1));
      if (FShape.Attributes > limits.Attributes) break;
      if (opened) open.push_back(name);
    }
  }
  return FShape;
}

}  // namespace

TXmlShape XmlShape(std::string_view text, TXmlBytes bytes, TXmlLimits limits) { return TDepthScan(text, bytes).Run(limits); }

int XmlDepth(std::string_view text, TXmlBytes bytes, int maxDepth) {
  return XmlShape(text, bytes, {maxDepth, std::numeric_limits<int>::max()}).Depth;
}

std::string XmlShapeProblem(std::string_view text, TXmlLimits limits, TXmlBytes bytes) {
  const TXmlShape shape = XmlShape(text, bytes, limits);
  if (shape.Depth > limits.Depth) return "элементы вложены глубже " + std::to_string(limits.Depth) + " уровней";
  if (shape.Attributes > limits.Attributes)
    return "у элемента больше " + std::to_string(limits.Attributes) + " атрибутов";
  if (shape.Nodes > limits.Nodes) return "больше " + std::to_string(limits.Nodes) + " узлов";
  return {};
}
