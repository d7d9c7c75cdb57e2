// The nesting check before the XML parser, on forged texts of 1, 4 and 16 MB that leave each
// construct without its end (entities, comments, CDATA, declarations, quoted values, unknown
// tags), beside TinyXML parsing a valid text of the same size. Prints, per size, the slowest
// forged text's time over the parser's, and how the check's time grows from 1 to 16 MB.
#include "core/XmlDepth.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>

namespace {

constexpr size_t Megabyte = 1u << 20;
constexpr int Sizes[] = {1, 4, 16};

struct TForged {
  const char* Name;
  std::string (*Make)(size_t bytes);
};

std::string Repeated(const std::string& piece, size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

// Each text is what a reader may be handed: a packet, a map or a workbook part that never closes
// what it opens, so a check that looks ahead from every start to the end of the text would read
// it once per start.
const TForged Forged[] = {
    {"entity &# without ;", [](size_t n) { return "<m>" + Repeated("&#", n); }},
    {"entity &#x without ;", [](size_t n) { return "<m>" + Repeated("&#x", n); }},
    {"entities before one ; after a long tail", [](size_t n) {
       return "<m>" + Repeated("&#x&#", n / 2) + "g" + Repeated("0", n / 2) + ";";
     }},
    {"comment without -->", [](size_t n) { return Repeated("<m><!-- <m>", n); }},
    {"CDATA without ]]>", [](size_t n) { return Repeated("<m><![CDATA[", n); }},
    {"declaration without >", [](size_t n) { return Repeated("<?xml version='1' ", n); }},
    {"quoted value without its quote", [](size_t n) { return Repeated("<m a='", n); }},
    {"quoted value with an entity on its quote", [](size_t n) { return Repeated("<m a='&#x'x0;>", n); }},
    {"unknown tag without >", [](size_t n) { return Repeated("<!DOCTYPE <m ", n); }},
    {"wrong end tags", [](size_t n) { return "<m>" + Repeated("</n", n); }},
};

// A valid text of about `bytes`: a flat document of packet-like elements.
std::string ValidText(size_t bytes) {
  std::string text = "<?xml version=\"1.0\" ?>\n<measurement datetime=\"2025-12-09 12:00:00\" speed=\"37.000000\">\n";
  const std::string axle =
      "<axle n=\"1\" datetime=\"2025-12-09 12:00:00\" weight=\"8000\" spacing=\"3200\" error=\"100\" "
      "platform_time=\"210\" spacing_time=\"300\">&amp; text</axle>\n";
  while (text.size() + axle.size() + 20 < bytes) text += axle;
  return text + "</measurement>\n";
}

const std::string& ForgedText(int kind, int megabytes) {
  static std::string texts[std::size(Forged)][3];
  const int slot = megabytes == 1 ? 0 : megabytes == 4 ? 1 : 2;
  std::string& text = texts[kind][slot];
  if (text.empty()) text = Forged[kind].Make(megabytes * Megabyte);
  return text;
}

void BM_CheckForged(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& text = ForgedText(kind, static_cast<int>(state.range(1)));
  state.SetLabel(Forged[kind].Name);
  for (auto _ : state) benchmark::DoNotOptimize(XmlDepth(text, TXmlBytes::Utf8, 64));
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

std::string CheckName(int kind, int megabytes) {
  return "BM_CheckForged/" + std::to_string(kind) + "/" + std::to_string(megabytes);
}
std::string ParseName(int megabytes) { return "BM_ParseValid/" + std::to_string(megabytes); }

}  // namespace

int main(int argc, char** argv) {
  for (int mb : Sizes) {
    for (int kind = 0; kind < static_cast<int>(std::size(Forged)); ++kind)
      benchmark::RegisterBenchmark(CheckName(kind, mb).c_str(), BM_CheckForged)->Args({kind, mb})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(ParseName(mb).c_str(), BM_ParseValid)->Arg(mb)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double worstRatio = 0, worstGrowth = 0;
  for (int kind = 0; kind < static_cast<int>(std::size(Forged)); ++kind) {
    const double small = reporter.RealMsOf(CheckName(kind, 1)), large = reporter.RealMsOf(CheckName(kind, 16));
    if (small > 0 && large > 0) {
      std::printf("%-42s 1 MB %8.2f ms, 16 MB %8.2f ms: growth %.1f for 16 times the text\n", Forged[kind].Name, small,
                  large, large / small);
      worstGrowth = std::max(worstGrowth, large / small / 16);
    }
  }
  for (int mb : Sizes) {
    const double parser = reporter.RealMsOf(ParseName(mb));
    double slowest = 0;
    for (int kind = 0; kind < static_cast<int>(std::size(Forged)); ++kind)
      slowest = std::max(slowest, reporter.RealMsOf(CheckName(kind, mb)));
    if (parser <= 0 || slowest <= 0) continue;
    std::printf("%2d MB: slowest forged text %.2f ms, the parser on a valid text %.2f ms\n", mb, slowest, parser);
    worstRatio = std::max(worstRatio, slowest / parser);
  }
  if (worstGrowth > 0) PrintRatioLine("xml_depth_bench: growth 1 -> 16 MB / 16 (linear = 1)", worstGrowth, {false, 2.0});
  if (worstRatio > 0) PrintRatioLine("xml_depth_bench: slowest forged text checked / valid text parsed, time", worstRatio, {false, 2.0});
  benchmark::Shutdown();
  return 0;
}
