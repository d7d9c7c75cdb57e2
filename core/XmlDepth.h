// How deep an XML text nests its elements, how many attributes one element carries and how many
// nodes the parser makes of it, found before the XML parser sees it: TinyXML reads nested
// elements recursively, so a forged file (a packet, a map, a workbook part) nested some hundred
// thousand levels deep would overflow the stack; it compares each attribute with every earlier
// one of its element, so an element of a hundred thousand attributes costs minutes; and it makes
// an object of every element, comment or text, so a megabyte of tiny elements costs a second.
// Every reader of outside XML checks the text here first, against what its own format can hold.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// How the parser steps over bytes above 0x7F: one at a time (code page 1251 texts such as
// packets and maps) or as the UTF-8 sequences their lead bytes announce (workbook parts).
enum class TXmlBytes { Single, Utf8 };

// What a reader's format can hold: the deepest nesting of elements, the most attributes on one
// element and the most nodes of any kind (elements, declarations, comments, texts, CDATA and
// unknown tags) in the whole text.
struct TXmlLimits {
  int Depth = 0;
  int Attributes = 0;
  int Nodes = std::numeric_limits<int>::max();
};

struct TXmlShape {
  int Depth = 0;           // the deepest nesting the parser reaches
  int Attributes = 0;      // the most attributes the parser reads on one element
  int Nodes = 0;           // the nodes the parser makes (never fewer)
  std::size_t Steps = 0;   // bytes the scan looked at, its searches included
};

// The shape of the text as the parser reads it, never smaller: the text is followed as the
// parser reads it (declarations, comments, entities, quoted values, UTF-8 sequences), and past
// a point where the parser would give up it is read on regardless. The scan stops once the text
// passes a limit; that count is then the limit + 1. Steps grow with the text's length alone.
TXmlShape XmlShape(std::string_view text, TXmlBytes bytes, TXmlLimits limits);
// The deepest nesting alone, counted up to maxDepth + 1.
int XmlDepth(std::string_view text, TXmlBytes bytes, int maxDepth);

// Empty when the text stays within the limits, else what is wrong with it, for the operator's log (in Russian).
std::string XmlShapeProblem(std::string_view text, TXmlLimits limits, TXmlBytes bytes = TXmlBytes::Single);
