// The expression language, memo texts and object scripts, as tables of cases.
#include "report/script/Expression.h"

#include "report/script/MemoText.h"
#include "report/script/ObjectScript.h"
#include "report/tests/Fixtures.h"

#include <gtest/gtest.h>

namespace Report {
namespace {

// big is INT64_MAX for the overflow case. when is noon of day 45000 and the date variable is a
// whole day. One variable name has a space, and empty holds nothing.
TMapContext Context() {
  TMapContext c;
  c.Variables = {{"a", 7},          {"b", 2},         {"damage", 1},          {"name", "Иван"},
                 {"ScriptSigned", 0}, {"pi", 3.25},   {"big", std::int64_t(INT64_MAX)},
                 {"when", TDate{45000.5}}, {"Дата выдачи", TDate{45000}}, {"empty", TValue()}};
  return c;
}

// Examples: "7 / 2" is the float 3.5 while div gives the integer 3. "-7 mod 3" gives -1. [big] + 1
// continues in floats as 9223372036854775808.0. Number formats group with a space.
TEST(ExpressionTest, ValuesOfExpressions) {
  struct TCase {
    const char* Source;
    TValue Expected;
  } cases[] = {
      {"1 + 2 * 3", std::int64_t(7)},
      {"(1 + 2) * 3", std::int64_t(9)},
      {"7 / 2", 3.5},
      {"7 div 2", std::int64_t(3)},
      {"-7 mod 3", std::int64_t(-1)},
      {"[a] - [b]", std::int64_t(5)},
      {"[pi] * 2", 6.5},
      {"'a' + 'b'", "ab"},
      {"'it''s'", "it's"},
      {"[name] + ' ' + [a]", "Иван 7"},
      {"if([damage]=1,'!','+')", "!"},
      {"IF([damage] <> 1, 'x', 'y')", "y"},
      {"if(1, 'yes', unknownfn())", "yes"},  // only the chosen branch runs
      {"[a] > 5 and [b] < 3", true},
      {"not [a] = 7", false},
      {"[a] = 7 or 1 div 0", true},  // or stops at a true left side
      {"[a] >= 7", true},
      {"[a] <= 6", false},
      {"'abc' < 'abd'", true},
      {"[missing]", TValue()},
      {"[missing] = ''", true},
      {"[empty] = 0", true},
      {"'10' = 10", true},
      {"[big] + 1", 9223372036854775808.0},  // an integer overflow goes on in floats
      {"$FF", std::int64_t(255)},
      {"clRed", std::int64_t(0x0000FF)},
      {"[clSilver]", std::int64_t(0xC0C0C0)},
      {"True xor False", true},
      {"[Дата выдачи]", TDate{45000}},
      {"[if([a]=7, 'seven', 'other')]", "seven"},
      {"FormatFloat('#,##0.00', 1234567.5)", "1 234 567.50"},
      {"FormatFloat('0.###', 2.5)", "2.5"},
      {"FormatFloat('000', 7)", "007"},
      {"FormatFloat('0.00;(0.00)', -3)", "(3.00)"},
      {"FormatFloat('#', 0)", "0"},
      {"FormatFloat('0.0 \"т\"', 12.34)", "12.3 т"},
      {"FormatDateTime('dd.mm.yyyy hh:nn', [when])", "15.03.2023 12:00"},
      {"Copy('Весы', 2, 2)", "ес"},
      {"Copy('abc', 9, 2)", ""},
      {"Pos('c', 'abc')", std::int64_t(3)},
      {"Length([name])", std::int64_t(4)},
      {"UpperCase('ёжик')", "ЁЖИК"},
      {"Trim('  x ')", "x"},
      {"Round(2.5)", std::int64_t(3)},
      {"Round(2.345, 2)", 2.35},
      {"Trunc(-2.7)", std::int64_t(-2)},
      {"Abs(-4)", std::int64_t(4)},
      {"Max(3, 9)", std::int64_t(9)},
      {"Str(12) + 'x'", "12x"},
      {"double([a])", 14.0},
      {"argtext( [a] + 1 )", "[a] + 1"},
  };
  for (const TCase& c : cases) {
    // Each case gets a fresh context so no case sees another's state.
    TMapContext context = Context();
    try {
      TValue value = TExpression::Parse(c.Source).Evaluate(context);
      // The defaulted == compares the variant's alternative as well, so an int64 7 does not equal
      // 7.0 and each expected value carries its exact type.
      EXPECT_EQ(value, c.Expected) << c.Source << " gave " << value.ToText();
    } catch (const TExprError& e) {
      // A parse or evaluation error fails this case only; the loop goes on.
      ADD_FAILURE() << c.Source << ": " << e.what();
    }
  }
}

// Variables a template names but the data does not set ([u], [v]): empty beside a text, 0 beside
// a number, and unset again when both sides are unset, so sums of unset values print nothing.
TEST(ExpressionTest, UnsetValuesAreEmptyBesideTextsAndZeroBesideNumbers) {
  // Unset beside unset stays unset, unset beside a number acts as 0, and beside a text it acts as
  // ''. So [u] + 5 is 5 and [u] * 5 is 0.
  struct TCase {
    const char* Source;
    TValue Expected;
  } cases[] = {
      {"[u] + [v]", TValue()},
      {"[u] - [v]", TValue()},
      {"[u] * [v]", TValue()},
      {"-[u]", TValue()},
      {"[u] + [v] + [w]", TValue()},
      {"[u] + 'x'", "x"},
      {"'x' + [u]", "x"},
      {"[u] + ''", ""},
      {"[u] + 5", std::int64_t(5)},
      {"[u] + 1.5", 1.5},
      {"5 - [u]", std::int64_t(5)},
      {"[u] * 5", std::int64_t(0)},
      {"[u] / 5", 0.0},
      {"[u] = ''", true},
      {"[u] <> ''", false},
      {"[u] + [v] = ''", true},
      {"[u] + [v] <> ''", false},
      {"[u] + [v] <> 0", false},
      {"[u] = 0", true},
      {"[u] <> 0", false},
      {"[u] > 0", false},
      {"[u] < 1", true},
      {"[u] = [v]", true},
      {"[u] = 'x'", false},
      {"[u] + 'x' <> ''", true},
      {"[u] + 0 <> ''", true},  // a number is set, even 0
      {"if([u] + [v] <> '', 'set', 'unset')", "unset"},
  };
  for (const TCase& c : cases) {
    // The context is empty, so every variable in these cases is unset.
    TMapContext context;
    TValue value = TExpression::Parse(c.Source).Evaluate(context);
    EXPECT_EQ(value, c.Expected) << c.Source << " gave '" << value.ToText() << "'";
    // The same expression in memo brackets must print the value's ToText, so an unset sum prints
    // "".
    EXPECT_EQ(TMemoText::Parse("[" + std::string(c.Source) + "]").Expand(context, ""), c.Expected.ToText()) << c.Source;
  }
}

TEST(ExpressionTest, ErrorsNameWhatAndWhere) {
  struct TCase {
    const char* Source;
    const char* What;
    int Position;
  } cases[] = {
      {"1 +", "ends too early", 3},
      {"(1 + 2", "')' expected", 6},
      {"'open", "unterminated text", 0},
      {"[a", "'[' without ']'", 0},
      {"1 ? 2", "unexpected character '?'", 2},
      {"1 2", "unexpected '2'", 2},
      {"nofn(1)", "unknown function NOFN", 0},
      {"1 div 0", "division by zero", 2},
      {"1 / 0", "division by zero", 2},
      {"if(1, 2)", "IF takes 3 arguments", 0},
      {"Copy('a')", "COPY takes 3 arguments", 0},
      {"{ open comment", "unterminated comment", 0},
  };
  for (const TCase& c : cases) {
    TMapContext context = Context();
    try {
      TExpression::Parse(c.Source).Evaluate(context);
      ADD_FAILURE() << c.Source << ": no error";
    } catch (const TExprError& e) {
      EXPECT_NE(std::string(e.what()).find(c.What), std::string::npos) << c.Source << ": " << e.what();
      EXPECT_EQ(e.Position, c.Position) << c.Source;
    }
  }
}

// Depth 20 evaluates; depth 100 and 100000 are refused by Parse itself, without exhausting the
// stack.
TEST(ExpressionTest, NestingLimitHoldsFromBothSides) {
  auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  TMapContext context;
  EXPECT_EQ(TExpression::Parse(nested(20)).Evaluate(context), TValue(std::int64_t(1)));
  EXPECT_THROW(TExpression::Parse(nested(100)), TExprError);
  EXPECT_THROW(TExpression::Parse(nested(100000)), TExprError);  // no stack overflow
  std::string brackets;
  // Each repetition nests a bracket expression and an IF call, so the limit must count both kinds
  // of nesting.
  for (int i = 0; i < 100; ++i) brackets += "[if(1,";
  EXPECT_THROW(TExpression::Parse(brackets + "1" + std::string(100, ')')), TExprError);
}

TEST(ExpressionTest, MemoTextsExpandTheirBrackets) {
  struct TCase {
    const char* Text;
    const char* Format;
    const char* Expected;
  } cases[] = {
      {"Смена № [a] ", "", "Смена № 7 "},
      {"[a][b]", "", "72"},
      {"no brackets", "", "no brackets"},
      {"[pi]", "0.0", "3.3"},
      {"[when]", "", "15.03.2023 12:00:00"},
      {"[Дата выдачи]", "", "15.03.2023"},
      {"[when]", "yyyy", "2023"},
      {"x [if([a]=7,'[y]','n')] z", "", "x [y] z"},
      {"[name]", "0.00", "Иван"},
      {"[ScriptSigned]", "", "0"},
      {"[damage] = 1", "", "1 = 1"},
  };
  for (const TCase& c : cases) {
    TMapContext context = Context();
    EXPECT_EQ(TMemoText::Parse(c.Text).Expand(context, c.Format), c.Expected) << c.Text;
  }
  try {
    TMemoText::Parse("ok [a] then [1 +] bad");
    ADD_FAILURE();
  } catch (const TExprError& e) {
    // The error offset counts from the memo's start: the inner "1 +" begins at 13 and ends early
    // at its offset 3, giving 16.
    EXPECT_EQ(e.Position, 16) << e.what();
  }
}

TEST(ExpressionTest, ObjectScriptsSetProperties) {
  struct TCase {
    const char* Script;
    const char* Property;
    TValue Expected;
  } cases[] = {
      {"Visible := ([ScriptSigned] = 0)", "Visible", true},
      {"if [ScriptSigned] <> 0 then\r\nbegin\r\n  Top := 108;\r\n  Height := 908;\r\nend", "Top", std::int64_t(5)},
      {"if [ScriptSigned] = 0 then\r\nbegin\r\n  Top := 108;\r\n  Height := 908;\r\nend", "Height", std::int64_t(908)},
      {"if [damage] = 1 then Color := clRed else Color := clWhite", "Color", std::int64_t(0xFF)},
      {"if [damage] = 0 then Color := clRed else Color := clWhite;", "Color", std::int64_t(0xFFFFFF)},
      {"if [damage] = 0 then Color := clRed; else Color := clSilver;", "Color", std::int64_t(0xC0C0C0)},
      {"if [a] = 7 then if [b] = 3 then Top := 1 else Top := 2", "Top", std::int64_t(2)},
      {"//MACRO RED 5\r\nFont.Color := clRed; // a comment\r\n{ block } (* other *)", "Font.Color", std::int64_t(0xFF)},
      {"BEGIN font.style := fsBold + fsItalic END", "font.style", std::int64_t(3)},
      {"Top := Top + 10", "Top", std::int64_t(15)},
      {"Memo := 'Итого: ' + [a]", "Memo", "Итого: 7"},
      {"", "Top", std::int64_t(5)},
  };
  for (const TCase& c : cases) {
    TMapContext context = Context();
    // Only these names can be assigned, because TMapContext refuses names it does not already
    // hold.
    context.Properties = {{"Visible", false}, {"Top", std::int64_t(5)}, {"Height", std::int64_t(20)},
                          {"Color", TValue()}, {"Font.Color", TValue()}, {"font.style", TValue()}, {"Memo", ""}};
    try {
      TObjectScript::Parse(c.Script).Run(context);
      EXPECT_EQ(context.Properties[c.Property], c.Expected) << c.Script;
    } catch (const TExprError& e) {
      ADD_FAILURE() << c.Script << ": " << e.what();
    }
  }
}

TEST(ExpressionTest, ScriptErrors) {
  struct TCase {
    const char* Script;
    const char* What;
  } cases[] = {
      {"Top = 5", "':=' expected"},
      {"if 1 Top := 5", "'then' expected"},
      {"begin Top := 1;", "'end' expected"},
      {"Nothing := 1", "cannot assign to Nothing"},
      {"5 := 1", "a statement was expected"},
  };
  for (const TCase& c : cases) {
    TMapContext context = Context();
    context.Properties = {{"Top", 0}};
    try {
      TObjectScript::Parse(c.Script).Run(context);
      ADD_FAILURE() << c.Script;
    } catch (const TExprError& e) {
      EXPECT_NE(std::string(e.what()).find(c.What), std::string::npos) << c.Script << ": " << e.what();
    }
  }
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "begin ";
  // 200 nested begins are refused by Parse alone, before anything runs.
  EXPECT_THROW(TObjectScript::Parse(deep), TExprError);
}

}  // namespace
}  // namespace Report
