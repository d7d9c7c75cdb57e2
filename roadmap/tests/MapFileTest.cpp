#include "roadmap/Map.h"

#include "platform/Text1251.h"
#include "roadmap/HexText.h"
#include "roadmap/tests/TestFiles.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>

#include <sys/stat.h>

using namespace RoadMap;

namespace {

// A small complete map in the file's own layout, as the program writes it.
const std::string GoodMap =
    "<map version=\"1\" name=\"Область\">\n"
    "  <nodes>\n"
    "    <node name=\"Город\" jump=\"\" id=\"1\" type=\"1\" x=\"10.000000\" y=\"20.000000\" />\n"
    "    <node name=\"Село\" jump=\"Соседняя\" id=\"2\" type=\"4\" x=\"110.500000\" y=\"-20.250000\" />\n"
    "  </nodes>\n"
    "  <ways>\n"
    "    <way category=\"2\" ref1=\"1\" ref2=\"2\" km=\"12\" pavement=\"2\" significance=\"3\" norm=\"4\" norm_season=\"30\">\n"
    "      <object type=\"1\" param1=\"40.000000\" param2=\"12.000000\" />\n"
    "      <object type=\"6\" param1=\"4.500000\" param2=\"0.000000\" />\n"
    "    </way>\n"
    "  </ways>\n"
    "</map>\n";

// A map file whose node or way element is replaced by the given one.
std::string WithNode(const std::string& node) {
  return "<map version=\"1\"><nodes>" + node + "</nodes></map>";
}
std::string WithWay(const std::string& way) {
  return "<map version=\"1\"><nodes><node id=\"1\" type=\"3\" x=\"0\" y=\"0\"/>"
         "<node id=\"2\" type=\"3\" x=\"30\" y=\"40\"/></nodes><ways>" + way + "</ways></map>";
}
const std::string PlainWay = "category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"";

// A map whose root holds `levels` nested elements: levels + 1 in all.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<a>";
  for (int i = 0; i < levels; ++i) text += "</a>";
  return text;
}
std::string DeepNesting(int levels) { return "<map version=\"1\">" + Nested(levels) + "</map>"; }
// `count` attributes of different names, each with a blank before it.
std::string ManyAttributes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
  return text;
}
// `count` copies of a piece that opens elements and hides their end tags from a plain scan.
std::string Hiding(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

Way& AsWay(TWay* way) { return dynamic_cast<Way&>(*way); }

void ExpectSameMaps(const Map& a, const Map& b) {
  EXPECT_EQ(a.Name, b.Name);
  ASSERT_EQ(a.Nodes.size(), b.Nodes.size());
  for (std::size_t i = 0; i < a.Nodes.size(); ++i) {
    const TNode& x = *a.Nodes[i];
    const TNode& y = *b.Nodes[i];
    EXPECT_EQ(x.Id, y.Id);
    EXPECT_EQ(x.Type, y.Type);
    EXPECT_EQ(x.X, y.X);
    EXPECT_EQ(x.Y, y.Y);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Jump, y.Jump);
  }
  ASSERT_EQ(a.Ways.size(), b.Ways.size());
  for (std::size_t i = 0; i < a.Ways.size(); ++i) {
    const TWay& x = *a.Ways[i];
    const TWay& y = *b.Ways[i];
    EXPECT_EQ(x.Node1->Id, y.Node1->Id);
    EXPECT_EQ(x.Node2->Id, y.Node2->Id);
    EXPECT_EQ(x.Km, y.Km);
    EXPECT_EQ(x.Category, y.Category);
    EXPECT_EQ(x.Norm, y.Norm);
    EXPECT_EQ(x.NormSeason, y.NormSeason);
    EXPECT_EQ(x.Pavement, y.Pavement);
    EXPECT_EQ(x.Significance, y.Significance);
    EXPECT_EQ(x.Objects, y.Objects);
  }
}

class MapFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = FFolder.File(name);
    WriteBytes(path, text);
    return path;
  }
  TTempFolder FFolder;
};

