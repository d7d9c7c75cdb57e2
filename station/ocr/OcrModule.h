// The plate-reading module "OCR.dll" (libOCR.so of the program folder) as the video window sees
// it: one object made by the export "_CreateOCRModule", driven through TOCRModule and deleted
// through its virtual destructor before the library is unloaded (its code lives there). The
// module and the program must be built from this one header with the same compiler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One frame of the plate camera as handed to the module: packed rows, bottom row first, as the
// capture server publishes them (3 or 4 bytes per pixel, blue first, no row padding). The
// program makes a new one for every frame; the module owns it from AddFrame on.
struct TOcrFrame {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 24;  // 24 or 32
  std::vector<std::uint8_t> Pixels;  // Height rows of Width * BitsPerPixel / 8 bytes

  int RowBytes() const { return Width * (BitsPerPixel / 8); }
};

// Where the module announces a reading: Post may be called from any thread of the module, at any
// time between SetNotifyWindow and the module's destruction, and must not block.
class TOcrNotifyWindow {
 public:
  virtual void Post(unsigned message) = 0;

 protected:
  ~TOcrNotifyWindow() = default;
};

class TOCRModule {
 public:
  // True while the module wants frames.
  virtual bool IsReading() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // A copy of the plate camera's picture; the module keeps or frees it.
  virtual void AddFrame(std::unique_ptr<TOcrFrame> frame) = 0;
  // The window (null: none) that gets `message` whenever a reading can be fetched with GetResult.
  virtual void SetNotifyWindow(TOcrNotifyWindow* window, unsigned message) = 0;
  // The oldest reading not fetched yet: `text` (OcrResultSize bytes) receives the zero-terminated
  // plate in code page 1251, `value` its quality (ceil(value * 0.02) is the per cent). With no
  // reading waiting, an empty text and 0; a frame read without a plate found, an empty text and
  // OcrNoPlateValue (or no answer at all).
  //
  // How the program reads a plate, and so what it relies on: one frame at a time. It calls Stop
  // and GetResult until nothing waits, then Start and AddFrame, and takes the first reading it
  // fetches after that (on the notice, or when it asks once more at the end of its wait) for that
  // frame's; then it calls Stop and empties the module again, and drops whatever the module gives
  // until the next frame. So a module
  // - gives no reading of a frame taken before a Stop once that Stop has returned, and posts for
  //   none (a frame it is reading when Stop comes is dropped, not answered later);
  // - answers a frame at most once; a frame it has no plate for may go unanswered (the program
  //   waits its time and the photo has no plate);
  // - posts whenever a reading can be fetched (a notice lost on the way costs the wait, not the
  //   reading).
  // What the program cannot mend: a module that ignores Stop and gives a reading of an earlier
  // frame (the late answer of a frame given up, a second answer) after the next frame was given
  // cannot be told from that next frame's answer, which it is taken for. One given before is
  // dropped.
  virtual void GetResult(char* text, int* value) = 0;
  virtual ~TOCRModule() = default;
};

constexpr char OcrLibraryName[] = "OCR.dll";
constexpr char CreateOCRModuleExport[] = "_CreateOCRModule";
using TCreateOCRModuleFunc = TOCRModule* (*)();
// The message the window registers for readings.
constexpr unsigned OcrNotifyMessage = 1025;
// GetResult's value for a frame read without a plate found.
constexpr int OcrNoPlateValue = -1;
// Size of GetResult's text buffer, terminator included.
constexpr int OcrResultSize = 40;
