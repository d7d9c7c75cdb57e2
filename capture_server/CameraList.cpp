/*
 * Keeps one capture thread per configured camera, loaded from and saved to FrameHost.ini, and
 * publishes the running flag and camera count through the IPC status block. The constructor
 * discovers devices when the ini has no Cameras section, loads one thread per listed name, writes
 * the status and only then starts the threads. The destructor publishes a zeroed status, stops
 * every thread, joins them within one deadline, drops the ini and stops the server. Row edits take
 * effect in memory; the Cameras section is rewritten only by SaveCameraList, and thread indices
 * follow rows only after PublishStatus.
 */
#include "capture_server/CameraList.h"

// The list only changes on the window thread, through Append, Remove, Restart and Swap; the
// settings window follows each but Restart with PublishStatus and SaveCameraList. A thread leaves the list
// stopped (it publishes Active 0 and detaches) and waits in FRetired until it has ended; at
// shutdown every thread is stopped and all are joined within one shared deadline.

#include "core/Logger.h"
#include "ipc/ServerIPC.h"
#include "platform/Text1251.h"

#include <chrono>

namespace {

constexpr const char* OptionsSection = "Options";
constexpr const char* CamerasSection = "Cameras";

// Keys are 1-based: row 0 is stored as Camera1, both in LoadCameras and SaveCameraList.
std::string CameraKey(int position) { return "Camera" + std::to_string(position); }

// Only the first prefix.size() characters are compared, ignoring case in code page 1251, so
// CAMERA3 and Camera10 match while Count does not.
bool BeginsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && platform::CompareNoCase1251(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

TCameraList::TCameraList(TServerIPC& server, const std::string& configFolder, IDeviceCatalog& catalog,
                         ICaptureThreadFactory& factory, ICaptureClock* clock)
    : FServer(server),
      FCatalog(catalog),
      FFactory(factory),
      FClock(clock),
      FIni(std::make_unique<TIniFile>(configFolder + "FrameHost.ini")) {
  FIni->MakePrivate();  // the network cameras' addresses carry their passwords
  const int timeout = FIni->ReadInteger(OptionsSection, "SignalTimeout", DefaultSignalTimeoutMs);
  // Zero or negative values fall back to the default; SignalTimeout=-5 gives
  // DefaultSignalTimeoutMs.
  FSignalTimeoutMs = timeout > 0 ? static_cast<std::uint32_t>(timeout) : DefaultSignalTimeoutMs;
  // Only on a first run: with no Cameras section yet, each enumerated device not disabled in its
  // own section is listed and saved.
  if (!FIni->SectionExists(CamerasSection)) DiscoverDevices();
  FStatus.Running = 1;
  LoadCameras();
  WriteStatus();
  for (auto& thread : FThreads) thread->Start();
}

TCameraList::~TCameraList() {
  FStatus = {0, 0};
  for (auto& thread : FThreads) thread->Stop();
  // One deadline for every join, so a slow thread shortens the time left for the threads after it
  // instead of each getting ShutdownJoinMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ShutdownJoinMs);
  for (auto* list : {&FThreads, &FRetired}) {
    for (auto& thread : *list) {
      if (thread->Join(deadline)) continue;
      Logger.Error("capture \"%s\" did not stop within %d ms", thread->Name().c_str(), ShutdownJoinMs);
      (void)thread.release();  // still inside its device: leave it be rather than hang the exit
    }
  }
  FThreads.clear();
  FRetired.clear();
  FIni.reset();
  WriteStatus();
  FServer.StopServer();
}

void TCameraList::DiscoverDevices() {
  int k = 0;
  for (const std::string& name : FCatalog.EnumerateDevices()) {
    // k counts the names written, so at most MaxVideoCameras devices are listed however many are
    // enabled.
    if (k >= MaxVideoCameras) break;
    if (FIni->ReadBool(name, "enabled", true)) FIni->WriteString(CamerasSection, CameraKey(++k), name);
  }
  // Count is written even when 0, which creates the section so discovery does not run again at the
  // next start.
  FIni->WriteInteger(CamerasSection, "Count", k);
  SaveIni();
}

void TCameraList::LoadCameras() {
  // The mask and min bound the count: 300 becomes 44, and -1 masks to 255 and is then cut to
  // MaxVideoCameras.
  const int count = std::min(FIni->ReadInteger(CamerasSection, "Count", 0) & 0xFF, MaxVideoCameras);
  for (int i = 0; i < count; ++i) {
    // A missing key gives an empty name, which still gets a thread and keeps its row.
    auto thread = MakeThread(FIni->ReadString(CamerasSection, CameraKey(i + 1), ""));
    thread->SetIndex(static_cast<std::uint32_t>(i));
    FThreads.push_back(std::move(thread));
  }
  FStatus.CameraCount = static_cast<std::uint8_t>(FThreads.size() & 0xFF);
}

std::unique_ptr<TCaptureThread> TCameraList::MakeThread(const std::string& name) {
  return FFactory.MakeThread({FIni.get(), &FServer, name, FClock});
}

bool TCameraList::Append(const std::string& name) {
  if (IsFull()) return false;
  auto thread = MakeThread(name);
  // The new thread takes the next row as its index and starts at once; the published count changes
  // only at the next PublishStatus.
  thread->SetIndex(static_cast<std::uint32_t>(FThreads.size()));
  thread->Start();
  FThreads.push_back(std::move(thread));
  return true;
}

void TCameraList::Remove(int row) {
  if (!IsValidRow(row)) return;
  // The camera's own section is erased at once, while its CameraN entry stays until
  // SaveCameraList.
  FIni->EraseSection(FThreads[row]->Name());
  FThreads[row]->Stop();
  Retire(std::move(FThreads[row]));
  FThreads.erase(FThreads.begin() + row);
}

void TCameraList::Restart(int row) {
  if (!IsValidRow(row)) return;
  // The replacement is built from the old name before the old thread stops; it keeps the row, so
  // no renumbering is needed.
  auto fresh = MakeThread(FThreads[row]->Name());
  FThreads[row]->Stop();
  Retire(std::move(FThreads[row]));
  fresh->StartDelayMs = RestartDelayMs;
  fresh->SetIndex(static_cast<std::uint32_t>(row));
  fresh->Start();
  FThreads[row] = std::move(fresh);
}

void TCameraList::Swap(int rowA, int rowB) {
  if (!IsValidRow(rowA) || !IsValidRow(rowB) || rowA == rowB) return;
  // Only the rows move; the threads' indices are stale until PublishStatus renumbers them.
  std::swap(FThreads[rowA], FThreads[rowB]);
}

void TCameraList::PublishStatus() {
  FStatus.CameraCount = static_cast<std::uint8_t>(FThreads.size() & 0xFF);
  for (std::size_t i = 0; i < FThreads.size(); ++i) FThreads[i]->SetIndex(static_cast<std::uint32_t>(i));
  WriteStatus();
}

void TCameraList::WriteStatus() {
  const TVideoStatusBytes bytes = EncodeStatus(FStatus);
  FServer.Write(bytes.data(), bytes.size(), FLayout.StatusBlock);
  FServer.Notify(FLayout.StatusEvent, 0);
}

void TCameraList::SaveCameraList() {
  // Every Camera-prefixed key is deleted first, so a shorter list leaves no stale CameraN entries
  // behind.
  for (const std::string& key : FIni->ReadSection(CamerasSection))
    if (BeginsWithNoCase(key, "Camera")) FIni->DeleteKey(CamerasSection, key);
  FIni->WriteInteger(CamerasSection, "Count", Count());
  for (int i = 0; i < Count(); ++i) FIni->WriteString(CamerasSection, CameraKey(i + 1), FThreads[i]->Name());
  SaveIni();
}

void TCameraList::SaveIni() {
  std::string error;
  if (!FIni->UpdateFile(&error)) Logger.Error("FrameHost.ini not saved: %s", error.c_str());
}

void TCameraList::UpdateStatistics() {
  for (auto& thread : FThreads) thread->UpdateStatistics(FSignalTimeoutMs);
  const auto now = std::chrono::steady_clock::now();
  // Joining with now as the deadline reaps only threads that have already ended; the others stay
  // for a later call.
  std::erase_if(FRetired, [&](const auto& thread) { return thread->Join(now); });
}

void TCameraList::Retire(std::unique_ptr<TCaptureThread> thread) { FRetired.push_back(std::move(thread)); }

std::optional<int> TCameraList::FreeNetCameraNumber() const {
  // Returns the lowest k whose NetCam section is free, or nullopt once all MaxNetCameras numbers
  // are taken.
  for (int k = 0; k < MaxNetCameras; ++k)
    if (!FIni->SectionExists("NetCam" + std::to_string(k))) return k;
  return std::nullopt;
}

std::vector<std::string> TCameraList::DeviceNamesInUse() const {
  std::vector<std::string> names;
  for (const auto& thread : FThreads)
    if (thread->Kind() == TCaptureKind::Device) names.push_back(thread->Name());
  return names;
}