TEST_F(MapFileTest, LoadsACompleteMap) {
  Map map;
  ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap))) << map.LastError();
  EXPECT_EQ(map.Name, "Область");
  ASSERT_EQ(map.Nodes.size(), 2u);
  const TNode& village = *map.Nodes[1];
  EXPECT_EQ(village.Id, 2);
  EXPECT_EQ(village.Type, 4);
  EXPECT_EQ(village.X, 110.5);
  EXPECT_EQ(village.Y, -20.25);
  EXPECT_EQ(village.Name, "Село");
  EXPECT_EQ(village.Jump, "Соседняя");
  ASSERT_EQ(map.Ways.size(), 1u);
  const Way& way = AsWay(map.Ways[0].get());
  EXPECT_EQ(way.Node1, map.Nodes[0].get());
  EXPECT_EQ(way.Node2, map.Nodes[1].get());
  EXPECT_EQ(way.Km, 12);
  EXPECT_EQ(way.Category, 2);
  EXPECT_EQ(way.Pavement, 2);
  EXPECT_EQ(way.Significance, 3);
  EXPECT_EQ(way.Norm, 4);
  EXPECT_EQ(way.NormSeason, 30);
  EXPECT_EQ(way.Objects, (std::vector<TRoadObject>{{1, 40, 12}, {6, 4.5, 0}}));
  EXPECT_NEAR(way.Length, std::hypot(100.5, 40.25), 1e-9);
  // Fitted to 200 x 200 at the end of the load: bounds (0, -20.25)-(110.5, 20).
  EXPECT_DOUBLE_EQ(map.Scale, 184 / 110.5);
  EXPECT_DOUBLE_EQ(map.CenterX, 55.25);
}

