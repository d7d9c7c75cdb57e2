// Slots: empty -> loaded [Load, LoadFromBlob, LoadFromFile, SetBitmap with a sized picture,
// SetDecoded]; loaded -> empty [Clear, SetBitmap without a picture]. Count and Current follow
// every change through UpdateCount. A slot's id is the photo row it was loaded from or saved to.
// A slot that SetDecoded filled with its JPEG file keeps the file until its picture is replaced
// [SetBitmap, SetDecoded, Clear], and Save stores that file instead of encoding the picture.
// JPEG bytes from outside (received packets, rows of another post's database) are walked marker
// by marker before the decoder sees them, so a frame too large or a stream of endless scans is
// refused in time linear in its bytes.
#include "journal/records/Photo.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
#include "database/CppSQLite3Statement.h"
#include "database/DBCursor.h"
#include "platform/FileIO.h"
#include "platform/Files.h"

namespace {

constexpr int JpegQuality = 90;
constexpr const char* TimeFormat = "YYYY-MM-DD HH:NN:SS";
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Grey = 0x808080;
std::atomic<long long> Decodes{0};  // pictures the decoder was asked for, any thread

// The picture as JPEG bytes; empty when it cannot be encoded.
QByteArray EncodeJpeg(const QImage& picture) {
  QByteArray bytes;
  if (picture.isNull()) return bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "JPG", JpegQuality)) bytes.clear();
  return bytes;
}

// The segment markers of a JPEG stream.
constexpr unsigned char StartOfImage = 0xD8, EndOfImage = 0xD9, StartOfScan = 0xDA;
bool IsFrameMarker(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool IsStandalone(unsigned char m) { return (m >= 0xD0 && m <= 0xD7) || m == 0x01 || m == 0x00; }

// Past the entropy-coded data of a scan: up to the first marker that is neither a stuffed zero
// nor a restart marker.
size_t ScanDataEnd(const unsigned char* p, size_t size, size_t i) {
  for (; i + 1 < size; ++i)
    if (p[i] == 0xFF && p[i + 1] != 0x00 && p[i + 1] != 0xFF && !(p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7)) return i;
  return size;
}

// The frames of a sequential Huffman encoder (baseline or extended, 8 or 12 bits).
bool IsSequentialHuffman(unsigned char m) { return m == 0xC0 || m == 0xC1; }

// Empty when the stream's frames and scans are within the bounds, else why not. The walk goes
// as the decoder does: bytes between segments are skipped up to the next marker, a segment's
// length is its own, and a frame header gives the size and the components.
std::string JpegBoundsProblem(const unsigned char* p, size_t size, const TPhoto::TJpegBounds& bounds) {
  if (size < 4 || p[0] != 0xFF || p[1] != StartOfImage) return "not a JPEG image";
  int scans = 0;
  for (size_t i = 2; i < size;) {
    while (i < size && p[i] != 0xFF) ++i;
    while (i < size && p[i] == 0xFF) ++i;
    if (i >= size) break;
    const unsigned char marker = p[i++];
    if (marker == EndOfImage) break;
    if (IsStandalone(marker)) continue;
    if (i + 2 > size) break;
    const size_t length = (size_t{p[i]} << 8) | p[i + 1];
    if (length < 2) return "a segment of length " + std::to_string(length);
    if (IsFrameMarker(marker) && bounds.SequentialOnly && !IsSequentialHuffman(marker)) {
      char kind[8];
      std::snprintf(kind, sizeof kind, "%02X", marker);
      return std::string("a frame of kind ") + kind + " (not sequential Huffman)";
    }
    if (IsFrameMarker(marker) && i + 8 <= size) {
      const long long height = (p[i + 3] << 8) | p[i + 4], width = (p[i + 5] << 8) | p[i + 6];
      if (width == 0 || height == 0 || width * height > bounds.MaxPixels)
        return "a frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
      if (p[i + 7] > bounds.MaxComponents) return "a frame of " + std::to_string(p[i + 7]) + " components";
    }
    i += length;
    if (marker == StartOfScan) {
      if (++scans > bounds.MaxScans) return "more than " + std::to_string(bounds.MaxScans) + " scans";
      i = ScanDataEnd(p, size, i);
    }
  }
  return {};
}

// The rectangle of units in the pixels of a device of the ratio.
TRect InPixels(const TRect& r, qreal ratio) {
  auto px = [ratio](int units) { return static_cast<int>(std::lround(units * ratio)); };
  return {px(r.Left), px(r.Top), px(r.Right), px(r.Bottom)};
}

}  // namespace

