// How often the built-in plate reader misses or misreads the plate of the scene camera's clear
// front picture at a truck's axle moment when the picture came through H.264 as a relay codes it
// (libx264 through libavcodec, B-frames and look-ahead, a camera's rate), beside the same
// pictures as the camera's own MJPEG. Every picture goes the post's way: decoded and converted as
// StreamTap does it (H.264 by libavcodec and StreamTap's converter, MJPEG by libjpeg-turbo straight
// into B G R rows), read by libOCR.so of the program folder.
//   plate_codec_bench [--trucks N] [--kinds LIST] [--dump FOLDER]
// N trucks of traffic (8), each read in every picture from 0.2 s after it came into view. LIST:
// the kinds' numbers, comma-separated (all by default; 0 is the anchor). FOLDER receives every
// missed or misread picture as a PGM file. Fixed seeds: a run gives the same figures every time.
#include "bench/RatioReporter.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/JpegPictureDecoder.h"
#include "capture_server/streamtap/PictureConverter.h"
#include "platform/Text1251.h"
#include "station/ocr/OcrDll.h"
#include "tools/scene_camera/JpegEncoder.h"
#include "tools/scene_camera/SceneRenderer.h"

namespace {

constexpr int FrameMs = 100;   // the scene camera's 10 pictures a second
constexpr int64_t StartMs = 1'700'000'000'000;

// How the pictures reach the post.
struct TKind {
  const char* Name;
  bool Mjpeg;
  int Width, Height;
  int BFrames = 0, LookAhead = 0;
  int Crf = 0;           // constant quality; 0: the rate below
  int KbitPerSecond = 0; // capped as a camera caps it (VBV of one second)
};

// The first is the anchor.
const TKind Kinds[] = {
    {"MJPEG 1280x720, quality 90", true, 1280, 720},
    {"H.264 1280x720, 2 B-frames, look-ahead 5, CRF 23", false, 1280, 720, 2, 5, 23, 0},
    {"H.264 1280x720, 9 B-frames, look-ahead 14, CRF 23", false, 1280, 720, 9, 14, 23, 0},
    {"H.264 1920x1080, 2 B-frames, look-ahead 5, 4 Mbit/s", false, 1920, 1080, 2, 5, 0, 4000},
};

// One truck of the traffic: empty road before it (none: it follows the truck before at once, its
// plate replacing that one's in the picture), in view `Lead` before its axle moment and `After`
// after it.
struct TTruck {
  std::string Plate;
  int EmptyFrames = 0;
  int LeadFrames = 0, AfterFrames = 0;
};

std::string RandomPlate(std::mt19937& random) {
  static const std::string letters = "\xC0\xC2\xC5\xCA\xCC\xCD\xCE\xD0\xD1\xD2\xD3\xD5";   // АВЕКМНОРСТУХ
  auto letter = [&] { return letters[random() % letters.size()]; };
  auto digit = [&] { return static_cast<char>('0' + random() % 10); };
  std::string plate{letter(), digit(), digit(), digit(), letter(), letter(), digit(), digit()};
  if (random() % 3 == 0) plate += digit();
  return plate;
}

std::vector<TTruck> Traffic(int count) {
  std::mt19937 random(97);
  std::vector<TTruck> trucks;
  for (int i = 0; i < count; ++i) {
    TTruck t;
    t.Plate = RandomPlate(random);
    t.EmptyFrames = random() % 3 == 0 ? 0 : 2 + static_cast<int>(random() % 10);
    t.LeadFrames = 3 + static_cast<int>(random() % 18);    // 0.3 to 2 s: a truck close behind comes late
    t.AfterFrames = 2 + static_cast<int>(random() % 6);
    trucks.push_back(t);
  }
  return trucks;
}

// A truck's frames are read from this one on (counted from its first in view): each is the frame
// of the axle moment of a truck that came into view as long before it.
constexpr int FirstReadFrame = 2;

// The picture of the front view at frame `index` of the traffic, and whose plate it shows.
struct TScheduled {
  std::optional<pelosim::TCrossing> Truck;
  int TruckIndex = -1;
  bool Read = false;
};

std::vector<TScheduled> Schedule(const std::vector<TTruck>& trucks) {
  std::vector<TScheduled> frames;
  for (size_t i = 0; i < trucks.size(); ++i) {
    const TTruck& t = trucks[i];
    for (int k = 0; k < t.EmptyFrames; ++k) frames.push_back({});
    const int64_t inView = StartMs + static_cast<int64_t>(frames.size()) * FrameMs;
    pelosim::TCrossing c;
    c.Number = static_cast<int>(i + 1);
    c.Plate1251 = t.Plate;
    c.SpeedKmh = 10;
    c.InViewMs = inView;
    c.ArriveMs = inView + static_cast<int64_t>(t.LeadFrames) * FrameMs;
    c.LeaveMs = c.ArriveMs + static_cast<int64_t>(t.AfterFrames) * FrameMs;   // in view until its tail is gone
    c.LoadsKg = {6000};
    for (int k = 0; k <= t.LeadFrames + t.AfterFrames; ++k) frames.push_back({c, static_cast<int>(i), k >= FirstReadFrame});
  }
  return frames;
}

// Readings of libOCR.so, taken in the order the frames went in; at most a few frames wait in it
// (the module drops the oldest of more than eight).
class TReader : public TOcrNotifyWindow {
 public:
  explicit TReader(const std::string& folder) {
    if (!FDll.Load(folder)) throw std::runtime_error("libOCR.so not loaded from " + folder + ": " + FDll.Problem());
    FModule = FDll.Create();
    if (!FModule) throw std::runtime_error("libOCR.so made no module");
    FModule->SetNotifyWindow(this, OcrNotifyMessage);
    FModule->Start();
  }
  ~TReader() { FModule.reset(); }