// Every broken file gives a clear error and leaves the map that was loaded before untouched.
TEST_F(MapFileTest, BrokenFilesAreRefusedWhole) {
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty file", "", "XML error"},
      {"not XML", "hello", "XML error"},
      {"truncated", GoodMap.substr(0, GoodMap.size() / 2), "XML error"},
      {"unclosed root", "<map version=\"1\"><nodes><node id=\"1\" type=\"1\" x=\"0\" y=\"0\"/></nodes>", "XML error"},
      {"only a comment", "<!-- nothing -->", "no root element"},
      {"zero byte", std::string("<map version=\"1\">\0</map>", 24), "zero byte"},
      {"no version", "<map name=\"x\"/>", "no \"version\""},
      {"bad version", "<map version=\"one\"/>", "version is not a number"},
      {"version 2", "<map version=\"2\"/>", "map version 2 is not supported"},
      {"node id 0", WithNode("<node id=\"0\" type=\"1\" x=\"0\" y=\"0\"/>"), "node id 0 is not above 0"},
      {"node type 0", WithNode("<node id=\"1\" type=\"0\" x=\"0\" y=\"0\"/>"), "node type 0 is unknown"},
      {"node type 6", WithNode("<node id=\"1\" type=\"6\" x=\"0\" y=\"0\"/>"), "node type 6 is unknown"},
      {"node without x", WithNode("<node id=\"1\" type=\"1\" y=\"0\"/>"), "\"x\" is missing"},
      {"node without id", WithNode("<node type=\"1\" x=\"0\" y=\"0\"/>"), "\"id\" is missing"},
      {"node x abc", WithNode("<node id=\"1\" type=\"1\" x=\"abc\" y=\"0\"/>"), "\"x\" is not a number"},
      {"node y nan", WithNode("<node id=\"1\" type=\"1\" x=\"0\" y=\"nan\"/>"), "\"y\" is not a number"},
      {"node x too big", WithNode("<node id=\"1\" type=\"1\" x=\"1e999\" y=\"0\"/>"), "\"x\" is not a number"},
      {"node id too big", WithNode("<node id=\"99999999999\" type=\"1\" x=\"0\" y=\"0\"/>"), "\"id\" is not a number"},
      {"dangling ref2", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"9\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"),
       "refers to node 9"},
      {"km 0", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"0\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"),
       "way km 0 is not above 0"},
      {"norm -1", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"-1\" norm_season=\"0\"/>"),
       "way norm -1 is negative"},
      {"category 0", WithWay("<way category=\"0\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"),
       "category 0"},
      {"pavement 0", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"0\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"),
       "pavement 0 is below 1"},
      {"significance 300", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"1\" significance=\"300\" norm=\"0\" norm_season=\"0\"/>"),
       "\"significance\" is out of range"},
      {"no norm_season", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"0\"/>"),
       "\"norm_season\" is missing"},
      {"km abc", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"abc\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"),
       "\"km\" is not a number"},
      {"object without type", WithWay("<way " + PlainWay + "><object param1=\"1\"/></way>"), "object: attribute \"type\" is missing"},
      {"object param2 x", WithWay("<way " + PlainWay + "><object type=\"1\" param1=\"1\" param2=\"x\"/></way>"),
       "\"param2\" is not a number"},
      {"deep nesting", DeepNesting(200000), "вложены глубже 64 уровней"},
      // The parser compares each attribute with every earlier one of its element.
      {"a node of 150,000 attributes", WithNode("<node id=\"1\" type=\"1\" x=\"0\" y=\"0\"" + ManyAttributes(150000) + "/>"),
       "у элемента больше 64 атрибутов"},
      {"a node of 65 attributes", WithNode("<node id=\"1\" type=\"1\" x=\"0\" y=\"0\"" + ManyAttributes(61) + "/>"),
       "у элемента больше 64 атрибутов"},
      {"just too deep", DeepNesting(64), "вложены глубже 64 уровней"},
      // The parser ends a processing instruction at its first '>', not at "?>".
      {"deep nesting after an instruction", "<?pi >" + DeepNesting(200000) + "<?pi ?>", "вложены глубже 64 уровней"},
      {"deep nesting inside an instruction", "<map version=\"1\"><?pi >" + Nested(200000) + "?></map>",
       "вложены глубже 64 уровней"},
      // A tag that is no element ends at its first '>' too, quotes or not.
      {"deep nesting after an odd tag", "<map version=\"1\">< '>" + Nested(200000) + "<!-- ' --></map>",
       "вложены глубже 64 уровней"},
      {"deep nesting after a closing tag", "<map version=\"1\"></ '>" + Nested(200000) + "<!-- ' --></map>",
       "вложены глубже 64 уровней"},
      // End tags the parser never sees: inside a comment it reads on past "<!-->", and inside a
      // quoted value of a declaration.
      {"deep nesting behind odd comments", "<map version=\"1\">" + Hiding("<a><a><!--></a></a>-->", 100000) + "</map>",
       "вложены глубже 64 уровней"},
      {"deep nesting behind quoted declarations",
       "<map version=\"1\">" + Hiding("<a><a><?xml version=\"></a></a>\" ?>", 100000) + "</map>", "вложены глубже 64 уровней"},
  };
  for (const auto& c : cases) {
    const std::string& text = c.text;
    const std::string error = c.error;
    Map map;
    ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap)));
    const TNode* firstNode = map.Nodes[0].get();
    const TiXmlDocument* document = map.Document.get();
    const double scale = map.Scale;

    EXPECT_FALSE(map.Load(Write("broken.rlkmap", text))) << c.what;
    EXPECT_NE(map.LastError().find(error), std::string::npos) << c.what << ": " << map.LastError();
    EXPECT_NE(map.LastError().find("broken.rlkmap"), std::string::npos) << c.what;
    // Nothing of the broken file reached the map.
    EXPECT_EQ(map.Name, "Область") << c.what;
    ASSERT_EQ(map.Nodes.size(), 2u) << c.what;
    EXPECT_EQ(map.Nodes[0].get(), firstNode) << c.what;
    EXPECT_EQ(map.Ways.size(), 1u) << c.what;
    EXPECT_EQ(map.Document.get(), document) << c.what;
    EXPECT_EQ(map.Scale, scale) << c.what;
  }
}

