/*
 * Builds byte images of files for the legacy tests. BuildDbf lays out the 32-byte header, one
 * 32-byte descriptor per field, the 0x0D terminator, the given records and the 0x1A end marker;
 * DbfRecord makes records of the matching width. The Paradox helpers write integers big-endian
 * with the top bit flipped and scramble each data block with the same rule that
 * ParadoxUsersReaderTest installs for unscrambling.
 */
#include "database/legacy/tests/LegacyTestSupport.h"

#include <cstring>
#include <fstream>

#include "database/legacy/ParadoxUsersReader.h"

std::string BuildDbf(const std::vector<TDbfFieldSpec>& fields, const std::vector<std::string>& records,
                     unsigned char languageDriver) {
  // Starts at 1 for the flag byte of each record. For ID(10) and NAME(8) this gives 19.
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.Length;
  // 32 header bytes, 32 per descriptor and 1 terminator: two fields give 97.
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  // Version byte 3; DbfTest overwrites it with 0x30 to get a layout the reader does not know.
  out[0] = 3;
  const std::uint32_t n = static_cast<std::uint32_t>(records.size());
  // Record count, little-endian in bytes 4–7; the header and record lengths that follow are
  // little-endian 16-bit.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(n >> (8 * i));
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  out[29] = static_cast<char>(languageDriver);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    // Names are cut to 11 bytes; a name of exactly 11 bytes leaves no zero after it.
    std::memcpy(d.data(), f.Name.data(), f.Name.size() < 11 ? f.Name.size() : 11);
    d[11] = f.Type;
    d[16] = static_cast<char>(f.Length);
    d[17] = static_cast<char>(f.Decimals);
    out += d;
  }
  out += '\x0D';
  for (const auto& r : records) out += r;
  out += '\x1A';
  return out;
}

// The flag byte comes first. Values beyond the list become blanks, and a value longer than its
// field is cut to the field's length by resize.
std::string DbfRecord(const std::vector<TDbfFieldSpec>& fields, const std::vector<std::string>& values, char flag) {
  std::string r(1, flag);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(fields[i].Length, ' ');
    r += v;
  }
  return r;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// XOR with the byte pattern makes the function its own inverse, so one call scrambles and a second
// restores the block.
void ScrambleParadoxBlock(unsigned char* block, int size, int blockNumber) {
  for (int i = 0; i < size; ++i) block[i] ^= static_cast<unsigned char>(blockNumber * 31 + i);
}

// 1 becomes 0x8001 (bytes 80 01), and -1 becomes 0xFFFF ^ 0x8000 = 0x7FFF (bytes 7F FF).
void PutParadoxShort(std::string& s, size_t at, int v) {
  const auto stored = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000);
  s[at] = static_cast<char>(stored >> 8);
  s[at + 1] = static_cast<char>(stored & 0xFF);
}

// The 32-bit counterpart: 65536 is stored as 80 01 00 00.
static void PutParadoxLong(std::string& s, size_t at, int v) {
  const auto stored = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(stored >> (24 - 8 * i));
}

// The header block stays all zero and unscrambled. Each data block, numbered from 1, stores the
// offset of its last record at byte 4 (-1 when empty) and records from byte 6, with id, name,
// right, password and key at +0, +2, +52, +54 and +74.
std::string ParadoxUsersFile(const std::vector<std::vector<TParadoxUser>>& blocks) {
  std::string file(ParadoxUsersReader::BlockSize, '\0');
  int number = 1;
  for (const auto& users : blocks) {
    std::string block(ParadoxUsersReader::BlockSize, '\0');
    PutParadoxShort(block, 4, users.empty() ? -1 : (static_cast<int>(users.size()) - 1) * ParadoxUsersReader::RecordSize);
    size_t at = 6;
    for (const TParadoxUser& u : users) {
      PutParadoxShort(block, at, u.Id);
      block.replace(at + 2, u.Name.size(), u.Name);
      PutParadoxShort(block, at + 52, u.Right);
      block.replace(at + 54, u.Password.size(), u.Password);
      PutParadoxLong(block, at + 74, u.Key);
      at += ParadoxUsersReader::RecordSize;
    }
    ScrambleParadoxBlock(reinterpret_cast<unsigned char*>(block.data()), static_cast<int>(block.size()), number++);
    file += block;
  }
  return file;
}

