// The two photos of a journal record (camera 1 and camera 2) as pictures and as rows of the
// table photo (JPEG blobs), and their drawing with the other photo as an inset.
#pragma once

#include <QImage>

#include <cstddef>
#include <string>

#include "core/DateTime.h"
#include "database/vehicles/GdiCanvas.h"

class CppSQLite3DB;
class QPainter;

// The largest rectangle of the picture's aspect ratio inside bounds, centred.
TRect FitRect(const TRect& bounds, const TRect& picture);
// Writes any picture as a JPEG file; failures are logged and swallowed.
bool SaveGraphicAsJpeg(const std::string& path1251, const QImage& picture);

class TPhoto {
 public:
  static constexpr int SlotCount = 2;
  bool Inset = true;         // draw the other photo as an inset
  int Count = 0;             // loaded slots
  int Current = -1;          // first loaded slot, -1 when none
  TDateTime TimeStamp = 0;   // written into the photo rows

  TPhoto() = default;
  TPhoto(const TPhoto&) = delete;
  TPhoto& operator=(const TPhoto&) = delete;

  CppSQLite3DB* GetDatabase() const;  // the main connection when none was set
  void SetDatabase(CppSQLite3DB* database) { FDatabase = database; }

  void Clear();
  // Copies the slots, count, current and time stamp (not Inset); pictures are copied.
  void Assign(const TPhoto& other);
  // Loads the row's image into the slot (nothing for id <= 0); true when any slot is loaded.
  bool Load(int slot, int id);
  // What a photo may hold to be decoded. Decoding time grows with pixels times scans; a crafted
  // file of ten thousand scans took a minute.
  struct TJpegBounds {
    long long MaxPixels;
    int MaxScans;
    int MaxComponents;
    bool SequentialOnly;  // only the frames of a baseline or sequential Huffman encoder (no progressive, arithmetic or lossless)
  };
  // Rows of a journal (this post's or another's database): a picture from a camera, with the
  // scans any encoder writes.
  static constexpr long long MaxPixels = 4096LL * 4096;
  static constexpr int MaxScans = 64;
  static constexpr int MaxComponents = 4;
  static constexpr TJpegBounds StoredBounds = {MaxPixels, MaxScans, MaxComponents, false};
  // The picture of JPEG bytes within the bounds (checked before decoding); a null picture and
  // the reason (when asked for) otherwise. Touches no photo, so any thread may call it.
  static QImage DecodeJpeg(const void* data, std::size_t size, std::string* problem = nullptr,
                           const TJpegBounds& bounds = StoredBounds);
  // The same picture decoded straight at the largest size of its aspect that fits into box (the
  // decoder skips the detail it would drop), or at its own size when that is smaller.
  static QImage DecodeJpegFitted(const void* data, std::size_t size, QSize box, std::string* problem = nullptr,
                                 const TJpegBounds& bounds = StoredBounds);
  // How many pictures the decoder has made in this process, from any thread.
  static long long DecodeCount();
  // Decodes JPEG bytes into the slot; bytes that are no JPEG image within the bounds leave it
  // unchanged.
  void LoadFromBlob(int slot, const void* data, int size);
  // Puts a decoded picture into the slot as it is (no copy); a null picture leaves it unchanged.
  // jpeg (when given) is the file it was decoded from, which Save stores as it is.
  void SetDecoded(int slot, QImage picture, std::string jpeg = {});
  // Inserts a row for every loaded slot, slot 0 first: the JPEG file the slot was decoded from
  // as it is, else its picture encoded.
  void Save();
  // Keeps each loaded picture only as the JPEG Save stores (encoded now when it has none) and
  // lets the picture go: a vehicle kept in memory until it can be stored holds a few hundred KB
  // a photo, not the whole frame. The slot stays loaded; SaveToFile decodes it again.
  void KeepAsJpeg();
  // The bytes the slots hold (pictures and JPEG files).
  std::size_t HeldBytes() const;
  // Encodes and inserts the picture as the slot's row; the slot takes the new row id. An
  // encoding failure is logged and the slot keeps its id; database errors propagate.
  void SavePhoto(const QImage& picture, int slot);
  void LoadFromFile(const std::string& path1251, int slot);
  void SaveToFile(const std::string& path1251, int slot) const;
  // Copies the picture (none = null) into slot 0 or 1; loaded when it has a size.
  void SetBitmap(int slot, const QImage* picture);
  const QImage* GetBitmap(int slot) const;
  // The first loaded slot's picture and number, or null and slot 2.
  const QImage* GetFirstBitmap(int& slot) const;
  bool IsLoaded(int slot) const { return Valid(slot) && FSlots[slot].Loaded; }
  int GetId(int slot) const { return Valid(slot) ? FSlots[slot].Id : 0; }
  void UpdateCount();
  // The next loaded slot after the given one (wrapping), trying at most two; the last tried
  // when none is loaded.
  int NextIndex(int slot) const;

  void Draw(QPainter& painter, int left, int top, int right, int bottom) const;
  void DrawPhoto(QPainter& painter, const TRect& rect, int slot) const;

 private:
  struct TSlot {
    bool Loaded = false;
    int Id = 0;
    QImage Picture;
    std::string Jpeg;  // the file Picture was decoded from, when it was given; empty: encoded at Save
  };
  static bool Valid(int slot) { return slot == 0 || slot == 1; }
  bool Decode(int slot, const void* data, int size);  // LoadFromBlob; true when decoded
  void InsertRow(int slot, const char* bytes, int size);

  CppSQLite3DB* FDatabase = nullptr;  // not owned; null = the main connection
  TSlot FSlots[SlotCount];
};
