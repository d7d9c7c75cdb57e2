// Conversion of a 1920x1080 frame of every source format into the published bottom-up
// picture, ours beside libswscale doing the same conversion (the same source layout, the same
// bottom-up destination through a negative stride). Prints ours/libswscale in frames per
// second for each format (goal >= 0.83, within 1.2x of libswscale).
#include "capture_server/PixelConvert.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1920, Height = 1080;

// Source is the layout libswscale reads for our format, and Published is its destination format.
struct TFormatCase {
  const char* Name;
  TPixelFormat Ours;
  AVPixelFormat Source;
  AVPixelFormat Published;
};
const TFormatCase Cases[] = {
    {"YUY2", TPixelFormat::YUY2, AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGR24},
    {"UYVY", TPixelFormat::UYVY, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGR24},
    {"I420", TPixelFormat::I420, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24},
    {"YV12", TPixelFormat::YV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24},  // U and V planes swapped
    {"NV12", TPixelFormat::NV12, AV_PIX_FMT_NV12, AV_PIX_FMT_BGR24},
    {"RGB24", TPixelFormat::RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24},
    {"RGB32", TPixelFormat::RGB32, AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0},
};

// The fixed seed gives BM_Ours and BM_Swscale byte-identical frames of each format. The size comes
// from SourceFrameBytes and is dereferenced without a check.
std::vector<std::uint8_t> SourceFrame(TPixelFormat format) {
  std::vector<std::uint8_t> source(*SourceFrameBytes(format, Width, Height));
  std::mt19937 random(7);
  for (auto& b : source) b = static_cast<std::uint8_t>(random());
  return source;
}

void BM_Ours(benchmark::State& state) {
  const TFormatCase& c = Cases[state.range(0)];
  const auto source = SourceFrame(c.Ours);
  std::vector<std::uint8_t> published(std::size_t(Width) * Height * PublishedBytesPerPixel(c.Ours));
  for (auto _ : state) {
    if (!ConvertFrame(c.Ours, source.data(), source.size(), Width, Height, published.data()))
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(published.data());
  }
  // Bytes processed count published bytes, so main turns bytes per second into frames per second
  // by dividing by one frame's size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * published.size());
  state.SetLabel(c.Name);
}

// The planes of a source frame as libswscale wants them.
void SourcePlanes(const TFormatCase& c, const std::uint8_t* frame, const std::uint8_t* planes[4], int strides[4]) {
  // For 1920x1080, luma is 2073600 bytes and each 4:2:0 chroma plane is luma / 4 = 518400 bytes.
  const std::size_t luma = std::size_t(Width) * Height;
  planes[0] = frame;
  planes[1] = planes[2] = planes[3] = nullptr;
  strides[1] = strides[2] = strides[3] = 0;
  switch (c.Ours) {
    case TPixelFormat::YUY2:
    case TPixelFormat::UYVY: strides[0] = Width * 2; break;
    case TPixelFormat::I420:
    case TPixelFormat::YV12: {
      const bool swapped = c.Ours == TPixelFormat::YV12;
      strides[0] = Width;
      // I420 stores U then V after luma; YV12 stores V first. Swapping the pointers lets both read
      // as YUV420P.
      planes[1] = frame + luma + (swapped ? luma / 4 : 0);
      planes[2] = frame + luma + (swapped ? 0 : luma / 4);
      strides[1] = strides[2] = Width / 2;
      break;
    }
    case TPixelFormat::NV12:
      strides[0] = Width;
      // NV12 has one interleaved chroma plane of half height, whose row is Width bytes.
      planes[1] = frame + luma;
      strides[1] = Width;
      break;
    case TPixelFormat::RGB24: strides[0] = Width * 3; break;
    case TPixelFormat::RGB32: strides[0] = Width * 4; break;
  }
}

void BM_Swscale(benchmark::State& state) {
  const TFormatCase& c = Cases[state.range(0)];
  const auto source = SourceFrame(c.Ours);
  const int bytesPerPixel = PublishedBytesPerPixel(c.Ours);
  std::vector<std::uint8_t> published(std::size_t(Width) * Height * bytesPerPixel);
  SwsContext* context =
      sws_getContext(Width, Height, c.Source, Width, Height, c.Published, SWS_POINT, nullptr, nullptr, nullptr);
  if (!context) {
    state.SkipWithError("libswscale cannot convert this format");
    return;
  }
  const std::uint8_t* planes[4];
  int strides[4];
  SourcePlanes(c, source.data(), planes, strides);
  // Only element 0 is set and the rest are zero. The pointer starts at the last row: for BGR24
  // that is 1920 * 3 * 1079 bytes in.
  std::uint8_t* bottomRow[4] = {published.data() + std::size_t(Width) * bytesPerPixel * (Height - 1)};
  // A stride of -5760 for BGR24 makes each next row land one row higher, which writes the
  // bottom-up picture.
  const int upward[4] = {-Width * bytesPerPixel};
  for (auto _ : state) {
    sws_scale(context, planes, strides, 0, Height, bottomRow, upward);
    benchmark::DoNotOptimize(published.data());
  }
  sws_freeContext(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * published.size());
  state.SetLabel(c.Name);
}

constexpr int CaseCount = sizeof Cases / sizeof Cases[0];
// DenseRange 0..6 names the runs "BM_Ours/0" to "BM_Ours/6", the keys main looks up.
BENCHMARK(BM_Ours)->DenseRange(0, CaseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale)->DenseRange(0, CaseCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int i = 0; i < CaseCount; ++i) {
    // operator[] yields 0 for a run that did not report, and the check below then skips that
    // format.
    const double ours = reporter.BytesPerSecond["BM_Ours/" + std::to_string(i)];
    const double anchor = reporter.BytesPerSecond["BM_Swscale/" + std::to_string(i)];
    if (ours > 0 && anchor > 0)
    {
      // Dividing bytes per second by frame bytes gives frames per second: 622080000 / 6220800 =
      // 100 for BGR24.
      std::printf("%-5s 1920x1080: ours %.0f frames/s, libswscale %.0f frames/s\n", Cases[i].Name,
                  ours / (Width * Height * PublishedBytesPerPixel(Cases[i].Ours)),
                  anchor / (Width * Height * PublishedBytesPerPixel(Cases[i].Ours)));
      // The goal is at least 0.83 of libswscale's frame rate.
      PrintRatioLine(std::string(Cases[i].Name) + " 1920x1080 conversion, ours / libswscale, frames per second",
                     ours / anchor, {true, 0.83});
    }
  }
  benchmark::Shutdown();
  return 0;
}
