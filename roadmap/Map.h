// A road map: nodes and ways with their geometry, hit tests and editing operations, bound to
// the XML document of its map file. Every node and way owns one element of that document;
// adding and deleting keep the document in step, field changes reach it through SaveToXml.
#pragma once

#include "roadmap/Node.h"
#include "roadmap/Way.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QImage;
class QPainter;
class QRect;
class TiXmlDocument;
class TiXmlElement;

namespace RoadMap {

class TMapCanvas;

struct TMapPoint {
  double X = 0;
  double Y = 0;
};

// The item under the mouse: none, a node or a way of the map.
using THotItem = std::variant<std::monostate, TNode*, TWay*>;

class TMap {
 public:
  virtual ~TMap() = default;

  std::string Name;  // also the key by which jumps and the route view find maps
  std::vector<std::unique_ptr<TNode>> Nodes;  // drawing and hit-test order
  std::vector<std::unique_ptr<TWay>> Ways;
  THotItem Hot;
  double Scale = 1;  // screen pixels per map unit
  double CenterX = 0;
  double CenterY = 0;
  double BgX = 0;
  double BgY = 0;
  double BgWidth = 0;
  double BgHeight = 0;
  double MinX = 0;
  double MinY = 0;
  double MaxX = 0;
  double MaxY = 0;
  int32_t Season = 0;  // 0: ways judged by Norm; 1: by NormSeason
  bool ShowSignificance = false;
  bool ShowNorm = false;
  bool ShowKm = false;
  bool ShowSigns = false;
  bool ShowObjects = false;

  virtual void Draw(QPainter& canvas, const QRect& rect) = 0;
  // Screen values are offsets from the middle of the drawing area.
  virtual TMapPoint MapToScreen(double x, double y) const = 0;
  virtual TMapPoint ScreenToMap(double sx, double sy) const = 0;
  virtual void FitToView(int32_t width, int32_t height) = 0;
  virtual void SetBackground(const std::string& fileName1251) = 0;
  virtual void ClearSelection() = 0;
  virtual TNode* NodeAt(double x, double y) const = 0;
  virtual TWay* WayAt(double x, double y) const = 0;
  virtual TWay* FindWay(const TNode* a, const TNode* b) const = 0;
  virtual void DeleteNode(TNode* node) = 0;
  virtual void DeleteWay(TWay* way) = 0;
  virtual TNode* AddNode(double x, double y) = 0;
  virtual TWay* AddWay(TNode* a, TNode* b) = 0;
  virtual void UpdateWays(const TNode* node) = 0;
  virtual void Clear() = 0;
  virtual bool Load(const std::string& fileName1251) = 0;
  virtual bool Save(const std::string& fileName1251) = 0;
};

class Map : public TMap {
 public:
  Map();
  ~Map() override;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  void Draw(QPainter& canvas, const QRect& rect) override;
  TMapPoint MapToScreen(double x, double y) const override;
  TMapPoint ScreenToMap(double sx, double sy) const override;
  void FitToView(int32_t width, int32_t height) override;
  // Stores the picture file inside the map. A file that cannot be taken (unknown kind, not
  // readable, not decodable) changes nothing: the map keeps showing and storing its old
  // picture, and LastError says why. A Windows metafile is stored but not shown.
  void SetBackground(const std::string& fileName1251) override;
  void ClearSelection() override;
  TNode* NodeAt(double x, double y) const override;
  TWay* WayAt(double x, double y) const override;
  TWay* FindWay(const TNode* a, const TNode* b) const override;
  void DeleteNode(TNode* node) override;
  void DeleteWay(TWay* way) override;
  TNode* AddNode(double x, double y) override;
  // Null when a way already joins a and b in either direction.
  TWay* AddWay(TNode* a, TNode* b) override;
  void UpdateWays(const TNode* node) override;
  void Clear() override;
  // Reads a whole map file. On any fault the map stays exactly as it was and LastError says
  // what was wrong and where; there is never a partly loaded map.
  bool Load(const std::string& fileName1251) override;
  // Writes the document through a temporary file that replaces the target. A document that
  // would not load back is not written (LastError says why).
  bool Save(const std::string& fileName1251) override;

  virtual void CalcBounds();
  // The background picture, or null when there is none or it cannot be shown.
  virtual const QImage* GetBackground() const;

  TNode* FindNode(int32_t id) const;  // the first node with that id, or null
  TiXmlElement* GetRootElement();
  void FreeItems();
  // The picture element's bytes decoded; empty when there is none.
  std::string GetBackgroundBytes() const;
  const std::string& LastError() const { return FLastError; }

  // One road object at the screen point (px, py) of a way whose unit direction is (dirX, dirY).
  void DrawRoadObject(TMapCanvas& canvas, const TRoadObject& object, double px, double py, double dirX,
                      double dirY);

  // The font size a road object's label takes under the view switches; none when the object
  // is not drawn.
  std::optional<int> ObjectFontSize(int32_t type) const;

  // How many horizontal bands a picture of the whole map is drawn in at once, each on its
  // own thread; 0 chooses by the map's size and the machine's cores. The bands give the very
  // pixels one pass would.
  int DrawBands = 0;

  std::unique_ptr<TiXmlDocument> Document;  // the map file's document; never null
  std::unique_ptr<QImage> Background;       // null when there is none or it cannot be shown
  std::vector<QImage> Signs;  // the five prohibitory signs: mass, axle mass, height, width, length

 private:
  int32_t NewNodeId() const;
  // The ways and nodes of a picture laid out in rect, leaving out what cannot reach area.
  void DrawItems(TMapCanvas& canvas, const QRect& rect, const QRect& area);
  void TakeOwnId(TNode* node);
  void LoadBackground(const TiXmlElement* element);
  TiXmlElement* ChildOfRoot(const char* name, bool create);
  bool Fail(std::string error);

  std::string FLastError;
};

// The zoom stays in this range, so screen coordinates stay far inside the integer range.
constexpr double MinScale = 1e-4;
constexpr double MaxScale = 1e4;
double ClampScale(double scale);

// Limits that keep a damaged or hostile file from exhausting memory, the stack or the time of
// the parser (which compares each attribute with every earlier one of its element; a map's
// elements carry about ten).
constexpr std::size_t MaxMapFileBytes = 256u << 20;
constexpr int MaxXmlDepth = 64;
constexpr int MaxXmlAttributes = 64;

}  // namespace RoadMap
