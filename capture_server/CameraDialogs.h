// The modal questions of the settings window, behind one seam so that tests answer them:
// the device to add and a new network camera's address and caption.
#pragma once

#include "capture_server/CaptureDialogs.h"

#include <optional>
#include <string>
#include <vector>

class IDeviceCatalog;
class QWidget;
class TIniFile;

struct TNetCameraEntry {
  std::string Url;
  std::string Caption;
};

class ICameraDialogs {
public:
  virtual ~ICameraDialogs() = default;
  // The list name of the device chosen; nullopt when cancelled.
  virtual std::optional<std::string> ChooseDevice(IDeviceCatalog& catalog, const std::vector<std::string>& namesInUse,
                                                  QWidget* parent) = 0;
  // A new network camera; nullopt when cancelled. OK also records the address in the history.
  virtual std::optional<TNetCameraEntry> NewNetCamera(TIniFile& ini, QWidget* parent) = 0;
};

// The settings dialogs of the capture threads, shown modally over the active window.
TCaptureDialogs MakeCaptureDialogs();

// The real dialogs, shown modally.
class TCameraDialogs : public ICameraDialogs {
public:
  std::optional<std::string> ChooseDevice(IDeviceCatalog& catalog, const std::vector<std::string>& namesInUse,
                                          QWidget* parent) override;
  std::optional<TNetCameraEntry> NewNetCamera(TIniFile& ini, QWidget* parent) override;
};
