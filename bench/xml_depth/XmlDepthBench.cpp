// The shape check before the XML parser (nesting and attributes per element), on forged texts
// of 1, 4 and 16 MB, one for every construct that can grow (entities with and without their ';',
// comments, CDATA, declarations, quoted values, unknown tags, wrong end tags, attributes on one
// element and up to the limit on every element, empty elements, nesting up to the limit),
// beside TinyXML parsing a valid text of the same size. Prints, per size, the slowest forged
// text's check over the parser's time, and how the check grows from 1 to 16 MB; then how reading
// each forged text as a reader does (the check, then the parser on what the check lets through)
// grows from 1 to 16 MB: the parser compares each attribute with every earlier one of its
// element, which the check's limit keeps linear. The limits are the workbook reader's (64
// levels, 64 attributes, UTF-8), the widest of the readers. Last, the packet reader on every
// forged text of 1 MB (its size bound) with the packet's own limits (two levels, 16 attributes,
// 11 nodes: a text of tiny elements or comments made the parser build a node of each, a second
// a megabyte), against the parser on a valid text of the same size. Each figure is the best of
// three runs.
#include "core/XmlDepth.h"

#include "bench/RatioReporter.h"
#include "core/tests/ForgedXml.h"
#include "platform/HeapTuning.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr size_t Megabyte = 1u << 20;
constexpr int Sizes[] = {1, 4, 16};
constexpr TXmlLimits WorkbookLimits = {64, 64};
constexpr TXmlLimits PacketLimits = {2, 16, 11};  // as the packet reader has them

// A valid text of about `bytes`: a flat document of packet-like elements.
std::string ValidText(size_t bytes) {
  std::string text = "<?xml version=\"1.0\" ?>\n<measurement datetime=\"2025-12-09 12:00:00\" speed=\"37.000000\">\n";
  const std::string axle =
      "<axle n=\"1\" datetime=\"2025-12-09 12:00:00\" weight=\"8000\" spacing=\"3200\" error=\"100\" "
      "platform_time=\"210\" spacing_time=\"300\">&amp; text</axle>\n";
  while (text.size() + axle.size() + 20 < bytes) text += axle;
  return text + "</measurement>\n";
}

// Each run makes its own text, so that no run pays for the memory of the texts before it.
std::string ForgedText(size_t kind, int64_t megabytes) {
  return forged_xml::Forged[kind].Make(static_cast<size_t>(megabytes) * Megabyte);
}

