// The shared area that the plate software "ПОТОК" fills and the program reads when it saves a
// vehicle: a named mutex and a named memory block of 50 fixed records. The writer is outside the
// program, so every field is read with its bounds (texts may lack their terminator, the picture
// size may be anything).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace rossipotok {

constexpr char MutexName[] = "RlkRossiPotokMutex";
constexpr char MemoryName[] = "RlkRossiPotokSharedMemory";
constexpr int MutexWaitMs = 300;

constexpr int RecordCount = 50;
constexpr std::size_t RecordSize = 102480;
constexpr std::size_t MemorySize = RecordCount * RecordSize;  // 5124000

// Offsets and sizes inside one record.
constexpr std::size_t TimeOffset = 0, TimeSize = 24;  // "yyyy.mm.dd hh:nn:ss.zzz"
constexpr std::size_t PlateOffset = 24, PlateSize = 39;  // 1251
constexpr std::size_t ConfidenceOffset = 63;  // int32, not aligned
constexpr std::size_t PictureSizeOffset = 76;  // int32
constexpr std::size_t PictureOffset = 80, PictureCapacity = 102400;  // JPEG
static_assert(PictureOffset + PictureCapacity == RecordSize);
static_assert(MemorySize == 5124000);

constexpr char TimeFormat[] = "yyyy.mm.dd hh:nn:ss.zzz";

inline const std::uint8_t* Record(const void* memory, int index) {
  return static_cast<const std::uint8_t*>(memory) + static_cast<std::size_t>(index) * RecordSize;
}
inline std::uint8_t* Record(void* memory, int index) {
  return static_cast<std::uint8_t*>(memory) + static_cast<std::size_t>(index) * RecordSize;
}

// A text field up to its terminator or its end.
inline std::string TextField(const std::uint8_t* record, std::size_t offset, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(record + offset);
  return std::string(p, strnlen(p, size));
}
inline std::int32_t IntField(const std::uint8_t* record, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}
inline void SetIntField(std::uint8_t* record, std::size_t offset, std::int32_t v) {
  std::memcpy(record + offset, &v, sizeof v);
}
// Writes a text field, cut to the field and zero-padded (no terminator when it fills the field).
inline void SetTextField(std::uint8_t* record, std::size_t offset, std::size_t size, const std::string& text) {
  std::memset(record + offset, 0, size);
  std::memcpy(record + offset, text.data(), text.size() < size ? text.size() : size);
}

// Picture sizes read from a record are trusted only within the field.
inline bool PictureSizeValid(std::int32_t size) {
  return size > 0 && static_cast<std::size_t>(size) <= PictureCapacity;
}

}  // namespace rossipotok
