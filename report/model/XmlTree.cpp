// The template files' XML reader: one pass over the text with a cursor that counts lines.
#include "report/model/XmlTree.h"

#include "platform/Text1251.h"

#include <cstring>

namespace Report {
namespace {

// Bytes of 0x80 and above count as name characters, so names may use Cyrillic letters of code page
// 1251.
bool IsNameChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-' ||
         b == '.' || b == ':' || b >= 0x80;
}

class TParser {
 public:
  TParser(const std::string& text, const std::string& file, const TXmlLimits& limits)
      : FText(text), FFile(file), FLimits(limits) {}

  // Size and zero bytes are checked before any parsing. After the single root element, only
  // blanks, comments and declarations may follow.
  std::unique_ptr<TXmlElement> Document() {
    if (FText.size() > FLimits.MaxBytes)
      Fail("the file is larger than " + std::to_string(FLimits.MaxBytes) + " bytes");
    if (FText.find('\0') != std::string::npos) Fail("the file holds a zero byte; it is not a template");
    SkipMisc();
    if (!Starts("<")) Fail("no root element");
    auto root = Element(1);
    SkipMisc();
    if (FPos < FText.size()) Fail("text after the root element");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { throw TTemplateError(FFile, FLine, what); }

  bool Starts(const char* s) const { return FText.compare(FPos, std::strlen(s), s) == 0; }
  // Moves by n bytes, but never past the end. It counts each LF it passes, so that errors can
  // report the current line.
  void Advance(std::size_t n) {
    for (std::size_t end = std::min(FText.size(), FPos + n); FPos < end; ++FPos)
      if (FText[FPos] == '\n') ++FLine;
  }
  // Every byte up to and including space counts as blank, so control characters are skipped as
  // well as spaces, tabs and line ends.
  void SkipBlanks() {
    while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ') Advance(1);
  }
  // Moves past the next occurrence of end; fails with what when there is none.
  std::string Until(const char* end, const char* what) {
    // Returns the text before end and moves past end. Line ends inside it are counted through
    // Advance.
    std::size_t at = FText.find(end, FPos);
    if (at == std::string::npos) Fail(what);
    std::string inside = FText.substr(FPos, at - FPos);
    Advance(at + std::strlen(end) - FPos);
    return inside;
  }
  // Declarations, comments and blanks outside the root element.
  void SkipMisc() {
    for (;;) {
      SkipBlanks();
      // Any other "<!" form, such as a DOCTYPE, is refused.
      if (Starts("<?")) Until("?>", "unterminated declaration");
      else if (Starts("<!--")) Until("-->", "unterminated comment");
      else if (Starts("<!")) Fail("DOCTYPE and entity declarations are not allowed");
      else return;
    }
  }

  std::string Name() {
    std::size_t start = FPos;
    while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
    if (FPos == start) Fail("a name was expected");
    return FText.substr(start, FPos - start);
  }

  // Decodes the entity at FPos (just after '&') into 1251 bytes.
  void Entity(std::string& out) {
    // The entity name may be at most ten bytes before the ';'. A longer one, or one with no ';',
    // fails as unterminated.
    std::size_t semi = FText.find(';', FPos);
    if (semi == std::string::npos || semi - FPos > 10) Fail("unterminated entity");
    std::string name = FText.substr(FPos, semi - FPos);
    Advance(semi + 1 - FPos);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // A numeric reference must use every digit after "#" or "#x". For example, "&#x41;" gives
      // 'A' and "&#10;" gives LF. Code 0, an unparsable number, or a result from UnicodeToCp1251
      // of zero or less fails the parse.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      long code = 0;
      try {
        std::size_t used = 0;
        code = std::stol(name.substr(hex ? 2 : 1), &used, hex ? 16 : 10);
        if (used != name.size() - (hex ? 2 : 1)) code = -1;
      } catch (const std::exception&) {
        code = -1;
      }
      int byte = code > 0 && code < 0x110000 ? platform::UnicodeToCp1251(static_cast<char32_t>(code)) : -1;
      if (byte <= 0) Fail("character reference &" + name + "; has no character of code page 1251");
      out += static_cast<char>(byte);
    } else {
      Fail("unknown entity &" + name + ";");
    }
  }

