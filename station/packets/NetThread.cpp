// The packet mover's loop: scan, publish, sleep 100 ms, until asked to terminate.
// A packet is "<base>.xml" with "<base>*.jpg" beside it in the cache; ".tmp" files there are
// packets still being written and are never moved.
// Per file: cache/<name> copied to target/<name as .tmp> [CopyForFolderGroup] -> target/<name>
// [RenameNoReplace] -> cache/<name> deleted. A file that cannot be moved stays in the cache and is
// tried again on the next scan; one killed between the rename and the delete is published again,
// which the receiving post's record of imported names makes harmless.
#include "station/packets/NetThread.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "core/Logger.h"
#include "platform/FileMove.h"
#include "platform/Files.h"

namespace {

constexpr auto ScanPause = std::chrono::milliseconds(100);

std::mutex RunningMutex;
std::multiset<std::string> RunningSources;  // source folders of the started movers; RunningMutex

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string WithTmpExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".tmp";
}

}  // namespace

TNetThread::TNetThread(std::string sourceDir, std::string targetDir, TNoStart)
    : FSourceDir(std::move(sourceDir)), FTargetDir(std::move(targetDir)) {}

TNetThread::TNetThread(std::string sourceDir, std::string targetDir)
    : FSourceDir(std::move(sourceDir)), FTargetDir(std::move(targetDir)),
      FThread([this](std::stop_token stop) { Execute(stop); }) {
  const std::lock_guard lock(RunningMutex);
  RunningSources.insert(FSourceDir);
}

TNetThread::~TNetThread() {
  FTerminated = true;
  if (FThread.joinable()) {
    {
      const std::lock_guard lock(RunningMutex);
      RunningSources.erase(RunningSources.find(FSourceDir));
    }
    FThread.request_stop();
    FThread.join();
  }
  Logger.Info("Передача пакетов остановлена: передано файлов %llu", FPublished.load());
}

void TNetThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    Scan();
    for (int i = 0; i < 10 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(ScanPause / 10);
  }
}

void TNetThread::Scan() {
  std::vector<std::string> names = platform::FileNamesIn(FSourceDir);
  std::sort(names.begin(), names.end());
  for (const std::string& packet : names) {
    if (!EndsWith(packet, ".xml")) continue;
    const std::string base = packet.substr(0, packet.size() - 4);
    bool photosMoved = true;
    for (const std::string& photo : names) {
      if (FTerminated) return;
      if (photo.size() > base.size() && photo.compare(0, base.size(), base) == 0 && EndsWith(photo, ".jpg")) {
        if (PublishFile(FSourceDir, FTargetDir, photo)) ++FPublished; else photosMoved = false;
      }
    }
    if (FTerminated) return;
    // A packet never goes ahead of its photos.
    if (photosMoved && PublishFile(FSourceDir, FTargetDir, packet)) ++FPublished;
  }
}

bool TNetThread::RunsFrom(const std::string& sourceDir) {
  const std::lock_guard lock(RunningMutex);
  return RunningSources.count(sourceDir) > 0;
}

bool TNetThread::PublishFile(const std::string& sourceDir, const std::string& targetDir, const std::string& name) {
  const std::string temp = targetDir + WithTmpExtension(name);
  // A ".tmp" of this name can only be what a mover that died half-way left: nobody reads it.
  platform::DeleteFile(temp);
  std::string error;
  if (!platform::CopyForFolderGroup(sourceDir + name, temp, error)) return false;
  if (!platform::RenameNoReplace(temp, targetDir + name)) {
    platform::DeleteFile(temp);  // the name is taken in the target: the file waits in the cache
    return false;
  }
  platform::SyncDirectory(targetDir);
  if (!platform::DeleteFile(sourceDir + name))
    Logger.Error("Передача пакетов: файл %s передан, но не удалён из %s", name.c_str(), sourceDir.c_str());
  return true;
}
