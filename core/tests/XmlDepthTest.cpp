// The XML depth check against TinyXML itself: the parser keeps every element it started, even
// when it gives up, so the depth of its tree is the depth its recursion reached, and each
// element keeps the attributes it read. Named texts where a plain scan of '<' and '>' goes wrong,
// random texts made of the same pieces (zero bytes and every kind of lead byte among them), the
// limits from both sides on texts nested 200,000 deep and on elements of many attributes, and
// the scan's steps against the length of every forged text.
#include "core/XmlDepth.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

#include "core/tests/ForgedXml.h"

using namespace std::string_literals;

namespace {

int TreeDepth(const TiXmlNode& node) {
  int deepest = 0;
  for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
    deepest = std::max(deepest, TreeDepth(*child) + (child->ToElement() ? 1 : 0));
  return deepest;
}

// Every node of the tree: elements, declarations, comments, texts and unknown tags.
int TreeNodes(const TiXmlNode& node) {
  int count = 0;
  for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) count += 1 + TreeNodes(*child);
  return count;
}

// The most attributes an element of the tree holds.
int MostAttributes(const TiXmlNode& node) {
  int most = 0;
  if (const TiXmlElement* element = node.ToElement())
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ++most;
  for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
    most = std::max(most, MostAttributes(*child));
  return most;
}

struct TParsed {
  int Depth = 0;
  int Attributes = 0;
  int Nodes = 0;
  bool GaveUp = false;
};

// How deep TinyXML went on the text and the most attributes it read on one element (only for
// texts small enough to parse safely).
TParsed Parsed(const std::string& text, TXmlBytes bytes) {
  TiXmlDocument document;
  std::string padded = text;
  padded.append(4, '\0');  // a UTF-8 lead byte at the very end makes the parser step past the first zero
  document.Parse(padded.c_str(), nullptr, bytes == TXmlBytes::Utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
  return {TreeDepth(document), MostAttributes(document), TreeNodes(document), document.Error()};
}

int ParserDepth(const std::string& text, TXmlBytes bytes, bool* gaveUp = nullptr) {
  const TParsed parsed = Parsed(text, bytes);
  if (gaveUp) *gaveUp = parsed.GaveUp;
  return parsed.Depth;
}

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

constexpr int Unlimited = 1 << 30;

}  // namespace

