// The packet mover: the weighing station's one worker thread. It moves finished packets with
// their photos from the cache folder into the exchange folder, photos first, each under a ".tmp"
// name first, so a receiving post never meets a packet without its photos or a file that grows.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TNetThread {
 public:
  // Starts at once. Both folders end with '/'.
  TNetThread(std::string sourceDir, std::string targetDir);
  // Asks the thread to terminate and waits for it.
  ~TNetThread();
  TNetThread(const TNetThread&) = delete;
  TNetThread& operator=(const TNetThread&) = delete;

  // One scan of the source folder (the thread's loop body; tests call it directly on a mover
  // made with Start false).
  void Scan();
  // Moves sourceDir + name to targetDir + name with its extension replaced by ".tmp", then
  // renames it to targetDir + name: the file is copied in anew, so it gets the target folder's
  // group and no access for others (0640, or what the folder's default ACL gives), and the
  // source goes only once the file is there under its name. A file already there under the name
  // with the same bytes is a publish that was cut short before the source went: the source goes
  // then, with nothing copied. False when the file stays in the source folder; *clash (when
  // given) then says what else stands under the name or its ".tmp" name, or is empty.
  static bool PublishFile(const std::string& sourceDir, const std::string& targetDir, const std::string& name,
                          std::string* clash = nullptr);

  unsigned long long Published() const { return FPublished; }
  // Packets that took another name because another account's entry stood under theirs.
  unsigned long long Renamed() const { return FRenamed; }
  // Whether a started mover takes packets from this folder now.
  static bool RunsFrom(const std::string& sourceDir);

  // A packet that has found no free set of names for HeldAfter or longer: the accounts whose
  // entries took its names withhold it. First: the name it had at its first clash; Now: its name
  // in the cache now; Since: the wall time of that first clash.
  struct THeld {
    std::string First, Now;
    std::chrono::system_clock::time_point Since;
    std::set<unsigned> Owners;
  };
  // The packets withheld now, the longest held first (any thread).
  std::vector<THeld> Held() const;
  // For the operator: which packets are withheld, since when and by whose entries; empty when none.
  static std::string HeldText(const std::vector<THeld>& held, const std::string& targetDir);
  const std::string& TargetDir() const { return FTargetDir; }
  // A packet is said to be withheld once its names have been taken this long, and said again at
  // every HeldRepeat while it lasts (tests shorten both).
  std::chrono::milliseconds HeldAfter{2000}, HeldRepeat{60000};

  struct TNoStart {};
  TNetThread(std::string sourceDir, std::string targetDir, TNoStart);

 private:
  void Execute(std::stop_token stop);
  bool Publish(const std::string& name, std::string& clash);
  void RemoveStrayPhotos(std::vector<std::string>& names);
  void Rename(const std::string& base, const std::string& clashName, const std::string& clash, std::optional<unsigned> owner);
  void PacketWent(const std::string& base);
  void SayHeld();
  bool TakeBackPhotos(const std::string& base);
  bool RenameInCache(const std::string& base, const std::string& fresh);

  const std::string FSourceDir, FTargetDir;
  std::atomic<unsigned long long> FPublished{0}, FRenamed{0};
  std::atomic<bool> FTerminated{false};
  std::set<unsigned> FClashOwners;  // accounts whose entries took a packet's name, said once; the thread's own
  // Packets whose names were taken and that have not gone since, by their name now; the thread's own.
  struct TClashed {
    THeld Held;
    std::chrono::steady_clock::time_point Since, Said;
    bool Told = false;  // said to be withheld
  };
  std::map<std::string, TClashed> FClashed;
  mutable std::mutex FHeldMutex;
  std::vector<THeld> FHeld;  // FHeldMutex: what Held() gives, set after every scan
  std::mt19937 FRandom{std::random_device{}()};  // the thread's own
  std::jthread FThread;  // last: started when everything above is ready
};
