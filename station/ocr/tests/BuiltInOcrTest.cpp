// The built-in plate reader libOCR.so, loaded by its absolute path from a program folder through
// the program's loader, reading plates drawn by the plate renderer into camera frames.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"
#include "station/ocr/OcrDll.h"
#include "station/ocr/OcrNotify.h"
#include "station/ocr/module/PlateFinding.h"
#include "tools/pixwork_glyphs/PlateRenderer.h"
#include "tools/scene_camera/SceneRenderer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts the module's posts, from whatever thread they come.
class TNotifyCounter : public TOcrNotifyWindow {
 public:
  void Post(unsigned message) override {
    std::lock_guard lock(FMutex);
    FMessages.push_back(message);
    FChanged.notify_all();
  }
  // Waits until `count` posts arrived; false on time-out.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FMessages.size() >= count; });
  }
  std::vector<unsigned> Messages() {
    std::lock_guard lock(FMutex);
    return FMessages;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<unsigned> FMessages;
};

// A program folder holding the module, the library it reads with and its character database.
class TOcrFolder {
 public:
  TOcrFolder() {
    fs::copy_file(OCR_LIBRARY_PATH, FFolder / "libOCR.so");
    fs::copy_file(PIXWORK_LIBRARY_PATH, FFolder / "libpixwork.so");
    fs::copy_file(OCR_DATA_PATH, FFolder / "ocr.data");
  }
  std::string Dir() const { return FFolder.Dir(); }

 private:
  TTestFolder FFolder;
};

// A camera frame as the capture server publishes it: packed BGR(A) rows, bottom row first.
std::unique_ptr<TOcrFrame> CameraFrame(const TGreyImage& grey, int bitsPerPixel) {
  auto frame = std::make_unique<TOcrFrame>();
  frame->Width = grey.Width;
  frame->Height = grey.Height;
  frame->BitsPerPixel = bitsPerPixel;
  const int bytes = bitsPerPixel / 8;
  frame->Pixels.assign(static_cast<size_t>(frame->RowBytes()) * grey.Height, 0);
  for (int y = 0; y < grey.Height; ++y) {
    const uint8_t* src = grey.Pixels.data() + static_cast<size_t>(y) * grey.Width;
    uint8_t* dst = frame->Pixels.data() + static_cast<size_t>(grey.Height - 1 - y) * frame->RowBytes();
    for (int x = 0; x < grey.Width; ++x)
      for (int c = 0; c < bytes; ++c) dst[x * bytes + c] = c < 3 ? src[x] : 0xFF;
  }
  return frame;
}

std::string RandomPlate(std::mt19937& random) {
  static const std::string letters = "АВЕКМНОРСТУХ";
  auto letter = [&] { return letters[random() % letters.size()]; };
  auto digit = [&] { return static_cast<char>('0' + random() % 10); };
  std::string plate{letter(), digit(), digit(), digit(), letter(), letter(), digit(), digit()};
  if (random() % 3 == 0) plate += digit();  // three-digit regions
  return plate;
}

// One stretch of the scene camera's front view: a truck with this plate in view (none: the empty
// road) for so many pictures.
struct TStretch {
  std::string Plate;
  int Frames = 0;
};