// Every cut of a good file and a run of damaged copies: each loads whole or is refused with a
// reason, and a refused one leaves the previous map as it was.
TEST_F(MapFileTest, CutAndDamagedFilesNeverLoadHalfway) {
  std::vector<std::string> texts;
  for (std::size_t size = 0; size < GoodMap.size(); ++size) texts.push_back(GoodMap.substr(0, size));
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const char noise[] = "<>/\"= x0-9.\xC0";
  for (int i = 0; i < 500; ++i) {
    std::string text = GoodMap;
    for (int flips = 1 + next() % 3; flips > 0; --flips) text[next() % text.size()] = noise[next() % (sizeof noise - 1)];
    texts.push_back(text);
  }
  int loaded = 0;
  for (const std::string& text : texts) {
    Map map;
    ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap)));
    if (map.Load(Write("damaged.rlkmap", text))) {
      ++loaded;
      EXPECT_TRUE(map.LastError().empty());
      for (const auto& way : map.Ways) {  // whatever loaded is whole
        EXPECT_NE(way->Node1, nullptr);
        EXPECT_NE(way->Node2, nullptr);
        EXPECT_GT(way->Km, 0);
      }
      continue;
    }
    EXPECT_FALSE(map.LastError().empty()) << text;
    EXPECT_EQ(map.Name, "Область") << text;
    EXPECT_EQ(map.Nodes.size(), 2u) << text;
    EXPECT_EQ(map.Ways.size(), 1u) << text;
  }
  EXPECT_GT(loaded, 0);  // some damage lands in names and spaces
  EXPECT_LT(loaded, static_cast<int>(texts.size()) / 2);
}

TEST_F(MapFileTest, ErrorsNameTheLine) {
  Map map;
  EXPECT_FALSE(map.Load(Write("m.rlkmap", "<map version=\"1\">\n<nodes>\n\n<node id=\"1\" type=\"9\" x=\"0\" y=\"0\"/></nodes></map>")));
  EXPECT_NE(map.LastError().find("line 4: node type 9 is unknown"), std::string::npos) << map.LastError();
}

TEST_F(MapFileTest, MissingFileIsAnError) {
  Map map;
  EXPECT_FALSE(map.Load(FFolder.File("absent.rlkmap")));
  EXPECT_NE(map.LastError().find("absent.rlkmap"), std::string::npos);
}

TEST_F(MapFileTest, AcceptedOddities) {
  const struct {
    const char* what;
    std::string text;
    std::size_t nodes, ways;
  } cases[] = {
      {"no nodes and ways", "<map version=\"1\" name=\"Пусто\"/>", 0, 0},
      {"any root name", "<karta version=\"1\"><nodes><node id=\"3\" type=\"5\" x=\"0\" y=\"0\"/></nodes></karta>", 1, 0},
      {"integers read as %d", WithNode("<node id=\"12.5\" type=\" 2\" x=\"1\" y=\"2\"/>"), 1, 0},
      {"object params missing", WithWay("<way " + PlainWay + "><object type=\"9\"/></way>"), 2, 1},
      {"way from a node to itself", WithWay("<way category=\"1\" ref1=\"1\" ref2=\"1\" km=\"5\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/>"), 2, 1},
      {"second nodes element ignored", "<map version=\"1\"><nodes/><nodes><node id=\"0\" type=\"0\"/></nodes></map>", 0, 0},
  };
  for (const auto& c : cases) {
    Map map;
    ASSERT_TRUE(map.Load(Write("odd.rlkmap", c.text))) << c.what << ": " << map.LastError();
    EXPECT_EQ(map.Nodes.size(), c.nodes) << c.what;
    EXPECT_EQ(map.Ways.size(), c.ways) << c.what;
  }
}

TEST_F(MapFileTest, NestingUpToTheLimitLoads) {
  Map map;
  EXPECT_TRUE(map.Load(Write("m.rlkmap", DeepNesting(63)))) << map.LastError();
}

TEST_F(MapFileTest, RewrittenAttributesKeepTheirPlace) {
  Map map;
  ASSERT_TRUE(map.Load(Write("m.rlkmap", "<map name=\"A\" version=\"1\"><nodes><node id=\"1\" type=\"1\" x=\"0\" y=\"0\" name=\"a\"/></nodes></map>")));
  map.Nodes[0]->X = 5;
  map.Nodes[0]->SaveToXml();
  const std::string path = FFolder.File("saved.rlkmap");
  ASSERT_TRUE(map.Save(path));
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("<map name=\"A\" version=\"1\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<node id=\"1\" type=\"1\" x=\"5.000000\" y=\"0.000000\" name=\"a\" jump=\"\" />"), std::string::npos) << text;
}

