// Tokenizer of the script language.
// Numbers: decimal, 0x hex and 0-led octal integers wrap to 32 bits; a '.' or an exponent makes a float.
// Strings: "..." with escapes, '.' character literals (integers), @"..." verbatim with "" for ".
#include "script/Lexer.h"

#include <charconv>
#include <cmath>

#include <cstdlib>
#include <cstring>

#include "script/Error.h"

namespace Script {

namespace {

struct TKeyword { const char* Word; TTok Kind; };

constexpr TKeyword Keywords[] = {
    {"while", TTok::KwWhile}, {"do", TTok::KwDo}, {"if", TTok::KwIf}, {"else", TTok::KwElse},
    {"break", TTok::KwBreak}, {"continue", TTok::KwContinue}, {"return", TTok::KwReturn},
    {"null", TTok::KwNull}, {"function", TTok::KwFunction}, {"local", TTok::KwLocal},
    {"for", TTok::KwFor}, {"foreach", TTok::KwForeach}, {"in", TTok::KwIn},
    {"typeof", TTok::KwTypeof}, {"base", TTok::KwBase}, {"delete", TTok::KwDelete},
    {"try", TTok::KwTry}, {"catch", TTok::KwCatch}, {"throw", TTok::KwThrow},
    {"clone", TTok::KwClone}, {"yield", TTok::KwYield}, {"resume", TTok::KwResume},
    {"switch", TTok::KwSwitch}, {"case", TTok::KwCase}, {"default", TTok::KwDefault},
    {"this", TTok::KwThis}, {"class", TTok::KwClass}, {"extends", TTok::KwExtends},
    {"constructor", TTok::KwConstructor}, {"instanceof", TTok::KwInstanceof},
    {"true", TTok::KwTrue}, {"false", TTok::KwFalse}, {"static", TTok::KwStatic},
    {"enum", TTok::KwEnum}, {"const", TTok::KwConst}, {"__LINE__", TTok::KwLine},
    {"__FILE__", TTok::KwFile}, {"rawcall", TTok::KwRawcall},
};

bool IsIdentStart(int c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* TokenName(TTok kind) {
  for (const auto& k : Keywords)
    if (k.Kind == kind) return k.Word;
  switch (kind) {
    case TTok::End: return "end of script";
    case TTok::Ident: return "identifier";
    case TTok::Int: return "integer";
    case TTok::Float: return "float";
    case TTok::String: return "string";
    case TTok::LParen: return "(";
    case TTok::RParen: return ")";
    case TTok::LBracket: return "[";
    case TTok::RBracket: return "]";
    case TTok::LBrace: return "{";
    case TTok::RBrace: return "}";
    case TTok::Comma: return ",";
    case TTok::Semicolon: return ";";
    case TTok::Colon: return ":";
    case TTok::DoubleColon: return "::";
    case TTok::Dot: return ".";
    case TTok::Ellipsis: return "...";
    case TTok::Question: return "?";
    case TTok::Assign: return "=";
    case TTok::NewSlot: return "<-";
    default: return "operator";
  }
}

[[noreturn]] void TLexer::Fail(const std::string& message) const {
  throw TScriptError(true, message, FSource, FLine, FColumn);
}

void TLexer::Advance() {
  if (FText[FPos] == '\n') { ++FLine; FColumn = 1; } else { ++FColumn; }
  ++FPos;
}

void TLexer::SkipSpaceAndComments(bool& newline) {
  for (;;) {
    int c = Peek();
    if (c == '\n') { newline = true; Advance(); continue; }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { Advance(); continue; }
    if (c == '#' || (c == '/' && Peek(1) == '/')) {
      while (Peek() != -1 && Peek() != '\n') Advance();
      continue;
    }
    if (c == '/' && Peek(1) == '*') {
      Advance(); Advance();
      while (!(Peek() == '*' && Peek(1) == '/')) {
        if (Peek() == -1) Fail("missing \"*/\" in comment");
        if (Peek() == '\n') newline = true;
        Advance();
      }
      Advance(); Advance();
      continue;
    }
    return;
  }
}

TToken TLexer::Next() {
  bool newline = false;
  SkipSpaceAndComments(newline);
  FTokLine = FLine;
  FTokColumn = FColumn;
  TToken tok;
  int c = Peek();
  if (c == -1) tok.Kind = TTok::End;
  else if (IsDigit(c)) tok = Number();
  else if (IsIdentStart(c)) tok = Word();
  else if (c == '"' || c == '\'') tok = QuotedString(char(c));
  else if (c == '@' && Peek(1) == '"') tok = VerbatimString();
  else tok = Operator();
  tok.Line = FTokLine;
  tok.Column = FTokColumn;
  tok.NewlineBefore = newline;
  return tok;
}

TToken TLexer::Number() {
  TToken tok;
  size_t start = FPos;
  if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
    Advance(); Advance();
    uint32_t value = 0;
    int digits = 0;
    while (HexValue(Peek()) >= 0) { value = value * 16 + uint32_t(HexValue(Peek())); ++digits; Advance(); }
    if (digits == 0) Fail("expected hexadecimal digits");
    if (digits > 8) Fail("too many digits for an integer");
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
    return tok;
  }
  bool isFloat = false;
  while (IsDigit(Peek())) Advance();
  // "1.5", "1." and "1.e2" are floats; "1.x" stays an integer followed by a member access.
  auto exponentAt = [&](size_t i) {
    return (Peek(i) == 'e' || Peek(i) == 'E') &&
           (IsDigit(Peek(i + 1)) || ((Peek(i + 1) == '+' || Peek(i + 1) == '-') && IsDigit(Peek(i + 2))));
  };
  if (Peek() == '.' && Peek(1) != '.' && (!IsIdentStart(Peek(1)) || exponentAt(1))) {
    isFloat = true;
    Advance();
    while (IsDigit(Peek())) Advance();
  }
  if (Peek() == 'e' || Peek() == 'E') {
    size_t save = FPos;
    int saveCol = FColumn;
    Advance();
    if (Peek() == '+' || Peek() == '-') Advance();
    if (!IsDigit(Peek())) { FPos = save; FColumn = saveCol; Fail("exponent expected"); }
    while (IsDigit(Peek())) Advance();
    isFloat = true;
  }
  if (IsIdentStart(Peek())) Fail("malformed number");
  std::string text(FText.substr(start, FPos - start));
  if (isFloat) {
    // from_chars always reads '.' as the point, whatever the process locale says.
    tok.Kind = TTok::Float;
    if (std::from_chars(text.data(), text.data() + text.size(), tok.Float).ec == std::errc::result_out_of_range)
      tok.Float = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos
                      ? 0.0 : HUGE_VAL;
  } else if (text.size() > 1 && text[0] == '0') {
    // A leading zero makes an octal literal, as the language reference has it ("0753").
    uint32_t value = 0;
    for (char d : text) {
      if (d > '7') Fail("invalid octal number");
      value = value * 8 + uint32_t(d - '0');
    }
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
  } else {
    // Decimal literals wrap to 32 bits, like every other integer of the language.
    uint32_t value = 0;
    for (char d : text) value = value * 10 + uint32_t(d - '0');
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
  }
  return tok;
}

TToken TLexer::QuotedString(char quote) {
  TToken tok;
  Advance();
  std::string text;
  for (;;) {
    int c = Peek();
    if (c == -1) Fail("unfinished string");
    if (c == '\n') Fail("newline in a constant");
    if (c == quote) { Advance(); break; }
    if (c != '\\') { text += char(c); Advance(); continue; }
    Advance();
    int e = Peek();
    switch (e) {
      case 't': text += '\t'; break;
      case 'a': text += '\a'; break;
      case 'b': text += '\b'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 'v': text += '\v'; break;
      case 'f': text += '\f'; break;
      case '0': text += '\0'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case '\'': text += '\''; break;
      case 'x': {
        Advance();
        if (HexValue(Peek()) < 0) Fail("hexadecimal number expected");
        int value = 0;
        for (int n = 0; n < 2 && HexValue(Peek()) >= 0; ++n) { value = value * 16 + HexValue(Peek()); Advance(); }
        text += char(value);
        continue;
      }
      default: Fail("unrecognised escaper char");
    }
    Advance();
  }
  if (quote == '\'') {
    if (text.size() != 1) Fail("invalid character literal");
    tok.Kind = TTok::Int;
    tok.Int = CharValue(text[0]);
    return tok;
  }
  tok.Kind = TTok::String;
  tok.Text = std::move(text);
  return tok;
}

TToken TLexer::VerbatimString() {
  TToken tok;
  Advance(); Advance();
  std::string text;
  for (;;) {
    int c = Peek();
    if (c == -1) Fail("unfinished string");
    if (c == '"') {
      if (Peek(1) == '"') { text += '"'; Advance(); Advance(); continue; }
      Advance();
      break;
    }
    text += char(c);
    Advance();
  }
  tok.Kind = TTok::String;
  tok.Text = std::move(text);
  return tok;
}

TToken TLexer::Word() {
  TToken tok;
  size_t start = FPos;
  while (IsIdentStart(Peek()) || IsDigit(Peek())) Advance();
  std::string_view word = FText.substr(start, FPos - start);
  for (const auto& k : Keywords) {
    if (word == k.Word) { tok.Kind = k.Kind; return tok; }
  }
  tok.Kind = TTok::Ident;
  tok.Text = std::string(word);
  return tok;
}

TToken TLexer::Operator() {
  struct TOp { const char* Text; TTok Kind; };
  // Longest first, so that a prefix never hides a longer operator.
  static constexpr TOp Ops[] = {
      {">>>", TTok::UShr}, {"<=>", TTok::Cmp3}, {"...", TTok::Ellipsis},
      {"::", TTok::DoubleColon}, {"<-", TTok::NewSlot}, {"+=", TTok::PlusEq}, {"-=", TTok::MinusEq},
      {"*=", TTok::MulEq}, {"/=", TTok::DivEq}, {"%=", TTok::ModEq}, {"++", TTok::Inc},
      {"--", TTok::Dec}, {"<<", TTok::Shl}, {">>", TTok::Shr}, {"&&", TTok::And}, {"||", TTok::Or},
      {"==", TTok::Eq}, {"!=", TTok::Ne}, {"<=", TTok::Le}, {">=", TTok::Ge}, {"</", TTok::AttrOpen},
      {"/>", TTok::AttrClose},
      {"(", TTok::LParen}, {")", TTok::RParen}, {"[", TTok::LBracket}, {"]", TTok::RBracket},
      {"{", TTok::LBrace}, {"}", TTok::RBrace}, {",", TTok::Comma}, {";", TTok::Semicolon},
      {":", TTok::Colon}, {".", TTok::Dot}, {"?", TTok::Question}, {"=", TTok::Assign},
      {"+", TTok::Plus}, {"-", TTok::Minus}, {"*", TTok::Mul}, {"/", TTok::Div}, {"%", TTok::Mod},
      {"!", TTok::Not}, {"~", TTok::BitNot}, {"&", TTok::BitAnd}, {"|", TTok::BitOr},
      {"^", TTok::BitXor}, {"<", TTok::Lt}, {">", TTok::Gt}, {"@", TTok::At},
  };
  std::string_view rest = FText.substr(FPos);
  for (const auto& op : Ops) {
    size_t n = std::strlen(op.Text);
    if (rest.substr(0, n) == op.Text) {
      for (size_t i = 0; i < n; ++i) Advance();
      TToken tok;
      tok.Kind = op.Kind;
      return tok;
    }
  }
  Fail(std::string("unexpected character '") + rest[0] + "'");
}

}  // namespace Script