// Each row hides "</a></a>" where a plain scan sees end tags and the parser does not (or the
// other way round), and repeats it, so a scan that follows the wrong reading is far off.
TEST(XmlDepthTest, FollowsTheParserWhereAPlainScanGoesWrong) {
  const struct {
    const char* Name;
    std::string Piece;  // opens two elements and hides their end tags; repeated 20 times
    TXmlBytes Bytes;
  } cases[] = {
      {"comment opened as <!-->", "<a><a><!--></a></a>-->", TXmlBytes::Single},
      {"quoted '>' in a declaration", "<a><a><?xml version=\"></a></a>\" ?>", TXmlBytes::Single},
      {"quoted '>' in an upper-case declaration", "<a><a><?XML encoding='></a></a>' ?>", TXmlBytes::Single},
      {"hexadecimal entity up to its ';'", "<a><a>&#x</a></a>x0;", TXmlBytes::Single},
      {"decimal entity up to its ';'", "<a><a>&#</a></a>#1;", TXmlBytes::Single},
      {"entity inside a quoted value", "<a><a b=\"&#x\"></a></a>x41;\">", TXmlBytes::Single},
      {"UTF-8 lead byte before a closing quote", "<a><a b=\"\xC3\"></a></a>\">", TXmlBytes::Utf8},
      {"UTF-8 lead byte before an end tag", "<a><a>\xE0\x80</a>\xF0\x80\x80</a>", TXmlBytes::Utf8},
      {"zero byte inside a UTF-8 sequence", "<a><a>\xE0\0x"s, TXmlBytes::Utf8},
      {"zero byte after a lead byte before an end tag", "<a><a>\xF0\0\0</a></a>"s, TXmlBytes::Utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = Repeat(c.Piece, 20);
    const int parser = ParserDepth(text, c.Bytes);
    EXPECT_GE(parser, 20) << "the row does not show what it means to";
    EXPECT_EQ(XmlDepth(text, c.Bytes, Unlimited), parser);
    EXPECT_EQ(XmlShapeProblem(text, {parser - 1, Unlimited}, c.Bytes), "элементы вложены глубже " + std::to_string(parser - 1) + " уровней");
    EXPECT_EQ(XmlShapeProblem(text, {parser, Unlimited}, c.Bytes), "");
  }
}

// Random texts of pieces the parser reads in odd ways, mostly broken: wherever the parser
// gives up, the check may count on, but never less than the parser reached. The texts come from
// a fixed seed, so the corpus is the same on every run; it holds zero bytes after lead bytes of
// every length and bytes that only look like lead bytes (0xC0, 0xC1, 0xF5, continuation bytes).
TEST(XmlDepthTest, NeverCountsLessThanTheParserOnBrokenTexts) {
  const std::string pieces[] = {"<a>", "</a>", "<b>", "</b>", "<a/>", "<b x='1'>", "<a y=\"2\"/>", " ", "t", "\"", "'",
                                ">", "<", "/", "=", "&", "&#", "&#x", ";", "x", "#", "0", "&amp;", "<!--", "-->",
                                "<![CDATA[", "]]>", "<?xml", "<?pi", "?>", " version=", " encoding=", "<!DOCTYPE",
                                "\xC3", "\xE2\x82", "\xF0", "\xEF\xBB\xBF", "\xFF", "</a >", "< a>", "<_c>", "</_c>",
                                "\0"s, "\xE0\0"s, "\xC3\0"s, "\xF0\0\0"s, "\xC0", "\xC1", "\xF5", "\x80", "\xDF", "\xF4"};
  std::mt19937 random(20251213);
  for (TXmlBytes bytes : {TXmlBytes::Single, TXmlBytes::Utf8}) {
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      const int count = std::uniform_int_distribution<int>(1, 40)(random);
      for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
      const TXmlShape shape = XmlShape(text, bytes, {Unlimited, Unlimited});
      const TParsed parsed = Parsed(text, bytes);
      ASSERT_GE(shape.Depth, parsed.Depth) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
      ASSERT_GE(shape.Attributes, parsed.Attributes) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
      ASSERT_GE(shape.Nodes, parsed.Nodes) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
    }
  }
}

namespace {

// A well-formed random element `levels` deep at most, whose values, texts, comments and
// declarations hide end tags from a plain scan.
class TTreeWriter {
 public:
  TTreeWriter(std::mt19937& random, TXmlBytes bytes) : FRandom(random), FBytes(bytes) {}
  void Element(int levels, std::string& out) {
    const std::string name = Pick(Names);
    out += "<" + name;
    for (int i = Number(0, 3); i > 0; --i) out += " k" + std::to_string(i) + "=" + Pick(Values);
    if (levels <= 1 || Number(0, 5) == 0) {
      out += Number(0, 1) ? "/>" : " />";
      return;
    }
    out += ">";
    for (int i = Number(1, 4); i > 0; --i) {
      if (Number(0, 2) == 0) Element(levels - 1, out);
      else out += FBytes == TXmlBytes::Utf8 && Number(0, 3) == 0 ? Pick(Utf8Texts) : Pick(Contents);
    }
    out += Number(0, 1) ? "</" + name + ">" : "</" + name + " >";
  }

 private:
  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }
  template <size_t N>
  std::string Pick(const std::string (&from)[N]) { return from[std::uniform_int_distribution<size_t>(0, N - 1)(FRandom)]; }

