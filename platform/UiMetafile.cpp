// EMF and WMF writers behind one QPaintEngine. The engine keeps the painter's pen, brush, font
// and transform; before each primitive it makes the GDI objects that match them current
// (create the new object, select it, delete the one it replaces) and then writes the
// primitive in device pixels. Both formats share the object bookkeeping: an object takes the
// lowest free slot, as a WMF player assigns them, and the header records the most slots used.
#include "platform/UiMetafile.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/QtText.h"

namespace platform {
namespace {

// Turns QPainter calls into EMF or WMF records, in the pixels of a 96 dpi picture. TMetafileDevice
// hands Qt a TMetafileEngine. Its begin picks a TEmfWriter or TWmfWriter behind the TRecordWriter
// interface and writes the header, and updateState only caches the painter's pen, brush, font and
// transform. Each draw call first makes matching objects current through Use and then writes its
// primitive. Objects take the lowest free slot and are deleted when replaced, so besides the one
// being replaced only one pen, one brush and one font stay alive. end closes the file with the
// peak slot count and keeps its bytes for Bytes.
constexpr int ScreenDpi = 96;

// GDI values written into both formats.
constexpr std::uint16_t PsSolid = 0, PsDash = 1, PsDot = 2, PsDashDot = 3, PsDashDotDot = 4, PsNull = 5;
constexpr std::uint16_t BsSolid = 0, BsNull = 1;
constexpr std::uint16_t BkTransparent = 1;
constexpr std::uint16_t TaBaseline = 24;  // TA_BASELINE | TA_LEFT | TA_NOUPDATECP
// EMF face names are UTF-16 and go with DefaultCharset; WMF fonts carry the bytes FromQString
// gives and go with RussianCharset.
constexpr std::uint8_t DefaultCharset = 1, RussianCharset = 204;

// Packs red into the low byte, as 0x00BBGGRR, and drops alpha: QColor(255, 128, 0) gives
// 0x000080FF.
std::uint32_t ColorRef(const QColor& c) {
  return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// Rounds to the nearest integer, halves away from zero, then saturates to int16: 40000.4 gives
// 32767 and -2.5 gives -3.
std::int16_t Clamp16(double v) {
  return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// Little-endian bytes of one record (or of the whole file).
class TBytes {
 public:
  void U8(std::uint8_t v) { FData.push_back(char(v)); }
  // The wider writers split low half first, so U32(0x11223344) appends the bytes 44 33 22 11.
  void U16(std::uint16_t v) { U8(v & 0xFF); U8(v >> 8); }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // Copies the float's bit pattern rather than converting its value, then writes it like any U32.
  void F32(float v) {
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  // Appends zero bytes until the size is a multiple; an aligned size gets none, and size 10 with
  // Pad(4) grows to 12.
  void Pad(std::size_t multiple) { while (FData.size() % multiple) U8(0); }
  // Overwrites bytes already written, to patch a size once its record or file is complete; at + 3
  // must lie inside the data.
  void SetU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) FData[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  }
  void SetU16(std::size_t at, std::uint16_t v) {
    FData[at] = char(v & 0xFF);
    FData[at + 1] = char(v >> 8);
  }
  void Append(const TBytes& other) { FData += other.FData; }
  std::size_t Size() const { return FData.size(); }
  const std::string& Data() const { return FData; }

 private:
  std::string FData;
};

// The pen one slot holds. The default is the null pen, which fills get, and equality lets Use keep
// an identical pen instead of writing a new one.
struct TPenSpec {
  std::uint16_t Style = PsNull;
  int Width = 0;
  std::uint32_t Color = 0;
  bool operator==(const TPenSpec&) const = default;
};
// The default null brush is what lines and strokes get.
struct TBrushSpec {
  std::uint16_t Style = BsNull;
  std::uint32_t Color = 0;
  bool operator==(const TBrushSpec&) const = default;
};
struct TFontSpec {
  int Height = 0;      // negative: the em height in pixels
  int Escapement = 0;  // tenths of a degree, counter-clockwise
  int Weight = 400;
  bool Italic = false;
  QString Face;
  bool operator==(const TFontSpec&) const = default;
};

// One metafile format: its records for the operations the engine needs.
class TRecordWriter {
 public:
  virtual ~TRecordWriter() = default;
  virtual void Start(QSize size) = 0;
  // The create calls receive the format's handle. WMF ignores it, because a WMF player places each
  // new object in its own lowest free index, which the engine's Take mirrors.
  virtual void CreatePen(int slot, const TPenSpec& pen) = 0;
  virtual void CreateBrush(int slot, const TBrushSpec& brush) = 0;
  virtual void CreateFont(int slot, const TFontSpec& font) = 0;
  virtual void Select(int slot) = 0;
  virtual void Delete(int slot) = 0;
  virtual void TextColor(std::uint32_t color) = 0;
  virtual void Rectangle(const QRect& r) = 0;
  virtual void Poly(bool closed, const std::vector<QPoint>& points) = 0;
  virtual void PolyPolygon(const std::vector<std::vector<QPoint>>& polygons) = 0;
  virtual void Text(QPoint at, const QString& text, const std::vector<int>& advances) = 0;
  // Closes the picture; slotCount is the most objects alive at once.
  virtual QByteArray Finish(int slotCount) = 0;
};

// EMF: 32-bit records (type, size in bytes), one header record first, EOF last.
class TEmfWriter : public TRecordWriter {
 public:
  // Writes the header record, with bounds in inclusive pixels and the frame in hundredths of a
  // millimetre. For 960 px the frame is 960*2540/96 = 25400, so its right edge is 25399. Then sets
  // the map mode, a transparent background and baseline alignment, so later coordinates are plain
  // pixels.
  void Start(QSize size) override {
    FSize = size;
    Begin(1);  // header; sizes and counts are patched in Finish
    FBody.I32(0); FBody.I32(0); FBody.I32(size.width() - 1); FBody.I32(size.height() - 1);
    FBody.I32(0); FBody.I32(0);
    FBody.I32(HundredthsMm(size.width()) - 1); FBody.I32(HundredthsMm(size.height()) - 1);
    FBody.U32(0x464D4520);  // " EMF"
    FBody.U32(0x10000);
    FBody.U32(0);  // nBytes
    FBody.U32(0);  // nRecords
    FBody.U16(0);  // nHandles
    FBody.U16(0);
    FBody.U32(0); FBody.U32(0);  // no description
    FBody.U32(0);                // no palette
    FBody.I32(size.width()); FBody.I32(size.height());  // the reference device: this picture at 96 dpi
    // The reference device in millimetres: 25400/100 = 254 for 960 px.
    FBody.I32(HundredthsMm(size.width()) / 100); FBody.I32(HundredthsMm(size.height()) / 100);
    FBody.U32(0); FBody.U32(0); FBody.U32(0);  // no pixel format, no OpenGL
    // The same size in micrometres, hundredths of a millimetre times 10.
    FBody.I32(HundredthsMm(size.width()) * 10); FBody.I32(HundredthsMm(size.height()) * 10);
    End();
    Begin(17); FBody.U32(1); End();  // MM_TEXT
    Begin(18); FBody.U32(BkTransparent); End();
    Begin(22); FBody.U32(TaBaseline); End();
  }
  // The slot, the style, the width as the x of a point with a zero y, then the colour.
  void CreatePen(int slot, const TPenSpec& pen) override {
    Begin(38);
    FBody.U32(std::uint32_t(slot));
    FBody.U32(pen.Style);
    FBody.I32(pen.Width); FBody.I32(0);
    FBody.U32(pen.Color);
    End();
  }
  void CreateBrush(int slot, const TBrushSpec& brush) override {
    Begin(39);
    FBody.U32(std::uint32_t(slot));
    FBody.U32(brush.Style);
    FBody.U32(brush.Color);
    FBody.U32(0);
    End();
  }
  // The escapement is also written as the orientation, so the glyphs turn with the baseline.
  void CreateFont(int slot, const TFontSpec& font) override {
    Begin(82);  // EXTCREATEFONTINDIRECTW with a plain LOGFONTW
    FBody.U32(std::uint32_t(slot));
    FBody.I32(font.Height); FBody.I32(0);
    FBody.I32(font.Escapement); FBody.I32(font.Escapement);
    FBody.I32(font.Weight);
    FBody.U8(font.Italic); FBody.U8(0); FBody.U8(0); FBody.U8(DefaultCharset);
    FBody.U8(0); FBody.U8(0); FBody.U8(4 /* ANTIALIASED_QUALITY */); FBody.U8(0);
    // 32 UTF-16 units, at most 31 of them from the face, so the last stays zero; a 40-character
    // family is cut to 31.
    for (int i = 0; i < 32; ++i) FBody.U16(i < std::min<int>(31, int(font.Face.size())) ? font.Face[i].unicode() : 0);
    End();
  }
  // Records 37 and 40 select and delete the object at a handle.
  void Select(int slot) override { Begin(37); FBody.U32(std::uint32_t(slot)); End(); }
  void Delete(int slot) override { Begin(40); FBody.U32(std::uint32_t(slot)); End(); }
  void TextColor(std::uint32_t color) override { Begin(24); FBody.U32(color); End(); }
  // QRect's right and bottom are inclusive, so one is added: QRect(0, 0, 10, 10) has right 9 and
  // is written 0, 0, 10, 10.
  void Rectangle(const QRect& r) override {
    Begin(43);
    FBody.I32(r.left()); FBody.I32(r.top()); FBody.I32(r.right() + 1); FBody.I32(r.bottom() + 1);
    End();
  }
  // The bounds come from the unclamped points, and each coordinate is then clamped to 16 bits.
  void Poly(bool closed, const std::vector<QPoint>& points) override {
    Begin(closed ? 86 : 87);  // POLYGON16 / POLYLINE16
    Bounds(points);
    FBody.U32(std::uint32_t(points.size()));
    for (const QPoint& p : points) { FBody.I16(Clamp16(p.x())); FBody.I16(Clamp16(p.y())); }
    End();
  }
  // The polygon count, the total point count, each polygon's count, then all points; a triangle
  // and a square give 2, 7, 3, 4, then seven points.
  void PolyPolygon(const std::vector<std::vector<QPoint>>& polygons) override {
    std::vector<QPoint> all;
    for (const auto& polygon : polygons) all.insert(all.end(), polygon.begin(), polygon.end());
    Begin(91);  // POLYPOLYGON16
    Bounds(all);
    FBody.U32(std::uint32_t(polygons.size()));
    FBody.U32(std::uint32_t(all.size()));
    for (const auto& polygon : polygons) FBody.U32(std::uint32_t(polygon.size()));
    for (const QPoint& p : all) { FBody.I16(Clamp16(p.x())); FBody.I16(Clamp16(p.y())); }
    End();
  }
  // The string sits 76 bytes after the record start, as UTF-16 padded to 4 bytes, followed by one
  // int32 advance per entry. advances must have one entry per UTF-16 unit.
  void Text(QPoint at, const QString& text, const std::vector<int>& advances) override {
    const std::uint32_t count = std::uint32_t(text.size());
    constexpr std::uint32_t StringOffset = 76;  // after the fixed part of EXTTEXTOUTW
    // Rounds the string's bytes up to 4: 5 characters take 10 bytes, padded to 12, so dxOffset is
    // 88.
    const std::uint32_t dxOffset = StringOffset + (count * 2 + 3) / 4 * 4;
    Begin(84);
    FBody.I32(0); FBody.I32(0); FBody.I32(-1); FBody.I32(-1);  // bounds not computed
    FBody.U32(1);  // GM_COMPATIBLE
    FBody.F32(0); FBody.F32(0);
    FBody.I32(at.x()); FBody.I32(at.y());
    FBody.U32(count);
    FBody.U32(StringOffset);
    FBody.U32(0);  // no options
    FBody.I32(0); FBody.I32(0); FBody.I32(-1); FBody.I32(-1);
    FBody.U32(dxOffset);
    for (QChar c : text) FBody.U16(c.unicode());
    FBody.Pad(4);
    for (int dx : advances) FBody.I32(dx);
    End();
  }
  // End counts the EOF record before the header is patched, so the record count includes it. The
  // patches land on the nBytes, nRecords and nHandles fields at offsets 48, 52 and 56.
  QByteArray Finish(int slotCount) override {
    Begin(14);  // EOF
    FBody.U32(0); FBody.U32(16); FBody.U32(20);
    End();
    FBody.SetU32(48, std::uint32_t(FBody.Size()));
    FBody.SetU32(52, FRecords);
    // A peak of 3 slots gives 4 handles.
    FBody.SetU16(56, std::uint16_t(slotCount + 1));  // slot 0 is reserved for the picture
    return QByteArray(FBody.Data().data(), qsizetype(FBody.Size()));
  }

 private:
  // Integer division truncates: 100 px gives 254000/96 = 2645.
  static int HundredthsMm(int pixels) { return pixels * 2540 / ScreenDpi; }
  // Writes the type and a zero size placeholder that End fills. Each Begin must be closed by End
  // before the next one, since only one start is kept.
  void Begin(std::uint32_t type) {
    FStart = FBody.Size();
    FBody.U32(type);
    FBody.U32(0);
  }
  // Pads to 4 bytes and stores the record's length in bytes, measured from its start.
  void End() {
    FBody.Pad(4);
    FBody.SetU32(FStart + 4, std::uint32_t(FBody.Size() - FStart));
    ++FRecords;
  }
  // The inclusive bounding box of the points; an empty list writes the null QRect's edges 0, 0,
  // -1, -1.
  void Bounds(const std::vector<QPoint>& points) {
    QRect r = points.empty() ? QRect() : QRect(points.front(), points.front());
    for (const QPoint& p : points) r = r.united(QRect(p, p));
    FBody.I32(r.left()); FBody.I32(r.top()); FBody.I32(r.right()); FBody.I32(r.bottom());
  }

  QSize FSize;
  TBytes FBody;
  std::size_t FStart = 0;
  // Every closed record, the header and the EOF included.
  std::uint32_t FRecords = 0;
};

// WMF: the Aldus placeable header, then 16-bit records (size in words, function), EOF last.
// Slots are the object indexes a player gives in creation order (lowest free first).
class TWmfWriter : public TRecordWriter {
 public:
  void Start(QSize size) override {
    FSize = size;
    Begin(0x020B); FBody.I16(0); FBody.I16(0); End();  // SETWINDOWORG y, x
    // Written height first, like the other WMF parameters here.
    Begin(0x020C); FBody.I16(Clamp16(size.height())); FBody.I16(Clamp16(size.width())); End();  // SETWINDOWEXT
    Begin(0x0102); FBody.U16(BkTransparent); End();
    Begin(0x012E); FBody.U16(TaBaseline); End();
  }
  // The style, the width as a 16-bit point with a zero y, then the 32-bit colour.
  void CreatePen(int, const TPenSpec& pen) override {
    Begin(0x02FA);
    FBody.U16(pen.Style);
    FBody.I16(Clamp16(pen.Width)); FBody.I16(0);
    FBody.U32(pen.Color);
    End();
  }
  void CreateBrush(int, const TBrushSpec& brush) override {
    Begin(0x02FC);
    FBody.U16(brush.Style);
    FBody.U32(brush.Color);
    FBody.U16(0);
    End();
  }
  // The EMF font fields in 16-bit form. The face is cut to 31 bytes so a zero always ends it.
  void CreateFont(int, const TFontSpec& font) override {
    Begin(0x02FB);
    FBody.I16(Clamp16(font.Height)); FBody.I16(0);
    FBody.I16(Clamp16(font.Escapement)); FBody.I16(Clamp16(font.Escapement));
    FBody.I16(Clamp16(font.Weight));
    FBody.U8(font.Italic); FBody.U8(0); FBody.U8(0); FBody.U8(RussianCharset);
    FBody.U8(0); FBody.U8(0); FBody.U8(4); FBody.U8(0);
    const std::string face = FromQString(font.Face).substr(0, 31);
    for (std::size_t i = 0; i < 32; ++i) FBody.U8(i < face.size() ? std::uint8_t(face[i]) : 0);
    End();
  }
  // Functions 0x012D and 0x01F0 select and delete the object at an index.
  void Select(int slot) override { Begin(0x012D); FBody.U16(std::uint16_t(slot)); End(); }
  void Delete(int slot) override { Begin(0x01F0); FBody.U16(std::uint16_t(slot)); End(); }
  void TextColor(std::uint32_t color) override { Begin(0x0209); FBody.U32(color); End(); }
  // Inclusive edges get one added, as in the EMF rectangle, and the values are written in reverse
  // order.
  void Rectangle(const QRect& r) override {
    Begin(0x041B);  // bottom, right, top, left
    FBody.I16(Clamp16(r.bottom() + 1)); FBody.I16(Clamp16(r.right() + 1));
    FBody.I16(Clamp16(r.top())); FBody.I16(Clamp16(r.left()));
    End();
  }
  // The point count, clamped to 32767, then the points.
  void Poly(bool closed, const std::vector<QPoint>& points) override {
    Begin(closed ? 0x0324 : 0x0325);  // POLYGON / POLYLINE
    FBody.I16(Clamp16(double(points.size())));
    for (const QPoint& p : points) { FBody.I16(Clamp16(p.x())); FBody.I16(Clamp16(p.y())); }
    End();
  }
  // The polygon count, each polygon's count, then all points, with no bounds, unlike EMF.
  void PolyPolygon(const std::vector<std::vector<QPoint>>& polygons) override {
    Begin(0x0538);
    FBody.U16(std::uint16_t(polygons.size()));
    for (const auto& polygon : polygons) FBody.U16(std::uint16_t(polygon.size()));
    for (const auto& polygon : polygons)
      for (const QPoint& p : polygon) { FBody.I16(Clamp16(p.x())); FBody.I16(Clamp16(p.y())); }
    End();
  }
  // The y before the x, the byte count, zero options, the bytes padded to an even length, then one
  // 16-bit advance per entry.
  void Text(QPoint at, const QString& text, const std::vector<int>& advances) override {
    const std::string bytes = FromQString(text);
    Begin(0x0A32);  // EXTTEXTOUT
    FBody.I16(Clamp16(at.y())); FBody.I16(Clamp16(at.x()));
    FBody.I16(Clamp16(double(bytes.size())));
    FBody.U16(0);
    for (char c : bytes) FBody.U8(std::uint8_t(c));
    FBody.Pad(2);
    for (int dx : advances) FBody.I16(Clamp16(dx));
    End();
  }
  // The EOF record is three words, a size and a function. The 22-byte placeable header then goes
  // before the 18-byte standard header and the body.
  QByteArray Finish(int slotCount) override {
    Begin(0x0000);  // EOF
    End();
    TBytes file;
    file.U32(0x9AC6CDD7);  // placeable header
    file.U16(0);
    file.I16(0); file.I16(0); file.I16(Clamp16(FSize.width())); file.I16(Clamp16(FSize.height()));
    file.U16(ScreenDpi);
    file.U32(0);
    std::uint16_t checksum = 0;
    // XOR of the ten little-endian words written so far, that is, all 20 header bytes before the
    // checksum field.
    for (std::size_t i = 0; i < 20; i += 2)
      checksum ^= std::uint16_t(std::uint8_t(file.Data()[i]) | std::uint8_t(file.Data()[i + 1]) << 8);
    file.U16(checksum);
    file.U16(1);       // in memory
    file.U16(9);       // header words
    file.U16(0x0300);
    // The file size in words, covering the 9-word header and the body: a 1000-byte body gives (18
    // + 1000)/2 = 509.
    file.U32(std::uint32_t((18 + FBody.Size()) / 2));
    // The peak slot count as is, since WMF indexes start at 0 with no reserved slot.
    file.U16(std::uint16_t(slotCount));
    file.U32(FMaxRecordWords);
    file.U16(0);
    file.Append(FBody);
    return QByteArray(file.Data().data(), qsizetype(file.Size()));
  }

 private:
  // A record starts with its size in words, as a U32 that End patches, then the function number.
  void Begin(std::uint16_t function) {
    FStart = FBody.Size();
    FBody.U32(0);
    FBody.U16(function);
  }
  // Pads to an even byte count and stores the size in words. It also tracks the largest record,
  // which the header needs.
  void End() {
    FBody.Pad(2);
    const std::uint32_t words = std::uint32_t((FBody.Size() - FStart) / 2);
    FBody.SetU32(FStart, words);
    FMaxRecordWords = std::max(FMaxRecordWords, words);
  }

  QSize FSize;
  TBytes FBody;
  std::size_t FStart = 0;
  std::uint32_t FMaxRecordWords = 0;
};

}  // namespace

// Caches the painter's state and turns each supported draw call into records. begin resets all
// bookkeeping, so the same device can be painted again as a new picture.
class TMetafileEngine : public QPaintEngine {
 public:
  // Declares every feature, so QPainter hands transforms, paths and text to this engine rather
  // than converting them first.
  TMetafileEngine(TMetafileFormat format, QSize size) : QPaintEngine(QPaintEngine::AllFeatures), FFormat(format), FSize(size) {}

  // A fresh writer for each painting. Slots, current objects and text colour are reset, and
  // earlier bytes are cleared until end.
  bool begin(QPaintDevice*) override {
    if (FFormat == TMetafileFormat::Emf) FWriter = std::make_unique<TEmfWriter>();
    else FWriter = std::make_unique<TWmfWriter>();
    FWriter->Start(FSize);
    FSlots.clear();
    FMaxSlots = 0;
    FPenSlot = FBrushSlot = FFontSlot = -1;
    FTextColor.reset();
    FBytes.clear();
    return true;
  }
  // Draw calls are valid only between begin and end, because the writer exists only then.
  bool end() override {
    FBytes = FWriter->Finish(FMaxSlots);
    FWriter.reset();
    return true;
  }
  Type type() const override { return QPaintEngine::User; }

  // Only caches. Objects are made current when a primitive needs them, so state changes without
  // drawing write nothing.
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags dirty = state.state();
    if (dirty & DirtyPen) FPen = state.pen();
    if (dirty & DirtyBrush) FBrush = state.brush();
    if (dirty & DirtyFont) FFont = state.font();
    if (dirty & DirtyTransform) FMatrix = state.transform();
  }

  // Under translation or scale alone, a rectangle maps to another axis-aligned one: (0, 0, 10, 5)
  // at scale 2 becomes (0, 0, 20, 10). With rotation or shear, its unmapped corners go through
  // drawPolygon, which maps each one.
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      if (FMatrix.type() <= QTransform::TxScale) {
        UseShapeObjects(true);
        FWriter->Rectangle(FMatrix.mapRect(rects[i]).toRect());
      } else {
        drawPolygon(QPolygonF(rects[i]).constData(), 4, OddEvenMode);
      }
    }
  }
  // Each line becomes a two-point polyline, with the current pen and a null brush.
  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      UseShapeObjects(false);
      FWriter->Poly(false, {Device(lines[i].p1()), Device(lines[i].p2())});
    }
  }
  // PolylineMode writes an open polyline with a null brush. Odd-even and winding modes are both
  // written as the same filled polygon.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    std::vector<QPoint> device;
    for (int i = 0; i < count; ++i) device.push_back(Device(points[i]));
    UseShapeObjects(mode != PolylineMode);
    FWriter->Poly(mode != PolylineMode, device);
  }
  // Fills and strokes separately. The fill is one poly-polygon with a null pen, and each subpath
  // is then stroked as an open polyline with a null brush. Points are mapped before rounding. Fill
  // polygons under 3 points and subpaths under 2 are dropped.
  void drawPath(const QPainterPath& path) override {
    const QPainterPath mapped = FMatrix.map(path);
    if (Visible(FBrush)) {
      std::vector<std::vector<QPoint>> polygons;
      for (const QPolygonF& polygon : mapped.toFillPolygons()) {
        std::vector<QPoint> points;
        for (const QPointF& p : polygon) points.push_back(p.toPoint());
        if (points.size() >= 3) polygons.push_back(std::move(points));
      }
      if (!polygons.empty()) {
        UseObjects(TPenSpec{}, BrushOf(FBrush));
        FWriter->PolyPolygon(polygons);
      }
    }
    // PenOf gives the null pen for an invisible pen, so a path with only a fill writes no
    // outlines.
    if (PenOf(FPen).Style != PsNull) {
      for (const QPolygonF& polygon : mapped.toSubpathPolygons()) {
        std::vector<QPoint> points;
        for (const QPointF& p : polygon) points.push_back(p.toPoint());
        if (points.size() < 2) continue;
        UseObjects(PenOf(FPen), TBrushSpec{});
        FWriter->Poly(false, points);
      }
    }
  }
  void drawTextItem(const QPointF& origin, const QTextItem& item) override {
    const QString text = item.text();
    if (text.isEmpty()) return;
    // The transform's area factor: a 2x scale gives sqrt(4) = 2, and a rotation alone gives 1.
    const double scale = std::sqrt(std::abs(FMatrix.determinant()));
    const QFont font = item.font();
    TFontSpec spec;
    // A 12 pt font is 12*96/72 = 16 px, so at scale 2 the height is -32, clamped to at least 1 px.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * ScreenDpi / 72.0;
    spec.Height = -std::max(1, int(std::lround(pixels * scale)));
    // The baseline angle, negated because y grows downward: rotate(90) has m11 0 and m12 1, so
    // atan2 gives π/2 and the escapement is -900, clockwise on screen.
    spec.Escapement = int(std::lround(-std::atan2(FMatrix.m12(), FMatrix.m11()) * 1800.0 / M_PI));
    spec.Weight = font.weight();
    spec.Italic = font.italic();
    spec.Face = font.family();
    UseFont(spec);
    // The text colour comes from the pen. It is written only when it differs from the last text in
    // this painting.
    const std::uint32_t color = ColorRef(FPen.color());
    if (FTextColor != color) {
      FWriter->TextColor(color);
      FTextColor = color;
    }
    const QFontMetricsF metrics(font);
    std::vector<int> advances;
    // Each character is measured with the unscaled font, scaled and rounded on its own, giving one
    // advance per QChar.
    for (QChar c : text) advances.push_back(int(std::lround(metrics.horizontalAdvance(c) * scale)));
    // The origin is the baseline start, which matches the baseline alignment set in Start.
    FWriter->Text(Device(origin), text, advances);
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

  QByteArray Bytes() const { return FBytes; }

 private:
  // Maps through the transform and rounds to the nearest pixel: (1.5, 2.4) under identity gives
  // (2, 2).
  QPoint Device(const QPointF& p) const { return FMatrix.map(p).toPoint(); }
  // A partly transparent colour counts as visible, and it is written opaque because ColorRef drops
  // alpha.
  static bool Visible(const QBrush& brush) { return brush.style() != Qt::NoBrush && BrushColor(brush).alpha() > 0; }
  // Gradients are filled with their first colour; patterns with the brush's colour.
  static QColor BrushColor(const QBrush& brush) {
    if (brush.gradient() && !brush.gradient()->stops().isEmpty()) return brush.gradient()->stops().front().second;
    return brush.color();
  }
  static TBrushSpec BrushOf(const QBrush& brush) {
    if (!Visible(brush)) return {};
    return {BsSolid, ColorRef(BrushColor(brush))};
  }
  // Styles other than the four dashes, custom patterns among them, become solid. A cosmetic pen
  // keeps its width; other pens scale by sqrt(|det|), so width 1.5 at scale 2 rounds to 3 and a
  // 0.4 pen at scale 1 rounds to 0.
  TPenSpec PenOf(const QPen& pen) const {
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush || pen.color().alpha() == 0) return {};
    std::uint16_t style = PsSolid;
    switch (pen.style()) {
      case Qt::DashLine: style = PsDash; break;
      case Qt::DotLine: style = PsDot; break;
      case Qt::DashDotLine: style = PsDashDot; break;
      case Qt::DashDotDotLine: style = PsDashDotDot; break;
      default: break;
    }
    const double scale = pen.isCosmetic() ? 1.0 : std::sqrt(std::abs(FMatrix.determinant()));
    return {style, int(std::lround(pen.widthF() * scale)), ColorRef(pen.color())};
  }
  void UseShapeObjects(bool filled) { UseObjects(PenOf(FPen), filled ? BrushOf(FBrush) : TBrushSpec{}); }

  // Creates the object in the lowest free slot; returns the slot.
  int Take() {
    // Takes the first free slot, or appends one. Say a pen and a brush hold slots 0 and 1 and a
    // new pen is needed: slot 2 is taken before slot 0 is freed, so the peak becomes 3.
    auto free = std::find(FSlots.begin(), FSlots.end(), false);
    const int slot = int(free - FSlots.begin());
    if (free == FSlots.end()) FSlots.push_back(true);
    else *free = true;
    FMaxSlots = std::max(FMaxSlots, int(FSlots.size()));
    return slot;
  }
  // EMF slots start at 1 (0 is the picture itself); WMF indexes at 0.
  int Handle(int slot) const { return FFormat == TMetafileFormat::Emf ? slot + 1 : slot; }
  // Both are checked on every draw call, pen first. Only the one that differs from its current
  // spec writes records.
  void UseObjects(const TPenSpec& pen, const TBrushSpec& brush) {
    Use(FPenSlot, FPenSpec, pen, [&](int handle) { FWriter->CreatePen(handle, pen); });
    Use(FBrushSlot, FBrushSpec, brush, [&](int handle) { FWriter->CreateBrush(handle, brush); });
  }
  void UseFont(const TFontSpec& font) {
    Use(FFontSlot, FFontSpec, font, [&](int handle) { FWriter->CreateFont(handle, font); });
  }
  // Makes an object of the wanted kind current unless the selected one already is.
  template <typename TSpec, typename TCreate>
  void Use(int& currentSlot, TSpec& currentSpec, const TSpec& wanted, TCreate create) {
    // Reuses an object only while a slot is held and its spec is equal. On first use the slot is
    // -1, so an object is always created.
    if (currentSlot >= 0 && wanted == currentSpec) return;
    const int slot = Take();
    // Creates, selects, then deletes the replaced object, in that order, so the new object gets a
    // different slot and one of its kind is always selected.
    create(Handle(slot));
    SwapHandles(currentSlot, slot);
    currentSlot = slot;
    currentSpec = wanted;
  }
  // Selects the new object and frees the one it replaces.
  void SwapHandles(int current, int fresh) {
    FWriter->Select(Handle(fresh));
    if (current >= 0) {
      FWriter->Delete(Handle(current));
      FSlots[std::size_t(current)] = false;
    }
  }

  TMetafileFormat FFormat;
  QSize FSize;
  std::unique_ptr<TRecordWriter> FWriter;
  QByteArray FBytes;
  QPen FPen;
  QBrush FBrush;
  QFont FFont;
  QTransform FMatrix;
  std::vector<bool> FSlots;  // taken object slots
  // The largest size FSlots reached, passed to Finish.
  int FMaxSlots = 0;
  // -1 until an object of that kind has been selected in this painting.
  int FPenSlot = -1, FBrushSlot = -1, FFontSlot = -1;
  // What each current slot holds; meaningful only while its slot is 0 or above.
  TPenSpec FPenSpec;
  TBrushSpec FBrushSpec;
  TFontSpec FFontSpec;
  // Empty until the first text, so the first text always writes its colour.
  std::optional<std::uint32_t> FTextColor;
};

TMetafileDevice::TMetafileDevice(TMetafileFormat format, QSize sizePx)
    : FSize(sizePx), FEngine(std::make_unique<TMetafileEngine>(format, sizePx)) {}

TMetafileDevice::~TMetafileDevice() = default;

QPaintEngine* TMetafileDevice::paintEngine() const { return FEngine.get(); }

QByteArray TMetafileDevice::Bytes() const { return FEngine->Bytes(); }

// Reports a 96 dpi device of the given pixel size, so point sizes map as on a standard screen.
// Millimetres are size*254/960 with truncation: 960 px gives 254 mm.
int TMetafileDevice::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth: return FSize.width();
    case PdmHeight: return FSize.height();
    case PdmWidthMM: return FSize.width() * 254 / (ScreenDpi * 10);
    case PdmHeightMM: return FSize.height() * 254 / (ScreenDpi * 10);
    case PdmNumColors: return 0x7FFFFFFF;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return ScreenDpi;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
  }
  return 0;
}

}  // namespace platform
