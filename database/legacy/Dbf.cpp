/*
 * Reads dBASE tables one record at a time. OpenStream checks the 32-byte header and reads the
 * field descriptors through ReadDescriptors. It then confirms that every field fits the record and
 * seeks to the first record. Each call to Next reads one whole record into FRecord, skips records
 * whose flag byte is not a blank, and passes each field's slice to ParseField, which fills Text,
 * IntValue, FloatValue and IsNull by field type. Every failure goes through Fail and Close, which
 * shut the stream and clear the fields and FRecord, so after a failed open Next returns false.
 */
#include "database/legacy/Dbf.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Files.h"

// Layout (little-endian): byte 0 version (low 3 bits: 3 = 32-byte descriptors from offset 32,
// 4 = 48-byte descriptors from offset 68), 4-7 record count, 8-9 header length (offset of the
// first record), 10-11 record length with the flag byte, 29 language driver. The descriptor
// list ends at a 0x0D byte, the end of the header or the end of the file.
// Invariants once Open succeeded: at most 255 fields, every length >= 1, and the lengths plus
// the flag byte fit the record length, so Next never reads outside FRecord.

namespace {

// DOS Cyrillic (866) to Windows Cyrillic (1251) for bytes 0x80..0xFF; the box-drawing
// characters and the few signs 1251 lacks become '?'.
const unsigned char Cp866To1251[128] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xA1, 0xA2, 0xB0, 0x3F, 0xB7, 0x3F, 0xB9, 0xA4, 0x3F, 0xA0,
};

constexpr int HeaderSize = 32;
// One mebibyte handed to setvbuf, so reading records of a few hundred bytes each costs few refills
// of the stream.
constexpr int StreamBufferSize = 1 << 20;

unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  // The top byte is widened to uint32_t before the shift, because shifting a byte of 0x80 or more,
  // promoted to int, left by 24 would overflow signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// A name of at most `size` bytes, ended by the first zero when there is one.
std::string BoundedName(const unsigned char* p, int size) {
  // With no zero byte the whole span is kept, so an 11-byte name with no terminator yields all 11
  // bytes.
  int n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void TrimTrailingBlanks(std::string& text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  text.resize(n);
}

// The number a numeric field holds, blanks around it allowed and a comma for the point.
bool ParseNumber(std::string& text, double& value) {
  for (char& c : text)
    if (c == ',') c = '.';
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\0')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\0')) --e;
  if (b == e) return false;
  const char* first = text.data() + b;
  if (*first == '+') ++first;  // from_chars takes no plus sign
  auto [ptr, ec] = std::from_chars(first, text.data() + e, value, std::chars_format::general);
  return ec == std::errc() && ptr == text.data() + e && std::isfinite(value);
}

std::int64_t TruncateToInt64(double value) {
  // 2^63 is exact as a double, and a cast from a double outside the int64 range is undefined, so
  // such values are clamped first. For example, 1e19 becomes INT64_MAX, while -3.7 truncates
  // toward zero to -3.
  constexpr double Limit = 9.2233720368547748e18;  // 2^63
  if (value >= Limit) return INT64_MAX;
  if (value <= -Limit) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

}  // namespace

TDbfReader* NewDbfReader() { return new TDbf(); }

TDbf::~TDbf() { Close(); }

// Returns false so that callers can write `return Fail(...)`. Close leaves FProblem alone, so the
// message survives the teardown.
bool TDbf::Fail(const char* problem) {
  Close();
  FProblem = problem;
  return false;
}

// Close runs before the path is tried, so a path that cannot be opened still leaves the reader
// empty, with its problem set.
bool TDbf::Open(const std::string& path1251) {
  Close();
  std::FILE* f = platform::OpenStream(path1251, "rb");
  if (!f) {
    FProblem = "cannot be opened";
    return false;
  }
  return OpenStream(f);
}

// The reader owns the stream from here on, even when it fails: Fail calls Close, which closes the
// stream. A null stream fails with "no stream".
bool TDbf::OpenStream(std::FILE* stream) {
  Close();
  FProblem.clear();
  FFile = stream;
  if (!FFile) return Fail("no stream");
  FStreamBuffer.resize(StreamBufferSize);
  // The C standard requires setvbuf before any other operation on the stream. FStreamBuffer is
  // never cleared by Close, and the destructor closes the file first, so the buffer outlives the
  // stream.
  std::setvbuf(FFile, FStreamBuffer.data(), _IOFBF, FStreamBuffer.size());
  long fileSize = -1;
  // fileSize stays -1 when the stream cannot seek to its end or tell its position, and the
  // header-length check against the file size is then skipped.
  if (std::fseek(FFile, 0, SEEK_END) == 0) fileSize = std::ftell(FFile);
  std::rewind(FFile);
  unsigned char header[HeaderSize];
  if (std::fread(header, 1, HeaderSize, FFile) != HeaderSize) return Fail("header truncated");
  RecordCount = Le32(header + 4);
  const long headerLength = Le16(header + 8);
  const int recordLength = static_cast<int>(Le16(header + 10));
  FLanguageDriver = header[29];
  // Only the low three bits matter, so 0x83 and 0x8B both give layout 3.
  const int layout = header[0] & 7;
  // An unknown layout still opens with a problem text but no fields. FRecord stays empty, so Next
  // returns false at once.
  if (layout != 3 && layout != 4) {
    FProblem = "unknown layout, no fields";
    return true;
  }
  if (recordLength < 1) return Fail("record length 0");
  if (!ReadDescriptors(layout, headerLength)) return false;
  // Starts at 1 for the flag byte. Fields of lengths 10 and 8 need 19 bytes, so a record length of
  // 19 passes and 18 fails.
  int used = 1;
  for (const TDbfField& f : Fields) used += f.Length;
  if (used > recordLength) return Fail("field lengths exceed the record length");
  if (fileSize >= 0 && headerLength > fileSize) return Fail("header length past the end of the file");
  // The seek puts the stream at the first record, wherever descriptor reading stopped (after a
  // 0x0D or part way through a descriptor).
  if (headerLength < HeaderSize || std::fseek(FFile, headerLength, SEEK_SET) != 0)
    return Fail("header length out of range");
  // A non-empty FRecord is what Next takes as the sign of an open, readable table.
  FRecord.assign(recordLength, 0);
  return true;
}

