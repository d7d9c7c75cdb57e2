// libpixwork beside OpenCV on the same 1920 x 1080 grey picture: Canny and the bicubic resize
// to width 800 (OpenCV on one thread, as the library runs on its caller's thread), then the
// whole plate reading of the picture. Prints the ratios after the runs.
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/pixwork.h"
#include "tools/pixwork_glyphs/PlateRenderer.h"

namespace {

// Holds the noisy picture, the same scene rendered without noise, and a temporary character
// database built from the renderer; the destructor deletes that folder.
struct Scene {
    TGreyImage picture;
    TGreyImage clean;   // the same without sensor noise
    std::string database;
    Scene()
    {
        TPlateRenderer renderer(PIXWORK_PLATE_FONT);
        TPlateScene s;
        s.Width = 1920;
        s.Height = 1080;
        s.PlateX = 700;
        s.PlateY = 650;
        s.CharPx = 90;
        s.Text1251 = "\xC0" "123" "\xC2\xD1" "77";
        picture = renderer.Render(s);
        // Only the noise changes between the two renders, so the clean picture has exactly the
        // same plate and geometry as the noisy one.
        s.NoiseAmplitude = 0;
        clean = renderer.Render(s);
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/pixwork-bench-XXXXXX";
        database = mkdtemp(pattern);
        BuildCharacterDatabase(renderer, database);
    }
    ~Scene() { std::filesystem::remove_all(database); }
};

// The function-local static builds the scene on first use, once, and every benchmark shares it;
// its destructor runs at exit and removes the database folder.
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// 1920 × 800/1920 = 800 and 1080 × 800/1920 = 450, which is why the output buffer holds 800 × 450
// bytes.
constexpr float ScaleTo800 = static_cast<float>(800.0 / 1920);

void BM_CannyPixwork(benchmark::State& state)
{
    // Argument 1 selects the clean picture and 0 the noisy one.
    TGreyImage& p = state.range(0) ? TheScene().clean : TheScene().picture;
    std::vector<uint8_t> out(p.Pixels.size());
    // canny takes the address of an output pointer, which here points at the preallocated buffer
    // of the picture's size.
    uint8_t* outPtr = out.data();
    for (auto _ : state) {
        canny(p.Pixels.data(), p.Height, p.Width, 0.82f, 0.24f, 0.9f, &outPtr, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CannyOpenCv(benchmark::State& state)
{
    // Limits OpenCV to one thread so that both libraries run on a single thread.
    cv::setNumThreads(1);
    TGreyImage& p = state.range(0) ? TheScene().clean : TheScene().picture;
    cv::Mat src(p.Height, p.Width, CV_8UC1, p.Pixels.data()), blurred, edges;
    for (auto _ : state) {
        // The blur's sigma of 0.82 equals the first float passed to canny; Canny then uses a 3 × 3
        // aperture and the L2 gradient.
        cv::GaussianBlur(src, blurred, cv::Size(7, 7), 0.82);
        cv::Canny(blurred, edges, 20, 60, 3, true);
        benchmark::DoNotOptimize(edges.data);
    }
}

void BM_ResizePixwork(benchmark::State& state)
{
    TGreyImage& p = TheScene().picture;
    std::vector<uint8_t> out(800 * 450);
    for (auto _ : state) {
        // Fresh copies are made on every iteration because the sizes are passed by pointer and the
        // call could change them.
        int w = p.Width, h = p.Height;
        resize8bit(p.Pixels.data(), out.data(), &w, &h, ScaleTo800);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ResizeOpenCv(benchmark::State& state)
{
    cv::setNumThreads(1);
    TGreyImage& p = TheScene().picture;
    cv::Mat src(p.Height, p.Width, CV_8UC1, p.Pixels.data()), dst;
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(799, 449), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_ReadPlatePixwork(benchmark::State& state)
{
    Scene& scene = TheScene();
    // The process object and its folder setting are made once, outside the timed loop; snprintf
    // truncates a path longer than PixworkFolderSize.
    ProcessContext* process = CreateProcessObject();
    std::snprintf(GetProcessConfig(process)->folder, PixworkFolderSize, "%s", scene.database.c_str());
    ProcessImage image{0, scene.picture.Pixels.data(), scene.picture.Height, scene.picture.Width, 0};
    int read = 0;
    for (auto _ : state)
        read = ProcessObject(process, &image)->count;
    state.counters["characters"] = read;
    DestroyProcessObject(process);
}

// Argument 0: the noisy picture (quantile thresholds keep following its noise edges); 1: clean.
// Each warms up first (caches, page faults of the first buffers) and then runs for at least a
// second, so no figure is one cold call.
BENCHMARK(BM_CannyPixwork)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
BENCHMARK(BM_CannyOpenCv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
BENCHMARK(BM_ResizePixwork)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
BENCHMARK(BM_ResizeOpenCv)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1.0);
// Has no MinTime, so the library's default run length applies.
BENCHMARK(BM_ReadPlatePixwork)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const TRatioGoal goal{false, 1.5};
    double worst = -1;
    // Skips a pair whose times are missing; worst keeps the largest ratio printed and stays −1 if
    // none was printed, which suppresses the summary line.
    auto ratio = [&](const std::string& ours, const std::string& anchor, const char* what) {
        const double oursMs = reporter.RealMsOf(ours), anchorMs = reporter.RealMsOf(anchor);
        if (oursMs <= 0 || anchorMs <= 0) return;
        const double value = oursMs / anchorMs;
        PrintRatioLine(std::string(what) + ": pixwork / OpenCV", value, goal);
        worst = std::max(worst, value);
    };
    ratio("BM_CannyPixwork/0", "BM_CannyOpenCv/0", "Canny 1920x1080 with sensor noise");
    ratio("BM_CannyPixwork/1", "BM_CannyOpenCv/1", "Canny 1920x1080 without noise");
    ratio("BM_ResizePixwork", "BM_ResizeOpenCv", "bicubic 1920x1080 to 799x449");
    // Plate reading has no OpenCV counterpart, so its time is printed on its own.
    if (const double ms = reporter.RealMsOf("BM_ReadPlatePixwork"); ms > 0)
        std::printf("plate reading of a 1920x1080 picture: %.1f ms\n", ms);
    if (worst >= 0) PrintRatioLine("pixwork_bench, slowest of the three: pixwork / OpenCV", worst, goal);
    benchmark::Shutdown();
    return 0;
}
