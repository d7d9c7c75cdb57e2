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
// packet takes another name of its moment, with four other random digits (of its second, when
// every name of its moment is taken) [Rename]: its photos
// published already come back into the cache [TakeBackOwnFile], the photos get the new name
// (copied, then the old ones deleted), then the packet is renamed; the next scan publishes it.
// A kill anywhere in between loses nothing: photos of no packet left in the cache by a renaming
// cut short are removed [RemoveStrayPhotos] with the copies a kill cut short (BackMark), and a
// photo both back in the cache and still in the target is published already. Each clashing account is said once, with its first clash.
// A member of the folder's group who watches it can take each new name as soon as the packet's
// first photo shows it, and a packet needs up to three names, which no call takes at once: such a
// packet is withheld for as long as the member goes on. The mover then tries again at every scan,
// and says which packets are withheld, since when and by whose entries [SayHeld, Held], in the
// log and, through the exchange, on the operator's screen.
#include "station/packets/NetThread.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <tuple>

#include "core/Logger.h"
#include "platform/FileMove.h"
#include "platform/Files.h"
#include "station/packets/PacketFormat.h"

namespace {

constexpr auto ScanPause = std::chrono::milliseconds(100);
constexpr std::size_t MaxPhotoBytes = 64u << 20;  // far more than any photo the window writes
constexpr int NameTries = 100;        // names of the packet's moment, then as many of its second
constexpr std::size_t MomentEnd = 23;  // "yyyy.mm.dd_hh.nn.ss.zzz"
constexpr std::size_t HeldShown = 5;   // packets named in the operator's text; the rest counted

// A name of the same moment as `base` ("yyyy.mm.dd_hh.nn.ss.zzz_NNNN") with four other digits;
// anyMillisecond: of any millisecond of its second (the receiving post checks the second only).
std::string OtherName(const std::string& base, std::mt19937& random, bool anyMillisecond) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", std::uniform_int_distribution<int>(0, 9999)(random));
  std::string name = base.substr(0, base.size() - 4) + digits;
  if (anyMillisecond && name.size() == MomentEnd + 5 && name[MomentEnd] == '_') {
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", std::uniform_int_distribution<int>(0, 999)(random));
    name.replace(MomentEnd - 3, 3, millis);
  }
  return name;
}

std::string WallTimeText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

// "hh:mm" of a moment of today, else "dd.mm hh:mm".
std::string SinceText(std::chrono::system_clock::time_point at) {
  const auto dayOf = [](std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return std::make_tuple(local.tm_year, local.tm_yday);
  };
  const std::string text = WallTimeText(at);  // "dd.mm.yyyy hh:mm:ss"
  return (dayOf(at) != dayOf(std::chrono::system_clock::now()) ? text.substr(0, 5) + " " : std::string()) + text.substr(11, 5);
}

std::string OwnersText(const std::set<unsigned>& owners) {
  std::string text;
  for (const unsigned owner : owners)
    text += (text.empty() ? "" : ", ") + (owner == static_cast<unsigned>(-1) ? std::string("неизвестного") : platform::UserNameOf(owner));
  return text;
}

// The accounts by their names alone, for a line with little room.
std::string AccountsText(const std::set<unsigned>& owners) {
  std::string text;
  for (const unsigned owner : owners)
    text += (text.empty() ? "" : ", ") + (owner == static_cast<unsigned>(-1) ? std::string("неизвестный") : platform::AccountNameOf(owner));
  return text;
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
    if (photosMoved) {
      if (Publish(packet, clash)) PacketWent(base);
      else if (!clash.empty()) clashName = packet;
    }
    if (!clashName.empty()) {
      std::optional<unsigned> owner = platform::OwnerOf(FTargetDir + clashName);
      if (!owner) owner = platform::OwnerOf(FTargetDir + WithTmpExtension(clashName));
      Rename(base, clashName, clash, owner);
    }
  }
  SayHeld();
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
// name of its moment, or, when every one of those is taken, of its second. The account is said
// once; a packet that finds no free name stays and tries again at the next scan, and one whose
// names keep being taken is said to be withheld [SayHeld].
void TNetThread::Rename(const std::string& base, const std::string& clashName, const std::string& clash,
                        std::optional<unsigned> owner) {
  const unsigned account = owner.value_or(static_cast<unsigned>(-1));
  auto clashed = FClashed.find(base);
  if (clashed == FClashed.end()) {
    clashed = FClashed.emplace(base, TClashed{}).first;
    clashed->second.Held = {base, base, std::chrono::system_clock::now(), {}};
    clashed->second.Since = std::chrono::steady_clock::now();
  }
  clashed->second.Held.Owners.insert(account);
  std::string fresh;
  for (int i = 0; i < 2 * NameTries && fresh.empty(); ++i) {
    fresh = OtherName(base, FRandom, i >= NameTries);
    for (const std::string& name : NamesOf(fresh))
      if (platform::PathExists(FTargetDir + name) || platform::PathExists(FSourceDir + name)) {
        fresh.clear();
        break;
      }
  }
  const bool news = FClashOwners.insert(account).second;
  if (fresh.empty() || !TakeBackPhotos(base) || !RenameInCache(base, fresh)) {
    if (news)
      Logger.Error("Передача пакетов: имя %s в %s занято (%s); пакет %s ждёт в %s: другое имя ему дать не удалось",
                   clashName.c_str(), FTargetDir.c_str(), clash.c_str(), base.c_str(), FSourceDir.c_str());
    return;
  }
  ++FRenamed;
  TClashed moved = std::move(clashed->second);
  FClashed.erase(clashed);
  moved.Held.Now = fresh;
  FClashed[fresh] = std::move(moved);
  if (news)
    Logger.Error("Передача пакетов: имя %s в %s занято (%s); пакет %s передаётся под именем %s", clashName.c_str(),
                 FTargetDir.c_str(), clash.c_str(), base.c_str(), fresh.c_str());
}