// offset follows the file position of the next descriptor so it can be compared with the header
// length. Layout 4 first skips 36 bytes, so its descriptors start at offset 68. A descriptor cut
// short by the end of the file ends the list without an error.
bool TDbf::ReadDescriptors(int layout, long headerLength) {
  const int size = layout == 3 ? 32 : 48;
  if (layout == 4) {
    unsigned char skip[36];
    if (std::fread(skip, 1, sizeof skip, FFile) != sizeof skip) return Fail("header truncated");
  }
  long offset = layout == 3 ? HeaderSize : HeaderSize + 36;
  unsigned char d[48];
  while (true) {
    // A header shorter than its descriptors ends the list where the records begin.
    if (headerLength >= HeaderSize && offset + size > headerLength) break;
    // Only the first byte is read, so a 0x0D terminator consumes a single byte.
    if (std::fread(d, 1, 1, FFile) != 1 || d[0] == 0x0D) break;
    if (std::fread(d + 1, 1, size - 1, FFile) != size_t(size - 1)) break;
    offset += size;
    // Checked before the push, so the 256th descriptor fails the open.
    if (static_cast<int>(Fields.size()) == MaxFields) return Fail("more than 255 fields");
    TDbfField field;
    if (layout == 3) {
      field.Name = BoundedName(d, 11);
      field.Type = static_cast<char>(d[11]);
      // The length is one byte, so it is at most 255, and the cap on MaxTextLength in ParseField
      // leaves it whole.
      field.Length = d[16];
      field.Decimals = d[17];
    } else {
      field.Name = BoundedName(d, 32);
      field.Type = static_cast<char>(d[32]);
      field.Length = d[33];
      field.Decimals = d[34];
    }
    if (field.Length == 0) return Fail("field of length 0");
    Fields.push_back(std::move(field));
  }
  return true;
}

// Records whose flag is anything but a blank are skipped (deleted ones among them). On a short
// read at the end, the fields keep the values of the last record returned.
bool TDbf::Next() {
  if (!FFile || FRecord.empty()) return false;
  while (true) {
    if (std::fread(FRecord.data(), 1, FRecord.size(), FFile) != FRecord.size()) return false;
    if (FRecord[0] == ' ') break;
  }
  // Open checked that the lengths plus the flag byte fit, so p + Length stays inside FRecord for
  // every field.
  const unsigned char* p = FRecord.data() + 1;
  for (TDbfField& field : Fields) {
    ParseField(field, p);
    p += field.Length;
  }
  return true;
}

// Every value is reset to null before the type is examined, so nothing from the previous record
// leaks through. Unknown types keep their raw text and stay null.
void TDbf::ParseField(TDbfField& field, const unsigned char* bytes) {
  const int n = field.Length < MaxTextLength ? field.Length : MaxTextLength;
  field.Text.assign(reinterpret_cast<const char*>(bytes), n);
  field.IntValue = 0;
  field.FloatValue = 0.0;
  field.IsNull = true;
  switch (field.Type) {
    case 'C':
      // Only tables marked with driver 0x26 are converted; bytes below 0x80 are left as they are.
      if (FLanguageDriver == LanguageDriverCp866)
        for (char& c : field.Text) {
          const unsigned char b = static_cast<unsigned char>(c);
          if (b >= 0x80) c = static_cast<char>(Cp866To1251[b - 0x80]);
        }
      // Character fields are never null: an all-blank field becomes "".
      TrimTrailingBlanks(field.Text);
      field.IsNull = false;
      break;
    case 'D': {
      // Only the eight digits are checked, not their ranges, so "12345678" becomes "1234-56-78". A
      // blank or partly blank date stays null, with its raw text.
      if (field.Text.size() < 8) break;
      bool digits = true;
      for (int i = 0; i < 8; ++i) digits = digits && field.Text[i] >= '0' && field.Text[i] <= '9';
      if (!digits) break;
      field.Text = field.Text.substr(0, 4) + '-' + field.Text.substr(4, 2) + '-' + field.Text.substr(6, 2);
      field.IsNull = false;
      break;
    }
    case 'F':
    case 'N': {
      double value = 0;
      // A failed parse still leaves Text with its commas replaced.
      if (!ParseNumber(field.Text, value)) break;
      field.FloatValue = value;
      field.IntValue = TruncateToInt64(value);
      field.IsNull = false;
      break;
    }
    case 'L': {
      // T or Y gives 1, F or N gives 0, and both are non-null. Any other byte, such as '?' or a
      // blank, leaves the field null.
      const char c = field.Text.empty() ? ' ' : field.Text[0];
      if (c == 'T' || c == 'Y' || c == 't' || c == 'y') {
        field.IntValue = 1;
        field.FloatValue = 1.0;
        field.IsNull = false;
      } else if (c == 'F' || c == 'N' || c == 'f' || c == 'n') {
        field.IsNull = false;
      }
      break;
    }
    default:
      break;
  }
}

// Can be called again at any time, because FFile is set to null. FProblem, FLanguageDriver and
// FStreamBuffer are kept.
void TDbf::Close() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  Fields.clear();
  RecordCount = 0;
  FRecord.clear();
}
