// The capture server's camera list: loads it from "FrameHost.ini" (discovering the capture
// devices on the first start), runs one capture thread per camera, publishes the channel's
// status after every change, rewrites the [Cameras] section, and at the end stops the
// threads and leaves the channel. Everything here runs on the window thread.
#pragma once

#include "capture_server/CaptureThreadFactory.h"
#include "ipc/video/VideoChannel.h"
#include "core/IniFile.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TServerIPC;

class TCameraList {
public:
  static constexpr std::uint32_t DefaultSignalTimeoutMs = 5000;
  static constexpr std::uint32_t RestartDelayMs = 3000;
  static constexpr int ShutdownJoinMs = 1000;
  static constexpr int MaxNetCameras = 100;

  // configFolder ends in '/'. Server, catalog and factory must outlive the list.
  TCameraList(TServerIPC& server, const std::string& configFolder, IDeviceCatalog& catalog,
              ICaptureThreadFactory& factory, ICaptureClock* clock = nullptr);
  // Publishes the status {0, 0} after the threads stopped, and stops the server.
  ~TCameraList();
  TCameraList(const TCameraList&) = delete;
  TCameraList& operator=(const TCameraList&) = delete;

  int Count() const { return static_cast<int>(FThreads.size()); }
  const TCaptureThread& At(int row) const { return *FThreads.at(row); }
  TCaptureThread& At(int row) { return *FThreads.at(row); }
  bool IsValidRow(int row) const { return row >= 0 && row < Count(); }
  // The list holds as many cameras as the channel's numbering allows.
  bool IsFull() const { return Count() >= MaxVideoCameras; }
  TVideoServerStatus Status() const { return FStatus; }
  std::uint32_t SignalTimeoutMs() const { return FSignalTimeoutMs; }
  TIniFile& Ini() { return *FIni; }
  IDeviceCatalog& Catalog() { return FCatalog; }
  // Writes the ini to its file; a failure is logged.
  void SaveIni();

  // The changes of the list; the caller publishes the status and saves the list afterwards.
  // Appends a camera of this name, started. False when the list is full.
  bool Append(const std::string& name);
  // Erases the camera's ini section and stops its thread. The list's numbers move up.
  void Remove(int row);
  // A new thread for the camera (same kind and name) that waits RestartDelayMs before opening.
  void Restart(int row);
  // Exchanges two cameras' places.
  void Swap(int rowA, int rowB);
  // CameraCount := the list's count; every thread's position; the status with its event.
  void PublishStatus();
  // [Cameras]: every "Camera..." key deleted, then Count and Camera1..N in list order.
  void SaveCameraList();
  // Every statistics period: frames per second and signal timeouts of every camera; joins
  // threads that were stopped and have ended.
  void UpdateStatistics();
  // The first k in 0..99 without a section "NetCam" + k; nullopt when all are in use.
  std::optional<int> FreeNetCameraNumber() const;
  // Names of the local capture devices in the list.
  std::vector<std::string> DeviceNamesInUse() const;

private:
  void DiscoverDevices();
  void LoadCameras();
  std::unique_ptr<TCaptureThread> MakeThread(const std::string& name);
  void Retire(std::unique_ptr<TCaptureThread> thread);
  void WriteStatus();

  TServerIPC& FServer;
  IDeviceCatalog& FCatalog;
  ICaptureThreadFactory& FFactory;
  ICaptureClock* FClock;
  const TVideoChannelLayout FLayout;
  std::unique_ptr<TIniFile> FIni;
  TVideoServerStatus FStatus;
  std::uint32_t FSignalTimeoutMs = DefaultSignalTimeoutMs;
  std::vector<std::unique_ptr<TCaptureThread>> FThreads;  // list order = channel position
  std::vector<std::unique_ptr<TCaptureThread>> FRetired;  // stopped, not yet ended
};
