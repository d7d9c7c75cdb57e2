/*
 * Checks an .xls workbook held in memory before the spreadsheet library opens it, refusing with a
 * TSheetError. TCompoundFile builds the FAT from the header and the DIFAT chain. CheckXlsStructure
 * reads the directory chain and picks the first type-2 entry named Workbook or Book. It reads that
 * stream through the FAT, or below the header's cut-off through the mini FAT. CheckFormats then
 * walks the stream's BIFF records. Every field read is bounds-checked, and every chain walk is
 * bounded by a hop count.
 */
#include "database/imports/XlsCheck.h"

#include <cstdint>
#include <string>
#include <vector>

#include "database/imports/SheetReader.h"

// Compound file: a 512-byte header, then sectors of 512 (or 4096) bytes; sector n starts at
// (n + 1) * sector size. The FAT links sectors into chains; the directory is a chain of 128-byte
// entries (UTF-16 name of 64 bytes | u16 name bytes | u8 type | ... | u32 start @116 |
// u64 size @120). A stream shorter than the cut-off lives in 64-byte mini sectors inside the
// root entry's stream, linked by the mini FAT. The workbook stream is BIFF records:
// u16 type | u16 bytes | data.

namespace {

constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t MaxSector = 0xFFFFFFFA;
constexpr size_t HeaderBytes = 512;
constexpr size_t EntryBytes = 128;
constexpr size_t MiniSectorBytes = 64;
constexpr uint16_t BofRecord = 0x0809, FormatRecord = 0x041E;
constexpr uint16_t Biff8 = 0x0600;
constexpr uint64_t WholeChainBytes = ~uint64_t(0);

[[noreturn]] void Refuse(const char* what) { throw TSheetError(std::string("xls structure: ") + what); }

// Every field read goes through this check, U32 included, so a field past the end of a sector,
// entry or stream throws instead of reading outside it.
uint16_t U16(std::string_view d, size_t at) {
  if (at + 2 > d.size()) Refuse("field past the end");
  return uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8);
}
uint32_t U32(std::string_view d, size_t at) { return U16(d, at) | uint32_t(U16(d, at + 2)) << 16; }

