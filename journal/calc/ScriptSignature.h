// The signature line of a calculation script: `Key <- "<32 hex digits>"` as the first 41
// characters, the digits being the MD5 of a salt followed by everything after the closing
// quote. The signature only decides whether the operator is warned about an outside script;
// it is an integrity mark, not a security control (anyone holding the salt can sign).
#pragma once

#include <string>
#include <string_view>

// The project's signing salt (41 characters); "config.ini" may name another.
inline constexpr std::string_view DefaultScriptSalt = "RLK weighing post: calculation script key";

class TIniFile;

// The salt a post uses: [config] ScriptSalt of "config.ini" when set, else the project's.
std::string ConfiguredScriptSalt(const TIniFile* config);

// True when the text carries a valid signature for the salt. A text of 41 characters or fewer,
// or one holding a zero byte, is never signed.
bool IsScriptSigned(std::string_view text, std::string_view salt);

// The text with its signature line written for the salt: an existing Key line of the signed
// form is replaced, otherwise the line is put in front (with CR LF, the scripts' line end).
std::string SignScript(std::string_view text, std::string_view salt);
