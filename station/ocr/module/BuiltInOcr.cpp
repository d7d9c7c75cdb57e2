// libOCR.so: the built-in plate reader. Frames of the plate camera go in while reading is on; a
// reader thread reads them in the order given with libpixwork (ReadPlate: a second look at the
// frame smoothed when the first finds no plate; a frame without grain, such as a coded stream's, is
// read with grain put back) and posts the window's message for every frame it
// reads: its plate, or an empty reading of OcrNoPlateValue when it found none. A
// Stop drops the frames not read yet and the one being read, unanswered: once Stop has returned,
// no reading of a frame given before it is made or posted, so a caller that stops and empties the
// module between frames knows whose each reading is. The character database "ocr.data" lies
// beside the library.
//
// States:  stopped --Start--> reading --Stop--> stopped   (frames are taken only while reading;
//          Stop drops the frames taken and not answered; readings already made stay fetchable)
//          any --destructor--> gone (the reader thread is joined first, so no post follows)
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "imaging/pixwork.h"
#include "station/ocr/OcrModule.h"
#include "station/ocr/module/PlateFinding.h"

namespace {

// Readings kept for GetResult while the window does not fetch them.
constexpr size_t MaxWaitingReadings = 64;
// Frames waiting to be read; beyond this the oldest is dropped unread, unanswered.
constexpr size_t MaxWaitingFrames = 8;
// Quality of a reading: the smallest character confidence (0..99), scaled so that the window's
// per cent (ceil(value * 0.02)) gives it back.
constexpr int ValuePerPercent = 50;

// The folder this library was loaded from (no trailing '/').
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Luminance of the packed bottom-up BGR(A) frame, as top-down grey rows.
void ToGrey(const TOcrFrame& frame, std::vector<std::uint8_t>& grey) {
  const int bytes = frame.BitsPerPixel / 8;
  grey.resize(static_cast<size_t>(frame.Width) * frame.Height);
  for (int y = 0; y < frame.Height; ++y) {
    const std::uint8_t* src = frame.Pixels.data() + static_cast<size_t>(frame.Height - 1 - y) * frame.RowBytes();
    std::uint8_t* dst = grey.data() + static_cast<size_t>(y) * frame.Width;
    for (int x = 0; x < frame.Width; ++x, src += bytes)
      dst[x] = static_cast<std::uint8_t>((29 * src[0] + 150 * src[1] + 77 * src[2]) >> 8);
  }
}

bool FrameUsable(const TOcrFrame& frame) {
  return frame.Width > 0 && frame.Height > 0 && (frame.BitsPerPixel == 24 || frame.BitsPerPixel == 32) &&
         frame.Pixels.size() >= static_cast<size_t>(frame.RowBytes()) * frame.Height;
}

class TBuiltInOcr final : public TOCRModule {
 public:
  TBuiltInOcr() {
    FProcess = CreateProcessObject();
    if (FProcess) {
      const std::string folder = OwnFolder();
      std::snprintf(GetProcessConfig(FProcess)->folder, PixworkFolderSize, "%s", folder.c_str());
    }
    FThread = std::thread([this] { Run(); });
  }

  ~TBuiltInOcr() override {
    {
      std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FProcess) DestroyProcessObject(FProcess);
  }

  bool IsReading() override {
    std::lock_guard lock(FMutex);
    return FReading;
  }

  void Start() override {
    std::lock_guard lock(FMutex);
    FReading = true;
  }

  void Stop() override {
    std::lock_guard lock(FMutex);
    FReading = false;
    FPending.clear();
    ++FGeneration;   // the frame being read, if any, is dropped when it is done
  }

  void AddFrame(std::unique_ptr<TOcrFrame> frame) override {
    if (!frame || !FrameUsable(*frame)) return;
    {
      std::lock_guard lock(FMutex);
      if (!FReading) return;
      if (FPending.size() >= MaxWaitingFrames) FPending.pop_front();
      FPending.push_back(std::move(frame));
    }
    FWake.notify_all();
  }

  void SetNotifyWindow(TOcrNotifyWindow* window, unsigned message) override {
    std::lock_guard lock(FMutex);
    FWindow = window;
    FMessage = message;
  }

  void GetResult(char* text, int* value) override {
    std::lock_guard lock(FMutex);
    if (FReadings.empty()) {
      if (text) text[0] = '\0';
      if (value) *value = 0;
      return;
    }
    const TReading reading = std::move(FReadings.front());
    FReadings.pop_front();
    if (text) {
      const size_t n = std::min(reading.Text.size(), static_cast<size_t>(OcrResultSize - 1));
      std::memcpy(text, reading.Text.data(), n);
      text[n] = '\0';
    }
    if (value) *value = reading.Value;
  }

 private:
  struct TReading {
    std::string Text;
    int Value = 0;
  };

  void Run() {
    std::vector<std::uint8_t> grey, smoothed;
    for (;;) {
      std::unique_ptr<TOcrFrame> frame;
      std::uint64_t generation = 0;
      {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return FQuit || !FPending.empty(); });
        if (FQuit) return;
        frame = std::move(FPending.front());
        FPending.pop_front();
        generation = FGeneration;
      }
      TReading reading{"", OcrNoPlateValue};
      if (FProcess) {
        ToGrey(*frame, grey);
        if (const ProcessResult* result = ReadPlate(FProcess, grey, frame->Width, frame->Height, smoothed))
          reading = {result->text, result->score * ValuePerPercent};
      }
      std::lock_guard lock(FMutex);
      if (generation != FGeneration) continue;   // stopped while it was read: nobody asks any more
      if (FReadings.size() >= MaxWaitingReadings) FReadings.pop_front();
      FReadings.push_back(std::move(reading));
      if (FWindow) FWindow->Post(FMessage);
    }
  }

  ProcessContext* FProcess = nullptr;  // used by the reader thread only, after construction
  std::mutex FMutex;                   // guards everything below
  std::condition_variable FWake;
  bool FReading = false;
  bool FQuit = false;
  std::uint64_t FGeneration = 0;   // Stops so far: a frame read across one is not answered
  std::deque<std::unique_ptr<TOcrFrame>> FPending;   // taken, not read yet, oldest first
  std::deque<TReading> FReadings;
  TOcrNotifyWindow* FWindow = nullptr;
  unsigned FMessage = OcrNotifyMessage;
  std::thread FThread;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TOCRModule* CreateOCRModule() __asm__("_CreateOCRModule");

TOCRModule* CreateOCRModule() {
  try {
    return new TBuiltInOcr;
  } catch (...) {
    return nullptr;  // no thread could be started: no module
  }
}
