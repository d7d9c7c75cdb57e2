// How deep an XML text nests its elements, found before the XML parser sees it: TinyXML reads
// nested elements recursively, so a forged file (a packet, a map, a workbook part) nested some
// hundred thousand levels deep would overflow the stack. Every reader of outside XML checks the
// text here first.
#pragma once

#include <string>
#include <string_view>

// How the parser steps over bytes above 0x7F: one at a time (code page 1251 texts such as
// packets and maps) or as the UTF-8 sequences their lead bytes announce (workbook parts).
enum class TXmlBytes { Single, Utf8 };

// The deepest nesting of elements the parser reaches on the text, never less: the text is
// followed as the parser reads it (declarations, comments, entities, quoted values, UTF-8
// sequences), and past a point where the parser would give up it is read on regardless.
// Counting stops once the depth passes maxDepth; the result is then maxDepth + 1.
int XmlDepth(std::string_view text, TXmlBytes bytes, int maxDepth);

// Empty when the text nests its elements at most maxDepth deep, else what is wrong with it.
std::string XmlDepthProblem(std::string_view text, int maxDepth, TXmlBytes bytes = TXmlBytes::Single);
