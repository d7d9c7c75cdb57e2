// Safety limits, each from both sides: the step budget, call depth, C++ stack, array and
// string caps, memory, parser nesting and expression height. A limit is never catchable.
#include <gtest/gtest.h>

#include "script/tests/ScriptRunner.h"

using namespace Script;
using namespace Script::Testing;

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct TLimitCase {
  const char* Name;
  std::string Script;
  TLimits Limits;
  const char* Error;  // nullptr: must succeed
};

// if (x == 0) r = 0 else if (x == 1) r = 1 ... with the given number of branches.
std::string ElseIfLadder(int branches) {
  std::string s = "local x = " + std::to_string(branches - 1) + ", r = -1\nif (x == 0) r = 0\n";
  for (int i = 1; i < branches; ++i) s += "else if (x == " + std::to_string(i) + ") r = " + std::to_string(i) + "\n";
  return s + "else r = -2\nprint(r)";
}

TLimits With(void (*set)(TLimits&)) {
  TLimits l;
  set(l);
  return l;
}

}  // namespace

TEST(ScriptLimits, EachLimitFromBothSides) {
  auto steps = With([](TLimits& l) { l.Steps = 1000; });
  auto depth = With([](TLimits& l) { l.MaxDepth = 50; });
  auto array = With([](TLimits& l) { l.MaxArray = 100; });
  auto string = With([](TLimits& l) { l.MaxString = 100; });
  auto memory = With([](TLimits& l) { l.MaxBytes = 4 << 20; });
  const std::string recurse = "function R(n) { return n == 0 ? 0 : 1 + R(n - 1) }\n";
  TLimitCase cases[] = {
      {"steps below", "for (local i = 0; i < 100; i++) {}", steps, nullptr},
      {"steps above", "for (local i = 0; i < 2000; i++) {}", steps, "script step limit exceeded"},
      {"endless loop", "while (true) {}", {}, "script step limit exceeded"},
      {"endless loop inside try", "try { while (1) {} } catch (e) { print(\"caught\") }", steps, "script step limit exceeded"},
      {"depth below", recurse + "print(R(45))", depth, nullptr},
      {"depth above", recurse + "print(R(55))", depth, "call depth limit exceeded"},
      {"endless recursion", "function F() { return F() }\nF()", {}, "call depth limit exceeded"},
      {"recursion inside try", recurse + "try { R(100) } catch (e) { print(\"caught\") }", depth, "call depth limit exceeded"},
      {"array below", "local a = array(100); a.resize(100); a.pop(); a.append(1)", array, nullptr},
      {"array() above", "local a = array(101)", array, "array size limit exceeded"},
      {"append above", "local a = array(100); a.append(1)", array, "array size limit exceeded"},
      {"resize above", "local a = []; a.resize(101)", array, "array size limit exceeded"},
      {"extend above", "local a = array(60); a.extend(a)", array, "array size limit exceeded"},
      {"string below", "local s = \"\"; for (local i = 0; i < 100; i++) s += \"x\"", string, nullptr},
      {"string above", "local s = \"\"; for (local i = 0; i < 101; i++) s += \"x\"", string, "string size limit exceeded"},
      {"string doubling", "local s = \"x\"; while (true) s += s", {}, "string size limit exceeded"},
      {"memory below", "local a = []; for (local i = 0; i < 1000; i++) a.append({ x = i })", memory, nullptr},
      {"memory above", "local a = []; for (local i = 0; i < 100000; i++) a.append({ x = i })", memory, "script memory limit exceeded"},
      {"nesting below", "local a = " + Repeat("(", 150) + "1" + Repeat(")", 150), {}, nullptr},
      {"nesting above", "local a = " + Repeat("(", 300) + "1" + Repeat(")", 300), {}, "script nested too deeply"},
      {"blocks above", Repeat("{", 300) + Repeat("}", 300), {}, "script nested too deeply"},
      {"else if ladder is no nesting", ElseIfLadder(2000), {}, nullptr},
      {"nested ifs above", Repeat("if (1) ", 300) + "print(1)", {}, "script nested too deeply"},
      {"ifs nested in else above", Repeat("if (0) {} else { ", 300) + Repeat("}", 300), {}, "script nested too deeply"},
      {"height below", "local a = 1" + Repeat(" + 1", 350) + "\nprint(a)", {}, nullptr},
      {"height above", "local a = 1" + Repeat(" + 1", 450), {}, "expression too complex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunResult r = RunScript(c.Script, c.Limits);
    if (!c.Error) {
      EXPECT_FALSE(r.Failed) << r.Error;
      continue;
    }
    EXPECT_TRUE(r.Failed);
    EXPECT_NE(r.Error.find(c.Error), std::string::npos) << r.Error;
    EXPECT_EQ(r.Output.find("caught"), std::string::npos);
  }
}

// Loops whose every round works on big values: the work is charged, so each ends early.
TEST(ScriptLimits, WorkOnBigValuesIsCharged) {
  TLimits l;
  l.Steps = 5'000'000;
  std::string bigLiteral = "local x = [" + Repeat("1,", 20000) + "]";
  const char* const loops[] = {
      "local s = \"\"; while (true) s += \"xxxxxxxxxxxxxxxx\"",
      "local a = array(1000000, 0); while (true) a.find(1)",
      "local a = array(1000000); while (true) local b = clone a",
      "local a = array(100000, 1); while (true) a.sort()",
      "local s = array(100000, \"x\").reduce(@(p, c) p + c); while (true) s < s + \"\"",
      "class C {}\nfor (local i = 0; i < 100000; i++) C.newmember(\"m\" + i, i)\nwhile (true) C()",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    TRunResult r = RunScript(loop, l);
    EXPECT_TRUE(r.Failed);
    EXPECT_NE(r.Error.find("step limit exceeded"), std::string::npos) << r.Error;
  }
  TRunResult r = RunScript("while (true) {\n" + bigLiteral + "\n}", l);
  EXPECT_NE(r.Error.find("step limit exceeded"), std::string::npos) << r.Error;
}

TEST(ScriptLimits, HeightBelowTheLimitEvaluates) {
  TRunResult r = RunScript("local a = 1" + Repeat(" + 1", 350) + "\nprint(a)");
  EXPECT_EQ(r.Output, "351");
}

TEST(ScriptLimits, DeepStackIsAnErrorNotACrash) {
  TLimits l;
  l.MaxDepth = 10000000;  // only the C++ stack guard stands in the way
  TRunResult r = RunScript("function F(n) { return F(n + 1) + 1 }\nF(0)", l);
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.Error.find("stack overflow"), std::string::npos) << r.Error;
}

