// New names in a folder held open, learnt as they appear (inotify), for the exchange folder
// between posts: a listing of a folder that holds a flood takes minutes, while a name made or
// moved into the folder is learnt at the next read of its watch. What a watch cannot see is left
// to listings: names that came before it started or while its queue ran over, and changes made
// by other machines to a folder on a network share (such a folder is not watched at all).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TOpenFolder;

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
  // ended (the folder was removed, moved or its file system unmounted). Asking clears it. among
  // (when given) gets the names (1251) of the last events read before the queue ran over, of
  // any ending: whose entries filled it.
  bool TakeLost(std::vector<std::string>* among = nullptr);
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
  TFolderWatch(int fd, unsigned long long device, unsigned long long inode) : FFd(fd), FDevice(device), FInode(inode) {}
  bool Fill();

  int FFd = -1;
  unsigned long long FDevice = 0, FInode = 0;
  std::vector<char> FBuffer;  // events read and not yet taken, from FAt
  std::size_t FAt = 0;
  bool FLost = false, FEnded = false;
  // The names of the last events read, of any ending, in a ring (their storage reused), and
  // those that stood in it when the queue last ran over.
  static constexpr std::size_t RecentKept = 32;
  std::string FRecent[RecentKept];
  std::size_t FRecentAt = 0;
  std::vector<std::string> FOverflowedBy;
};

}  // namespace platform
