// One local capture device on V4L2: listing the machine's capture devices by list name
// ("%d:%s", the position among capture devices and the card's name), opening one, streaming
// through mapped buffers, converting the newest frame into the published picture, and the
// device controls of the settings dialog (size and format, inputs, TV standard, image
// controls, signal presence). The capture thread grabs; the dialog works on the window
// thread against the same object, serialised by the device lock.
#pragma once

#include "capture_server/ArrivalWatch.h"
#include "capture_server/CaptureDevice.h"
#include "capture_server/V4l2Formats.h"
#include "capture_server/VideoDeviceControls.h"
#include "platform/V4l2.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TV4l2Device : public ICaptureDevice, public IVideoDeviceControls {
public:
  static constexpr int BufferCount = 4;

  // The io layer must outlive the device. registryFile: where SaveToRegistry keeps the
  // device's settings ("" keeps none).
  explicit TV4l2Device(platform::IV4l2Io& io, std::string registryFile = "");
  ~TV4l2Device() override;
  TV4l2Device(const TV4l2Device&) = delete;
  TV4l2Device& operator=(const TV4l2Device&) = delete;

  // List names of the capture devices present.
  static std::vector<std::string> ListDevices(platform::IV4l2Io& io);

  // ICaptureDevice: Open connects and starts streaming at the device's current format.
  bool Open(const std::string& name) override;
  void Close() override;
  bool GrabFrame(TVideoFrame& frame) override;
  bool Lost() const override;
  IVideoDeviceControls* Controls() override { return this; }

  // IVideoDeviceControls
  std::vector<std::string> EnumerateDevices() override { return ListDevices(FIo); }
  std::string DeviceName() const override;
  bool HasCrossbar() const override;
  TParamVideo* GetCapsDevice() override;
  void SetCaps(const TParamVideo& record) override;
  void ListResolutions(std::vector<std::string>& sizes) override;
  void SetCaptureSize(int width, int height) override;
  bool Deinterlace() const override;
  void SetDeinterlace(bool on) override;
  bool CheckVideoSignal() const override;
  void SetCheckVideoSignal(bool on) override;
  void ShowDriverPages() override;
  void ShowStreamFormatPages() override;
  void ShowCrossbarPages() override;
  void SaveToRegistry() override;

  void SetCrossbarInput(int input);
  // The two stored renderer flags; nothing in the chain depends on them.
  void SetNoOverlay(bool on);
  void SetNoPreview(bool on);
  // The analog decoder of the current input reports a locked picture.
  bool IsSignalPresent();
  // The size of the last SetCaptureSize (352 x 0 before the first).
  std::pair<int, int> RequestedSize() const;

private:
  struct TBuffer {
    void* Address = nullptr;
    std::size_t Length = 0;
  };
  struct TFormat {
    std::uint32_t FourCc = 0;
    int Width = 0;
    int Height = 0;
    int BytesPerLine = 0;
  };

  std::optional<std::string> FindDeviceLocked(const std::string& name);
  void ReadInputsLocked();
  bool ReadFormatLocked();
  bool StartStreamingLocked();
  void StopStreamingLocked();
  bool SetFormatLocked(std::uint32_t fourCc, int width, int height);
  std::vector<TCaptureCapability> CapabilitiesLocked();
  bool ConvertLocked(const std::uint8_t* data, std::size_t used, TVideoFrame& frame);
  // The driver's time of a buffer dequeued at nowUs, else the moment it was found (foundUs) when
  // that can be vouched for.
  std::optional<std::int64_t> CaptureTimeLocked(const v4l2_buffer& buffer, std::int64_t nowUs,
                                                std::optional<std::int64_t> foundUs);
  bool IsSignalPresentLocked();
  void ReadControlsLocked();
  void ApplyControlsLocked(const TParamVideo& record);
  bool CurrentInputHasDecoderLocked();
  void MarkLostLocked(const char* step);
  void CloseLocked();
  int Ioctl(unsigned long request, void* arg);
  void Trace(const std::string& message);
  void TraceResult(const std::string& message, bool ok);
  std::string DescribeFormatLocked(const char* caption) const;

  platform::IV4l2Io& FIo;
  const std::string FRegistryFile;
  mutable std::mutex FLock;  // everything below: the grab and the dialog's calls
  int FFd = -1;
  std::string FDeviceName;
  TParamVideo FRecord;
  std::vector<std::uint32_t> FInputTypes;  // by input number
  TFormat FFormat;
  std::vector<TBuffer> FBuffers;
  std::vector<std::uint8_t> FPacked;       // rows without their padding
  bool FStreaming = false;
  bool FLost = false;
  bool FDeinterlace = false;
  bool FCheckSignal = true;
  bool FNoOverlay = false;
  bool FNoPreview = false;
  bool FUnsupportedLogged = false;
  bool FClockLogged = false;               // the driver's time is of no known clock: said once an opening
  TArrivalWatch FArrival;                  // for such a driver
  int FRequestedWidth = 352;
  int FRequestedHeight = 0;
};
