// Tokenizer of the script language.
// Numbers: decimal, 0x hex and 0-led octal integers wrap to 32 bits; a '.' or an exponent makes a float.
// Strings: "..." with escapes, '.' character literals (integers), @"..." verbatim with "" for ".
#include "script/Lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <cstdlib>
#include <cstring>

#include "script/Error.h"

namespace Script {

namespace {

// Pairs a keyword's spelling with its token kind. Each Word views a string literal, so Word.data()
// ends in a null byte, and TokenName returns it as a C string.
struct TKeyword { std::string_view Word; TTok Kind; };

// Feeds both the hashed keyword lookup and the reverse search in TokenName. Its 38 entries fill
// under a third of the 128 slots of TKeywordTable, so the probing loops there always reach an
// empty slot.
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

// Character classes of the bytes, one lookup each (-1, the end of the text, is in no class).
enum : uint8_t { ClassIdentStart = 1, ClassDigit = 2, ClassBlank = 4 };
// Built at compile time. The three ranges don't overlap, so each byte gets at most one class. '\n'
// is left out of ClassBlank so that SkipSpaceAndComments can handle it apart and count the line
// break.
constexpr auto CharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) classes[c] = ClassIdentStart;
    if (c >= '0' && c <= '9') classes[c] = ClassDigit;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') classes[c] = ClassBlank;
  }
  return classes;
}();
// The c >= 0 test keeps Peek's -1 end marker from indexing the table. Other callers pass bytes
// cast to unsigned char, so the index stays in 0..255.
bool InClass(int c, uint8_t mask) { return c >= 0 && (CharClasses[size_t(c)] & mask) != 0; }
bool IsIdentStart(int c) { return InClass(c, ClassIdentStart); }
bool IsDigit(int c) { return InClass(c, ClassDigit); }
// Identifiers may go on with digits but can't start with one, because Next sends a leading digit
// to Number first.
bool IsIdentChar(int c) { return InClass(c, ClassIdentStart | ClassDigit); }

// Keywords in an open-addressing table keyed by length and first and last letters, built once:
// a word costs one hash and, where a keyword shares its slot, one comparison.
class TKeywordTable {
public:
  // Linear probing: a keyword whose slot is taken moves to the next free slot, wrapping at Size.
  TKeywordTable() {
    for (auto& slot : FSlots) slot = nullptr;
    for (const auto& k : Keywords) {
      size_t i = Slot(k.Word);
      while (FSlots[i]) i = (i + 1) % Size;
      FSlots[i] = &k;
    }
  }
  // Words under 2 or over 11 bytes (the range from "do" to "constructor") can't be keywords. This
  // test also keeps Slot from reading w[0] of an empty word. Probing stops at the first empty
  // slot, which is the chain the constructor walked when it inserted.
  TTok Find(std::string_view word) const {
    if (word.size() < 2 || word.size() > 11) return TTok::Ident;
    for (size_t i = Slot(word); FSlots[i]; i = (i + 1) % Size)
      if (FSlots[i]->Word == word) return FSlots[i]->Kind;
    return TTok::Ident;
  }

private:
  static constexpr size_t Size = 128;
  // Worked example: for "if", (2*37 + 'i'*5 + 'f') % 128 = (74 + 525 + 102) % 128 = 701 % 128 =
  // 61.
  static size_t Slot(std::string_view w) {
    return (w.size() * 37 + size_t((unsigned char)w[0]) * 5 + size_t((unsigned char)w[w.size() - 1])) % Size;
  }
  // Each slot points into Keywords; nullptr marks an empty slot and ends a probe.
  const TKeyword* FSlots[Size];
};

// The function-local static builds the table on the first call only, and the language makes that
// initialization thread-safe.
TTok KeywordOf(std::string_view word) {
  static const TKeywordTable table;
  return table.Find(word);
}
// Returns -1 for any byte that isn't a hex digit, including Peek's -1 end marker. The digit loops
// therefore stop at the end of the text without a separate check.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Keyword kinds answer with their own spelling, found before the switch is reached.
const char* TokenName(TTok kind) {
  for (const auto& k : Keywords)
    if (k.Kind == kind) return k.Word.data();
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
    // All operator kinds not listed above share the generic name.
    default: return "operator";
  }
}

