// The video window on a 1920 x 1080 camera at 25 frames a second: the time from a frame's notice
// to the painted window (read from the channel and drawn) beside a plain memcpy of the frame,
// with the share of the window thread it takes at 25 fps; and the memory that the 21 buffered
// photos of two 1080p cameras hold, with frames shared against one copy per photo.
//
// The path and its parts are measured apart, in turns, and given as medians: the frame block's
// copy just after the capture server wrote it, the repaint, and the rest (the notice, the stamp
// read around the frame, the event loop). The window always copies a frame just written, which
// the cache holds only in part: the server writes every frame and keeps one in seven (another
// 6 MB, staged and written). A memcpy repeated on the same two buffers runs from the cache, the
// more so the quieter the machine, while the path's own copy cannot: against that memcpy the
// path's ratio grows as the machine calms down. Its goal is therefore set against a memcpy of a
// frame just written in the same way (a new frame, and one kept in seven, before each copy),
// which meets the cache as the path does; the ratio to the cached memcpy is printed beside it.
#include <QApplication>
#include <QEvent>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/tests/OwnDevShm.h"
#include "core/Clock.h"
#include "core/Options.h"
#include "ipc/IPCImpl.h"
#include "platform/Clock.h"
#include "platform/WinMsg.h"
#include "station/video/VideoForm.h"

namespace {

// A /dev/shm of this process alone, so that channel 1000 is ours while other programs run.
const bool PrivateShm = TakeOwnDevShm("256m");

constexpr int Width = 1920, Height = 1080, BytesPerPixel = 3, FramesPerSecond = 25;
constexpr std::size_t FrameBytes = std::size_t(Width) * Height * BytesPerPixel;

class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The channel's server in this process and a shown video window on it.
struct TSetup {
  TIPCImpl Server;
  std::unique_ptr<TVideoForm> Form;
  TPaintCounter Counter;
  std::vector<std::uint8_t> Frame = std::vector<std::uint8_t>(FrameBytes);

