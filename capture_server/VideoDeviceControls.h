// What the device settings dialog needs of a local capture device: its settings record (input
// routing, analog TV standard, capture size, image controls, renderer flags) and the calls
// that read and apply it. The capture device class implements it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The image controls of a device, in this order.
enum class TProcAmp : int {
  Brightness, Contrast, Hue, Saturation, Sharpness, Gamma, ColorEnable, WhiteBalance, BacklightCompensation
};
constexpr int ProcAmpCount = 9;

struct TProcAmpValue {
  std::int32_t Value = 0;
  std::int32_t Minimum = 0;
  std::int32_t Maximum = 0;
  std::int32_t Step = 0;
  std::int32_t Default = 0;
  std::int32_t Flags = 0;
};

// Index of the analog TV standard that matches none of the listed ones.
constexpr int UnknownVideoStandard = 18;

struct TParamVideo {
  int Switcher = -1;                         // input routed to the decoder; -1: none
  int FormatVideo = UnknownVideoStandard;    // analog TV standard, an index of the dialog's list
  int Width = 0;                             // capture size last asked for
  int Height = 0;
  std::vector<std::string> Inputs;           // names of the video inputs, by input number
  std::array<TProcAmpValue, ProcAmpCount> ProcAmp{};
  int NoOverlay = 0;
  int NoPreview = 0;

  TProcAmpValue& Control(TProcAmp which) { return ProcAmp[static_cast<int>(which)]; }
};

class IVideoDeviceControls {
public:
  virtual ~IVideoDeviceControls() = default;
  virtual std::vector<std::string> EnumerateDevices() = 0;
  virtual std::string DeviceName() const = 0;
  virtual bool HasCrossbar() const = 0;
  // The device's current settings read into its record; null while it is not connected.
  virtual TParamVideo* GetCapsDevice() = 0;
  virtual void SetCaps(const TParamVideo& record) = 0;
  // Adds the "%d x %d" sizes the device offers, each once.
  virtual void ListResolutions(std::vector<std::string>& sizes) = 0;
  virtual void SetCaptureSize(int width, int height) = 0;
  virtual bool Deinterlace() const = 0;
  virtual void SetDeinterlace(bool on) = 0;
  virtual bool CheckVideoSignal() const = 0;
  virtual void SetCheckVideoSignal(bool on) = 0;
  virtual void ShowDriverPages() = 0;
  virtual void ShowStreamFormatPages() = 0;
  virtual void ShowCrossbarPages() = 0;
  virtual void SaveToRegistry() = 0;
};
