// The plate-reading module (libOCR.so) behind the video window's reader interface: each frame
// handed over as a frame of the module's own, and the module's notices posted to the window's
// message handle from whatever thread the module sends them.
#pragma once

#include <atomic>
#include <memory>

#include "station/video/VideoOcr.h"
#include "station/ocr/OcrModule.h"

class TVideoOcrModule : public IVideoOcr, private TOcrNotifyWindow {
 public:
  explicit TVideoOcrModule(std::unique_ptr<TOCRModule> module);
  // Deletes the module first: it may post until then.
  ~TVideoOcrModule() override;

  bool IsReading() override { return FModule->IsReading(); }
  void Start() override { FModule->Start(); }
  void Stop() override { FModule->Stop(); }
  void AddFrame(TConstVideoBitmapPtr frame) override;
  void SetNotifyWindow(std::uint32_t window, unsigned message) override;
  void GetResult(char* text, int* value) override { FModule->GetResult(text, value); }

 private:
  void Post(unsigned message) override;

  std::atomic<std::uint32_t> FWindow{0};
  std::unique_ptr<TOCRModule> FModule;
};
