// Throughput of our MD5 beside OpenSSL's on the same 64 MiB buffer; prints ours/OpenSSL.
#include "core/MD5.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

// Built on the first call: 64 MiB of pseudo-random bytes from a fixed seed, so both benchmarks
// hash the same data in every run; 64 MiB is a multiple of 8, so the 8-byte steps fill every byte.
const std::string& Buffer() {
  static const std::string data = [] {
    std::string d(64u << 20, '\0');
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

void BM_OurMd5(benchmark::State& state) {
  const std::string& data = Buffer();
  char digest[33];
  for (auto _ : state) {
    TMD5Calculator md5;
    md5.Calculate(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  // The reporter's bytes per second for this run is derived from this total over the measured
  // time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

void BM_OpenSslMd5(benchmark::State& state) {
  const std::string& data = Buffer();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

BENCHMARK(BM_OurMd5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the buffer before any benchmark runs, so neither run includes its generation.
  Buffer();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names carry the suffix the library adds for MinTime(1.0); a name not found reads as 0, and
  // then nothing is printed.
  const double ours = reporter.BytesPerSecond["BM_OurMd5/min_time:1.000"];
  const double anchor = reporter.BytesPerSecond["BM_OpenSslMd5/min_time:1.000"];
  if (ours > 0 && anchor > 0) {
    std::printf("MD5 throughput: ours %.0f MB/s, OpenSSL %.0f MB/s\n", ours / 1e6, anchor / 1e6);
    PrintRatioLine("md5_bench: ours / OpenSSL", ours / anchor, {true, 0.8});
  }
  benchmark::Shutdown();
  return 0;
}