// The scene camera's front view, stretch after stretch at 10 pictures a second, through H.264 as a
// relay codes it (libx264 at CRF 23, two B-frames, look-ahead 5) and decoded: the pictures
// `wanted` (indices into the whole sequence) as the capture server publishes them (BGR rows,
// bottom row first, converted as StreamTap converts).
std::vector<std::unique_ptr<TOcrFrame>> ThroughH264(const std::vector<TStretch>& stretches,
                                                    const std::vector<int>& wanted) {
  constexpr int Width = 1280, Height = 720, FrameMs = 100;
  constexpr int64_t StartMs = 1'700'000'000'000;
  const TSceneRenderer renderer(PIXWORK_PLATE_FONT);
  std::vector<std::optional<pelosim::TCrossing>> scene;   // of each picture
  for (const TStretch& stretch : stretches) {
    pelosim::TCrossing truck;
    truck.Plate1251 = stretch.Plate;
    truck.InViewMs = StartMs + static_cast<int64_t>(scene.size()) * FrameMs;
    truck.ArriveMs = truck.InViewMs;
    truck.LeaveMs = truck.InViewMs + 60'000;
    for (int i = 0; i < stretch.Frames; ++i)
      scene.push_back(stretch.Plate.empty() ? std::nullopt : std::make_optional(truck));
  }
  av_log_set_level(AV_LOG_ERROR);
  AVCodecContext* encoder = avcodec_alloc_context3(avcodec_find_encoder_by_name("libx264"));
  AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* toYuv = sws_getContext(Width, Height, AV_PIX_FMT_RGB24, Width, Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
  SwsContext* toBgr = nullptr;
  std::vector<std::unique_ptr<TOcrFrame>> result(wanted.size());
  EXPECT_TRUE(encoder && decoder && in && out && packet && toYuv);
  encoder->width = in->width = Width;
  encoder->height = in->height = Height;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  in->format = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, 1000};
  encoder->framerate = {1000 / FrameMs, 1};
  encoder->thread_count = 1;
  encoder->max_b_frames = 2;
  av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
  av_opt_set_int(encoder->priv_data, "rc-lookahead", 5, 0);
  av_opt_set_double(encoder->priv_data, "crf", 23, 0);
  decoder->thread_count = 1;
  const bool open = avcodec_open2(encoder, encoder->codec, nullptr) >= 0 &&
                    avcodec_open2(decoder, decoder->codec, nullptr) >= 0 && av_frame_get_buffer(in, 0) >= 0;
  EXPECT_TRUE(open) << "libx264 or the H.264 decoder does not open";
  auto receive = [&] {
    while (avcodec_receive_frame(decoder, out) == 0) {
      const auto it = std::find(wanted.begin(), wanted.end(), static_cast<int>(out->best_effort_timestamp / FrameMs));
      if (it != wanted.end()) {
        auto frame = std::make_unique<TOcrFrame>();
        frame->Width = Width;
        frame->Height = Height;
        frame->Pixels.resize(static_cast<size_t>(frame->RowBytes()) * Height);
        toBgr = sws_getCachedContext(toBgr, Width, Height, static_cast<AVPixelFormat>(out->format), Width, Height,
                                     AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {frame->Pixels.data() + static_cast<size_t>(frame->RowBytes()) * (Height - 1)};
        const int stride[4] = {-frame->RowBytes()};
        if (toBgr) sws_scale(toBgr, out->data, out->linesize, 0, Height, dst, stride);
        result[static_cast<size_t>(it - wanted.begin())] = std::move(frame);
      }
      av_frame_unref(out);
    }
  };
  auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) == 0) {
      avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      receive();
    }
  };
  for (int i = 0; open && i < static_cast<int>(scene.size()); ++i) {
    const TRgbImage image = renderer.Render(TSceneView::Front, scene[static_cast<size_t>(i)], StartMs + i * FrameMs,
                                            Width, Height);
    av_frame_make_writable(in);
    const uint8_t* rows[1] = {image.Pixels.data()};
    const int stride[1] = {3 * Width};
    sws_scale(toYuv, rows, stride, 0, Height, in->data, in->linesize);
    in->pts = i * FrameMs;
    avcodec_send_frame(encoder, in);
    drain();
  }
  if (open) {
    avcodec_send_frame(encoder, nullptr);
    drain();
    avcodec_send_packet(decoder, nullptr);
    receive();
  }
  sws_freeContext(toBgr);
  sws_freeContext(toYuv);
  av_packet_free(&packet);
  av_frame_free(&out);
  av_frame_free(&in);
  avcodec_free_context(&decoder);
  avcodec_free_context(&encoder);
  return result;
}

class BuiltInOcrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FRenderer = new TPlateRenderer(PIXWORK_PLATE_FONT); }
  static void TearDownTestSuite() { delete FRenderer; }

  TOcrFolder FFolder;
  TOCRDLL FDll;
  TNotifyCounter FWindow;
  static inline TPlateRenderer* FRenderer = nullptr;

  // The module of the folder, telling FWindow, reading; null (and a failure) when it is not made.
  std::unique_ptr<TOCRModule> StartedModule() {
    EXPECT_TRUE(FDll.Load(FFolder.Dir()));
    std::unique_ptr<TOCRModule> module = FDll.Create();
    EXPECT_NE(module, nullptr);
    if (!module) return nullptr;
    module->SetNotifyWindow(&FWindow, OcrNotifyMessage);
    module->Start();
    return module;
  }

  TGreyImage Scene(const std::string& plate, int width, int height, int charPx, uint32_t seed) const {
    TPlateScene scene;
    scene.Text1251 = plate;
    scene.Width = width;
    scene.Height = height;
    scene.CharPx = charPx;
    scene.PlateX = width / 3 + static_cast<int>(seed % 7) * 10;
    scene.PlateY = height * 6 / 10 - static_cast<int>(seed % 5) * 8;
    scene.Seed = seed;
    return FRenderer->Render(scene);
  }
};

