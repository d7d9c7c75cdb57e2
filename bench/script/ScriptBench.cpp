// Speed of the script interpreter: a calculation-like workload (nested tables, loops, float
// and int arithmetic, method calls) called 10,000 times, beside the same work in C++ as the
// anchor; the engine's Calculate on the sample calculation script; compiling a 15 KB script.
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>

#include "journal/ScriptEngine.h"
#include "platform/Files.h"
#include "script/Vm.h"

namespace {

// Script half of the workload. Range treats Min == 0 as "not set yet", so the first Add always
// sets Min. Work loops over the axles. It adds the excess of each axle's net weight over a norm,
// which alternates between 10 and 11.5 by index parity. It also tracks the norm range and adds k *
// Group / 3 four times per axle.
const char* const Workload = R"(
class Range {
  Min = 0; Max = 0
  function Add(a, b) { if (Min == 0 || Min > a) Min = a; if (Max < b) Max = b }
  function Width() { return Max - Min }
}
function Work(data) {
  local total = 0.0, count = 0
  local r = Range()
  foreach (i, axle in data.Axles) {
    local w = axle.Weight - axle.Error
    local norm = i % 2 == 0 ? 10 : 11.5
    if (w > norm) { total += (w - norm) * 100 / norm; count++ }
    r.Add(norm - 4, norm)
    for (local k = 0; k < 4; k++) total += k * axle.Group / 3
  }
  return { Total = total, Count = count, Width = r.Width() }
}
)";

// Native twin of Work, used as the anchor. It folds total, count and width into one double so the
// optimiser cannot drop any part. With MakeData's values the net weights are 8.25 to 13.25. Axles
// 2, 4 and 5 exceed their norm and add 2.5 + 22.5 + about 15.22. The inner loops add 20. The count
// adds 3 and the width (11.5 - 6) adds 5.5, giving about 68.7.
double NativeWork(const std::vector<std::pair<double, double>>& axles, const std::vector<int>& groups) {
  double total = 0, minV = 0, maxV = 0;
  int count = 0;
  for (size_t i = 0; i < axles.size(); ++i) {
    double w = axles[i].first - axles[i].second;
    double norm = i % 2 == 0 ? 10 : 11.5;
    if (w > norm) { total += (w - norm) * 100 / norm; count++; }
    // Mirrors Range.Add, where zero means unset. Here minV only ever takes 6 or 7.5, so after the
    // first axle it is never zero again.
    if (minV == 0 || minV > norm - 4) minV = norm - 4;
    if (maxV < norm) maxV = norm;
    // k and groups[i] are ints, so this is integer division. For a group of 2 the four steps add
    // 0, 0, 1 and 2.
    for (int k = 0; k < 4; k++) total += k * groups[i] / 3;
  }
  return total + count + (maxV - minV);
}

// Six axles with Weight 8.5 + i, Error 0.25 and Group cycling 1, 2, 3. These are the same numbers
// BM_NativeAnchor and PrintSummary put in their vectors, so both sides compute the same result.
Script::TValue MakeData(Script::TVm& vm) {
  Script::TValue data = vm.NewTable();
  Script::TValue axles = vm.NewArray();
  for (int i = 0; i < 6; ++i) {
    Script::TValue axle = vm.NewTable();
    axle.As<Script::TTable>()->NewSlot(vm.Str("Weight"), Script::TValue::Float(8.5 + i));
    axle.As<Script::TTable>()->NewSlot(vm.Str("Error"), Script::TValue::Float(0.25));
    axle.As<Script::TTable>()->NewSlot(vm.Str("Group"), Script::TValue::Int(1 + i % 3));
    axles.As<Script::TArray>()->Items.push_back(axle);
  }
  data.As<Script::TTable>()->NewSlot(vm.Str("Axles"), axles);
  return data;
}

// Yields an empty string when the sample cannot be read.
std::string ReadSample() { return platform::ReadWholeFile(SCRIPT_SAMPLE).value_or(""); }

// Appends whole copies of the sample, each followed by a newline, until the text reaches 15 KB. It
// can overshoot by up to one copy. An empty sample still ends, growing one newline at a time.
std::string Script15K() {
  std::string sample = ReadSample(), text;
  while (text.size() < 15 * 1024) text += sample + "\n";
  return text;
}