void BM_CheckForged(benchmark::State& state) {
  const size_t kind = static_cast<size_t>(state.range(0));
  const std::string text = ForgedText(kind, state.range(1));
  state.SetLabel(forged_xml::Forged[kind].Name);
  for (auto _ : state) benchmark::DoNotOptimize(XmlShape(text, TXmlBytes::Utf8, WorkbookLimits));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

// What a reader does with a text: the check, then the parser on a text the check lets through.
void BM_ReadForged(benchmark::State& state) {
  const size_t kind = static_cast<size_t>(state.range(0));
  const std::string text = ForgedText(kind, state.range(1));
  state.SetLabel(forged_xml::Forged[kind].Name);
  for (auto _ : state) {
    if (!XmlShapeProblem(text, WorkbookLimits, TXmlBytes::Utf8).empty()) continue;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    benchmark::DoNotOptimize(document.RootElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

// The packet reader on a text: the check with the packet's limits, then the parser on what it lets through.
void BM_ReadForgedPacket(benchmark::State& state) {
  const size_t kind = static_cast<size_t>(state.range(0));
  const std::string text = ForgedText(kind, 1);
  state.SetLabel(forged_xml::Forged[kind].Name);
  for (auto _ : state) {
    if (!XmlShapeProblem(text, PacketLimits).empty()) continue;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    benchmark::DoNotOptimize(document.RootElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ParseValid(benchmark::State& state) {
  const std::string text = ValidText(state.range(0) * Megabyte);
  for (auto _ : state) {
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) state.SkipWithError("the valid text does not parse");
    benchmark::DoNotOptimize(document.RootElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

std::string Name(const char* what, size_t kind, int megabytes) {
  return std::string(what) + "/" + std::to_string(kind) + "/" + std::to_string(megabytes);
}
std::string ParseName(int megabytes) { return "BM_ParseValid/" + std::to_string(megabytes); }

// The best of the repetitions of the run named `name` (or `name/...`), in milliseconds for
// `bytes`: a post shared with other work slows single runs down, never speeds them up.
double BestMs(const TRatioReporter& reporter, const std::string& name, size_t bytes) {
  for (const auto& [key, runs] : reporter.BytesPerSecondRuns) {
    if (key != name && !(key.size() > name.size() && key.compare(0, name.size(), name) == 0 && key[name.size()] == '/')) continue;
    const double fastest = runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end());
    return fastest > 0 ? 1000.0 * static_cast<double>(bytes) / fastest : 0;
  }
  return 0;
}
double ForgedMs(const TRatioReporter& reporter, const char* what, size_t kind, int megabytes) {
  return BestMs(reporter, Name(what, kind, megabytes), ForgedText(kind, megabytes).size());
}

// The largest growth from 1 to 16 MB over the constructs, divided by 16; each construct's line printed.
double WorstGrowth(const TRatioReporter& reporter, const char* what) {
  double worst = 0;
  for (size_t kind = 0; kind < forged_xml::ForgedCount; ++kind) {
    const double small = ForgedMs(reporter, what, kind, 1), large = ForgedMs(reporter, what, kind, 16);
    if (small <= 0 || large <= 0) continue;
    std::printf("%s %-46s 1 MB %9.2f ms, 16 MB %9.2f ms: growth %.1f for 16 times the text\n", what,
                forged_xml::Forged[kind].Name, small, large, large / small);
    worst = std::max(worst, large / small / 16);
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  // The parser takes and frees some hundred megabytes for the largest texts; handed back to the
  // system after each read and faulted in again for the next, they would time the kernel and the
  // heap's history, not the reading.
  const platform::TKeepHeapTop keepHeap(std::size_t(1536) << 20);
  for (int mb : Sizes) {
    for (size_t kind = 0; kind < forged_xml::ForgedCount; ++kind) {
      // the best of three runs of half a second at least each
      benchmark::RegisterBenchmark(Name("BM_CheckForged", kind, mb).c_str(), BM_CheckForged)
          ->Args({static_cast<int64_t>(kind), mb})
          ->Repetitions(3)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(Name("BM_ReadForged", kind, mb).c_str(), BM_ReadForged)
          ->Args({static_cast<int64_t>(kind), mb})
          ->Repetitions(3)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(ParseName(mb).c_str(), BM_ParseValid)->Arg(mb)->Repetitions(3)->Unit(benchmark::kMillisecond);
  }
  for (size_t kind = 0; kind < forged_xml::ForgedCount; ++kind)
    benchmark::RegisterBenchmark(Name("BM_ReadForgedPacket", kind, 1).c_str(), BM_ReadForgedPacket)
        ->Args({static_cast<int64_t>(kind)})
        ->Repetitions(3)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double checkGrowth = WorstGrowth(reporter, "BM_CheckForged");
  const double readGrowth = WorstGrowth(reporter, "BM_ReadForged");
  double worstRatio = 0, worstRead = 0;
  for (int mb : Sizes) {
    const double parser = BestMs(reporter, ParseName(mb), ValidText(mb * Megabyte).size());
    double slowest = 0, slowestRead = 0;
    for (size_t kind = 0; kind < forged_xml::ForgedCount; ++kind) {
      slowest = std::max(slowest, ForgedMs(reporter, "BM_CheckForged", kind, mb));
      slowestRead = std::max(slowestRead, ForgedMs(reporter, "BM_ReadForged", kind, mb));
    }
    if (parser <= 0 || slowest <= 0) continue;
    std::printf("%2d MB: slowest forged text checked %.2f ms, read %.2f ms; the parser on a valid text %.2f ms\n", mb, slowest,
                slowestRead, parser);
    worstRatio = std::max(worstRatio, slowest / parser);
    worstRead = std::max(worstRead, slowestRead / parser);
  }
  // Not a goal: elements that hold nothing cost the parser more per byte than a packet's.
  if (worstRead > 0) std::printf("slowest forged text read / valid text parsed, time: %.2f (measured)\n", worstRead);
  if (checkGrowth > 0) PrintRatioLine("xml_depth_bench: check, growth 1 -> 16 MB / 16 (linear = 1)", checkGrowth, {false, 2.0});
  if (worstRatio > 0) PrintRatioLine("xml_depth_bench: slowest forged text checked / valid text parsed, time", worstRatio, {false, 2.0});
  if (readGrowth > 0) PrintRatioLine("xml_depth_bench: check and parser, growth 1 -> 16 MB / 16 (linear = 1)", readGrowth, {false, 2.0});
  double slowestPacket = 0;
  for (size_t kind = 0; kind < forged_xml::ForgedCount; ++kind) {
    const double ms = ForgedMs(reporter, "BM_ReadForgedPacket", kind, 1);
    std::printf("BM_ReadForgedPacket %-46s 1 MB %9.2f ms\n", forged_xml::Forged[kind].Name, ms);
    slowestPacket = std::max(slowestPacket, ms);
  }
  const double parser1 = BestMs(reporter, ParseName(1), ValidText(Megabyte).size());
  if (slowestPacket > 0 && parser1 > 0)
    PrintRatioLine("xml_depth_bench: packet reader, slowest 1 MB forged text / valid text parsed, time", slowestPacket / parser1,
                   {false, 1.0});
  benchmark::Shutdown();
  return 0;
}