  void Post(unsigned) override {
    std::lock_guard lock(FMutex);
    ++FPosts;
    FChanged.notify_all();
  }
  // Hands a frame in, once fewer than four wait.
  void Add(std::unique_ptr<TOcrFrame> frame) {
    WaitUntilWaitingBelow(4);
    FModule->AddFrame(std::move(frame));
    ++FAdded;
  }
  // Every reading of the frames handed in so far, in their order, once all came.
  std::vector<std::string> Drain() {
    WaitUntilWaitingBelow(1);
    return Take();
  }
  // The readings that came since the last call, oldest first.
  std::vector<std::string> Take() {
    std::vector<std::string> texts;
    long posts;
    {
      std::lock_guard lock(FMutex);
      posts = FPosts;
    }
    while (FFetched < posts) {
      char text[OcrResultSize] = {};
      int value = 0;
      FModule->GetResult(text, &value);
      texts.emplace_back(text);
      ++FFetched;
    }
    return texts;
  }

 private:
  void WaitUntilWaitingBelow(long count) {
    std::unique_lock lock(FMutex);
    if (!FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return FAdded - FPosts < count; }))
      throw std::runtime_error("the plate reader stopped answering");
  }

  TOCRDLL FDll;
  std::unique_ptr<TOCRModule> FModule;
  std::mutex FMutex;
  std::condition_variable FChanged;
  long FPosts = 0;   // guarded by FMutex
  long FAdded = 0, FFetched = 0;
};

// A relay's H.264 coding of the pictures and the post's decoding of it, picture by picture.
class TH264Relay {
 public:
  explicit TH264Relay(const TKind& kind) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!encoder || !decoder) throw std::runtime_error("libavcodec has no libx264 or no H.264 decoder");
    FEncoder = avcodec_alloc_context3(encoder);
    FDecoder = avcodec_alloc_context3(decoder);
    FIn = av_frame_alloc();
    FOut = av_frame_alloc();
    FPacket = av_packet_alloc();
    FEncoder->width = kind.Width;
    FEncoder->height = kind.Height;
    FEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
    FEncoder->time_base = {1, 1000};
    FEncoder->framerate = {1000 / FrameMs, 1};
    // One thread: on x264's frame threads the 4 Mbit/s stream came out different from run to run
    // (0 to 2 misses and 0 or 1 misread in 295 pictures); on one it is the same every run.
    FEncoder->thread_count = 1;
    FEncoder->max_b_frames = kind.BFrames;
    av_opt_set(FEncoder->priv_data, "preset", "veryfast", 0);
    av_opt_set_int(FEncoder->priv_data, "rc-lookahead", kind.LookAhead, 0);
    if (kind.Crf) {
      av_opt_set_double(FEncoder->priv_data, "crf", kind.Crf, 0);
    } else {
      FEncoder->bit_rate = static_cast<int64_t>(kind.KbitPerSecond) * 1000;
      FEncoder->rc_max_rate = FEncoder->bit_rate;
      FEncoder->rc_buffer_size = static_cast<int>(FEncoder->bit_rate);
    }
    if (avcodec_open2(FEncoder, encoder, nullptr) < 0) throw std::runtime_error("libx264 does not open");
    FDecoder->thread_count = 1;
    if (avcodec_open2(FDecoder, decoder, nullptr) < 0) throw std::runtime_error("the H.264 decoder does not open");
    FIn->format = AV_PIX_FMT_YUV420P;
    FIn->width = kind.Width;
    FIn->height = kind.Height;
    if (av_frame_get_buffer(FIn, 0) < 0) throw std::runtime_error("out of memory");
    FScaler = sws_getContext(kind.Width, kind.Height, AV_PIX_FMT_RGB24, kind.Width, kind.Height, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
  }
  ~TH264Relay() {
    sws_freeContext(FScaler);
    av_packet_free(&FPacket);
    av_frame_free(&FIn);
    av_frame_free(&FOut);
    avcodec_free_context(&FEncoder);
    avcodec_free_context(&FDecoder);
  }

  // Codes the picture of frame `index` (null: the end of the stream); `decoded` gets each picture
  // the post decodes meanwhile with its frame index.
  template <class F>
  void Put(const TRgbImage* image, int64_t index, F&& decoded) {
    if (image) {
      av_frame_make_writable(FIn);
      const uint8_t* rows[1] = {image->Pixels.data()};
      const int stride[1] = {3 * image->Width};
      sws_scale(FScaler, rows, stride, 0, image->Height, FIn->data, FIn->linesize);
      FIn->pts = index * FrameMs;
      avcodec_send_frame(FEncoder, FIn);
    } else {
      avcodec_send_frame(FEncoder, nullptr);
    }
    while (avcodec_receive_packet(FEncoder, FPacket) == 0) {
      avcodec_send_packet(FDecoder, FPacket);
      av_packet_unref(FPacket);
      Receive(decoded);
    }
    if (!image) {
      avcodec_send_packet(FDecoder, nullptr);
      Receive(decoded);
    }
  }

 private:
  template <class F>
  void Receive(F&& decoded) {
    while (avcodec_receive_frame(FDecoder, FOut) == 0) {
      decoded(*FOut, FOut->best_effort_timestamp / FrameMs);
      av_frame_unref(FOut);
    }
  }

  AVCodecContext* FEncoder = nullptr;
  AVCodecContext* FDecoder = nullptr;
  AVFrame* FIn = nullptr;
  AVFrame* FOut = nullptr;
  AVPacket* FPacket = nullptr;
  SwsContext* FScaler = nullptr;
};

