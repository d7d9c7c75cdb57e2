// New names in a folder held open, learnt as they appear (inotify), for the exchange folder
// between posts: a listing of a folder that holds a flood takes minutes, while a name made or
// moved into the folder is learnt at the next read of its watch. What a watch cannot see is left
// to listings: names that came before it started or while its queue ran over, and changes made
// by other machines to a folder on a network share (such a folder is not watched at all).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class TOpenFolder;

// Whose entries made a number of events: each event's entry looked up (without following a
// link) when the event was met, so an entry made and removed before that is told as gone, not
// as whatever stands under its name later.
struct TEventOwners {
  std::map<unsigned, std::size_t> ByOwner;  // events whose entry stood when met, by its owner
  std::size_t Gone = 0;                     // events whose name no longer stood when met
  std::size_t Events() const {
    std::size_t events = Gone;
    for (const auto& [owner, count] : ByOwner) events += count;
    return events;
  }
};

class TFolderWatch {
 public:
  // Watches the very folder held open (not whatever its path leads to later). Null with the
  // reason (a 1251 text) when it cannot be watched: a network file system, whose other clients'
  // changes no watch sees, or no watch to be had (the account's limit of watches).
  static std::unique_ptr<TFolderWatch> Start(const TOpenFolder& folder, std::string& reason);
  // Tests: the next `count` starts in this process fail as for a folder on a network share.
  static void FailNextStarts(int count);
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Takes up to maxEvents events that came since the last call, in their order, and appends the
  // names (1251) of those that made or moved an entry in whose name ends with nameEnding; events
  // of other names cost no conversion. True when no event was waiting afterwards.
  bool Next(std::size_t maxEvents, std::vector<std::string>& out, std::string_view nameEnding);
  // Whether names were lost since the last call that asked: the queue ran over, or the watch
  // ended (the folder was removed, moved or its file system unmounted). Asking clears it. owners
  // (when given) gets whose entries made the last RecentKept events (of any ending) read before
  // the queue ran over (none when it did not): whose entries filled it.
  bool TakeLost(TEventOwners* owners = nullptr);
  // Whose entries made the last RecentKept events read so far (of any ending).
  TEventOwners RecentOwners();
  static constexpr std::size_t RecentKept = 64;
  // The descriptor to wait on for events (a notifier of the thread that reads the watch).
  int Descriptor() const { return FFd; }
  // Whether events wait to be taken (read already, or still in the kernel's queue).
  bool Waiting() const;
  // Whether the watch has ended: it sees nothing more.
  bool Ended() const { return FEnded; }
  // The watched folder's device and inode.
  unsigned long long Device() const { return FDevice; }
  unsigned long long Inode() const { return FInode; }

 private:
  TFolderWatch(int fd, std::string folderPath, unsigned long long device, unsigned long long inode)
      : FFd(fd), FFolderPath(std::move(folderPath)), FDevice(device), FInode(inode) {}
  bool Fill();
  void LookAtRecent();
  TEventOwners OwnersOfRecent() const;

  int FFd = -1;
  std::string FFolderPath;  // the watched folder's, where the entries of recent events are looked up
  unsigned long long FDevice = 0, FInode = 0;
  std::vector<char> FBuffer;  // events read and not yet taken, from FAt
  std::size_t FAt = 0;
  bool FLost = false, FEnded = false;
  // The last events read, of any ending, in a ring (their names' storage reused): each one's
  // entry is looked up once, before the next read from the kernel and before the watch's
  // caller gets its events, so all the events of one read are looked up at its moment.
  struct TRecent {
    std::string Name;  // as the system names it
    std::optional<unsigned> Owner;  // none: gone when looked up
  };
  TRecent FRecent[RecentKept];
  std::size_t FRecentAt = 0, FUnlooked = 0;  // FUnlooked: the newest entries not looked up yet
  TEventOwners FOverflowedBy;
};

}  // namespace platform