  std::string AttributeValue() {
    // Either quote kind may delimit the value, and the other kind may then appear inside it.
    if (FPos >= FText.size() || (FText[FPos] != '"' && FText[FPos] != '\'')) Fail("an attribute value must be quoted");
    const char quote = FText[FPos];
    Advance(1);
    std::string value;
    while (FPos < FText.size() && FText[FPos] != quote) {
      if (FText[FPos] == '<') Fail("'<' inside an attribute value");
      if (FText[FPos] == '&') {
        Advance(1);
        Entity(value);
      } else {
        value += FText[FPos];
        Advance(1);
      }
    }
    if (FPos >= FText.size()) Fail("unterminated attribute value");
    Advance(1);
    return value;
  }

  std::unique_ptr<TXmlElement> Element(int depth) {
    if (depth > FLimits.MaxDepth) Fail("elements are nested deeper than " + std::to_string(FLimits.MaxDepth) + " levels");
    if (++FElements > FLimits.MaxElements) Fail("more than " + std::to_string(FLimits.MaxElements) + " elements");
    auto element = std::make_unique<TXmlElement>();
    // The element's line is the one where its '<' stands, which is the line that errors about it
    // report.
    element->Line = FLine;
    Advance(1);  // '<'
    element->Name = Name();
    for (;;) {
      SkipBlanks();
      if (FPos >= FText.size()) Fail("unterminated element <" + element->Name + ">");
      // A self-closing element returns here, so it has no Content and no text.
      if (Starts("/>")) return Advance(2), std::move(element);
      if (FText[FPos] == '>') break;
      TXmlAttribute attribute;
      attribute.Line = FLine;
      attribute.Name = Name();
      SkipBlanks();
      if (!Starts("=")) Fail("'=' expected after attribute " + attribute.Name);
      Advance(1);
      SkipBlanks();
      attribute.Value = AttributeValue();
      // Find is called before push_back, so it sees only the attributes already read and detects a
      // repeated name.
      if (element->Find(attribute.Name)) Fail("attribute " + attribute.Name + " appears twice");
      element->Attributes.push_back(std::move(attribute));
    }
    Advance(1);  // '>'
    Content(*element, depth);
    return element;
  }

  void Content(TXmlElement& element, int depth) {
    for (;;) {
      if (FPos >= FText.size()) Fail("element <" + element.Name + "> is not closed");
      const char c = FText[FPos];
      if (c == '&') {
        Advance(1);
        Entity(element.Text);
      } else if (c != '<') {
        // All character data is kept, including the blanks between child elements. Only leaf
        // elements use Text.
        element.Text += c;
        Advance(1);
      } else if (Starts("</")) {
        Advance(2);
        std::string name = Name();
        SkipBlanks();
        // The closing tag must match the open element's name. Blanks are allowed before its '>'.
        if (name != element.Name) Fail("</" + name + "> closes <" + element.Name + ">");
        if (!Starts(">")) Fail("'>' expected");
        Advance(1);
        return;
      } else if (Starts("<!--")) {
        Until("-->", "unterminated comment");
      } else if (Starts("<![CDATA[")) {
        Advance(9);
        // CDATA content is appended as it stands, with no entity decoding.
        element.Text += Until("]]>", "unterminated CDATA section");
      } else if (Starts("<!") || Starts("<?")) {
        Fail("declarations are not allowed inside elements");
      } else {
        element.Children.push_back(Element(depth + 1));
      }
    }
  }

  const std::string& FText;
  const std::string& FFile;
  const TXmlLimits& FLimits;
  std::size_t FPos = 0;
  int FLine = 1;
  std::size_t FElements = 0;
};

// Outside attributes, quotes and LFs stay literal. Inside attributes they become references,
// because attributes are always written in double quotes. Every other byte below 0x20 becomes a
// numeric reference: "\r\n" is written as "&#13;\n" in text and as "&#13;&#10;" in an attribute.
std::string Escape(const std::string& text, bool attribute) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      default:
        if (b < 0x20) out += "&#" + std::to_string(b) + ";";  // CR and tabs survive any editor
        else out += c;
    }
  }
  return out;
}

}  // namespace

TTemplateError::TTemplateError(std::string file, int line, std::string what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + what),
      File(std::move(file)),
      Line(line),
      What(std::move(what)) {}

// Returns the first attribute with that name.
const TXmlAttribute* TXmlElement::Find(const std::string& name) const {
  for (const auto& attribute : Attributes)
    if (attribute.Name == name) return &attribute;
  return nullptr;
}

std::unique_ptr<TXmlElement> ParseXml(const std::string& text, const std::string& fileName, const TXmlLimits& limits) {
  return TParser(text, fileName, limits).Document();
}

std::string XmlEscapeAttribute(const std::string& text) { return Escape(text, true); }
std::string XmlEscapeText(const std::string& text) { return Escape(text, false); }

}  // namespace Report
