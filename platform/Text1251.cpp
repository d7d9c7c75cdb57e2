// Windows-1251 codec and case tables; the upper half of the code page is our own table.
#include "platform/Text1251.h"

#include <algorithm>

namespace platform {
namespace {

// Code points of bytes 0x80..0xFF; 0x98 is unassigned and kept as U+0098.
constexpr char16_t UpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

struct TCaseTables {
  unsigned char Upper[256];
  unsigned char Lower[256];
};

// Built from the code points: a byte's upper case is the byte whose character is the
// Unicode upper case of its own, for the Latin, Cyrillic and extra Cyrillic letters.
constexpr TCaseTables MakeCaseTables() {
  TCaseTables t{};
  for (int i = 0; i < 256; ++i) t.Upper[i] = t.Lower[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c - 32);
    t.Lower[c - 32] = static_cast<unsigned char>(c);
  }
  auto pair = [&t](int upper, int lower) {
    t.Upper[lower] = static_cast<unsigned char>(upper);
    t.Lower[upper] = static_cast<unsigned char>(lower);
  };
  for (int b = 0xC0; b <= 0xDF; ++b) pair(b, b + 0x20);  // А..Я / а..я
  pair(0xA8, 0xB8);  // Ё ё
  pair(0x80, 0x90);  // Ђ ђ
  pair(0x81, 0x83);  // Ѓ ѓ
  pair(0x8A, 0x9A);  // Љ љ
  pair(0x8C, 0x9C);  // Њ њ
  pair(0x8D, 0x9D);  // Ќ ќ
  pair(0x8E, 0x9E);  // Ћ ћ
  pair(0x8F, 0x9F);  // Џ џ
  pair(0xA1, 0xA2);  // Ў ў
  pair(0xA3, 0xBC);  // Ј ј
  pair(0xA5, 0xB4);  // Ґ ґ
  pair(0xAA, 0xBA);  // Є є
  pair(0xAF, 0xBF);  // Ї ї
  pair(0xB2, 0xB3);  // І і
  pair(0xBD, 0xBE);  // Ѕ ѕ
  return t;
}

// Compile-time, so that code run while a shared library loads may already use it.
constexpr TCaseTables CaseTables = MakeCaseTables();

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD for malformed input.
char32_t NextUtf8(std::string_view text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
  else return 0xFFFD;
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return 0xFFFD;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  static constexpr char32_t MinForLength[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < MinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char16_t(byte) : UpperHalf[byte - 0x80];
}

int UnicodeToCp1251(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  if (codePoint >= 0x0410 && codePoint <= 0x044F) return static_cast<int>(codePoint - 0x0410 + 0xC0);
  for (int i = 0; i < 128; ++i)
    if (UpperHalf[i] == codePoint) return 0x80 + i;
  return -1;
}

std::string Cp1251ToUtf8(std::string_view text1251) {
  std::string out;
  out.reserve(text1251.size() * 2);
  for (char c : text1251) AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);  // ASCII is the same in both
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int b = UnicodeToCp1251(NextUtf8(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    // U+FFFD is also the mark of a malformed sequence: it counts as well-formed only as its own bytes.
    if (NextUtf8(text, i) == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

char UpperCase1251(char c) { return static_cast<char>(CaseTables.Upper[static_cast<unsigned char>(c)]); }
char LowerCase1251(char c) { return static_cast<char>(CaseTables.Lower[static_cast<unsigned char>(c)]); }

std::string UpperCase1251(std::string_view text1251) {
  std::string out(text1251);
  for (char& c : out) c = UpperCase1251(c);
  return out;
}

std::string LowerCase1251(std::string_view text1251) {
  std::string out(text1251);
  for (char& c : out) c = LowerCase1251(c);
  return out;
}

int CompareNoCase1251(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = CaseTables.Upper[static_cast<unsigned char>(a[i])];
    const int y = CaseTables.Upper[static_cast<unsigned char>(b[i])];
    if (x != y) return x - y;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto unitAt = [&bytes](size_t i) -> char32_t {
    return static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextUtf8(utf8, i);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string OsPath(std::string_view fileName1251) { return Cp1251ToUtf8(fileName1251); }
std::string FromOsPath(std::string_view utf8Path) { return Utf8ToCp1251(utf8Path); }

}  // namespace platform