TEST_F(BuiltInOcrTest, TheLoaderNeedsTheLibraryAndItsExport) {
  EXPECT_EQ(FDll.Create(), nullptr);  // not loaded
  TTestFolder empty;
  EXPECT_FALSE(FDll.Load(empty.Dir()));
  TTestFolder wrong;  // a library of that name without the export
  fs::copy_file(PIXWORK_LIBRARY_PATH, wrong / "libOCR.so");
  EXPECT_FALSE(FDll.Load(wrong.Dir()));
  EXPECT_FALSE(FDll.IsLoaded());
  EXPECT_EQ(FDll.Create(), nullptr);
  ASSERT_TRUE(FDll.Load(FFolder.Dir()));
  EXPECT_TRUE(FDll.IsLoaded());
  EXPECT_NE(FDll.Create(), nullptr);
  FDll.Unload();
  EXPECT_FALSE(FDll.IsLoaded());
}

// Frames count only while reading; with nothing read, GetResult gives an empty text and 0.
TEST_F(BuiltInOcrTest, ReadsOnlyWhileStarted) {
  ASSERT_TRUE(FDll.Load(FFolder.Dir()));
  std::unique_ptr<TOCRModule> module = FDll.Create();
  ASSERT_NE(module, nullptr);
  module->SetNotifyWindow(&FWindow, OcrNotifyMessage);
  EXPECT_FALSE(module->IsReading());
  const std::string plate = "А123ВС77";
  const TGreyImage picture = Scene(plate, 1280, 720, 60, 3);
  module->AddFrame(CameraFrame(picture, 24));
  EXPECT_FALSE(FWindow.WaitFor(1, 1500ms));

  char text[OcrResultSize];
  std::memset(text, 'x', sizeof text);
  int value = -1;
  module->GetResult(text, &value);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(value, 0);

  module->Start();
  EXPECT_TRUE(module->IsReading());
  module->AddFrame(CameraFrame(picture, 32));
  ASSERT_TRUE(FWindow.WaitFor(1, 20s));
  EXPECT_EQ(FWindow.Messages()[0], OcrNotifyMessage);
  module->GetResult(text, &value);
  EXPECT_EQ(text, plate);
  const int percent = static_cast<int>(std::ceil(value * 0.02));
  EXPECT_GE(percent, 70);
  EXPECT_LE(percent, 99);
  module->GetResult(text, &value);  // fetched once only
  EXPECT_STREQ(text, "");

  module->Stop();
  EXPECT_FALSE(module->IsReading());
  module->AddFrame(CameraFrame(picture, 24));
  EXPECT_FALSE(FWindow.WaitFor(2, 1500ms));
  // Bad frames are dropped without a reading.
  module->Start();
  auto truncated = CameraFrame(picture, 24);
  truncated->Pixels.resize(100);
  module->AddFrame(std::move(truncated));
  auto odd = CameraFrame(picture, 24);
  odd->BitsPerPixel = 16;
  module->AddFrame(std::move(odd));
  module->AddFrame(nullptr);
  EXPECT_FALSE(FWindow.WaitFor(2, 1500ms));
}

// A frame without a plate is answered too, with an empty reading of OcrNoPlateValue (so that a
// caller handing one frame at a time knows it was read); a module destroyed while it reads ends
// cleanly.
TEST_F(BuiltInOcrTest, NoPlateIsAnsweredEmptyAndDestructionWhileReading) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  TPlateScene road;
  road.Text1251 = "";
  module->AddFrame(CameraFrame(FRenderer->Render(road), 24));
  ASSERT_TRUE(FWindow.WaitFor(1, 20s));
  char text[OcrResultSize];
  int value = 0;
  module->GetResult(text, &value);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(value, OcrNoPlateValue);
  module->GetResult(text, &value);
  EXPECT_EQ(value, 0) << "nothing more waiting";
  module->AddFrame(CameraFrame(Scene("A123BC77", 1920, 1080, 90, 4), 24));
  module.reset();  // joins the reader thread, which may be in the middle of the frame
  FDll.Unload();
}

