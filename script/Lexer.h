// Splits a script text into tokens. Strings stay raw bytes (1251 passes through unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Script {

enum class TTok : uint8_t {
  End, Ident, Int, Float, String,
  // keywords
  KwWhile, KwDo, KwIf, KwElse, KwBreak, KwContinue, KwReturn, KwNull, KwFunction, KwLocal,
  KwFor, KwForeach, KwIn, KwTypeof, KwBase, KwDelete, KwTry, KwCatch, KwThrow, KwClone,
  KwYield, KwResume, KwSwitch, KwCase, KwDefault, KwThis, KwClass, KwExtends,
  KwConstructor, KwInstanceof, KwTrue, KwFalse, KwStatic, KwEnum, KwConst, KwLine, KwFile,
  KwRawcall,
  // punctuation and operators
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Semicolon, Colon, DoubleColon,
  Dot, Ellipsis, Question, Assign, NewSlot, PlusEq, MinusEq, MulEq, DivEq, ModEq,
  Plus, Minus, Mul, Div, Mod, Inc, Dec, Not, BitNot, BitAnd, BitOr, BitXor,
  Shl, Shr, UShr, And, Or, Eq, Ne, Lt, Le, Gt, Ge, Cmp3, AttrOpen, AttrClose, At,
};

struct TToken {
  TTok Kind = TTok::End;
  std::string Text;     // identifier name or string contents
  int32_t Int = 0;
  double Float = 0;
  int Line = 1;
  int Column = 1;
  bool NewlineBefore = false;  // a line break separates this token from the previous one
};

class TLexer {
public:
  explicit TLexer(std::string_view text) : FText(text) {}
  // Reads the next token into tok (its text buffer is reused); throws TScriptError (compile)
  // on a malformed one.
  void Next(TToken& tok);
  void SetSource(const std::string& source) { FSource = source; }

private:
  void SkipSpaceAndComments(bool& newline);
  void Number(TToken& tok);
  void QuotedString(char quote, TToken& tok);
  void VerbatimString(TToken& tok);
  void Word(TToken& tok);
  void Operator(TToken& tok);
  [[noreturn]] void Fail(const std::string& message) const;
  int Peek(size_t ahead = 0) const { return FPos + ahead < FText.size() ? (unsigned char)FText[FPos + ahead] : -1; }
  void Advance() {
    if (FText[FPos] == '\n') { ++FLine; FLineStart = FPos + 1; }
    ++FPos;
  }
  int Column() const { return int(FPos - FLineStart) + 1; }
  std::string_view FText;
  std::string FSource;
  size_t FPos = 0;
  size_t FLineStart = 0;  // position of the first byte of the current line
  int FLine = 1;
  int FTokLine = 1;
  int FTokColumn = 1;
};

const char* TokenName(TTok kind);

}  // namespace Script