// Five axles and four spacings, because the first axle adds no spacing. There are also three route
// parts with the codes listed below.
Json::Value CalcInput() {
  Json::Value d;
  for (int i = 0; i < 5; ++i) {
    Json::Value a;
    a["Weight"] = 8.0 + i;
    a["Error"] = 0.2;
    a["AxleGroupType"] = i < 2 ? 1 : 3;
    d["Axles"].append(a);
    if (i) d["Spacing"].append(1.4);
  }
  d["TotalWeight"] = 50.0;
  d["TotalError"] = 0.5;
  d["Automobile"]["AxleCount"] = 2;
  d["Trailer"]["AxleCount"] = 3;
  for (int code : {2, 3, 10}) {
    Json::Value part;
    part["Roadnorm"] = code;
    part["Km"] = 100;
    d["RouteParts"].append(part);
  }
  d["Precalc"] = false;
  d["Ttg"] = 1.0;
  d["TrainType"] = 3;
  return d;
}

void BM_ScriptWorkload(benchmark::State& state) {
  Script::TVm vm;
  // Running the compiled chunk once defines Range and Work in the root table. The lookup below
  // dereferences the result of Get, so this step must come first.
  vm.Call(vm.Compile(Workload, "bench"), vm.Root(), nullptr, 0);
  Script::TValue fn = *vm.RootTable().Get(vm.Str("Work"));
  Script::TValue data = MakeData(vm);
  // Only the call is timed; the VM, the function and the data are built once before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(vm.Call(fn, vm.Root(), &data, 1));
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptWorkload);

void BM_NativeAnchor(benchmark::State& state) {
  std::vector<std::pair<double, double>> axles;
  std::vector<int> groups;
  for (int i = 0; i < 6; ++i) { axles.emplace_back(8.5 + i, 0.25); groups.push_back(1 + i % 3); }
  for (auto _ : state) benchmark::DoNotOptimize(NativeWork(axles, groups));
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeAnchor);

void BM_EngineCalculate(benchmark::State& state) {
  auto engine = CreateScriptEngine();
  engine->Load("main", ReadSample());
  Json::Value in = CalcInput();
  // The sample is loaded once, and each iteration calls Calculate on the same JSON input.
  for (auto _ : state) benchmark::DoNotOptimize(engine->Call("Calculate", in));
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineCalculate);

void BM_Compile15K(benchmark::State& state) {
  std::string text = Script15K();
  for (auto _ : state) {
    // A fresh VM each iteration keeps one compile from affecting the next. Its construction and
    // destruction fall inside the timed loop.
    Script::TVm vm;
    benchmark::DoNotOptimize(vm.Compile(text, "main"));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Compile15K);

template <class F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The figures asked for: 10,000 calls, calls per second, the ratio to the anchor (script time /
// native time; no goal is set for it).
double SlownessToNative = 0;
// Runs before the library benchmarks with fixed loop counts. It prints throughput and stores the
// ratio that main prints last. The volatile sink keeps the native loop from being removed. Compile
// time is averaged over 20 fresh VMs.
void PrintSummary() {
  constexpr int Calls = 10000;
  Script::TVm vm;
  vm.Call(vm.Compile(Workload, "bench"), vm.Root(), nullptr, 0);
  Script::TValue fn = *vm.RootTable().Get(vm.Str("Work"));
  Script::TValue data = MakeData(vm);
  double script = Seconds([&] { for (int i = 0; i < Calls; ++i) vm.Call(fn, vm.Root(), &data, 1); });
  std::vector<std::pair<double, double>> axles;
  std::vector<int> groups;
  for (int i = 0; i < 6; ++i) { axles.emplace_back(8.5 + i, 0.25); groups.push_back(1 + i % 3); }
  volatile double sink = 0;
  double native = Seconds([&] { for (int i = 0; i < Calls; ++i) sink = sink + NativeWork(axles, groups); });
  auto engine = CreateScriptEngine();
  engine->Load("main", ReadSample());
  Json::Value in = CalcInput();
  double calc = Seconds([&] { for (int i = 0; i < Calls; ++i) engine->Call("Calculate", in); });
  std::string text = Script15K();
  double compile = Seconds([&] { for (int i = 0; i < 20; ++i) { Script::TVm v; v.Compile(text, "main"); } }) / 20;
  std::printf("workload: %d calls, %.0f calls/s (native anchor %.0f calls/s)\n", Calls, Calls / script,
              Calls / native);
  // Script time over native time. For example, 0.5 s against 0.005 s gives 100.
  SlownessToNative = script / native;
  std::printf("engine Calculate (5 axles, 3 route parts): %.0f calls/s\n", Calls / calc);
  std::printf("compile %zu-byte script: %.3f ms (%.1f MB/s)\n", text.size(), compile * 1000,
              double(text.size()) / compile / 1e6);
}

}  // namespace

// The summary runs first. The ratio line comes after the reporter's table, using the value
// PrintSummary stored.
int main(int argc, char** argv) {
  PrintSummary();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatioLine("script_bench: script workload / native workload (time)", SlownessToNative);
  return 0;
}