  TSetup(int cameras) {
    Server.StartServer(1000, 1);
    for (int i = 0; i < cameras; ++i) {
      const TVideoHeaderBytes header = EncodeHeader({1, 0, Width, Height, BytesPerPixel, 0});
      Server.Write(header.data(), header.size(), std::uint16_t(200 + i));
    }
    const TVideoStatusBytes status = EncodeStatus({1, std::uint8_t(cameras)});
    Server.Write(status.data(), status.size(), 0);
    Form = std::make_unique<TVideoForm>();
    Form->resize(368, 322);
    Form->show();
    Form->VideoPaintBox->installEventFilter(&Counter);
    for (std::size_t i = 0; i < Frame.size(); ++i) Frame[i] = std::uint8_t(i * 7);
    Publish(0);
  }
  ~TSetup() { Form.reset(); Server.StopServer(); }
  // Writes a frame of camera i as FrameHost does (captured now: its stamp around it, and kept)
  // and waits until the window has read it (and painted camera 0).
  void Publish(int i) {
    Write(i);
    WaitPainted(i);
  }
  // The capture server's part of a publication: the frame with its stamp, and kept when `keep`
  // (FrameHost keeps one frame in 250 ms: at 25 fps one in seven).
  void Write(int i, bool keep = true) {
    Frame[0]++;
    const std::int64_t captureUs = platform::MonotonicClockUs();
    const std::uint32_t sequence = Sequences[i] += 2;
    const TVideoStampBytes replacing = EncodeStamp({sequence - 1, 7, captureUs});
    Server.Write(replacing.data(), replacing.size(), StampBlock(i));
    if (keep) {   // while the stamp is odd, before the frame, as FrameHost keeps it
      TVideoKeptFrameHead head;
      head.Sequence = sequence, head.Source = 7, head.CaptureUs = captureUs;
      head.Width = Width, head.Height = Height, head.BytesPerPixel = BytesPerPixel;
      const TVideoKeptHeadBytes headBytes = EncodeKeptHead(head);
      Kept.assign(headBytes.begin(), headBytes.end());
      Kept.insert(Kept.end(), Frame.begin(), Frame.end());
      Server.Write(Kept.data(), std::uint32_t(Kept.size()), KeptFrameBlock(i, sequence / 2 % KeptFrameSlots));
    }
    Server.Write(Frame.data(), std::uint32_t(Frame.size()), std::uint16_t(100 + i));
    const TVideoStampBytes written = EncodeStamp({sequence, 7, captureUs});
    Server.Write(written.data(), written.size(), StampBlock(i));
  }
  std::uint32_t Sequences[2] = {0, 0};
  std::vector<std::uint8_t> Kept;
  void WaitPainted(int i) {
    const int before = Counter.Paints;
    Server.Notify(std::uint16_t(100 + i), 0);
    while (Form->Camera(i).Frame->Bits()[0] != Frame[0] || (i == 0 && Counter.Paints == before))
      QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
};

double OursMs = 0, AnchorMs = 0;

void BM_FrameNoticeToPaintedWindow(benchmark::State& state) {
  TSetup setup(1);
  for (auto _ : state) {
    state.PauseTiming();
    setup.Write(0, setup.Sequences[0] % 14 == 0);  // the capture server's part
    state.ResumeTiming();
    setup.WaitPainted(0);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

// The same path with a capture server that keeps no frame (as it published before it kept the
// photo cameras' last seconds): the window's work is the same, the memory it reads from is not.
void BM_FrameNoticeToPaintedWindowNoneKept(benchmark::State& state) {
  TSetup setup(1);
  for (auto _ : state) {
    state.PauseTiming();
    setup.Write(0, false);
    state.ResumeTiming();
    setup.WaitPainted(0);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

// The frame block copied out just after the capture server wrote it (keeping one in seven), as
// the window copies it.
void BM_PartReadFreshFrameBlock(benchmark::State& state) {
  TSetup setup(1);
  TIPCImpl client;
  client.Connect(1000, "");
  std::vector<std::uint8_t> to(FrameBytes);
  for (auto _ : state) {
    state.PauseTiming();
    setup.Write(0, setup.Sequences[0] % 14 == 0);
    state.ResumeTiming();
    std::uint32_t size = FrameBytes;
    client.Read(to.data(), &size, 100);
  }
  client.Disconnect();
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

// The same block copied again and again, from the cache; and the repaint of the window.
void BM_PartReadFrameBlock(benchmark::State& state) {
  TSetup setup(1);
  TIPCImpl client;
  client.Connect(1000, "");
  std::vector<std::uint8_t> to(FrameBytes);
  for (auto _ : state) {
    std::uint32_t size = FrameBytes;
    client.Read(to.data(), &size, 100);
  }
  client.Disconnect();
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

void BM_PartRepaint(benchmark::State& state) {
  TSetup setup(1);
  for (auto _ : state) setup.Form->VideoPaintBox->repaint();
}

void BM_MemcpyOfTheFrame(benchmark::State& state) {
  std::vector<std::uint8_t> from(FrameBytes, 1), to(FrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), FrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

// The same memcpy of a frame that was just written, as the window always meets it: before each
// copy a writer puts a new frame in the source and, one time in seven, a kept copy of it beside
// (the capture server's traffic), so the copy reads what the cache still holds of it.
void BM_MemcpyOfAFrameJustWritten(benchmark::State& state) {
  std::vector<std::uint8_t> decoded(FrameBytes, 2), from(FrameBytes, 1), kept(FrameBytes), staged(FrameBytes),
      to(FrameBytes);
  int written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    decoded[0]++;
    if (written++ % 7 == 0) {
      std::memcpy(staged.data(), decoded.data(), FrameBytes);
      std::memcpy(kept.data(), staged.data(), FrameBytes);
    }
    std::memcpy(from.data(), decoded.data(), FrameBytes);
    benchmark::ClobberMemory();
    state.ResumeTiming();
    std::memcpy(to.data(), from.data(), FrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(FrameBytes));
}

double HeldMb = 0, CopiedMb = 0, StillHeldMb = 0;

// Bytes of the distinct frames the buffer holds.
double HeldByBuffer(const TVideoForm& form) {
  std::set<const TVideoBitmap*> frames;
  for (const auto& photo : form.FrameBuffer())
    for (const auto& slot : photo->Slots)
      if (slot) frames.insert(slot.get());
  double bytes = 0;
  for (const TVideoBitmap* frame : frames) bytes += double(frame->Size());
  return bytes / (1024 * 1024);
}

void BM_MemoryOf21PhotosOfTwoCameras(benchmark::State& state) {
  for (auto _ : state) {
    TSetup setup(2);
    setup.Publish(1);
    // A moving vehicle: new frames between the axles.
    for (int axle = 0; axle < 25; ++axle) {
      setup.Publish(0);
      setup.Publish(1);
      setup.Form->BufferFrame(0, TSystemClock::Instance().Now());
    }
    HeldMb = HeldByBuffer(*setup.Form);
    CopiedMb = double(setup.Form->FrameBuffer().size()) * 2 * FrameBytes / (1024 * 1024);
    // A vehicle at rest between frames (a static weighing, a stopped stream): one frame shared.
    for (int axle = 0; axle < 25; ++axle) {
      setup.Form->BufferFrame(0, TSystemClock::Instance().Now());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // the ones that wait for a nearer frame are decided once none can come
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < until;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    StillHeldMb = HeldByBuffer(*setup.Form);
  }
  state.counters["held_MB"] = HeldMb;
  state.counters["copied_MB"] = CopiedMb;
  state.counters["still_held_MB"] = StillHeldMb;
}

// Five runs of each path and part, taken in turns (a busy moment of the shared machine falls on
// them alike); the lines below give their medians.
BENCHMARK(BM_FrameNoticeToPaintedWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_FrameNoticeToPaintedWindowNoneKept)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_PartReadFreshFrameBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_PartReadFrameBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_PartRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_MemcpyOfTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_MemcpyOfAFrameJustWritten)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_MemoryOf21PhotosOfTwoCameras)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  ::setenv("RLK_WM_NAMESPACE", ("vwbench" + std::to_string(::getpid())).c_str(), 1);
  QApplication app(argc, argv);
  Options.ExeDir = "/nonexistent/";
  InitializeTakingTurns(argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  OursMs = reporter.MedianRealMsOf("BM_FrameNoticeToPaintedWindow");
  AnchorMs = reporter.MedianRealMsOf("BM_MemcpyOfTheFrame");
  const double noneKeptMs = reporter.MedianRealMsOf("BM_FrameNoticeToPaintedWindowNoneKept");
  const double freshMs = reporter.MedianRealMsOf("BM_PartReadFreshFrameBlock");
  const double cachedMs = reporter.MedianRealMsOf("BM_PartReadFrameBlock");
  const double repaintMs = reporter.MedianRealMsOf("BM_PartRepaint");
  const double freshAnchorMs = reporter.MedianRealMsOf("BM_MemcpyOfAFrameJustWritten");
  std::printf("1920x1080 24-bit frame (medians): notice to painted window %.3f ms (a server keeping no frame: %.3f ms), "
              "memcpy %.3f ms (of a frame just written: %.3f ms); 21 photos of two cameras hold %.0f MB (a copy per photo: %.0f MB; at rest: %.0f MB)\n",
              OursMs, noneKeptMs, AnchorMs, freshAnchorMs, HeldMb, CopiedMb, StillHeldMb);
  std::printf("its parts: the frame block copied just after the server wrote it %.3f ms (copied again, from the cache: "
              "%.3f ms), the repaint %.3f ms, the notice and the rest %.3f ms\n",
              freshMs, cachedMs, repaintMs, OursMs - freshMs - repaintMs);
  if (AnchorMs > 0) {
    PrintRatioLine("frame notice to painted window / memcpy of the frame (cached)", OursMs / AnchorMs);
    PrintRatioLine("  the frame block's copy in it / memcpy of the frame (cached)", freshMs / AnchorMs);
    PrintRatioLine("  the repaint in it / memcpy of the frame (cached)", repaintMs / AnchorMs);
    PrintRatioLine("memcpy of a frame just written / memcpy of the frame (cached)", freshAnchorMs / AnchorMs);
  }
  if (freshAnchorMs > 0)
    PrintRatioLine("frame notice to painted window / memcpy of a frame just written", OursMs / freshAnchorMs,
                   {false, 3.0});
  PrintGoalLine("window thread busy at 25 fps", OursMs * FramesPerSecond / 10.0, "%", {false, 30.0});
  benchmark::Shutdown();
  return 0;
}