// The error carries the current reading position (FLine and Column()), which can lie past the
// start of the token that failed.
[[noreturn]] void TLexer::Fail(const std::string& message) const {
  throw TScriptError(true, message, FSource, FLine, Column());
}

void TLexer::SkipSpaceAndComments(bool& newline) {
  for (;;) {
    while (FPos < FText.size() && InClass((unsigned char)FText[FPos], ClassBlank)) ++FPos;
    // The blank run has already been skipped, so c is a line break, a comment opener or the start
    // of a token.
    int c = Peek();
    // The newline goes through Advance so that FLine and FLineStart move. The flag tells Next that
    // the coming token follows a line break.
    if (c == '\n') { newline = true; Advance(); continue; }
    if (c == '#' || (c == '/' && Peek(1) == '/')) {
      // find gives npos when the comment runs to the end of the text, and min clamps that to
      // FText.size(). The jump crosses no '\n', so the line counters stay correct without Advance.
      FPos = std::min(FText.size(), FText.find('\n', FPos));  // the line break is read next
      continue;
    }
    if (c == '/' && Peek(1) == '*') {
      Advance(); Advance();
      while (!(Peek() == '*' && Peek(1) == '/')) {
        // The end test comes before Advance, so an unclosed comment fails instead of reading past
        // the text.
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

void TLexer::Next(TToken& tok) {
  bool newline = false;
  SkipSpaceAndComments(newline);
  // The token's start position is taken after the skip and copied into tok at the end. Errors
  // raised while reading the token still report the live position.
  FTokLine = FLine;
  FTokColumn = Column();
  // tok is reused from call to call, so the fields of the previous token are reset here. Otherwise
  // they could leak into a keyword or operator token.
  tok.Text.clear();
  tok.Int = 0;
  tok.Float = 0;
  int c = Peek();
  // '@' begins a verbatim string only when '"' follows it; otherwise Operator turns it into At.
  if (c == -1) tok.Kind = TTok::End;
  else if (IsDigit(c)) Number(tok);
  else if (IsIdentStart(c)) Word(tok);
  else if (c == '"' || c == '\'') QuotedString(char(c), tok);
  else if (c == '@' && Peek(1) == '"') VerbatimString(tok);
  else Operator(tok);
  tok.Line = FTokLine;
  tok.Column = FTokColumn;
  tok.NewlineBefore = newline;
}

void TLexer::Number(TToken& tok) {
  size_t start = FPos;
  // Hex digits build up in a uint32_t, so 0xFFFFFFFF becomes -1 once converted. "0x" with no
  // digits after it fails.
  if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
    Advance(); Advance();
    uint32_t value = 0;
    int digits = 0;
    while (HexValue(Peek()) >= 0) { value = value * 16 + uint32_t(HexValue(Peek())); ++digits; Advance(); }
    if (digits == 0) Fail("expected hexadecimal digits");
    // The limit counts written digits, so even 0x000000001 (nine digits) fails.
    if (digits > 8) Fail("too many digits for an integer");
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
    return;
  }
  bool isFloat = false;
  while (IsDigit(Peek())) Advance();
  // "1.5", "1." and "1.e2" are floats; "1.x" stays an integer followed by a member access.
  auto exponentAt = [&](size_t i) {
    // Looks ahead without consuming: an 'e' counts as an exponent only when a digit, or a sign and
    // then a digit, follows it.
    return (Peek(i) == 'e' || Peek(i) == 'E') &&
           (IsDigit(Peek(i + 1)) || ((Peek(i + 1) == '+' || Peek(i + 1) == '-') && IsDigit(Peek(i + 2))));
  };
  // The Peek(1) != '.' test keeps "1..." as the integer 1 followed by an Ellipsis.
  if (Peek() == '.' && Peek(1) != '.' && (!IsIdentStart(Peek(1)) || exponentAt(1))) {
    isFloat = true;
    Advance();
    while (IsDigit(Peek())) Advance();
  }
  // An exponent also works without a point: "1e3" is a float.
  if (Peek() == 'e' || Peek() == 'E') {
    size_t save = FPos;
    Advance();
    if (Peek() == '+' || Peek() == '-') Advance();
    // FPos is put back first, so the error column points at the 'e' of "1e" or "1e+".
    if (!IsDigit(Peek())) { FPos = save; Fail("exponent expected"); }
    while (IsDigit(Peek())) Advance();
    isFloat = true;
  }
  // A number glued to letters, such as "12abc" or "1.5f", is rejected rather than split into two
  // tokens.
  if (IsIdentStart(Peek())) Fail("malformed number");
  // The copy gives from_chars and the digit loops a buffer of exactly the literal's bytes. It
  // never holds a sign.
  std::string text(FText.substr(start, FPos - start));
  if (isFloat) {
    // from_chars always reads '.' as the point, whatever the process locale says.
    tok.Kind = TTok::Float;
    // When the value is out of range, from_chars leaves tok.Float as it was (Next set it to 0), so
    // the code picks the value itself. A text with a negative exponent gives 0.0, anything else
    // HUGE_VAL: "1e999" is HUGE_VAL and "1e-999" is 0.0.
    if (std::from_chars(text.data(), text.data() + text.size(), tok.Float).ec == std::errc::result_out_of_range)
      tok.Float = text.find("e-") != std::string::npos || text.find("E-") != std::string::npos
                      ? 0.0 : HUGE_VAL;
  } else if (text.size() > 1 && text[0] == '0') {
    // A leading zero makes an octal literal, as the language reference has it ("0753").
    uint32_t value = 0;
    // Only digits reach this branch. "0753" is 7*64 + 5*8 + 3 = 491, and "08" fails. A lone "0"
    // takes the decimal branch because of the size > 1 test.
    for (char d : text) {
      if (d > '7') Fail("invalid octal number");
      value = value * 8 + uint32_t(d - '0');
    }
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
  } else {
    // Decimal literals wrap to 32 bits, like every other integer of the language.
    uint32_t value = 0;
    // Worked example: "4294967297" wraps to 1, and "2147483648" becomes INT32_MIN.
    for (char d : text) value = value * 10 + uint32_t(d - '0');
    tok.Kind = TTok::Int;
    tok.Int = int32_t(value);
  }
}

void TLexer::QuotedString(char quote, TToken& tok) {
  // Skips the opening quote. Only the same quote ends the literal, so the other quote kind may
  // appear unescaped inside it.
  Advance();
  std::string& text = tok.Text;
  for (;;) {
    int c = Peek();
    if (c == -1) Fail("unfinished string");
    // A raw line break ends the literal with an error; only @"..." may span lines.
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
        // Reads one or two hex digits: "\x41" gives 'A', and "\x4z" gives byte 4 followed by 'z'.
        // The digits are already consumed, hence the continue that skips the Advance at the end of
        // the loop.
        for (int n = 0; n < 2 && HexValue(Peek()) >= 0; ++n) { value = value * 16 + HexValue(Peek()); Advance(); }
        text += char(value);
        continue;
      }
      default: Fail("unrecognised escaper char");
    }
    // Consumes the escape letter the switch just decoded.
    Advance();
  }
  if (quote == '\'') {
    // A character literal must decode to exactly one byte, as in 'a', '\n' or '\x41'; '' and 'ab'
    // both fail. The value comes from CharValue, and Text is cleared because the token is an Int.
    if (text.size() != 1) Fail("invalid character literal");
    tok.Kind = TTok::Int;
    tok.Int = CharValue(text[0]);
    text.clear();
    return;
  }
  tok.Kind = TTok::String;
}

void TLexer::VerbatimString(TToken& tok) {
  Advance(); Advance();
  std::string& text = tok.Text;
  for (;;) {
    int c = Peek();
    if (c == -1) Fail("unfinished string");
    if (c == '"') {
      // A doubled quote stands for one quote: @"a""b" reads as a"b.
      if (Peek(1) == '"') { text += '"'; Advance(); Advance(); continue; }
      Advance();
      break;
    }
    // Every other byte, including newlines and backslashes, is copied raw. Advance keeps the line
    // count right across the lines of the literal.
    text += char(c);
    Advance();
  }
  tok.Kind = TTok::String;
}

void TLexer::Word(TToken& tok) {
  size_t start = FPos;
  while (FPos < FText.size() && IsIdentChar((unsigned char)FText[FPos])) ++FPos;
  std::string_view word = FText.substr(start, FPos - start);
  tok.Kind = KeywordOf(word);
  // Keyword tokens keep Text empty; only identifiers carry their spelling.
  if (tok.Kind == TTok::Ident) tok.Text.assign(word);
}

// One switch on the first character, then at most two looks ahead: longest operator first.
void TLexer::Operator(TToken& tok) {
  // Peek returns -1 beyond the end, so c1 and c2 are safe to read near the end of the text.
  int c = Peek(), c1 = Peek(1), c2 = Peek(2);
  TTok kind;
  size_t length = 1;
  // Takes the two-character kind and sets length to 2 only when the second byte matches.
  auto pick = [&](TTok two, int second, TTok one) {
    if (c1 == second) { length = 2; return two; }
    return one;
  };
  switch (c) {
    case '(': kind = TTok::LParen; break;
    case ')': kind = TTok::RParen; break;
    case '[': kind = TTok::LBracket; break;
    case ']': kind = TTok::RBracket; break;
    case '{': kind = TTok::LBrace; break;
    case '}': kind = TTok::RBrace; break;
    case ',': kind = TTok::Comma; break;
    case ';': kind = TTok::Semicolon; break;
    case '?': kind = TTok::Question; break;
    case '~': kind = TTok::BitNot; break;
    case '@': kind = TTok::At; break;
    case '^': kind = TTok::BitXor; break;
    case ':': kind = pick(TTok::DoubleColon, ':', TTok::Colon); break;
    case '=': kind = pick(TTok::Eq, '=', TTok::Assign); break;
    case '!': kind = pick(TTok::Ne, '=', TTok::Not); break;
    case '*': kind = pick(TTok::MulEq, '=', TTok::Mul); break;
    case '%': kind = pick(TTok::ModEq, '=', TTok::Mod); break;
    case '&': kind = pick(TTok::And, '&', TTok::BitAnd); break;
    case '|': kind = pick(TTok::Or, '|', TTok::BitOr); break;
    // ".." is not an operator of its own; it reads as two Dot tokens.
    case '.':
      if (c1 == '.' && c2 == '.') { kind = TTok::Ellipsis; length = 3; }
      else kind = TTok::Dot;
      break;
    case '+':
      kind = c1 == '=' ? TTok::PlusEq : c1 == '+' ? TTok::Inc : TTok::Plus;
      length = kind == TTok::Plus ? 1 : 2;
      break;
    case '-':
      kind = c1 == '=' ? TTok::MinusEq : c1 == '-' ? TTok::Dec : TTok::Minus;
      length = kind == TTok::Minus ? 1 : 2;
      break;
    case '/':
      kind = c1 == '=' ? TTok::DivEq : c1 == '>' ? TTok::AttrClose : TTok::Div;
      length = kind == TTok::Div ? 1 : 2;
      break;
    case '<':
      // "<=>" is tested before "<=", so the longest operator wins.
      if (c1 == '=' && c2 == '>') { kind = TTok::Cmp3; length = 3; break; }
      kind = c1 == '-' ? TTok::NewSlot : c1 == '<' ? TTok::Shl : c1 == '=' ? TTok::Le : c1 == '/' ? TTok::AttrOpen : TTok::Lt;
      length = kind == TTok::Lt ? 1 : 2;
      break;
    case '>':
      // ">>>" is tested before ">>" for the same reason.
      if (c1 == '>' && c2 == '>') { kind = TTok::UShr; length = 3; break; }
      kind = c1 == '>' ? TTok::Shr : c1 == '=' ? TTok::Ge : TTok::Gt;
      length = kind == TTok::Gt ? 1 : 2;
      break;
    default:
      // Fail never returns, so kind is never read without a value. This branch also rejects bytes
      // of 0x80 and above.
      Fail(std::string("unexpected character '") + char(c) + "'");
  }
  // FPos moves directly because no operator contains '\n', so the line counters need no Advance.
  FPos += length;
  tok.Kind = kind;
}

}  // namespace Script
