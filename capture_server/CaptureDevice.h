// The seam between a capture thread and the devices it drives: a local capture device (the
// V4L2 device, the generated test source) and the catalog that lists and makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IVideoDeviceControls;

// One frame in published form: rows of B G R [X], no padding, bottom row first.
struct TVideoFrame {
  int Width = 0;
  int Height = 0;
  int BytesPerPixel = 3;
  std::vector<std::uint8_t> Pixels;
  // When it was captured, CLOCK_MONOTONIC microseconds, as its source tells it; nullopt when that
  // is not known: the frame is shown, but never taken for a photo of any moment.
  std::optional<std::int64_t> CaptureUs;
};

// One capture device. Every call comes from the device's capture thread; a device that hands
// frames over from a streaming thread of its own does so through a TSampleBuffer.
class ICaptureDevice {
public:
  virtual ~ICaptureDevice() = default;
  // Opens the device of this list name and starts it; false when it cannot (the device logs why).
  virtual bool Open(const std::string& name) = 0;
  // Stops and closes the device; harmless when it is not open.
  virtual void Close() = 0;
  // Puts the newest frame into `frame` (reusing its storage) with the time it was captured; false
  // when no new frame came.
  virtual bool GrabFrame(TVideoFrame& frame) = 0;
  // True once the open device has vanished (unplugged): the thread closes it and opens again.
  virtual bool Lost() const { return false; }
  // The device's settings and controls, for a device that has them; null otherwise.
  virtual IVideoDeviceControls* Controls() { return nullptr; }
};

// The capture devices of the machine. Called on the window thread, except MakeDevice, whose
// device then belongs to the calling capture thread.
class IDeviceCatalog {
public:
  virtual ~IDeviceCatalog() = default;
  // List names of the devices present, in list order.
  virtual std::vector<std::string> EnumerateDevices() = 0;
  // A closed device object for the device of this list name.
  virtual std::unique_ptr<ICaptureDevice> MakeDevice(const std::string& name) = 0;
};