TEST(ScriptLimits, DeeplyNestedDataIsFreedWithoutRecursion) {
  TRunResult r = RunScript(
      "local a = []\nfor (local i = 0; i < 200000; i++) a = [a]\n"
      "local t = {}\nfor (local i = 0; i < 200000; i++) t = { next = t }\na = null\nt = null\nprint(\"ok\")");
  EXPECT_FALSE(r.Failed) << r.Error;
  EXPECT_EQ(r.Output, "ok");
}

TEST(ScriptLimits, BudgetIsPerHostCall) {
  TLimits l;
  l.Steps = 1000;
  TVm vm(l);
  TValue main = vm.Compile("function Work() { for (local i = 0; i < 100; i++) {} }", "test");
  vm.Call(main, vm.Root(), nullptr, 0);
  const TValue* work = vm.RootTable().Get(vm.Str("Work"));
  ASSERT_TRUE(work);
  for (int i = 0; i < 10; ++i) EXPECT_NO_THROW(vm.Call(*work, vm.Root(), nullptr, 0)) << i;
}

TEST(ScriptMemory, CyclesMadeByEveryCallAreCollected) {
  TVm vm;
  vm.Call(vm.Compile("function Make() {\n"
                     "  local function f() { return f }\n"
                     "  local t = {}; t.self <- t\n"
                     "  local a = []; a.append(a)\n"
                     "  return 1\n"
                     "}\n"
                     "Kept <- {}\nKept.self <- Kept\n"
                     "function Keep() { local b = {}; b.me <- b; return b }\n", "test"),
          vm.Root(), nullptr, 0);
  TValue make = *vm.RootTable().Get(vm.Str("Make"));
  size_t before = vm.Heap.ObjectCount();
  for (int i = 0; i < 20000; ++i) vm.Call(make, vm.Root(), nullptr, 0);
  EXPECT_LT(vm.Heap.ObjectCount(), before + 10000);  // without collection: 80000 more
  // A cycle reachable from the root table, and one held by the host, both stay intact.
  TValue held = vm.Call(*vm.RootTable().Get(vm.Str("Keep")), vm.Root(), nullptr, 0);
  vm.Heap.CollectCycles();
  const TValue* kept = vm.RootTable().Get(vm.Str("Kept"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->As<TTable>()->Get(vm.Str("self"))->Obj(), kept->Obj());
  EXPECT_EQ(held.As<TTable>()->Get(vm.Str("me"))->Obj(), held.Obj());
  int64_t bytesBefore = vm.Heap.Bytes;
  held = TValue();
  vm.Heap.CollectCycles();
  EXPECT_LT(vm.Heap.Bytes, bytesBefore);
}

TEST(ScriptLimits, LongElseIfLadderPicksItsBranch) {
  TRunResult r = RunScript(ElseIfLadder(600));
  EXPECT_FALSE(r.Failed) << r.Error;
  EXPECT_EQ(r.Output, "599");
}