TEST_F(MapFileTest, IntegerAttributesScanLikePercentD) {
  Map map;
  ASSERT_TRUE(map.Load(Write("m.rlkmap", WithNode("<node id=\"12.5\" type=\" 2\" x=\"1\" y=\"2\"/>"))));
  EXPECT_EQ(map.Nodes[0]->Id, 12);
  EXPECT_EQ(map.Nodes[0]->Type, 2);
}

TEST_F(MapFileTest, MissingObjectParamsReadAsZero) {
  Map map;
  ASSERT_TRUE(map.Load(Write("m.rlkmap", WithWay("<way " + PlainWay + "><object type=\"1\" param1=\"3\"/><object type=\"9\"/></way>"))));
  EXPECT_EQ(map.Ways[0]->Objects, (std::vector<TRoadObject>{{1, 3, 0}, {9, 0, 0}}));
}

TEST_F(MapFileTest, DuplicateIdsLoadAndWaysTakeTheFirst) {
  Map map;
  ASSERT_TRUE(map.Load(Write("m.rlkmap",
                             "<map version=\"1\"><nodes><node id=\"5\" type=\"1\" x=\"0\" y=\"0\"/>"
                             "<node id=\"5\" type=\"2\" x=\"9\" y=\"9\"/><node id=\"6\" type=\"3\" x=\"3\" y=\"4\"/></nodes>"
                             "<ways><way category=\"1\" ref1=\"6\" ref2=\"5\" km=\"1\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/></ways></map>")));
  ASSERT_EQ(map.Nodes.size(), 3u);
  EXPECT_EQ(map.Ways[0]->Node2, map.Nodes[0].get());
  EXPECT_EQ(map.FindNode(5), map.Nodes[0].get());
  EXPECT_EQ(AsWay(map.Ways[0].get()).Length, 5);
}

TEST_F(MapFileTest, WayToASecondNodeOfADuplicateIdSurvivesSaving) {
  Map map;
  ASSERT_TRUE(map.Load(Write("m.rlkmap",
                             "<map version=\"1\"><nodes><node id=\"5\" type=\"1\" x=\"0\" y=\"0\"/>"
                             "<node id=\"5\" type=\"2\" x=\"9\" y=\"9\"/><node id=\"6\" type=\"3\" x=\"3\" y=\"4\"/></nodes>"
                             "<ways><way category=\"1\" ref1=\"6\" ref2=\"5\" km=\"1\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\"/></ways></map>")));
  TNode* second = map.Nodes[1].get();
  ASSERT_NE(map.AddWay(map.Nodes[2].get(), second), nullptr);
  EXPECT_EQ(second->Id, 7);
  EXPECT_EQ(map.Nodes[0]->Id, 5);  // the node the file's way means keeps its id
  const std::string path = FFolder.File("saved.rlkmap");
  ASSERT_TRUE(map.Save(path));
  Map loaded;
  ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
  ExpectSameMaps(map, loaded);
  EXPECT_EQ(loaded.Ways[1]->Node2, loaded.Nodes[1].get());
}

TEST_F(MapFileTest, Version0IsMigrated) {
  const struct {
    const char* subordination;  // null: no attribute
    int significance;
    bool attributeStays;
  } cases[] = {
      {nullptr, 1, false}, {"1", 1, false}, {"2", 3, false}, {"5", 1, false}, {"abc", 1, true},
  };
  for (const auto& c : cases) {
    std::string sub = c.subordination ? std::string(" subordination=\"") + c.subordination + "\"" : "";
    // A version 0 way knew neither pavement nor significance.
    std::string text = WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\"" + sub + " norm=\"0\" norm_season=\"0\"/>");
    text.replace(text.find("version=\"1\""), 11, "version=\"0\"");
    Map map;
    ASSERT_TRUE(map.Load(Write("old.rlkmap", text))) << map.LastError();
    ASSERT_EQ(map.Ways.size(), 1u);
    EXPECT_EQ(map.Ways[0]->Significance, c.significance) << (c.subordination ? c.subordination : "none");
    EXPECT_EQ(map.Ways[0]->Pavement, 1);
    const Way& way = AsWay(map.Ways[0].get());
    EXPECT_EQ(way.Element->Attribute("subordination") != nullptr, c.attributeStays);
    EXPECT_STREQ(map.Document->RootElement()->Attribute("version"), "1");
  }
}

