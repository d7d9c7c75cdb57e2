// The packet mover's loop: scan, publish, sleep 100 ms, until asked to terminate.
// A packet is "<base>.xml" with "<base>*.jpg" beside it in the cache; ".tmp" files there are
// packets still being written and are never moved.
// Per file: cache/<name> copied to target/<name as .tmp> [CopyForFolderGroup] -> target/<name>
// [RenameNoReplace] -> cache/<name> deleted. A file that cannot be moved stays in the cache and is
// tried again on the next scan. A mover killed between the rename and the delete finds the file
// under its name with the same bytes on its next start: that publish is finished, and only the
// delete is left to do.
// Anything else under a name the packet needs, final or ".tmp" (another account's file or
// folder, which the mover may not remove from a folder with the sticky bit), is a clash: the
// packet takes another name of its moment, with four other random digits [Rename]: its photos
// published already come back into the cache [TakeBackOwnFile], the photos get the new name
// (copied, then the old ones deleted), then the packet is renamed; the next scan publishes it.
// A kill anywhere in between loses nothing: photos of no packet left in the cache by a renaming
// cut short are removed [RemoveStrayPhotos] with the copies a kill cut short (BackMark), and a
// photo both back in the cache and still in the target is published already. Each clashing account is said once, with its first clash.
#include "station/packets/NetThread.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <set>

#include "core/Logger.h"
#include "platform/FileMove.h"
#include "platform/Files.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr auto ScanPause = std::chrono::milliseconds(100);
constexpr std::size_t MaxPhotoBytes = 64u << 20;  // far more than any photo the window writes
constexpr int NameTries = 100;

// A name of the same moment as `base` ("<time>_NNNN") with four other digits.
std::string OtherName(const std::string& base, std::mt19937& random) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", std::uniform_int_distribution<int>(0, 9999)(random));
  return base.substr(0, base.size() - 4) + digits;
}

// The names a packet takes in a folder: its own, its photos' and their ".tmp" names.
std::vector<std::string> NamesOf(const std::string& base) {
  std::vector<std::string> names = {base + ".xml", base + ".tmp"};
  for (const char* suffix : PacketPhotoSuffixes) {
    const std::string photo = base + suffix;
    names.push_back(photo);
    names.push_back(photo.substr(0, photo.size() - 4) + ".tmp");
  }
  return names;
}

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
  Logger.Info("Передача пакетов остановлена: передано файлов %llu, пакетов под другим именем %llu", FPublished.load(),
              FRenamed.load());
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
  RemoveStrayPhotos(names);
  for (const std::string& packet : names) {
    if (!EndsWith(packet, ".xml")) continue;
    const std::string base = packet.substr(0, packet.size() - 4);
    bool photosMoved = true;
    std::string clash, clashName;
    for (const std::string& photo : names) {
      if (FTerminated) return;
      if (photo.size() > base.size() && photo.compare(0, base.size(), base) == 0 && EndsWith(photo, ".jpg") &&
          platform::PathExists(FSourceDir + photo) && !Publish(photo, clash)) {
        photosMoved = false;
        if (!clash.empty()) {
          clashName = photo;
          break;
        }
      }
    }
    if (FTerminated) return;
    // A packet never goes ahead of its photos.
    if (photosMoved && !Publish(packet, clash) && !clash.empty()) clashName = packet;
    if (!clashName.empty()) Rename(base, clashName, clash);
  }
}

bool TNetThread::Publish(const std::string& name, std::string& clash) {
  clash.clear();
  if (!PublishFile(FSourceDir, FTargetDir, name, &clash)) return false;
  ++FPublished;
  return true;
}

// Photos in the cache whose packet is neither there nor being written: what a renaming cut short
// left. The window writes "<base>.tmp" before a packet's photos and renames it to "<base>.xml"
// after them, so a photo whose base has neither, looked at in that order, has no packet.
void TNetThread::RemoveStrayPhotos(std::vector<std::string>& names) {
  std::erase_if(names, [&](const std::string& name) {  // a copy a kill cut short: this thread alone writes such names
    if (!EndsWith(name, std::string(platform::BackMark))) return false;
    platform::DeleteFile(FSourceDir + name);
    return true;
  });
  std::set<std::string> packets;
  for (const std::string& name : names)
    if (EndsWith(name, ".xml") || EndsWith(name, ".tmp")) packets.insert(name.substr(0, name.size() - 4));
  std::erase_if(names, [&](const std::string& name) {
    for (const char* suffix : PacketPhotoSuffixes) {
      if (!EndsWith(name, suffix)) continue;
      const std::string base = name.substr(0, name.size() - std::char_traits<char>::length(suffix));
      if (packets.count(base) || platform::PathExists(FSourceDir + base + ".tmp") || platform::PathExists(FSourceDir + base + ".xml"))
        return false;
      platform::DeleteFile(FSourceDir + name);
      return true;
    }
    return false;
  });
}