class TCompoundFile {
 public:
  // The shift at header offset 30 must be 9 or 12, giving sectors of 512 or 4096 bytes.
  // FSectorCount rounds up: a 1500-byte file with 512-byte sectors counts 3.
  explicit TCompoundFile(std::string_view file) : FFile(file) {
    if (file.size() < HeaderBytes || file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
      Refuse("not a compound file");
    const uint16_t shift = U16(file, 30);
    if (shift != 9 && shift != 12) Refuse("sector size");
    FSectorBytes = size_t(1) << shift;
    FSectorCount = (file.size() + FSectorBytes - 1) / FSectorBytes;
    LoadFat();
  }

  // The bytes of a chain of sectors (or mini sectors), cut to `bytes`.
  std::string Chain(uint32_t start, uint64_t bytes) const { return Read(FFat, start, bytes, false); }
  // A whole chain, to its end mark.
  std::string WholeChain(uint32_t start) const { return Read(FFat, start, WholeChainBytes, false); }
  std::string MiniChain(uint32_t start, uint64_t bytes) const { return Read(FMiniFat, start, bytes, true); }

  // Must run before MiniChain: until then the mini stream is empty and every mini read is refused.
  // The mini FAT chain starts at header offset 60 and is read for the sector count at offset 64.
  void LoadMini(uint32_t rootStart, uint64_t rootBytes) {
    FMiniStream = Chain(rootStart, rootBytes);
    const std::string miniFat = Chain(U32(FFile, 60), uint64_t(U32(FFile, 64)) * FSectorBytes);
    for (size_t at = 0; at + 4 <= miniFat.size(); at += 4) FMiniFat.push_back(U32(miniFat, at));
  }
  size_t SectorBytes() const { return FSectorBytes; }

 private:
  // Sector n starts at (n + 1) * size, after the header. A last sector cut short by the end of the
  // file yields fewer bytes.
  std::string_view Sector(uint32_t n) const {
    const uint64_t at = (uint64_t(n) + 1) * FSectorBytes;
    if (n > MaxSector || at >= FFile.size()) Refuse("sector past the end");
    return FFile.substr(size_t(at), FSectorBytes);
  }

  // The FAT sector count may not exceed the file's sector count. Up to 109 FAT sector numbers come
  // from the header at offset 76, and the rest come from the DIFAT chain. The hop count stops a
  // looping DIFAT chain.
  void LoadFat() {
    std::vector<uint32_t> fatSectors;
    const uint32_t fatCount = U32(FFile, 44);
    if (fatCount > FSectorCount) Refuse("FAT larger than the file");
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(U32(FFile, 76 + 4 * i));
    uint32_t difat = U32(FFile, 68);
    for (size_t hops = 0; fatSectors.size() < fatCount; ++hops) {
      if (difat > MaxSector || hops > FSectorCount) Refuse("broken DIFAT chain");
      const std::string_view s = Sector(difat);
      // The last four bytes of a DIFAT sector link to the next one, so they are not taken as a FAT
      // sector number.
      for (size_t at = 0; at + 4 < FSectorBytes && fatSectors.size() < fatCount; at += 4) fatSectors.push_back(U32(s, at));
      difat = U32(s, FSectorBytes - 4);
    }
    for (uint32_t n : fatSectors) {
      const std::string_view s = Sector(n);
      for (size_t at = 0; at < FSectorBytes; at += 4) FFat.push_back(U32(s, at));
    }
  }

  // In whole mode the walk ends at the end mark. Otherwise an early end mark is refused and the
  // result is cut to bytes: 1000 bytes over 512-byte sectors reads two sectors, 1024 bytes, and
  // keeps 1000. A link outside the table, or more hops than the table has entries, is refused as a
  // broken chain.
  std::string Read(const std::vector<uint32_t>& fat, uint32_t n, uint64_t bytes, bool mini) const {
    const bool whole = bytes == WholeChainBytes;
    if (!whole && bytes > uint64_t(TSheet::MaxXlsBytes)) Refuse("stream too large");
    std::string out;
    for (size_t hops = 0; whole || out.size() < bytes; ++hops) {
      if (n == EndOfChain && whole) return out;
      if (n == EndOfChain) Refuse("chain shorter than its stream");
      if (n >= fat.size() || hops > fat.size()) Refuse("broken chain");
      if (mini) {
        const uint64_t at = uint64_t(n) * MiniSectorBytes;
        if (at + MiniSectorBytes > FMiniStream.size()) Refuse("mini sector past the end");
        out.append(FMiniStream, size_t(at), MiniSectorBytes);
      } else {
        out.append(Sector(n));
      }
      n = fat[n];
    }
    out.resize(size_t(bytes));
    return out;
  }

  std::string_view FFile;
  size_t FSectorBytes = 512;
  size_t FSectorCount = 0;
  std::vector<uint32_t> FFat, FMiniFat;
  std::string FMiniStream;
};

// The stored length counts the terminating zero, so "Book" needs 10 bytes and "Workbook" needs 18.
// Each UTF-16 unit must equal the ASCII letter exactly, case included.
bool IsName(std::string_view entry, std::string_view ascii) {
  const uint16_t bytes = U16(entry, 64);
  if (bytes != (ascii.size() + 1) * 2) return false;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (U16(entry, 2 * i) != uint8_t(ascii[i])) return false;
  return true;
}

// The first record must be a BOF, and the word at offset 4, the start of its data, marks BIFF8.
// Each FORMAT record must hold its declared text. In BIFF8 that is 5 bytes plus the characters,
// two bytes each when the flag bit is set, so 10 single-byte characters need 15 bytes and a
// 14-byte record is refused. Other versions need 3 bytes plus the length byte.
void CheckFormats(std::string_view stream) {
  if (U16(stream, 0) != BofRecord) Refuse("no BOF record");
  const bool biff8 = U16(stream, 4) == Biff8;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t type = U16(stream, at), bytes = U16(stream, at + 2);
    const size_t data = at + 4;
    if (data + bytes > stream.size()) break;   // the library stops at a cut record too
    if (type == FormatRecord) {
      size_t needed;
      if (biff8) {
        const uint16_t chars = U16(stream, data + 2);
        const bool wide = bytes >= 5 && (uint8_t(stream[data + 4]) & 1);
        needed = 5 + size_t(chars) * (wide ? 2 : 1);
      } else {
        needed = bytes >= 3 ? 3 + size_t(uint8_t(stream[data + 2])) : 3;
      }
      if (needed > bytes) Refuse("number format longer than its record");
    }
    at = data + bytes;
  }
}

}  // namespace

void CheckXlsStructure(std::string_view file) {
  TCompoundFile cf(file);
  // The directory chain starts at the sector named in header offset 48 and runs to its end mark.
  const std::string directory = cf.WholeChain(U32(file, 48));
  std::string_view workbook;
  for (size_t at = 0; at + EntryBytes <= directory.size(); at += EntryBytes) {
    const std::string_view entry = std::string_view(directory).substr(at, EntryBytes);
    // An odd name length, or one above 64, is refused in every entry, not only in the chosen one.
    if (U16(entry, 64) > 64 || U16(entry, 64) % 2 != 0) Refuse("directory name longer than its field");
    if (uint8_t(entry[66]) == 2 && workbook.empty() && (IsName(entry, "Workbook") || IsName(entry, "Book")))
      workbook = entry;
  }
  if (directory.size() < EntryBytes || workbook.empty()) Refuse("no workbook stream");
  const std::string_view root = std::string_view(directory).substr(0, EntryBytes);
  const uint32_t start = U32(workbook, 116);
  // The high word of the size is used only with 4096-byte sectors.
  const uint64_t bytes = U32(workbook, 120) | (cf.SectorBytes() == 512 ? 0 : uint64_t(U32(workbook, 124)) << 32);
  // A stream smaller than the cut-off in header offset 56 is read from the mini stream. With a
  // cut-off of 4096, a 3000-byte stream goes through the mini FAT.
  if (bytes < U32(file, 56)) {
    cf.LoadMini(U32(root, 116), U32(root, 120));
    CheckFormats(cf.MiniChain(start, bytes));
  } else {
    CheckFormats(cf.Chain(start, bytes));
  }
}