TEST_F(MapFileTest, Version0OverridesStoredPavementAndSignificance) {
  std::string text = WithWay("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"5\" pavement=\"2\" significance=\"4\" norm=\"0\" norm_season=\"0\"/>");
  text.replace(text.find("version=\"1\""), 11, "version=\"0\"");
  Map map;
  ASSERT_TRUE(map.Load(Write("old.rlkmap", text)));
  EXPECT_EQ(map.Ways[0]->Pavement, 1);
  EXPECT_EQ(map.Ways[0]->Significance, 1);
}

TEST_F(MapFileTest, NewMapSavedAtOnceHoldsTheRootOnly) {
  Map map;
  map.Name = "Новая";
  std::string path = FFolder.File("new.rlkmap");
  ASSERT_TRUE(map.Save(path)) << map.LastError();
  TiXmlDocument document;
  ASSERT_TRUE(document.Parse(ReadBytes(path).c_str(), nullptr, TIXML_ENCODING_LEGACY) || !document.Error());
  const TiXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Value(), "map");
  EXPECT_STREQ(root->Attribute("version"), "1");
  EXPECT_STREQ(root->Attribute("name"), "Новая");
  EXPECT_EQ(root->FirstChild(), nullptr);
  EXPECT_EQ(ReadBytes(path).rfind("<?xml", 0), std::string::npos);  // no declaration is added
}

TEST_F(MapFileTest, SavedLayoutAndNumberFormat) {
  Map map;
  map.Name = "М";
  TNode* a = map.AddNode(12.5, -3);
  a->Name = "А";
  a->Jump = "Б";
  a->SaveToXml();
  TWay* way = map.AddWay(a, map.AddNode(0.125, 1e6));
  way->Objects = {{5, 11.5, 0}};
  way->SaveToXml();
  std::string path = FFolder.File("layout.rlkmap");
  ASSERT_TRUE(map.Save(path)) << map.LastError();
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("<map version=\"1\" name=\"М\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<node name=\"А\" jump=\"Б\" id=\"1\" type=\"3\" x=\"12.500000\" y=\"-3.000000\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("x=\"0.125000\" y=\"1000000.000000\""), std::string::npos) << text;
  EXPECT_NE(text.find("<way category=\"1\" ref1=\"1\" ref2=\"2\" km=\"1\" pavement=\"1\" significance=\"1\" norm=\"0\" norm_season=\"0\">"),
            std::string::npos) << text;
  EXPECT_NE(text.find("<object type=\"5\" param1=\"11.500000\" param2=\"0.000000\" />"), std::string::npos) << text;
  EXPECT_LT(text.find("<nodes>"), text.find("<ways>"));
}

TEST_F(MapFileTest, RoundTripKeepsEverything) {
  Map map;
  map.Name = "Карта \"№1\" & <пробная>";
  TNode* a = map.AddNode(12.5, -7.25);
  a->Name = "Усть-Кут  двойной пробел\tтаб\nстрока 'кавычка' &#x41;";
  a->Jump = "Соседняя карта";
  a->Type = 1;
  TNode* b = map.AddNode(0.000001, 1e7);
  b->Name = "все байты \x80\x98\xA0\xFF\x01";
  b->Type = 5;
  TNode* c = map.AddNode(-100, 0);
  for (TNode* n : {a, b, c}) n->SaveToXml();
  TWay* ab = map.AddWay(a, b);
  ab->Km = 120;
  ab->Category = 3;
  ab->Norm = 7;
  ab->NormSeason = 30;
  ab->Pavement = 2;
  ab->Significance = 5;
  ab->Objects = {{1, 40, 12.75}, {2, 4.5, 0}, {9, -1, 2}};
  ab->SaveToXml();
  map.AddWay(c, b);
  std::string path = FFolder.File("round.rlkmap");
  ASSERT_TRUE(map.Save(path)) << map.LastError();

  Map loaded;
  ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
  ExpectSameMaps(map, loaded);

  // Saving what was loaded gives the same bytes again.
  std::string again = FFolder.File("again.rlkmap");
  ASSERT_TRUE(loaded.Save(again)) << loaded.LastError();
  EXPECT_EQ(ReadBytes(again), ReadBytes(path));
}

