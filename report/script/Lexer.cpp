// Tokenizer of the expression and script language.
#include "report/script/Lexer.h"

#include "platform/Text1251.h"
#include "report/script/Expression.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace Report {
namespace {

// The bytes tested above 0x7F are letters of code page 1251, as the header states.
bool IsNameStart(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0xC0 || b == 0xA8 || b == 0xB8;
}
// '.' and '#' may continue a name but not start it, so "Font.Color" lexes as one name token.
bool IsNamePart(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '#';
}

}  // namespace

// Loops because blanks and comments may alternate; every byte up to ' ' counts as blank, and a
// "//" comment stops at its newline, which the next round skips.
void TLexer::SkipBlanksAndComments() {
  for (;;) {
    while (FPos < FSource.size() && static_cast<unsigned char>(FSource[FPos]) <= ' ') ++FPos;
    std::string_view rest = FSource.substr(FPos);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with("//")) {
      end = rest.find('\n');
      FPos = end == std::string_view::npos ? FSource.size() : FPos + end;
    } else if (rest.starts_with("{")) {
      end = rest.find('}');
      if (end == std::string_view::npos) throw TExprError("unterminated comment", int(FPos));
      FPos += end + 1;
    } else if (rest.starts_with("(*")) {
      end = rest.find("*)");
      if (end == std::string_view::npos) throw TExprError("unterminated comment", int(FPos));
      FPos += end + 2;
    } else {
      return;
    }
  }
}

// Position is taken after the skip, so it marks the token's first byte; at the end of the source
// an End token is returned with Position equal to the size.
TToken TLexer::Next() {
  SkipBlanksAndComments();
  TToken token;
  token.Position = int(FPos);
  if (FPos >= FSource.size()) return token;
  const char c = FSource[FPos];
  // Decimal numbers take digits and points greedily, so "1.2.3" is one token that from_chars
  // cannot read whole and fails as a bad number; '$' starts a hex integer such as "$FF" = 255.
  if ((c >= '0' && c <= '9') || c == '$') {
    std::size_t start = FPos;
    const bool hex = c == '$';
    if (hex) ++FPos;
    auto isDigit = [hex](char d) {
      return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0 : ((d >= '0' && d <= '9') || d == '.');
    };
    while (FPos < FSource.size() && isDigit(FSource[FPos])) ++FPos;
    std::string_view digits = FSource.substr(start + (hex ? 1 : 0), FPos - start - (hex ? 1 : 0));
    token.Kind = TTokenKind::Number;
    token.Text = std::string(FSource.substr(start, FPos - start));
    if (hex) {
      unsigned long long v = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
      // A lone "$" has no digits, which from_chars reports as an error.
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) throw TExprError("bad number " + token.Text, token.Position);
      token.Number = double(v);
      token.IsInteger = true;
    } else {
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), token.Number);
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) throw TExprError("bad number " + token.Text, token.Position);
      // The 9e18 bound keeps integers inside int64 when the parser casts them.
      token.IsInteger = digits.find('.') == std::string_view::npos && token.Number < 9e18;
    }
    return token;
  }
  // Pascal-style text: a doubled quote stands for one quote ('It''s' gives It's), there are no
  // other escapes, and line breaks are kept.
  if (c == '\'') {
    token.Kind = TTokenKind::Text;
    for (++FPos;; ++FPos) {
      if (FPos >= FSource.size()) throw TExprError("unterminated text", token.Position);
      if (FSource[FPos] == '\'') {
        if (FPos + 1 < FSource.size() && FSource[FPos + 1] == '\'') {
          token.Text += '\'';
          ++FPos;
          continue;
        }
        ++FPos;
        return token;
      }
      token.Text += FSource[FPos];
    }
  }
  if (c == '[') {
    // Brackets nest and quoted texts inside are skipped whole, so "[Copy('a]', 1, 1)]" closes at
    // its last ']'.
    std::size_t close = FindClosingBracket(FSource, FPos);
    if (close == std::string_view::npos) throw TExprError("'[' without ']'", token.Position);
    token.Kind = TTokenKind::Variable;
    token.Text = std::string(FSource.substr(FPos + 1, close - FPos - 1));
    FPos = close + 1;
    return token;
  }
  if (IsNameStart(c)) {
    std::size_t start = FPos;
    while (FPos < FSource.size() && IsNamePart(FSource[FPos])) ++FPos;
    token.Kind = TTokenKind::Name;
    token.Text = std::string(FSource.substr(start, FPos - start));
    return token;
  }
  token.Kind = TTokenKind::Symbol;
  // Two-character symbols are tried first, so "<=" is one token and not '<' followed by '='; a
  // lone ':' is rejected below.
  for (const char* two : {":=", "<=", ">=", "<>"}) {
    if (FSource.substr(FPos).starts_with(two)) {
      token.Text = two;
      FPos += 2;
      return token;
    }
  }
  if (!std::strchr("+-*/=<>(),;", c)) throw TExprError(std::string("unexpected character '") + c + "'", token.Position);
  token.Text = std::string(1, c);
  ++FPos;
  return token;
}

// The scan starts at the '[' itself, so depth becomes 1 there; "[a[b]c]" returns 6, and an
// unclosed quote ends the scan with npos.
std::size_t FindClosingBracket(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '\'') {
      std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool IsKeyword(const TToken& token, const char* upperKeyword) {
  return token.Kind == TTokenKind::Name && platform::UpperCase1251(token.Text) == upperKeyword;
}

}  // namespace Report