  static inline const std::string Names[] = {"a", "b", "_c", "x.y", "\xD0\x90"};
  static inline const std::string Values[] = {"\"1\"", "'</a>'", "\"&#x</a></b>x41;\"", "\"'>\"", "v", "'&amp;\"'"};
  static inline const std::string Contents[] = {
      "t", " ", "&amp;", "&#x</a></b>x1;", "&#</a>#2;", "\"", "'", ">", "<!-- </a> -->", "<!--></a>-->",
      "<![CDATA[</a></b>]]>", "<?xml version='</a>' encoding=\"></b>\" ?>", "<!DOCTYPE x>", "<?pi </a ?>"};
  static inline const std::string Utf8Texts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE0\0x"s, "\xC2\0"s};
  std::mt19937& FRandom;
  TXmlBytes FBytes;
};

}  // namespace

// On texts the parser reads to the end, the check counts exactly what the parser reached.
TEST(XmlDepthTest, CountsWhatTheParserReachesOnWellFormedTexts) {
  std::mt19937 random(1213);
  for (TXmlBytes bytes : {TXmlBytes::Single, TXmlBytes::Utf8}) {
    TTreeWriter writer(random, bytes);
    for (int round = 0; round < 3000; ++round) {
      std::string text = round % 2 ? "<?xml version=\"1.0\" ?>\n" : "";
      writer.Element(1 + round % 30, text);
      const TParsed parsed = Parsed(text, bytes);
      ASSERT_FALSE(parsed.GaveUp) << text;
      const TXmlShape shape = XmlShape(text, bytes, {Unlimited, Unlimited});
      ASSERT_EQ(shape.Depth, parsed.Depth) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
      ASSERT_EQ(shape.Attributes, parsed.Attributes) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
      ASSERT_EQ(shape.Nodes, parsed.Nodes) << (bytes == TXmlBytes::Utf8 ? "UTF-8: " : "") << text;
    }
  }
}

TEST(XmlDepthTest, TheLimitHoldsFromBothSidesOnDeepTexts) {
  const std::string deep = Repeat("<a>", 200000) + Repeat("</a>", 200000);
  EXPECT_EQ(XmlDepth(deep, TXmlBytes::Single, 64), 65) << "counting stops past the limit";
  EXPECT_EQ(XmlDepth(deep, TXmlBytes::Utf8, 199999), 200000);
  EXPECT_EQ(XmlDepth(deep, TXmlBytes::Single, 200000), 200000);
  const std::string packet = "<?xml version=\"1.0\" ?>\n<measurement a=\"1\">\n<axle n=\"1\" />\n</measurement>\n";
  EXPECT_EQ(XmlShapeProblem(packet, {2, 1}), "");
  EXPECT_EQ(XmlShapeProblem(packet, {1, 1}), "элементы вложены глубже 1 уровней");
  // A zero byte ends the text for the parser, and for the check, except where the parser steps
  // over it inside a UTF-8 sequence (a workbook of 200,000 levels behind one overflowed its stack).
  EXPECT_EQ(XmlDepth("<a><b>" + std::string(1, '\0') + deep, TXmlBytes::Single, Unlimited), 2);
  EXPECT_EQ(XmlDepth("<a><b>" + std::string(1, '\0') + deep, TXmlBytes::Utf8, Unlimited), 2);
  EXPECT_EQ(XmlDepth("<workbook>\xE0\0x"s + deep, TXmlBytes::Utf8, Unlimited), 200001);
  EXPECT_EQ(XmlShapeProblem("<workbook>\xE0\0x"s + deep, {64, Unlimited}, TXmlBytes::Utf8), "элементы вложены глубже 64 уровней");
  EXPECT_EQ(XmlDepth("<workbook>\xE0\0x"s + deep, TXmlBytes::Single, Unlimited), 1);
  EXPECT_EQ(XmlDepth("", TXmlBytes::Single, 1), 0);
}

