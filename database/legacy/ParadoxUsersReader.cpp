/*
 * Decodes the older software's users table from its bytes. Read checks that an unscrambling rule
 * is installed, loads the file up to a size cap and hands the bytes to ReadBytes. ReadBytes skips
 * block 0, unscrambles each later block in place, reads that block's last-record offset from its
 * header and decodes fixed-layout records up to it.
 */
#include "database/legacy/ParadoxUsersReader.h"

#include <cstdint>
#include <cstring>

#include "database/legacy/LegacyUnscrambling.h"
#include "platform/FileIO.h"

namespace {

// The older software's users table is a few blocks; anything far larger is not one.
constexpr std::size_t MaxFileBytes = 16u << 20;
constexpr int BlockHeaderSize = 6;

// Stops at the first zero byte or after `size` bytes, whichever comes first.
std::string ZeroEndedText(const unsigned char* p, int size) {
  int n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

int ParadoxUsersReader::ShortValue(const unsigned char* p) {
  const std::uint16_t stored = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  // A stored zero reads as 0; otherwise the top bit is flipped. For example, bytes 80 05 give 5,
  // and 7F FF give -1.
  if (stored == 0) return 0;
  return static_cast<std::int16_t>(stored ^ 0x8000);
}

int ParadoxUsersReader::LongValue(const unsigned char* p) {
  const std::uint32_t stored = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  if (stored == 0) return 0;
  return static_cast<std::int32_t>(stored ^ 0x80000000u);
}

std::optional<std::vector<ParadoxUsersReader::Record>> ParadoxUsersReader::Read(const std::string& path1251,
                                                                                 std::string& problem) {
  if (!HasLegacyUnscrambling()) {
    problem = "the unscrambling rule of the older software is not installed";
    return std::nullopt;
  }
  auto bytes = platform::ReadFileUpTo(path1251, MaxFileBytes, problem);
  if (!bytes) return std::nullopt;
  return ReadBytes(std::move(*bytes), problem);
}

std::optional<std::vector<ParadoxUsersReader::Record>> ParadoxUsersReader::ReadBytes(std::string bytes,
                                                                                      std::string& problem) {
  std::vector<Record> records;
  // This is only a warning: the records of the whole blocks are still returned.
  if (bytes.size() % BlockSize != 0) problem = "size not a multiple of 2048 bytes: the incomplete last block is ignored";
  const std::size_t blocks = bytes.size() / BlockSize;
  // Block 0 is the file header, so data blocks are passed to the rule numbered from 1.
  for (std::size_t b = 1; b < blocks; ++b) {
    auto* block = reinterpret_cast<unsigned char*>(bytes.data() + b * BlockSize);
    // The rule is looked up again on every call, so it can be gone even though Read checked for
    // it.
    if (!UnscrambleParadoxBlock(block, BlockSize, static_cast<int>(b))) {
      problem = "the unscrambling rule of the older software is not installed";
      return std::nullopt;
    }
    // A negative offset marks an empty block; an offset of 78 yields the records at 0 and 78.
    const int last = ShortValue(block + 4);
    for (int offset = 0; last >= 0 && offset <= last; offset += RecordSize) {
      // The record would end past byte 2048, which is any offset above 1964.
      if (BlockHeaderSize + offset + RecordSize > BlockSize) break;  // a last-record offset past the block
      const unsigned char* r = block + BlockHeaderSize + offset;
      Record rec;
      // Record layout: id at 0, name at 2 (50 bytes), right at 52, password at 54 (20 bytes), key
      // at 74 (4 bytes).
      rec.id = ShortValue(r);
      rec.name = ZeroEndedText(r + 2, 50);
      rec.right = ShortValue(r + 52);
      rec.password = ZeroEndedText(r + 54, 20);
      rec.key = LongValue(r + 74);
      records.push_back(std::move(rec));
    }
  }
  return records;
}
