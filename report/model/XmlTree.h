// A small, bounded XML reader and writer for the template files: elements, attributes and
// text in code page 1251, with the line of every element and attribute for error messages.
// No DOCTYPE and no entity definitions, so a file cannot expand itself.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Report {

// A damaged or hostile file: where and what. what() reads "<file>:<line>: <what>".
class TTemplateError : public std::runtime_error {
 public:
  TTemplateError(std::string file, int line, std::string what);
  const std::string File;
  const int Line;
  const std::string What;
};

struct TXmlAttribute {
  std::string Name, Value;
  int Line = 0;
};

struct TXmlElement {
  std::string Name;
  int Line = 0;
  std::vector<TXmlAttribute> Attributes;
  std::vector<std::unique_ptr<TXmlElement>> Children;
  std::string Text;  // the character data directly inside, concatenated

  const TXmlAttribute* Find(const std::string& name) const;
};

struct TXmlLimits {
  std::size_t MaxBytes = 32u << 20;
  int MaxDepth = 16;
  std::size_t MaxElements = 500000;
};

// Parses a whole document; throws TTemplateError naming fileName and the line.
std::unique_ptr<TXmlElement> ParseXml(const std::string& text, const std::string& fileName,
                                      const TXmlLimits& limits = {});

// Escapes a 1251 text for an attribute value (quotes and line ends included) or element text.
std::string XmlEscapeAttribute(const std::string& text);
std::string XmlEscapeText(const std::string& text);

}  // namespace Report
