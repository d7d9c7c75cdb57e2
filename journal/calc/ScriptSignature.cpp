/*
 * Computes and checks the signature line of a script. The 32 hex digits at offsets 8 to 39 are the
 * MD5 of the salt followed by the text from offset 41 on, so the line itself, digits included, is
 * outside the digest.
 */
#include "journal/calc/ScriptSignature.h"

#include <cctype>

#include "core/IniFile.h"
#include "core/MD5.h"

namespace {

constexpr std::string_view KeyPrefix = "Key <- \"";
constexpr size_t DigestAt = 8;        // first hex digit
// The 8 prefix characters, 32 digits and the closing quote at offset 40 make 41.
constexpr size_t SignedPart = 41;     // the text after the closing quote is covered

std::string Digest(std::string_view salt, std::string_view text) {
  std::string input(salt);
  input.append(text.substr(SignedPart));
  return TMD5Calculator::Hex(input);
}

bool HasKeyLine(std::string_view text) {
  if (text.size() < SignedPart + 1 || text.substr(0, DigestAt) != KeyPrefix || text[SignedPart - 1] != '"')
    return false;
  for (size_t i = DigestAt; i < DigestAt + 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

std::string ConfiguredScriptSalt(const TIniFile* config) {
  const std::string salt = config ? config->ReadString("config", "ScriptSalt", "") : std::string();
  return salt.empty() ? std::string(DefaultScriptSalt) : salt;
}

bool IsScriptSigned(std::string_view text, std::string_view salt) {
  // Digits are compared lower-cased, so upper-case hex also passes.
  if (text.size() < SignedPart + 1 || text.find('\0') != std::string_view::npos) return false;
  const std::string expected = Digest(salt, text);
  for (size_t i = 0; i < 32; ++i)
    if (std::tolower(static_cast<unsigned char>(text[DigestAt + i])) != expected[i]) return false;
  return true;
}

std::string SignScript(std::string_view text, std::string_view salt) {
  std::string out(KeyPrefix);
  // The digits are written as zeros first to fix the layout; the digest reads only from offset 41,
  // so they do not affect it.
  out.append(32, '0');
  out.push_back('"');
  // An existing key line keeps everything after its quote, line break included; other text gets CR
  // LF in front.
  if (HasKeyLine(text)) out.append(text.substr(SignedPart));
  else out.append("\r\n").append(text);
  out.replace(DigestAt, 32, Digest(salt, out));
  return out;
}
