// Tokens of the expression and script language. Keywords and names compare without case;
// names may hold letters of code page 1251, digits, '_', '.' and '#'.
#pragma once

#include <string>
#include <string_view>

namespace Report {

enum class TTokenKind { End, Number, Text, Name, Variable, Symbol };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;   // name, variable name, text value, or symbol (":=", "<=", "(" ...)
  double Number = 0;
  bool IsInteger = false;
  int Position = 0;
};

class TLexer {
 public:
  explicit TLexer(std::string_view source) : FSource(source) {}
  // The next token; throws TExprError on an unterminated text or bracket.
  TToken Next();
  std::string_view Source() const { return FSource; }

 private:
  void SkipBlanksAndComments();
  std::string_view FSource;
  std::size_t FPos = 0;
};

// The index of the ']' that closes the '[' at open (brackets nest; quoted texts inside may
// hold any bracket), or npos when it is not closed.
std::size_t FindClosingBracket(std::string_view text, std::size_t open);

// Whether the upper-cased name is the keyword (names are compared without case).
bool IsKeyword(const TToken& token, const char* upperKeyword);

}  // namespace Report
