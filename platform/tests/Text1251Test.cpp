// The 1251 text layer against Python's cp1251 codec, and the compiler's literal encoding.
#include "platform/Text1251.h"
#include "platform/QtText.h"
#include "RunCommand.h"

#include <gtest/gtest.h>

namespace {

// The script goes inside double quotes on a shell command line, so it may use only single quotes.
// An empty result is taken below to mean that python3 is missing.
std::string RunPython(const char* script) {
  return RunCommand("python3 -c \"" + std::string(script) + "\"");
}

// This holds only when the compiler writes narrow literals in code page 1251. Under UTF-8 each
// Cyrillic letter would take two bytes, and the strings would differ in length.
TEST(Text1251, CyrillicLiteralCompilesToCp1251Bytes) {
  const std::string text = "Комплекс РЛК ёЁ№";
  const std::string expected = "\xCA\xEE\xEC\xEF\xEB\xE5\xEA\xF1 \xD0\xCB\xCA \xB8\xA8\xB9";
  EXPECT_EQ(text, expected);
}

// Python prints, for every byte but the unassigned 0x98, "byte codepoint upper lower".
TEST(Text1251, TablesMatchPythonCodec) {
  // A letter whose case form is more than one character keeps its own byte. A case form with no
  // 1251 byte comes out as '?'.
  const std::string table = RunPython(
      "for b in range(256):\n"
      "  if b == 0x98: continue\n"
      "  ch = bytes([b]).decode('cp1251')\n"
      "  up = ch.upper().encode('cp1251', 'replace') if len(ch.upper()) == 1 else bytes([b])\n"
      "  lo = ch.lower().encode('cp1251', 'replace') if len(ch.lower()) == 1 else bytes([b])\n"
      "  print(b, ord(ch), up[0], lo[0])");
  ASSERT_FALSE(table.empty()) << "python3 is needed for this test";
  int rows = 0;
  // Each pass parses one line. When no newline follows the last line, pos jumps to the end and the
  // loop stops.
  for (size_t pos = 0; pos < table.size();) {
    size_t end = table.find('\n', pos);
    unsigned b, cp, up, lo;
    ASSERT_EQ(sscanf(table.c_str() + pos, "%u %u %u %u", &b, &cp, &up, &lo), 4);
    const char c = static_cast<char>(b);
    // Both directions are checked for each byte, so the mapping must be one-to-one over every
    // assigned byte.
    EXPECT_EQ(platform::Cp1251ToUnicode(static_cast<unsigned char>(b)), cp) << "byte " << b;
    EXPECT_EQ(platform::UnicodeToCp1251(cp), static_cast<int>(b)) << "byte " << b;
    // Python upper-cases 'µ' (0xB5) to 'Μ' which 1251 lacks: 'replace' gives '?', we keep the byte.
    if (up != '?') {
      EXPECT_EQ(static_cast<unsigned char>(platform::UpperCase1251(c)), up) << "byte " << b;
    }
    if (lo != '?') {
      EXPECT_EQ(static_cast<unsigned char>(platform::LowerCase1251(c)), lo) << "byte " << b;
    }
    ++rows;
    pos = end == std::string::npos ? table.size() : end + 1;
  }
  // The 256 bytes minus the skipped 0x98 give 255 rows. A lower count means Python's output was
  // cut short.
  EXPECT_EQ(rows, 255);
}

TEST(Text1251, Utf8RoundTripAndUnmappable) {
  std::string all;
  // The bytes start at 1, so no NUL ends the string early. The unassigned 0x98 is included and
  // must also survive the round trip.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(platform::Utf8ToCp1251(platform::Cp1251ToUtf8(all)), all);
  EXPECT_EQ(platform::Cp1251ToUtf8("Весы"), "\xD0\x92\xD0\xB5\xD1\x81\xD1\x8B");
  struct Case { const char* utf8; const char* expected1251; } cases[] = {
      {"\xE4\xB8\xAD", "?"},            // a CJK character
      {"\xF0\x9F\x98\x80x", "?x"},      // outside the BMP
      {"\xC0\xAF", "?"},                // overlong encoding
      {"\xD0", "?"},                    // truncated sequence
      {"\xE2\x84\x96", "\xB9"},         // numero sign
  };
  // An unreadable or unmappable sequence becomes a single '?', whatever its byte length: three
  // bytes of CJK give one '?'.
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToCp1251(c.utf8), c.expected1251) << c.utf8;
}

TEST(Text1251, QStringBoundary) {
  const std::string text = "Автомобиль № 12 — ok";
  const QString q = platform::ToQString(text);
  // The u8 literal stays UTF-8 whatever the literal charset is, so this compares ToQString's
  // decoding against a known text.
  EXPECT_EQ(q, QString::fromUtf8(u8"Автомобиль № 12 — ok"));
  EXPECT_EQ(platform::FromQString(q), text);
  // Two characters that 1251 lacks give exactly two '?'.
  EXPECT_EQ(platform::FromQString(QString::fromUtf8("\xE4\xB8\xAD\xF0\x9F\x98\x80")), "??");
}

TEST(Text1251, CaseInsensitiveCompareAndOsPath) {
  EXPECT_EQ(platform::CompareNoCase1251("Журнал", "ЖУРНАЛ"), 0);
  // The first three letters match without regard to case, so the shorter string sorts first.
  EXPECT_LT(platform::CompareNoCase1251("АБВ", "абвг"), 0);
  EXPECT_EQ(platform::UpperCase1251("ёлка 1a"), "ЁЛКА 1A");
  EXPECT_EQ(platform::OsPath("Архив/a.db3"), "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2/a.db3");
  EXPECT_EQ(platform::FromOsPath(platform::OsPath("Архив")), "Архив");
}

TEST(Text1251, Utf16LittleEndian) {
  struct Case { std::string utf16le; std::string utf8; } cases[] = {
      {std::string("A\0\x16\x04", 4), "A\xD0\x96"},                      // A Ж
      {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},       // a surrogate pair
      {std::string("\x3D\xD8z\0", 4), "\xEF\xBF\xBDz"},                 // a lone high surrogate
      {std::string("z\0\x01", 3), "z"},                                // an odd last byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf16LeToUtf8(c.utf16le), c.utf8);
    // The reverse direction is checked only where decoding lost nothing. A replaced lone surrogate
    // or a dropped odd byte cannot be rebuilt.
    if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos && c.utf16le.size() % 2 == 0) {
      EXPECT_EQ(platform::Utf8ToUtf16Le(c.utf8), c.utf16le);
    }
  }
}

}  // namespace

TEST(Text1251, TellsUtf8FromCp1251) {
  // "\xC0\x80" is an overlong form and "\xED\xA0\x80" encodes a surrogate; UTF-8 forbids both. The
  // replacement character "\xEF\xBF\xBD" is valid UTF-8.
  const struct {
    std::string text;
    bool isUtf8;
  } cases[] = {
      {"", true},
      {"SELECT :a", true},
      {platform::Cp1251ToUtf8("ВЕС :ТЯГАЧ_НОМЕР"), true},
      {"\xEF\xBF\xBD", true},
      {"ВЕС :ТЯГАЧ_НОМЕР", false},  // this file's literals are code page 1251
      {"\xD0", false},
      {"\xC0\x80", false},
      {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsUtf8(c.text), c.isUtf8) << platform::Cp1251ToUtf8(c.text);
}
