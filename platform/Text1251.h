// Windows-1251 text layer: the one codec between the system's 1251 bytes and Unicode,
// the 1251 case tables, and the conversion of file names for every file-system call.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unicode code point of a 1251 byte. 0x98 has no character in the code page and maps to
// U+0098, as Windows does, so that no byte is lost in a round trip.
char16_t Cp1251ToUnicode(unsigned char byte);
// 1251 byte of a code point, or -1 when the code page cannot hold it.
int UnicodeToCp1251(char32_t codePoint);

std::string Cp1251ToUtf8(std::string_view text1251);
// Characters that code page 1251 cannot hold (and malformed UTF-8) become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// Whether the text is well-formed UTF-8 (pure ASCII is too).
bool IsUtf8(std::string_view text);

// UTF-16 little-endian bytes (no byte-order mark) and UTF-8; an odd last byte is dropped, a lone
// surrogate and malformed UTF-8 become U+FFFD.
std::string Utf16LeToUtf8(std::string_view utf16le);
std::string Utf8ToUtf16Le(std::string_view utf8);

char UpperCase1251(char c);
char LowerCase1251(char c);
std::string UpperCase1251(std::string_view text1251);
std::string LowerCase1251(std::string_view text1251);
// Case-insensitive comparison under the 1251 tables: <0, 0, >0.
int CompareNoCase1251(std::string_view a, std::string_view b);

// The name to hand to the operating system for a 1251 file name (UTF-8 on Linux).
// Every file-system call of the project goes through this.
std::string OsPath(std::string_view fileName1251);
// A file name the operating system gave back (UTF-8), as a 1251 text.
std::string FromOsPath(std::string_view utf8Path);

}  // namespace platform