// The camera's MJPEG picture as the post decodes it: libjpeg-turbo straight into B G R rows.
class TMjpegCamera {
 public:
  TMjpegCamera() : FOut(av_frame_alloc()) {
    if (!FOut || !FDecoder.Ready()) throw std::runtime_error("the JPEG decoder does not open");
  }
  ~TMjpegCamera() { av_frame_free(&FOut); }
  template <class F>
  void Put(const TRgbImage& image, int64_t index, F&& decoded) {
    std::vector<uint8_t> jpeg = EncodeJpeg(image, 90);
    if (FDecoder.Decode(jpeg.data(), jpeg.size(), PipeMaxFrameSide, FOut) == TJpegPictureDecoder::TResult::Picture)
      decoded(*FOut, index);
    av_frame_unref(FOut);
  }

 private:
  TJpegPictureDecoder FDecoder;
  AVFrame* FOut = nullptr;
};

// The decoded picture as FrameHost publishes it, through StreamTap's converter.
std::unique_ptr<TOcrFrame> PostFrame(TPictureConverter& converter, const AVFrame& picture) {
  auto frame = std::make_unique<TOcrFrame>();
  frame->Width = picture.width;
  frame->Height = picture.height;
  frame->BitsPerPixel = 24;
  frame->Pixels.reserve(static_cast<size_t>(frame->RowBytes()) * frame->Height);
  converter.Send(picture, [&](const uint8_t* data, size_t size) {
    frame->Pixels.insert(frame->Pixels.end(), data, data + size);
    return true;
  });
  return frame;
}