TRect FitRect(const TRect& bounds, const TRect& picture) {
  const int64_t a = picture.Width(), b = picture.Height();
  const int64_t w = bounds.Width(), h = bounds.Height();
  int64_t fitW = a, fitH = b;
  if (a > 0 && b > 0 && w > 0 && h > 0) {
    if (static_cast<double>(h) / w >= static_cast<double>(b) / a) {
      fitW = w;
      fitH = w * b / a;
    } else {
      fitW = h * a / b;
      fitH = h;
    }
  }
  return {static_cast<int>(bounds.Left + (w - fitW) / 2), static_cast<int>(bounds.Top + (h - fitH) / 2),
          static_cast<int>(bounds.Left + (w + fitW) / 2), static_cast<int>(bounds.Top + (h + fitH) / 2)};
}

bool SaveGraphicAsJpeg(const std::string& path1251, const QImage& picture) {
  const QByteArray bytes = EncodeJpeg(picture);
  std::string error = "the picture could not be encoded";
  if (!bytes.isEmpty() &&
      platform::ReplaceFileContents(path1251, std::string_view(bytes.constData(), bytes.size()), error))
    return true;
  Logger.Error("Фото: не удалось записать %s: %s", path1251.c_str(), error.c_str());
  return false;
}

CppSQLite3DB* TPhoto::GetDatabase() const { return FDatabase ? FDatabase : TDBCursor::DefaultDatabase; }

void TPhoto::Clear() {
  for (TSlot& s : FSlots) s = TSlot();
  Count = 0;
  Current = -1;
  TimeStamp = 0;
}

void TPhoto::Assign(const TPhoto& other) {
  for (int i = 0; i < SlotCount; ++i) {
    FSlots[i] = other.FSlots[i];
    FSlots[i].Picture = other.FSlots[i].Picture.copy();
  }
  Count = other.Count;
  Current = other.Current;
  TimeStamp = other.TimeStamp;
}

bool TPhoto::Load(int slot, int id) {
  if (id > 0 && Valid(slot)) {
    CppSQLite3Statement s = GetDatabase()->PrepareStatement("SELECT * FROM photo WHERE id = :id");
    s.Bind(":id", id);
    CppSQLite3Query q = s.ExecuteQuery();
    if (!q.AtEnd() && !q.ColumnIsNull("image")) {
      int length = 0;
      const unsigned char* data = q.BlobColumn("image", length);
      if (Decode(slot, data, length)) FSlots[slot].Id = id;
    }
  }
  return Count > 0;
}

void TPhoto::LoadFromBlob(int slot, const void* data, int size) { Decode(slot, data, size); }

QImage TPhoto::DecodeJpeg(const void* data, std::size_t size, std::string* problem, const TJpegBounds& bounds) {
  return DecodeJpegFitted(data, size, QSize(), problem, bounds);
}