// The packet is in the target under its name: a packet said to be withheld is said to have gone.
void TNetThread::PacketWent(const std::string& base) {
  const auto clashed = FClashed.find(base);
  if (clashed == FClashed.end()) return;
  const THeld& held = clashed->second.Held;
  if (clashed->second.Told) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - clashed->second.Since);
    Logger.Info("Передача пакетов: пакет %s, задержанный с %s файлами пользователя %s, передан под именем %s (через %lld с)",
                held.First.c_str(), WallTimeText(held.Since).c_str(), OwnersText(held.Owners).c_str(), base.c_str(),
                static_cast<long long>(waited.count()));
  }
  FClashed.erase(clashed);
}

// After a scan: packets whose names have been taken for HeldAfter are said to be withheld, with
// since when and by whose entries, and again every HeldRepeat while it lasts; packets no longer
// in the cache are forgotten.
void TNetThread::SayHeld() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<THeld> held;
  for (auto it = FClashed.begin(); it != FClashed.end();) {
    if (!platform::PathExists(FSourceDir + it->first + ".xml")) {
      it = FClashed.erase(it);
      continue;
    }
    TClashed& c = it->second;
    if (now - c.Since >= HeldAfter) {
      if (!c.Told || now - c.Said >= HeldRepeat) {
        Logger.Error("Передача пакетов: пакет %s не передан с %s: имена, которые ему нужны в %s, занимают файлы "
                     "пользователя %s; он ждёт в %s под именем %s и уйдёт, как только эти файлы уберут",
                     c.Held.First.c_str(), WallTimeText(c.Held.Since).c_str(), FTargetDir.c_str(),
                     OwnersText(c.Held.Owners).c_str(), FSourceDir.c_str(), c.Held.Now.c_str());
        c.Told = true;
        c.Said = now;
      }
      held.push_back(c.Held);
    }
    ++it;
  }
  std::sort(held.begin(), held.end(), [](const THeld& a, const THeld& b) { return a.Since < b.Since; });
  const std::lock_guard lock(FHeldMutex);
  FHeld = std::move(held);
}

std::vector<TNetThread::THeld> TNetThread::Held() const {
  const std::lock_guard lock(FHeldMutex);
  return FHeld;
}

std::string TNetThread::HeldText(const std::vector<THeld>& given, const std::string& targetDir) {
  if (given.empty()) return {};
  std::vector<THeld> held = given;  // the longest held first, whatever order they came in
  std::stable_sort(held.begin(), held.end(), [](const THeld& a, const THeld& b) { return a.Since < b.Since; });
  std::set<unsigned> owners;
  for (const THeld& h : held) owners.insert(h.Owners.begin(), h.Owners.end());
  // the first line says the whole of it in the room of the measuring window's line: how many,
  // since when, whose
  std::string text = "Пакеты (" + std::to_string(held.size()) + ") не уходят с " + SinceText(held.front().Since) + ": имена " +
                     (owners.size() > 1 ? "заняли " : "занял ") + AccountsText(owners) + ".";
  text += "\nИх имена в папке обмена " + targetDir + " занимают файлы пользователя " + OwnersText(owners) +
          "; пакеты ждут в кэше и уйдут, как только эти файлы уберут.";
  for (std::size_t i = 0; i < held.size() && i < HeldShown; ++i)
    text += "\nПакет " + held[i].First + " ждёт с " + WallTimeText(held[i].Since) + ".";
  if (held.size() > HeldShown) text += "\nИ ещё пакетов: " + std::to_string(held.size() - HeldShown) + ".";
  return text;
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
