// The packet mover's loop: scan, publish, sleep 100 ms, until asked to terminate.
// A packet is "<base>.xml" with "<base>*.jpg" beside it in the cache; ".tmp" files there are
// packets still being written and are never moved.
// Per file: cache/<name> copied to target/<name as .tmp> [CopyForFolderGroup] -> target/<name>
// [RenameNoReplace] -> cache/<name> deleted. A file that cannot be moved stays in the cache and is
// tried again on the next scan. A mover killed between the rename and the delete finds the file
// under its name with the same bytes on its next start: that publish is finished, and only the
// delete is left to do. Anything else under the name (another file, another account's folder) is
// a clash: logged once with its owner, looked at again on each scan without copying anything,
// and the packet waits behind its photo.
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
      if (photo.size() > base.size() && photo.compare(0, base.size(), base) == 0 && EndsWith(photo, ".jpg"))
        photosMoved = Publish(photo) && photosMoved;
    }
    if (FTerminated) return;
    // A packet never goes ahead of its photos.
    if (photosMoved) Publish(packet);
  }
}

bool TNetThread::Publish(const std::string& name) {
  std::string clash;
  if (PublishFile(FSourceDir, FTargetDir, name, &clash)) {
    ++FPublished;
    FClashes.erase(name);
    return true;
  }
  if (!clash.empty() && FClashes.insert(name).second)
    Logger.Error("Передача пакетов: имя %s в %s занято (%s), файл ждёт в %s", name.c_str(), FTargetDir.c_str(),
                 clash.c_str(), FSourceDir.c_str());
  return false;
}

bool TNetThread::RunsFrom(const std::string& sourceDir) {
  const std::lock_guard lock(RunningMutex);
  return RunningSources.count(sourceDir) > 0;
}

namespace {

// The file is in the target under its name: the source goes.
bool DeleteSource(const std::string& sourceDir, const std::string& name) {
  if (!platform::DeleteFile(sourceDir + name))
    Logger.Error("Передача пакетов: файл %s передан, но не удалён из %s", name.c_str(), sourceDir.c_str());
  return true;
}

// Something stands under the final name: the same bytes are a publish cut short before its
// delete; anything else is a clash, described in *clash.
bool FinishOrClash(const std::string& sourceDir, const std::string& targetDir, const std::string& name, std::string* clash) {
  if (platform::HoldsSameBytes(targetDir + name, sourceDir + name)) return DeleteSource(sourceDir, name);
  if (clash) *clash = platform::DescribeEntry(targetDir + name);
  return false;
}

}  // namespace

bool TNetThread::PublishFile(const std::string& sourceDir, const std::string& targetDir, const std::string& name,
                             std::string* clash) {
  if (platform::PathExists(targetDir + name)) return FinishOrClash(sourceDir, targetDir, name, clash);
  const std::string temp = targetDir + WithTmpExtension(name);
  // A ".tmp" of this name can only be what a mover that died half-way left: nobody reads it.
  platform::DeleteFile(temp);
  std::string error;
  if (!platform::CopyForFolderGroup(sourceDir + name, temp, error)) return false;
  if (!platform::RenameNoReplace(temp, targetDir + name)) {
    platform::DeleteFile(temp);  // the name was taken meanwhile
    return FinishOrClash(sourceDir, targetDir, name, clash);
  }
  platform::SyncDirectory(targetDir);
  return DeleteSource(sourceDir, name);
}