QImage TPhoto::DecodeJpegFitted(const void* data, std::size_t size, QSize box, std::string* problem,
                                const TJpegBounds& bounds) {
  std::string why = data ? JpegBoundsProblem(static_cast<const unsigned char*>(data), size, bounds) : "no bytes";
  QImage picture;
  if (why.empty()) {
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPG");
    const QSize full = reader.size();
    if (box.isValid() && full.isValid() && (full.width() > box.width() || full.height() > box.height())) {
      const TRect fitted = FitRect({0, 0, box.width(), box.height()}, {0, 0, full.width(), full.height()});
      reader.setScaledSize(QSize(std::max(1, fitted.Width()), std::max(1, fitted.Height())));
    }
    ++Decodes;
    if (!reader.read(&picture)) why = "not decoded: " + reader.errorString().toStdString();
  }
  if (problem) *problem = why;
  return why.empty() ? picture : QImage();
}

long long TPhoto::DecodeCount() { return Decodes.load(); }

bool TPhoto::Decode(int slot, const void* data, int size) {
  if (!Valid(slot) || !data || size <= 0) return false;
  QImage picture = DecodeJpeg(data, static_cast<std::size_t>(size));
  if (picture.isNull()) return false;
  SetDecoded(slot, std::move(picture));
  return true;
}

void TPhoto::SetDecoded(int slot, QImage picture, std::string jpeg) {
  if (!Valid(slot) || picture.isNull()) return;
  FSlots[slot].Picture = std::move(picture);
  FSlots[slot].Jpeg = std::move(jpeg);
  FSlots[slot].Loaded = true;
  UpdateCount();
}

// A slot decoded from a JPEG file keeps that file: storing it costs no encoding (a large
// picture took seconds of the window thread), and the row holds the bytes that were checked.
void TPhoto::Save() {
  for (int i = 0; i < SlotCount; ++i) {
    if (!FSlots[i].Loaded) continue;
    if (FSlots[i].Jpeg.empty()) SavePhoto(FSlots[i].Picture, i);
    else InsertRow(i, FSlots[i].Jpeg.data(), static_cast<int>(FSlots[i].Jpeg.size()));
  }
}

