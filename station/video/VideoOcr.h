// The built-in plate reader as the video window drives it: one photo's plate camera frame at a
// time, the reader stopped and emptied before it is given the frame and again after its reading
// (see TOCRModule for what the window relies on), and asked for its reading when it posts the
// window's reading message or the window's wait for it is over. The window gets one from the
// factory set by the program.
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
  // One frame of the plate camera, never an empty one; its bytes never change while the reader
  // holds it.
  virtual void AddFrame(TConstVideoBitmapPtr frame) = 0;
  // The reader posts `message` to `window` whenever a reading can be fetched with GetResult.
  virtual void SetNotifyWindow(std::uint32_t window, unsigned message) = 0;
  // text: 40 bytes that receive a zero-terminated plate (1251); value: the reading's quality. An
  // empty text and 0: no reading waits.
  virtual void GetResult(char* text, int* value) = 0;
};

// Makes the reader from the program folder; null when there is none.
using TVideoOcrFactory = std::function<std::unique_ptr<IVideoOcr>(const std::string& exeDir)>;
