#include "roadmap/Map.h"

#include "core/XmlDepth.h"
#include "platform/FileIO.h"
#include "roadmap/Background.h"
#include "roadmap/HexText.h"
#include "roadmap/SignBitmaps.h"
#include "roadmap/XmlValues.h"

#include <QImage>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

// Invariants kept by every operation:
// - Document is never null; each Node of Nodes owns one "node" element of the root's first
//   "nodes" element, each Way of Ways one "way" element of its first "ways" element;
// - Node1 and Node2 of every way are nodes of this map, and Ref1/Ref2 are their ids;
// - Length, DirX and DirY of a way follow its end nodes after UpdateWays;
// - Hot is null or an item of this map.
// Load reads a whole file into a separate document and item lists and swaps them in only
// when everything was read, so a failed load changes nothing.

namespace RoadMap {
namespace {

constexpr std::size_t MaxPictureBytes = 100u << 20;  // its hexadecimal text stays below MaxMapFileBytes
constexpr double HitPixels = 10;

std::string At(const TiXmlElement& element, const std::string& problem) {
  return "line " + std::to_string(element.Row()) + ": " + problem;
}

std::string ExtensionOf(const std::string& fileName) {
  auto dot = fileName.rfind('.');
  auto slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

// A version 0 file knew no pavement and kept subordination in place of significance.
void MigrateFromVersion0(TiXmlElement& root) {
  TiXmlElement* ways = root.FirstChildElement("ways");
  if (!ways) return;
  for (TiXmlElement* way = ways->FirstChildElement("way"); way; way = way->NextSiblingElement("way")) {
    way->SetAttribute("pavement", "1");
    way->SetAttribute("significance", "1");
    auto subordination = ReadIntAttr(*way, "subordination");
    if (subordination.State != TAttrState::Ok) continue;
    if (subordination.Value == 2) way->SetAttribute("significance", "3");
    way->RemoveAttribute("subordination");
  }
}

TNode* FirstNodeWithId(const std::vector<std::unique_ptr<TNode>>& nodes, int32_t id) {
  for (const auto& node : nodes)
    if (node->Id == id) return node.get();
  return nullptr;
}

// Everything a map file holds, read apart from any map.
struct TContent {
  std::string Name;
  std::vector<std::unique_ptr<TNode>> Nodes;
  std::vector<std::unique_ptr<TWay>> Ways;
  TiXmlElement* BackgroundElement = nullptr;
};

std::string ReadNodes(TiXmlElement& root, TContent& content) {
  TiXmlElement* nodes = root.FirstChildElement("nodes");
  if (!nodes) return {};
  for (TiXmlElement* element = nodes->FirstChildElement("node"); element;
       element = element->NextSiblingElement("node")) {
    auto node = std::make_unique<Node>();
    node->Element = element;
    std::string problem;
    if (!node->ReadXml(&problem)) return At(*element, problem);
    if (node->Id <= 0) return At(*element, "node id " + FormatInt(node->Id) + " is not above 0");
    if (node->Type < MinNodeType || node->Type > MaxNodeType)
      return At(*element, "node type " + FormatInt(node->Type) + " is unknown (1 to 5 are known)");
    content.Nodes.push_back(std::move(node));
  }
  return {};
}

std::string CheckWayValues(const Way& way) {
  if (way.Km <= 0) return "way km " + FormatInt(way.Km) + " is not above 0";
  if (way.Significance < 1) return "way significance " + FormatInt(way.Significance) + " is below 1";
  if (way.Pavement < 1) return "way pavement " + FormatInt(way.Pavement) + " is below 1";
  if (way.Category <= 0) return "way category " + FormatInt(way.Category) + " is not above 0";
  if (way.Norm < 0) return "way norm " + FormatInt(way.Norm) + " is negative";
  if (way.NormSeason < 0) return "way norm_season " + FormatInt(way.NormSeason) + " is negative";
  return {};
}

std::string ReadWays(TiXmlElement& root, TContent& content) {
  TiXmlElement* ways = root.FirstChildElement("ways");
  if (!ways) return {};
  for (TiXmlElement* element = ways->FirstChildElement("way"); element;
       element = element->NextSiblingElement("way")) {
    auto way = std::make_unique<Way>();
    way->Element = element;
    std::string problem;
    if (!way->ReadXml(&problem)) return At(*element, problem);
    way->Node1 = FirstNodeWithId(content.Nodes, way->Ref1);
    way->Node2 = FirstNodeWithId(content.Nodes, way->Ref2);
    if (!way->Node1) return At(*element, "way refers to node " + FormatInt(way->Ref1) + ", which the map does not have");
    if (!way->Node2) return At(*element, "way refers to node " + FormatInt(way->Ref2) + ", which the map does not have");
    problem = CheckWayValues(*way);
    if (!problem.empty()) return At(*element, problem);
    way->UpdateGeometry();
    content.Ways.push_back(std::move(way));
  }
  return {};
}

// Reads a parsed map document (migrating an older version in place). Empty on success, else
// what was wrong and where.
std::string ReadContent(TiXmlDocument& document, TContent& content) {
  TiXmlElement* root = document.RootElement();
  if (!root) return "the file has no root element";
  auto version = ReadIntAttr(*root, "version");
  if (version.State == TAttrState::Missing) return At(*root, "the root element has no \"version\" attribute");
  if (version.State == TAttrState::Malformed) return At(*root, "the map version is not a number");
  if (version.Value == 0) {
    MigrateFromVersion0(*root);
    version.Value = 1;
  }
  root->SetAttribute("version", "1");
  if (version.Value != 1) return At(*root, "map version " + FormatInt(version.Value) + " is not supported");
  content.Name = ReadTextAttr(*root, "name");
  std::string problem = ReadNodes(*root, content);
  if (problem.empty()) problem = ReadWays(*root, content);
  if (!problem.empty()) return problem;
  content.BackgroundElement = root->FirstChildElement("background");
  return {};
}

// Parses map text into a document. Empty on success, else what was wrong.
std::string ParseMapText(const std::string& text, TiXmlDocument& document) {
  if (text.find('\0') != std::string::npos) return "the file holds a zero byte; it is not a map file";
  // TinyXML reads nested elements recursively, and its time grows with the square of one
  // element's attributes: a forged file could overflow the stack or hold the editor for hours.
  if (std::string problem = XmlShapeProblem(text, {MaxXmlDepth, MaxXmlAttributes}); !problem.empty()) return problem;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (document.Error()) {
    return "XML error at line " + std::to_string(document.ErrorRow()) + ", column " +
           std::to_string(document.ErrorCol()) + ": " + document.ErrorDesc();
  }
  return {};
}

}  // namespace

double ClampScale(double scale) {
  if (!(scale >= MinScale)) return MinScale;  // NaN too
  return std::min(scale, MaxScale);
}

Map::Map() : Document(std::make_unique<TiXmlDocument>()), Signs(SignBitmaps()) {}

Map::~Map() = default;

bool Map::Fail(std::string error) {
  FLastError = std::move(error);
  return false;
}

TMapPoint Map::MapToScreen(double x, double y) const {
  return {(x - CenterX) * Scale, (y - CenterY) * Scale};
}

TMapPoint Map::ScreenToMap(double sx, double sy) const {
  return {sx / Scale + CenterX, sy / Scale + CenterY};
}

void Map::CalcBounds() {
  MinX = MinY = MaxX = MaxY = 0;
  auto widen = [this](double x, double y) {
    MinX = std::min(MinX, x);
    MinY = std::min(MinY, y);
    MaxX = std::max(MaxX, x);
    MaxY = std::max(MaxY, y);
  };
  for (const auto& node : Nodes) widen(node->X, node->Y);
  if (Background) {
    widen(BgX, BgY);
    widen(BgX + BgWidth, BgY + BgHeight);
  }
}

void Map::FitToView(int32_t width, int32_t height) {
  CalcBounds();
  CenterX = (MinX + MaxX) / 2;
  CenterY = (MinY + MaxY) / 2;
  const double sx = (MaxX - MinX > 0.001 && width > 16) ? (width - 16) / (MaxX - MinX) : 1;
  const double sy = (MaxY - MinY > 0.001 && height > 16) ? (height - 16) / (MaxY - MinY) : 1;
  Scale = ClampScale(std::min(sx, sy));
}

void Map::ClearSelection() {
  for (auto& way : Ways) way->Selected = false;
  for (auto& node : Nodes) node->Selected = false;
}

TNode* Map::NodeAt(double x, double y) const {
  const double t = HitPixels / Scale;
  for (const auto& node : Nodes) {
    const double dx = node->X - x;
    const double dy = node->Y - y;
    if (std::abs(dx) < t && std::abs(dy) < t && dx * dx + dy * dy < t * t) return node.get();
  }
  return nullptr;
}

TWay* Map::WayAt(double x, double y) const {
  const double t = HitPixels / Scale;
  for (const auto& item : Ways) {
    const auto* way = dynamic_cast<const Way*>(item.get());
    if (!way || !way->Node1) continue;
    const double dx = x - way->Node1->X;
    const double dy = y - way->Node1->Y;
    if (way->Length < MinWayLength) {
      // A way of no length has no direction: it is hit only near its end point.
      if (dx * dx + dy * dy < t * t) return item.get();
      continue;
    }
    const double along = dx * way->DirX + dy * way->DirY;
    const double across = -dx * way->DirY + dy * way->DirX;
    if (along > -t && along < way->Length + t && std::abs(across) < t) return item.get();
  }
  return nullptr;
}

TWay* Map::FindWay(const TNode* a, const TNode* b) const {
  for (const auto& way : Ways) {
    if ((way->Node1 == a && way->Node2 == b) || (way->Node1 == b && way->Node2 == a)) return way.get();
  }
  return nullptr;
}

TNode* Map::FindNode(int32_t id) const { return FirstNodeWithId(Nodes, id); }

TiXmlElement* Map::GetRootElement() {
  if (TiXmlElement* root = Document->RootElement()) return root;
  auto* root = new TiXmlElement("map");
  root->SetAttribute("version", "1");
  root->SetAttribute("name", Name);
  Document->LinkEndChild(root);
  return root;
}

TiXmlElement* Map::ChildOfRoot(const char* name, bool create) {
  TiXmlElement* root = create ? GetRootElement() : Document->RootElement();
  if (!root) return nullptr;
  TiXmlElement* child = root->FirstChildElement(name);
  if (!child && create) {
    child = new TiXmlElement(name);
    root->LinkEndChild(child);
  }
  return child;
}

TNode* Map::AddNode(double x, double y) {
  auto node = std::make_unique<Node>();
  node->Id = NewNodeId();
  node->Type = NewNodeType;
  node->X = x;
  node->Y = y;
  node->Valid = true;
  node->Element = new TiXmlElement("node");
  ChildOfRoot("nodes", true)->LinkEndChild(node->Element);
  node->SaveToXml();
  Nodes.push_back(std::move(node));
  return Nodes.back().get();
}

int32_t Map::NewNodeId() const {
  int32_t largest = 0;
  for (const auto& node : Nodes) largest = std::max(largest, node->Id);
  if (largest < INT32_MAX) return largest + 1;
  int32_t id = 1;  // no id above the largest: take the first free one
  while (FindNode(id)) ++id;
  return id;
}

// A file may give two nodes one id, and its ways always mean the first of them. A way made to
// a later one would come back joined to the wrong node, so such a node gets an id of its own
// first. No way of the file refers to it, only ways made since, which follow it here.
void Map::TakeOwnId(TNode* node) {
  if (FindNode(node->Id) == node) return;
  node->Id = NewNodeId();
  node->SaveToXml();
  for (auto& item : Ways) {
    auto* way = dynamic_cast<Way*>(item.get());
    if (!way || (way->Node1 != node && way->Node2 != node)) continue;
    if (way->Node1 == node) way->Ref1 = node->Id;
    if (way->Node2 == node) way->Ref2 = node->Id;
    way->SaveToXml();
  }
}

TWay* Map::AddWay(TNode* a, TNode* b) {
  auto owns = [this](const TNode* n) {
    return std::any_of(Nodes.begin(), Nodes.end(), [n](const auto& node) { return node.get() == n; });
  };
  if (!a || !b || !owns(a) || !owns(b) || FindWay(a, b)) return nullptr;
  TakeOwnId(a);
  TakeOwnId(b);
  auto way = std::make_unique<Way>();
  way->Node1 = a;
  way->Node2 = b;
  way->Ref1 = a->Id;
  way->Ref2 = b->Id;
  way->Km = 1;
  way->Significance = 1;
  way->Pavement = 1;
  way->Category = 1;
  way->Valid = true;
  way->UpdateGeometry();
  way->Element = new TiXmlElement("way");
  ChildOfRoot("ways", true)->LinkEndChild(way->Element);
  way->SaveToXml();
  Ways.push_back(std::move(way));
  return Ways.back().get();
}

void Map::DeleteWay(TWay* way) {
  auto it = std::find_if(Ways.begin(), Ways.end(), [way](const auto& item) { return item.get() == way; });
  if (it == Ways.end()) return;
  if (auto* bound = dynamic_cast<Way*>(way); bound && bound->Element) {
    if (TiXmlElement* ways = ChildOfRoot("ways", false)) ways->RemoveChild(bound->Element);
  }
  if (std::holds_alternative<TWay*>(Hot) && std::get<TWay*>(Hot) == way) Hot = std::monostate{};
  Ways.erase(it);
}

void Map::DeleteNode(TNode* node) {
  auto it = std::find_if(Nodes.begin(), Nodes.end(), [node](const auto& item) { return item.get() == node; });
  if (it == Nodes.end()) return;
  std::vector<TWay*> joined;
  for (const auto& way : Ways)
    if (way->Node1 == node || way->Node2 == node) joined.push_back(way.get());
  for (TWay* way : joined) DeleteWay(way);
  if (auto* bound = dynamic_cast<Node*>(node); bound && bound->Element) {
    if (TiXmlElement* nodes = ChildOfRoot("nodes", false)) nodes->RemoveChild(bound->Element);
  }
  if (std::holds_alternative<TNode*>(Hot) && std::get<TNode*>(Hot) == node) Hot = std::monostate{};
  Nodes.erase(std::find_if(Nodes.begin(), Nodes.end(), [node](const auto& item) { return item.get() == node; }));
}

void Map::UpdateWays(const TNode* node) {
  for (auto& item : Ways) {
    auto* way = dynamic_cast<Way*>(item.get());
    if (way && (!node || way->Node1 == node || way->Node2 == node)) way->UpdateGeometry();
  }
}

void Map::FreeItems() {
  Name.clear();
  Hot = std::monostate{};
  Ways.clear();
  Nodes.clear();
  Background.reset();
  Scale = 1;
  CenterX = CenterY = 0;
  BgX = BgY = BgWidth = BgHeight = 0;
}

void Map::Clear() {
  Document = std::make_unique<TiXmlDocument>();
  FreeItems();
}

bool Map::Load(const std::string& fileName1251) {
  std::string error;
  auto text = platform::ReadFileUpTo(fileName1251, MaxMapFileBytes, error);
  if (!text) return Fail(error);
  auto document = std::make_unique<TiXmlDocument>();
  error = ParseMapText(*text, *document);
  TContent content;
  if (error.empty()) error = ReadContent(*document, content);
  if (!error.empty()) return Fail("map '" + fileName1251 + "': " + error);

  FreeItems();
  Document = std::move(document);
  Name = std::move(content.Name);
  Nodes = std::move(content.Nodes);
  Ways = std::move(content.Ways);
  LoadBackground(content.BackgroundElement);
  FitToView(200, 200);
  FLastError.clear();
  return true;
}

bool Map::Save(const std::string& fileName1251) {
  TiXmlElement* root = GetRootElement();
  root->SetAttribute("name", Name);
  // The rectangle is written only for a picture that is shown: one that cannot be shown keeps
  // the rectangle its file had.
  TiXmlElement* background = root->FirstChildElement("background");
  if (background && Background) {
    background->SetAttribute("x", FormatDouble(BgX));
    background->SetAttribute("y", FormatDouble(BgY));
    background->SetAttribute("width", FormatDouble(BgWidth));
    background->SetAttribute("height", FormatDouble(BgHeight));
  }
  TiXmlPrinter printer;
  Document->Accept(&printer);
  const std::string text = printer.Str();

  // Never replace a map file with one that would not load back.
  TiXmlDocument check;
  TContent content;
  std::string error = ParseMapText(text, check);
  if (error.empty()) error = ReadContent(check, content);
  if (!error.empty()) return Fail("map '" + fileName1251 + "' not saved, it would not load back: " + error);

  if (!platform::SaveDocumentFile(fileName1251, text, error)) return Fail(error);
  FLastError.clear();
  return true;
}

void Map::SetBackground(const std::string& fileName1251) {
  const std::string ext = ExtensionOf(fileName1251);
  const TPictureFormat format = CreateGraphicByExt(ext);
  if (format == TPictureFormat::None) {
    Fail("'" + fileName1251 + "' is not a picture a map can hold (.bmp, .jpg, .jpeg, .emf, .wmf)");
    return;
  }
  std::string error;
  auto bytes = platform::ReadFileUpTo(fileName1251, MaxPictureBytes, error);
  if (!bytes) {
    Fail(error);
    return;
  }
  auto image = DecodePicture(format, *bytes);
  if (!image && format != TPictureFormat::Metafile) {
    Fail("'" + fileName1251 + "' cannot be read as a picture");
    return;
  }
  TiXmlElement* element = ChildOfRoot("background", true);
  element->Clear();
  element->SetAttribute("ext", ext);
  element->LinkEndChild(new TiXmlText(BytesToHex(*bytes)));
  Background = std::move(image);
  if (Background) {
    BgWidth = Background->width();
    BgHeight = Background->height();
    FLastError.clear();
  } else {
    Fail("'" + fileName1251 + "' is kept in the map, but a Windows metafile cannot be shown here");
  }
}

void Map::LoadBackground(const TiXmlElement* element) {
  Background.reset();
  const char* text = element ? element->GetText() : nullptr;
  if (!text) return;
  auto image = DecodePicture(CreateGraphicByExt(ReadTextAttr(*element, "ext")), HexToBytes(text));
  if (!image) return;  // the element keeps the bytes for a program that can show them
  Background = std::move(image);
  BgX = BgY = 0;
  BgWidth = Background->width();
  BgHeight = Background->height();
  const std::pair<const char*, double*> fields[] = {{"x", &BgX}, {"y", &BgY}, {"width", &BgWidth}, {"height", &BgHeight}};
  for (const auto& [name, field] : fields) {
    auto value = ReadDoubleAttr(*element, name);
    if (value.State == TAttrState::Ok) *field = value.Value;
  }
}

std::string Map::GetBackgroundBytes() const {
  const TiXmlElement* root = Document->RootElement();
  const TiXmlElement* element = root ? root->FirstChildElement("background") : nullptr;
  const char* text = element ? element->GetText() : nullptr;
  return text ? HexToBytes(text) : std::string();
}

const QImage* Map::GetBackground() const { return Background.get(); }

}  // namespace RoadMap