void TPhoto::KeepAsJpeg() {
  for (int i = 0; i < SlotCount; ++i) {
    TSlot& slot = FSlots[i];
    if (!slot.Loaded || slot.Picture.isNull()) continue;
    if (slot.Jpeg.empty()) {
      const QByteArray bytes = EncodeJpeg(slot.Picture);
      if (bytes.isEmpty()) continue;   // kept whole: Save says the encoding failed
      slot.Jpeg.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    slot.Picture = QImage();
  }
}

std::size_t TPhoto::HeldBytes() const {
  std::size_t bytes = 0;
  for (const TSlot& slot : FSlots) bytes += static_cast<std::size_t>(slot.Picture.sizeInBytes()) + slot.Jpeg.size();
  return bytes;
}

void TPhoto::SavePhoto(const QImage& picture, int slot) {
  if (!Valid(slot)) return;
  const QByteArray bytes = EncodeJpeg(picture);
  if (bytes.isEmpty()) {
    Logger.Error("Фото: снимок камеры %d не удалось сжать в JPEG", slot + 1);
    return;
  }
  InsertRow(slot, bytes.constData(), static_cast<int>(bytes.size()));
}

void TPhoto::InsertRow(int slot, const char* bytes, int size) {
  CppSQLite3DB* db = GetDatabase();
  CppSQLite3Statement s = db->PrepareStatement("INSERT INTO photo (time_stamp, code, image) VALUES (?, ?, ?)");
  s.BindDateTime(1, TimeStamp, TimeFormat);
  s.Bind(2, slot + 1);
  s.Bind(3, bytes, size);
  s.Execute();
  FSlots[slot].Id = db->InsertedRowId();
}

void TPhoto::LoadFromFile(const std::string& path1251, int slot) {
  if (!Valid(slot) || !platform::FileExists(path1251)) return;
  const std::optional<std::string> bytes = platform::ReadWholeFile(path1251);
  if (bytes) LoadFromBlob(slot, bytes->data(), static_cast<int>(bytes->size()));
}

void TPhoto::SaveToFile(const std::string& path1251, int slot) const {
  if (!IsLoaded(slot)) return;
  const TSlot& s = FSlots[slot];
  if (!s.Picture.isNull() || s.Jpeg.empty()) SaveGraphicAsJpeg(path1251, s.Picture);
  else SaveGraphicAsJpeg(path1251, DecodeJpeg(s.Jpeg.data(), s.Jpeg.size()));   // kept as its JPEG
}

void TPhoto::SetBitmap(int slot, const QImage* picture) {
  if (!Valid(slot)) return;
  FSlots[slot].Picture = picture ? picture->copy() : QImage();
  FSlots[slot].Jpeg.clear();
  FSlots[slot].Loaded = picture && picture->width() > 0 && picture->height() > 0;
  UpdateCount();
}

const QImage* TPhoto::GetBitmap(int slot) const { return IsLoaded(slot) ? &FSlots[slot].Picture : nullptr; }

const QImage* TPhoto::GetFirstBitmap(int& slot) const {
  for (slot = 0; slot < SlotCount; ++slot)
    if (FSlots[slot].Loaded) return &FSlots[slot].Picture;
  return nullptr;
}

void TPhoto::UpdateCount() {
  Count = 0;
  Current = -1;
  for (int i = 0; i < SlotCount; ++i)
    if (FSlots[i].Loaded) {
      ++Count;
      if (Current < 0) Current = i;
    }
}

int TPhoto::NextIndex(int slot) const {
  int i = slot;
  for (int tries = 0; tries < SlotCount; ++tries) {
    i = (i + 1) % SlotCount;
    if (i < 0) i += SlotCount;
    if (FSlots[i].Loaded) return i;
  }
  return i;
}

void TPhoto::DrawPhoto(QPainter& painter, const TRect& rect, int slot) const {
  if (IsLoaded(slot)) {
    // Fitted and framed in the device's own pixels: on a screen scaled by 1.5 a picture fitted in
    // the window's units came out up to a pixel and a half off its proportions, and its frame
    // lines smeared over two pixels.
    const qreal ratio = PainterPixelRatio(painter);
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    const QImage& picture = FSlots[slot].Picture;
    const TRect r = FitRect(InPixels(rect, ratio), {0, 0, picture.width(), picture.height()});
    painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), picture);
    TGdiCanvas canvas(painter);
    canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
    canvas.Pen.Color = Black;
    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    canvas.Pen.Color = White;
    canvas.Rectangle(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    painter.restore();
    return;
  }
  TGdiCanvas canvas(painter);
  canvas.Brush.Color = ButtonFaceColor();
  canvas.Brush.Style = TGdiCanvas::TBrushStyle::Solid;
  canvas.Pen.Color = Black;
  canvas.Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);
  const std::string text = "нет фото";
  const int w = canvas.TextWidth(text);
  const int h = canvas.TextHeight(text);
  if (w + 4 <= rect.Width() && h + 4 <= rect.Height()) {
    canvas.Font.Color = Grey;
    canvas.Brush.Style = TGdiCanvas::TBrushStyle::Clear;
    canvas.TextOut(rect.Left + (rect.Width() - w) / 2, rect.Top + (rect.Height() - h) / 2, text);
    canvas.Font.Color = Black;
  }
}

void TPhoto::Draw(QPainter& painter, int left, int top, int right, int bottom) const {
  DrawPhoto(painter, {left, top, right, bottom}, Current);
  if (!Inset) return;
  const int other = NextIndex(Current);
  if (other == Current || !IsLoaded(other)) return;
  const QImage& picture = FSlots[other].Picture;
  const int g = static_cast<int>((right - left) * 0.36);
  const double aspect = picture.width() == 0 ? 1.0 : static_cast<double>(picture.height()) / picture.width();
  DrawPhoto(painter, {right - g - 4, top + 4, right - 4, top + 4 + static_cast<int>(g * aspect)}, other);
}
