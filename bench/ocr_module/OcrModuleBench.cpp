// The built-in plate reader's frames per second on 1920 x 1080 camera frames with a rendered
// plate: a frame handed to libOCR.so (loaded from the program folder) until its reading is
// posted, beside libpixwork reading the same picture in grey on the caller's thread, the floor
// of what the module can reach.
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "imaging/pixwork.h"
#include "station/ocr/OcrDll.h"
#include "tools/pixwork_glyphs/PlateRenderer.h"

namespace {

// Counts the module's posts; the benchmark thread waits on this count while the posts arrive from
// the module.
class TPosts : public TOcrNotifyWindow {
 public:
  void Post(unsigned) override {
    std::lock_guard lock(FMutex);
    ++FCount;
    FChanged.notify_all();
  }
  // True once count posts have arrived, false after 20 s without them.
  bool WaitFor(long count) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FCount >= count; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  long FCount = 0;
};

struct Scene {
  TGreyImage picture;
  TOcrFrame frame;  // the same as the capture server publishes it
  Scene() {
    TPlateRenderer renderer(PIXWORK_PLATE_FONT);
    TPlateScene s;
    s.Width = 1920;
    s.Height = 1080;
    s.PlateX = 700;
    s.PlateY = 650;
    s.CharPx = 90;
    s.Text1251 = "\xC0" "123" "\xC2\xD1" "77";
    picture = renderer.Render(s);
    frame.Width = s.Width;
    frame.Height = s.Height;
    frame.BitsPerPixel = 24;
    // Rows are stored bottom-up: picture row y goes to frame row Height - 1 - y, and each grey
    // value is written into all three bytes of its pixel; RowBytes() is the stride, so any padding
    // at the end of a row stays zero.
    frame.Pixels.resize(static_cast<size_t>(frame.RowBytes()) * frame.Height);
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x)
        for (int c = 0; c < 3; ++c)
          frame.Pixels[static_cast<size_t>(s.Height - 1 - y) * frame.RowBytes() + 3 * x + c] =
              picture.Pixels[static_cast<size_t>(y) * s.Width + x];
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_ModuleFrames(benchmark::State& state) {
  TOCRDLL dll;
  if (!dll.Load(OCR_PROGRAM_DIR)) {
    state.SkipWithError("libOCR.so not loaded from the program folder");
    return;
  }
  std::unique_ptr<TOCRModule> module = dll.Create();
  TPosts posts;
  module->SetNotifyWindow(&posts, OcrNotifyMessage);
  module->Start();
  long read = 0;
  char text[OcrResultSize];
  int value = 0;
  for (auto _ : state) {
    // Each iteration hands over a fresh copy and then waits for the read-th post, so one frame is
    // in flight at a time and an iteration spans that frame's whole reading.
    module->AddFrame(std::make_unique<TOcrFrame>(TheScene().frame));  // the copy the window makes
    if (!posts.WaitFor(++read)) {
      state.SkipWithError("no reading posted");
      break;
    }
    module->GetResult(text, &value);
  }
  // kIsRate divides the iteration count by the elapsed time, giving frames per second.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Destroys the module while posts, declared after it, still exists; otherwise posts would be
  // destroyed first while the module still holds its address.
  module.reset();
}

void BM_PixworkGrey(benchmark::State& state) {
  ProcessContext* process = CreateProcessObject();
  std::snprintf(GetProcessConfig(process)->folder, PixworkFolderSize, "%s", OCR_PROGRAM_DIR);
  TGreyImage& p = TheScene().picture;
  // Every iteration reads the same grey picture on this thread, with no copy.
  ProcessImage image{0, p.Pixels.data(), p.Height, p.Width, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ProcessObject(process, &image)->count);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  DestroyProcessObject(process);
}

BENCHMARK(BM_ModuleFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(BM_PixworkGrey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real milliseconds per iteration; 1000 divided by them gives frames per second, e.g. 25 ms a
  // frame is 40 frames/s.
  const double module = reporter.RealMsOf("BM_ModuleFrames"), grey = reporter.RealMsOf("BM_PixworkGrey");
  if (module > 0 && grey > 0)
    std::printf("built-in plate reader: %.1f frames/s of 1920x1080 (%.1f ms a frame); pixwork alone on grey: "
                "%.1f frames/s; the module takes %.2fx its time\n",
                1000 / module, module, 1000 / grey, module / grey);
  benchmark::Shutdown();
  return 0;
}