// Another account's entry stands under a name the packet needs: the packet takes another free
// name of its moment. The account is said once.
void TNetThread::Rename(const std::string& base, const std::string& clashName, const std::string& clash) {
  std::string fresh;
  for (int i = 0; i < NameTries && fresh.empty(); ++i) {
    fresh = OtherName(base, FRandom);
    for (const std::string& name : NamesOf(fresh))
      if (platform::PathExists(FTargetDir + name) || platform::PathExists(FSourceDir + name)) {
        fresh.clear();
        break;
      }
  }
  std::optional<unsigned> owner = platform::OwnerOf(FTargetDir + clashName);
  if (!owner) owner = platform::OwnerOf(FTargetDir + WithTmpExtension(clashName));
  const bool news = FClashOwners.insert(owner.value_or(static_cast<unsigned>(-1))).second;
  if (fresh.empty() || !TakeBackPhotos(base) || !RenameInCache(base, fresh)) {
    if (news)
      Logger.Error("Передача пакетов: имя %s в %s занято (%s); пакет %s ждёт в %s: другое имя ему дать не удалось",
                   clashName.c_str(), FTargetDir.c_str(), clash.c_str(), base.c_str(), FSourceDir.c_str());
    return;
  }
  ++FRenamed;
  if (news)
    Logger.Error("Передача пакетов: имя %s в %s занято (%s); пакет %s передаётся под именем %s", clashName.c_str(),
                 FTargetDir.c_str(), clash.c_str(), base.c_str(), fresh.c_str());
}

// The packet's photos published already (this account's files in the target) come back into the
// cache. False when one cannot.
bool TNetThread::TakeBackPhotos(const std::string& base) {
  for (const char* suffix : PacketPhotoSuffixes) {
    const std::string photo = base + suffix;
    if (platform::PathExists(FSourceDir + photo) || !platform::IsOwnEntry(FTargetDir + photo)) continue;
    std::string error;
    if (!platform::TakeBackOwnFile(FTargetDir + photo, FSourceDir + photo, MaxPhotoBytes, error)) {
      Logger.Error("Передача пакетов: фото %s не возвращено из %s: %s", photo.c_str(), FTargetDir.c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

// The photos are copied under the new name, the packet renamed, then the old photos deleted: a
// kill on the way leaves the packet with its photos under one of the names, and photos of no
// packet, which the next scan removes.
bool TNetThread::RenameInCache(const std::string& base, const std::string& fresh) {
  for (const char* suffix : PacketPhotoSuffixes) {
    std::string error;
    if (platform::PathExists(FSourceDir + base + suffix) &&
        !platform::CopyOwnFile(FSourceDir + base + suffix, FSourceDir + fresh + suffix, MaxPhotoBytes, error)) {
      Logger.Error("Передача пакетов: фото %s%s не переписано в %s: %s", fresh.c_str(), suffix, FSourceDir.c_str(), error.c_str());
      return false;
    }
  }
  if (!platform::RenameFile(FSourceDir + base + ".xml", FSourceDir + fresh + ".xml")) return false;
  for (const char* suffix : PacketPhotoSuffixes) platform::DeleteFile(FSourceDir + base + suffix);
  return true;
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
  // A ".tmp" of this name of this account's can only be what a mover that died half-way left:
  // nobody reads it. Another account's stays where it is (the sticky bit keeps it there).
  platform::DeleteFile(temp);
  std::string error;
  if (!platform::CopyForFolderGroup(sourceDir + name, temp, error)) {
    if (clash && platform::PathExists(temp)) *clash = platform::DescribeEntry(temp) + " под именем " + WithTmpExtension(name);
    return false;
  }
  if (!platform::RenameNoReplace(temp, targetDir + name)) {
    platform::DeleteFile(temp);  // the name was taken meanwhile
    return FinishOrClash(sourceDir, targetDir, name, clash);
  }
  platform::SyncDirectory(targetDir);
  return DeleteSource(sourceDir, name);
}