// Every frame taken while reading is answered once, in the order given, also frames handed in
// while another is read; frames a Stop leaves unread are not answered at all, then or later.
TEST_F(BuiltInOcrTest, EveryFrameTakenIsAnsweredOnceInTheOrderGivenUntilAStop) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  TPlateScene road;
  road.Text1251 = "";
  const std::vector<std::string> plates = {"А123ВС77", "", "Е001КХ99"};
  for (const std::string& plate : plates)
    module->AddFrame(CameraFrame(plate.empty() ? FRenderer->Render(road) : Scene(plate, 1280, 720, 60, 5), 24));
  ASSERT_TRUE(FWindow.WaitFor(plates.size(), 30s));
  for (const std::string& plate : plates) {
    char text[OcrResultSize] = {};
    int value = 0;
    module->GetResult(text, &value);
    EXPECT_EQ(text, plate);
    EXPECT_EQ(value != OcrNoPlateValue, !plate.empty()) << value;
  }
  // stopped with frames not read yet: none is answered, then or later (a frame read whole before
  // the Stop came keeps its reading)
  std::vector<std::unique_ptr<TOcrFrame>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(CameraFrame(Scene("А123ВС77", 1920, 1080, 90, 6), 24));
  for (auto& frame : frames) module->AddFrame(std::move(frame));
  module->Stop();
  size_t readBefore = 0;
  for (;; ++readBefore) {
    char text[OcrResultSize] = {};
    int value = 0;
    module->GetResult(text, &value);
    if (value == 0) break;
    EXPECT_STREQ(text, "А123ВС77") << "only a frame read whole";
  }
  EXPECT_FALSE(FWindow.WaitFor(plates.size() + readBefore + 1, 3000ms)) << "no answer of a frame given before the Stop";
}

// Stopped while it reads a frame, the module drops that frame: no reading of it is made or
// posted after Stop has returned, and the next frame's answer, after a Start, is that frame's.
TEST_F(BuiltInOcrTest, AFrameBeingReadWhenStopComesIsNeverAnswered) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  const auto frame = [&](const std::string& plate, uint32_t seed) {
    return CameraFrame(Scene(plate, 1920, 1080, 90, seed), 24);
  };
  char text[OcrResultSize] = {};
  int value = 0;
  // how long one such frame takes here, so that the Stops below come while one is read (the
  // first reading is slower: what is made once)
  auto readingTime = std::chrono::steady_clock::duration::max();
  for (size_t warm = 1; warm <= 2; ++warm) {
    auto next = frame("К555КК77", 8);
    const auto begun = std::chrono::steady_clock::now();
    module->AddFrame(std::move(next));
    ASSERT_TRUE(FWindow.WaitFor(warm, 30s));
    readingTime = std::min(readingTime, std::chrono::steady_clock::now() - begun);
    module->GetResult(text, &value);
    EXPECT_STREQ(text, "К555КК77");
  }
  size_t posts = 2;
  // Stopped a moment after the frame went in (about halfway through its reading; a Stop before
  // the reader took it drops it all the same), and started again at once with the next frame.
  for (const auto part : {readingTime / 2, readingTime / 4, readingTime * 3 / 4}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(part).count());
    auto stopped = frame("А123ВС77", 9);
    module->AddFrame(std::move(stopped));
    std::this_thread::sleep_for(part);
    module->Stop();
    // a reading made before the Stop (its notice posted) may be left: emptied, as the window does
    module->GetResult(text, &value);
    if (value != 0) {
      EXPECT_EQ(text, std::string(value == OcrNoPlateValue ? "" : "А123ВС77"));
      ++posts;
    }
    module->Start();
    module->AddFrame(frame("Е001КХ99", 10));
    ASSERT_TRUE(FWindow.WaitFor(posts + 1, 30s));
    EXPECT_FALSE(FWindow.WaitFor(posts + 2, 1500ms)) << "the stopped frame is not answered";
    ++posts;
    module->GetResult(text, &value);
    EXPECT_STREQ(text, "Е001КХ99");
    module->GetResult(text, &value);
    EXPECT_EQ(value, 0) << "nothing more";
  }
}

