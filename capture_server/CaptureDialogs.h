// The settings dialogs a capture thread opens on the window thread, behind one seam so that the
// Qt-free capture threads can open them and tests can answer them.
#pragma once

#include <functional>
#include <optional>
#include <string>

class IVideoDeviceControls;
class TIniFile;

struct TNetCameraSettings {
  std::string Caption;
  std::string Url;
};

struct TCaptureDialogs {
  // The device settings dialog on an open device, modal; empty: no dialog.
  std::function<void(IVideoDeviceControls& device)> DeviceSettings;
  // The network camera dialog showing `current`, with the address history of `ini`; the
  // confirmed settings, or nullopt.
  std::function<std::optional<TNetCameraSettings>(TIniFile& ini, const TNetCameraSettings& current)> NetCameraSettings;
};
