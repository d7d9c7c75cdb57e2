// An error raised by a library function names the line of its own call, also after the
// script functions it called back have called library functions on other lines.
#include <gtest/gtest.h>

#include "script/tests/ScriptRunner.h"

using namespace Script;

TEST(ScriptNativeLines, AnErrorAfterACallBackNamesTheLineOfTheOuterCall) {
  struct Case {
    const char* Name;
    const char* Text;
    int Line;
  } cases[] = {
      {"sort whose compare function calls tostring",
       "local a = [3, 1]\n"
       "a.sort(function(x, y) {\n"
       "  local s = x.tostring()\n"
       "  return \"no\"\n"
       "})\n",
       2},
      {"the same error twice in a row",
       "local a = [3, 1]\n"
       "try { a.sort(function(x, y) { return x.tostring() }) } catch (e) {}\n"
       "\n"
       "a.sort(function(x, y) {\n"
       "  return y.tostring()\n"
       "})\n",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVm vm;
    TValue main = vm.Compile(c.Text, "main");
    try {
      vm.Call(main, vm.Root(), nullptr, 0);
      ADD_FAILURE() << "no error";
    } catch (const TScriptError& e) {
      EXPECT_FALSE(e.IsCompile);
      EXPECT_NE(e.Report().find("sort: the compare function must return an integer"), std::string::npos)
          << e.Report();
      EXPECT_EQ(e.Line, c.Line) << e.Report();
    }
  }
}