void WritePgm(const std::string& path, const TOcrFrame& frame) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P5\n%d %d\n255\n", frame.Width, frame.Height);
  std::vector<uint8_t> row(static_cast<size_t>(frame.Width));
  for (int y = 0; y < frame.Height; ++y) {
    const uint8_t* src = frame.Pixels.data() + static_cast<size_t>(frame.Height - 1 - y) * frame.RowBytes();
    for (int x = 0; x < frame.Width; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>((29 * src[3 * x] + 150 * src[3 * x + 1] + 77 * src[3 * x + 2]) >> 8);
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

struct TTally {
  int Frames = 0, Misses = 0, Misreads = 0;
  double PerThousand(int n) const { return Frames ? 1000.0 * n / Frames : 0; }
};

TTally RunKind(int kindIndex, const TKind& kind, const std::vector<TTruck>& trucks, const std::string& dump) {
  const std::vector<TScheduled> frames = Schedule(trucks);
  TSceneRenderer renderer(PIXWORK_PLATE_FONT);
  TReader reader(OCR_PROGRAM_DIR);
  TPictureConverter converter;
  TTally tally;
  std::deque<std::pair<int64_t, std::unique_ptr<TOcrFrame>>> out;   // frames in the reader, for the dump
  auto judge = [&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      auto& [index, frame] = out.front();
      const std::string& plate = frames[static_cast<size_t>(index)].Truck->Plate1251;
      ++tally.Frames;
      const bool miss = text.empty(), misread = !miss && text != plate;
      tally.Misses += miss;
      tally.Misreads += misread;
      if ((miss || misread) && !dump.empty()) {
        const std::string name = dump + "/kind" + std::to_string(kindIndex) + "-frame" + std::to_string(index) + "-" +
                                 (miss ? "miss" : "misread") + ".pgm";
        WritePgm(name, *frame);
        std::printf("  %s: %s read \"%s\"\n", name.c_str(), platform::Cp1251ToUtf8(plate).c_str(),
                    platform::Cp1251ToUtf8(text).c_str());
      }
      out.pop_front();
    }
  };
  auto decoded = [&](const AVFrame& picture, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(frames.size()) || !frames[static_cast<size_t>(index)].Read) return;
    std::unique_ptr<TOcrFrame> frame = PostFrame(converter, picture);
    std::unique_ptr<TOcrFrame> kept = dump.empty() ? nullptr : std::make_unique<TOcrFrame>(*frame);
    out.emplace_back(index, std::move(kept));
    reader.Add(std::move(frame));
    judge(reader.Take());
  };
  std::optional<TH264Relay> relay;
  std::optional<TMjpegCamera> camera;
  if (kind.Mjpeg)
    camera.emplace();
  else
    relay.emplace(kind);
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t now = StartMs + static_cast<int64_t>(i) * FrameMs;
    if (kind.Mjpeg && !frames[i].Read) continue;   // pictures are coded alone: only the read ones matter
    const TRgbImage image = renderer.Render(TSceneView::Front, frames[i].Truck, now, kind.Width, kind.Height);
    if (kind.Mjpeg)
      camera->Put(image, static_cast<int64_t>(i), decoded);
    else
      relay->Put(&image, static_cast<int64_t>(i), decoded);
  }
  if (relay) relay->Put(nullptr, 0, decoded);
  judge(reader.Drain());
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  int trucks = 8;   // about a minute; --trucks 20 gives 295 frames a kind
  std::string dump, kindList;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--trucks") trucks = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--kinds") kindList = argv[i + 1];
    else if (a == "--dump") dump = argv[i + 1];
  }
  std::set<int> chosen;
  for (size_t pos = 0; pos < kindList.size();) {
    chosen.insert(std::atoi(kindList.c_str() + pos));
    pos = kindList.find(',', pos);
    if (pos == std::string::npos) break;
    ++pos;
  }
  av_log_set_level(AV_LOG_ERROR);
  if (!dump.empty()) ::mkdir(dump.c_str(), 0755);
  const std::vector<TTruck> traffic = Traffic(trucks);
  std::printf("%d trucks, each read in every frame from 0.2 s after it came into view (each the frame of the axle "
              "moment of a truck that came into view as long before it)\n",
              trucks);
  std::vector<std::optional<TTally>> tallies(std::size(Kinds));
  for (size_t k = 0; k < std::size(Kinds); ++k) {
    if (!chosen.empty() && !chosen.count(static_cast<int>(k))) continue;
    const auto began = std::chrono::steady_clock::now();
    const TTally t = RunKind(static_cast<int>(k), Kinds[k], traffic, dump);
    tallies[k] = t;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%-52s %5d frames: %3d missed (%5.1f per 1000), %3d misread (%5.1f per 1000)  [%.0f s]\n",
                Kinds[k].Name, t.Frames, t.Misses, t.PerThousand(t.Misses), t.Misreads, t.PerThousand(t.Misreads),
                seconds);
    std::fflush(stdout);
  }
  // Ours (each H.264 kind) beside the anchor (MJPEG), misses per 1000; an anchor without a miss
  // counts as one, so the ratio is then at most what it would be.
  const TRatioGoal goal{false, 1.0};
  double worst = -1;
  if (tallies[0] && tallies[0]->Frames)
    for (size_t k = 1; k < std::size(Kinds); ++k) {
      if (!tallies[k] || !tallies[k]->Frames) continue;
      const TTally& a = *tallies[0];
      const double ratio = tallies[k]->PerThousand(tallies[k]->Misses) / a.PerThousand(std::max(a.Misses, 1));
      PrintRatioLine(std::string(Kinds[k].Name) + ": misses per 1000 / MJPEG's", ratio, goal);
      worst = std::max(worst, ratio);
    }
  if (worst >= 0) PrintRatioLine("plate_codec_bench, the worst H.264 kind: misses per 1000 / MJPEG's", worst, goal);
  return 0;
}