// The attribute limit from both sides, on a packet-like element and on one of 112,000
// attributes (a 1 MB packet that held the receiving window for 50 s in the parser).
TEST(XmlDepthTest, TheAttributeLimitHoldsFromBothSides) {
  const auto element = [](int attributes) {
    std::string text = "<measurement";
    for (int i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    return text + "><axle n=\"1\" /></measurement>";
  };
  EXPECT_EQ(XmlShapeProblem(element(16), {2, 16}), "");
  EXPECT_EQ(XmlShapeProblem(element(17), {2, 16}), "у элемента больше 16 атрибутов");
  EXPECT_EQ(XmlShape(element(112000), TXmlBytes::Single, {2, 16}).Attributes, 17) << "counting stops past the limit";
  EXPECT_EQ(XmlShape(element(112000), TXmlBytes::Single, {2, Unlimited}).Attributes, 112000);
  // Attributes the parser never reads (after it gave up on the tag) count for nothing.
  EXPECT_EQ(XmlShape("<a b=\"1\" c d=\"2\">", TXmlBytes::Single, {2, Unlimited}).Attributes, 1);
}

// The scan looks at each byte a few times at most, on every forged text: its steps at 64 KB are
// about four times those at 16 KB, never the sixteen times of a scan that searches ahead again
// from each of many starts.
TEST(XmlDepthTest, TheScanGrowsWithTheLengthOfEveryForgedText) {
  constexpr size_t Small = 16 << 10, Large = 64 << 10;
  for (const forged_xml::TForged& forged : forged_xml::Forged) {
    for (TXmlBytes bytes : {TXmlBytes::Single, TXmlBytes::Utf8}) {
      SCOPED_TRACE(std::string(forged.Name) + (bytes == TXmlBytes::Utf8 ? ", UTF-8" : ""));
      const std::string small = forged.Make(Small), large = forged.Make(Large);
      const size_t smallSteps = XmlShape(small, bytes, {Unlimited, Unlimited}).Steps;
      const size_t largeSteps = XmlShape(large, bytes, {Unlimited, Unlimited}).Steps;
      EXPECT_GE(smallSteps, small.size() / 2) << "the scan read the text";
      EXPECT_LE(largeSteps, 12 * large.size());
      EXPECT_LE(largeSteps * 10, smallSteps * 45) << smallSteps << " steps, then " << largeSteps;
    }
  }
}

// The node limit from both sides, on a packet (a declaration, its root and nine axles) and on
// texts of a megabyte that a packet cannot be: tiny elements, comments, texts between elements
// and unknown tags (TinyXML made a node of each, and a second of the whole). The scan stops at
// the first node past the limit (a comment or an unknown tag may first look for the text's end).
TEST(XmlDepthTest, TheNodeLimitHoldsFromBothSides) {
  std::string packet = "<?xml version=\"1.0\" ?>\n<measurement a=\"1\">\n";
  for (int i = 1; i <= 9; ++i) packet += "    <axle n=\"" + std::to_string(i) + "\" />\n";
  packet += "</measurement>\n";
  EXPECT_EQ(Parsed(packet, TXmlBytes::Single).Nodes, 11);
  EXPECT_EQ(XmlShape(packet, TXmlBytes::Single, {2, 16}).Nodes, 11);
  EXPECT_EQ(XmlShapeProblem(packet, {2, 16, 11}), "");
  EXPECT_EQ(XmlShapeProblem(packet, {2, 16, 10}), "больше 10 узлов");
  const struct {
    const char* Name;
    std::string Piece;
  } cases[] = {{"tiny elements", "<a/>"}, {"comments", "<!---->"}, {"texts between elements", "<a/>t"}, {"unknown tags", "<!x>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = "<measurement>" + forged_xml::Repeated(c.Piece, 1u << 20) + "</measurement>";
    const TXmlShape shape = XmlShape(text, TXmlBytes::Single, {2, 16, 11});
    EXPECT_EQ(shape.Nodes, 12) << "counting stops past the limit";
    EXPECT_LE(shape.Steps, text.size() + 1000) << "no more than a look for the text's end";
    EXPECT_EQ(XmlShapeProblem(text, {2, 16, 11}), "больше 11 узлов");
    EXPECT_GE(XmlShape(text, TXmlBytes::Single, {2, 16}).Nodes, Parsed(text, TXmlBytes::Single).Nodes);
  }
}