TEST_F(MapFileTest, SixDecimalsIsAllTheFileKeeps) {
  Map map;
  map.AddNode(1.0 / 3, -2.0000004);
  std::string path = FFolder.File("m.rlkmap");
  ASSERT_TRUE(map.Save(path));
  Map loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.Nodes[0]->X, 0.333333);
  EXPECT_EQ(loaded.Nodes[0]->Y, -2.0);
}

TEST_F(MapFileTest, EditedMapRoundTrips) {
  Map map;
  ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap)));
  TNode* added = map.AddNode(50, 50);
  added->Name = "Развилка";
  added->SaveToXml();
  map.AddWay(map.Nodes[1].get(), added)->Km = 3;
  map.Ways.back()->SaveToXml();
  map.DeleteNode(map.Nodes[0].get());
  map.Name = "Изменённая";
  std::string path = FFolder.File("edited.rlkmap");
  ASSERT_TRUE(map.Save(path)) << map.LastError();
  Map loaded;
  ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
  ExpectSameMaps(map, loaded);
  EXPECT_EQ(loaded.Ways.size(), 1u);
  EXPECT_EQ(loaded.Ways[0]->Km, 3);
}

// A map saved into a maps folder shared with other posts' accounts is made by the umask (0640
// under 027, for the folder's group), as any program makes a file.
TEST_F(MapFileTest, ANewMapFileFollowsTheUmask) {
  Map map;
  ASSERT_TRUE(map.Load(Write("source.rlkmap", GoodMap)));
  const std::string path = FFolder.File("shared.rlkmap");
  const mode_t old = ::umask(027);
  const bool saved = map.Save(path);
  ::umask(old);
  ASSERT_TRUE(saved) << map.LastError();
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
}

TEST_F(MapFileTest, SaveReplacesTheFileWhole) {
  Map map;
  std::string path = Write("map.rlkmap", GoodMap);
  ASSERT_TRUE(map.Load(path));
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  map.Name = "Новое имя";
  ASSERT_TRUE(map.Save(path)) << map.LastError();
  EXPECT_NE(ReadBytes(path).find("name=\"Новое имя\""), std::string::npos);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
  // Nothing but the map is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(MapFileTest, FailedSaveLeavesNoTraceAndSaysWhy) {
  Map map;
  ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap)));
  std::filesystem::create_directory(FFolder.File("taken.rlkmap"));
  EXPECT_FALSE(map.Save(FFolder.File("taken.rlkmap")));
  EXPECT_NE(map.LastError().find("taken.rlkmap"), std::string::npos) << map.LastError();
  EXPECT_FALSE(map.Save(FFolder.File("no/such/folder.rlkmap")));
  EXPECT_FALSE(map.LastError().empty());
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) entries += !entry.path().empty();
  EXPECT_EQ(entries, 2);  // good.rlkmap and the folder
}

TEST_F(MapFileTest, ADocumentThatWouldNotLoadIsNotWritten) {
  Map map;
  std::string path = Write("good.rlkmap", GoodMap);
  ASSERT_TRUE(map.Load(path));
  map.Nodes[0]->Id = 0;
  map.Nodes[0]->SaveToXml();
  EXPECT_FALSE(map.Save(path));
  EXPECT_NE(map.LastError().find("node id 0 is not above 0"), std::string::npos) << map.LastError();
  EXPECT_EQ(ReadBytes(path), GoodMap);
}

TEST_F(MapFileTest, FileNamesAre1251) {
  Map map;
  map.Name = "Имя";
  const std::string path = platform::FromOsPath(FFolder.Path().string()) + "/Карта области.rlkmap";
  ASSERT_TRUE(map.Save(path)) << map.LastError();
  EXPECT_TRUE(std::filesystem::exists(FFolder.Path() / u8"Карта области.rlkmap"));
  Map loaded;
  ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
  EXPECT_EQ(loaded.Name, "Имя");
}

TEST_F(MapFileTest, CleanLoadClearsTheLastError) {
  Map map;
  EXPECT_FALSE(map.Load(FFolder.File("absent.rlkmap")));
  ASSERT_TRUE(map.Load(Write("good.rlkmap", GoodMap)));
  EXPECT_TRUE(map.LastError().empty());
}

}  // namespace
