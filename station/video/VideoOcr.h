// The built-in plate reader as the video window drives it: started and stopped by the control
// cycle, fed the plate camera's frames while it reads, and asked for its reading when it posts
// the window's reading message. The window gets one from the factory set by the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "station/video/VideoBitmap.h"

class IVideoOcr {
 public:
  virtual ~IVideoOcr() = default;
  // True while the reader wants frames.
  virtual bool IsReading() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // One frame of the plate camera; the frame's bytes never change while the reader holds it.
  virtual void AddFrame(TConstVideoBitmapPtr frame) = 0;
  // The reader posts `message` to `window` whenever a reading can be fetched with GetResult.
  virtual void SetNotifyWindow(std::uint32_t window, unsigned message) = 0;
  // text: 40 bytes that receive a zero-terminated plate (1251); value: the reading's quality.
  virtual void GetResult(char* text, int* value) = 0;
};

// Makes the reader from the program folder; null when there is none.
using TVideoOcrFactory = std::function<std::unique_ptr<IVideoOcr>(const std::string& exeDir)>;