// Clear frames whose plate pixwork's search misses for their pixel noise alone (the same scenes
// with other noise are read at the first look): the reader looks again at the frame smoothed and
// reads the plate, not nothing.
TEST_F(BuiltInOcrTest, APlateMissedForAFramesNoiseIsReadAtASecondLook) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  const struct {
    const char* Plate;
    int Width, Height, CharPx;
    uint32_t Seed;
  } frames[] = {{"В973ХУ379", 800, 600, 43, 104}, {"Н191СУ37", 800, 600, 46, 109}, {"М469УС929", 800, 600, 45, 119}};
  size_t posts = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(platform::Cp1251ToUtf8(f.Plate));
    module->AddFrame(CameraFrame(Scene(f.Plate, f.Width, f.Height, f.CharPx, f.Seed), 24));
    ASSERT_TRUE(FWindow.WaitFor(++posts, 20s));
    char text[OcrResultSize] = {};
    int value = 0;
    module->GetResult(text, &value);
    EXPECT_STREQ(text, f.Plate);
  }
}

// Clear pictures of a truck as a relay's H.264 gives them: the coding smoothed the camera's grain
// away, and with it gone the faint contours of the coding in the road and the cab joined the plate
// into one candidate whose characters were too small to read. Each is read whole.
TEST_F(BuiltInOcrTest, AClearPictureWithoutGrainFromAnH264StreamIsRead) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  const std::vector<int> wanted = {7, 11, 15, 26, 30};
  size_t posts = 0;
  for (const char* plate : {"М321ОК656", "В385АМ082", "Н676ТЕ70"}) {
    const std::vector<std::unique_ptr<TOcrFrame>> frames =
        ThroughH264({{"", 5}, {plate, 12}, {"Е715ВК05", 6}, {plate, 12}}, wanted);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(platform::Cp1251ToUtf8(plate) + ", frame " + std::to_string(wanted[i]));
      ASSERT_NE(frames[i], nullptr) << "not decoded";
      module->AddFrame(std::make_unique<TOcrFrame>(*frames[i]));
      ASSERT_TRUE(FWindow.WaitFor(++posts, 20s));
      char text[OcrResultSize] = {};
      int value = 0;
      module->GetResult(text, &value);
      EXPECT_EQ(platform::Cp1251ToUtf8(text), platform::Cp1251ToUtf8(plate));
    }
  }
}

// Pictures of little grain (0.89: the plate renderer's noise of +-1 level) whose look with grain put
// back finds no plate, though the picture as it is reads right: they are read as they are too.
TEST_F(BuiltInOcrTest, APictureOfLittleGrainWhosePlateTheGrainedLookMissesIsReadAsItIs) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  const struct {
    const char* Plate;
    int CharPx, PlateX, PlateY;
    uint32_t Seed;
    bool Distractors;
  } frames[] = {{"С381ВР519", 47, 316, 319, 1798548603u, false},
                {"К482НН437", 43, 314, 392, 722736954u, false},
                {"У920ЕТ577", 42, 256, 321, 3076444883u, true}};
  size_t posts = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(platform::Cp1251ToUtf8(f.Plate));
    TPlateScene scene;
    scene.Text1251 = f.Plate;
    scene.Width = 800;
    scene.Height = 600;
    scene.CharPx = f.CharPx;
    scene.PlateX = f.PlateX;
    scene.PlateY = f.PlateY;
    scene.NoiseAmplitude = 1;
    scene.Seed = f.Seed;
    scene.Distractors = f.Distractors;
    const TGreyImage picture = FRenderer->Render(scene);
    ASSERT_LT(GrainOf(picture.Pixels, picture.Width, picture.Height), MinGrain) << "read with grain put back";
    module->AddFrame(CameraFrame(picture, 24));
    ASSERT_TRUE(FWindow.WaitFor(++posts, 20s));
    char text[OcrResultSize] = {};
    int value = 0;
    module->GetResult(text, &value);
    EXPECT_EQ(platform::Cp1251ToUtf8(text), platform::Cp1251ToUtf8(f.Plate));
  }
}

// The grain a picture is read by: a camera's (the plate renderer's noise) counts, an even picture
// has none, nor has one of sharp edges only, and the grain put back counts as grain, spans +-2
// levels and leaves the picture's mean level where it was.
TEST_F(BuiltInOcrTest, GrainIsToldAndPutBackEvenly) {
  for (int noise : {0, 3}) {
    TPlateScene scene;
    scene.Text1251 = "А123ВС77";
    scene.NoiseAmplitude = noise;
    const TGreyImage picture = FRenderer->Render(scene);
    SCOPED_TRACE("noise " + std::to_string(noise));
    EXPECT_EQ(GrainOf(picture.Pixels, picture.Width, picture.Height) >= MinGrain, noise > 0);
  }
  std::vector<std::uint8_t> stripes(640 * 480);   // 8 columns dark, 8 light, ...
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 640) / 8 % 2 ? 190 : 60;
  EXPECT_LT(GrainOf(stripes, 640, 480), MinGrain);
  for (int level : {40, 128, 200}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::vector<std::uint8_t> even(640 * 480, static_cast<std::uint8_t>(level));
    EXPECT_EQ(GrainOf(even, 640, 480), 0);
    std::vector<std::uint8_t> grained;
    AddGrain(even, grained);
    ASSERT_EQ(grained.size(), even.size());
    EXPECT_GE(GrainOf(grained, 640, 480), MinGrain);
    const auto [low, high] = std::minmax_element(grained.begin(), grained.end());
    EXPECT_EQ(*low, level - AddedGrain);
    EXPECT_EQ(*high, level + AddedGrain);
    double sum = 0;
    for (std::uint8_t p : grained) sum += p;
    EXPECT_NEAR(sum / static_cast<double>(grained.size()), level, 0.05);
  }
}

// On a window's thread: the notice arrives as a queued call there, and the handler fetches the
// reading as the video window does.
TEST_F(BuiltInOcrTest, NoticesReachTheWindowsThread) {
  static int argc = 1;
  static char name[] = "plate_reading_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  ASSERT_TRUE(FDll.Load(FFolder.Dir()));
  std::unique_ptr<TOCRModule> module = FDll.Create();
  QObject window;
  std::vector<std::string> fetched;
  TOcrWindowNotify notify(&window, [&](unsigned message) {
    EXPECT_EQ(message, OcrNotifyMessage);
    EXPECT_EQ(QThread::currentThread(), window.thread());
    char text[OcrResultSize];
    int value = 0;
    module->GetResult(text, &value);
    fetched.push_back(text);
  });
  module->SetNotifyWindow(&notify, OcrNotifyMessage);
  module->Start();
  module->AddFrame(CameraFrame(Scene("Е001КХ99", 1280, 720, 58, 7), 24));
  QElapsedTimer waited;
  waited.start();
  while (fetched.empty() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], "Е001КХ99");
  module.reset();
}

// The rate of correct readings over generated plates in camera frames of several sizes, odd
// widths included (packed 24-bit rows).
TEST_F(BuiltInOcrTest, ReadsGeneratedPlatesInCameraFrames) {
  std::unique_ptr<TOCRModule> module = StartedModule();
  ASSERT_NE(module, nullptr);
  struct Size {
    int width, height, charPx;
  } sizes[] = {{1280, 720, 60}, {1279, 720, 56}, {1920, 1080, 90}, {1921, 1081, 80}, {800, 600, 46}};
  std::mt19937 random(42);
  int plates = 0, correct = 0;
  size_t posts = 0;
  std::string misses;
  for (int i = 0; i < 25; ++i) {
    const Size& s = sizes[i % 5];
    const std::string plate = RandomPlate(random);
    module->AddFrame(CameraFrame(Scene(plate, s.width, s.height, s.charPx + static_cast<int>(random() % 9) - 4,
                                       static_cast<uint32_t>(100 + i)),
                                 i % 2 ? 24 : 32));
    ++plates;
    char text[OcrResultSize] = {};
    int value = 0;
    if (FWindow.WaitFor(posts + 1, 20s)) {
      ++posts;
      module->GetResult(text, &value);
    }
    if (text == plate)
      ++correct;
    else
      misses += " " + platform::Cp1251ToUtf8(plate) + "->" + platform::Cp1251ToUtf8(text);
  }
  const double rate = 100.0 * correct / plates;
  std::printf("built-in plate reader: %d of %d generated plates read correctly (%.1f %%)\n", correct, plates, rate);
  RecordProperty("correct_reading_rate_percent", std::to_string(rate));
  EXPECT_GE(rate, 75.0) << misses;
  std::printf("misses:%s\n", misses.c_str());
}

}  // namespace
