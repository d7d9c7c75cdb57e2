// A folder watched over inotify; see FolderWatch.h.
// The watch is put on the open folder through /proc/self/fd, so it is the folder held open, even
// when its path has come to lead elsewhere. Events are read without waiting into a buffer and
// taken from it a bounded number at a time; what is left waits in the buffer or in the kernel's
// queue, which runs over (one IN_Q_OVERFLOW) once it holds max_queued_events. The entries of the
// last events are looked up when their events are read (the kernel's events carry no owner), a
// look each at most RecentKept a read.
#include "platform/FolderWatch.h"

#include "platform/FileMove.h"
#include "platform/OpenFolder.h"
#include "platform/Text1251.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

namespace platform {
namespace {

constexpr std::size_t ReadBytes = 64 * 1024;  // many events a read; at least one of the longest name
std::atomic<int> FailingStarts{0};

// File systems whose other clients' changes reach no watch on this machine, by statfs magic.
const char* NetworkFileSystem(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x6969: return "NFS";
    case 0xFF534D42: return "CIFS";
    case 0xFE534D42: return "SMB2";
    case 0x517B: return "SMB";
    case 0x65735546: return "FUSE";
    case 0x01021997: return "9P";
    case 0x00C36400: return "Ceph";
    case 0x5346414F: return "AFS";
    case 0x73757245: return "Coda";
    case 0x564C: return "NCP";
    case 0x7461636F: return "OCFS2";
    case 0x01161970: return "GFS2";
    case 0x0BD00BD0: return "Lustre";
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<TFolderWatch> TFolderWatch::Start(const TOpenFolder& folder, std::string& reason) {
  struct stat st {};
  struct statfs fs {};
  if (::fstat(folder.FFd, &st) != 0 || ::fstatfs(folder.FFd, &fs) != 0) {
    reason = "папка не проверяется: " + ErrorText(errno);
    return nullptr;
  }
  const char* network = NetworkFileSystem(static_cast<long>(fs.f_type));
  if (FailingStarts > 0 && FailingStarts-- > 0) network = "NFS";
  if (network) {
    reason = std::string("папка на сетевой файловой системе (") + network +
             "): изменения, сделанные с других машин, отсюда не видны";
    return nullptr;
  }
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    reason = "слежение за папками недоступно: " + ErrorText(errno);
    return nullptr;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(folder.FFd);
  if (::inotify_add_watch(fd, self.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR) < 0) {
    reason = "за папкой нельзя следить: " + ErrorText(errno);
    ::close(fd);
    return nullptr;
  }
  // The folder's path as it is now, where recent events' entries are looked up while it still
  // leads to this folder: the watch holds nothing open in it, so it can be removed or unmounted.
  char path[4096];
  const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
  std::string folderPath = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  return std::unique_ptr<TFolderWatch>(new TFolderWatch(fd, std::move(folderPath), st.st_dev, st.st_ino));
}

void TFolderWatch::FailNextStarts(int count) { FailingStarts = count; }

TFolderWatch::~TFolderWatch() {
  if (FFd >= 0) ::close(FFd);
}

// The entries of the recent events not looked up yet: each one's owner as it stands now, or gone.
// A name is looked up once, and once more when it was gone: a file renamed back and forth stands
// under one of its names at any moment, and may have moved between two look-ups.
void TFolderWatch::LookAtRecent() {
  if (FUnlooked == 0) return;
  // The folder by its path, while that still leads to the watched folder (else nothing is known).
  const int folder = FFolderPath.empty() ? -1 : ::open(FFolderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat self {};
  const bool same = folder >= 0 && ::fstat(folder, &self) == 0 && self.st_dev == FDevice && self.st_ino == FInode;
  std::map<std::string_view, std::optional<unsigned>> owners;
  const auto look = [&](std::string_view name) {
    struct stat st {};
    std::optional<unsigned> owner;
    if (same && ::fstatat(folder, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) owner = st.st_uid;
    return owner;
  };
  for (std::size_t i = 1; i <= FUnlooked; ++i) owners.emplace(FRecent[(FRecentAt - i) % RecentKept].Name, std::nullopt);
  for (auto& [name, owner] : owners) owner = look(name);
  for (auto& [name, owner] : owners)
    if (!owner) owner = look(name);
  for (std::size_t i = 1; i <= FUnlooked; ++i) {
    TRecent& recent = FRecent[(FRecentAt - i) % RecentKept];
    recent.Owner = owners[recent.Name];
  }
  if (folder >= 0) ::close(folder);
  FUnlooked = 0;
}

TEventOwners TFolderWatch::OwnersOfRecent() const {
  TEventOwners owners;
  for (const TRecent& recent : FRecent) {
    if (recent.Name.empty()) continue;  // no event yet
    if (recent.Owner) ++owners.ByOwner[*recent.Owner];
    else ++owners.Gone;
  }
  return owners;
}

TEventOwners TFolderWatch::RecentOwners() {
  LookAtRecent();
  return OwnersOfRecent();
}

// Reads what the kernel holds into the buffer; false when nothing was waiting (or the watch
// cannot be read any more).
bool TFolderWatch::Fill() {
  FBuffer.resize(ReadBytes);
  FAt = 0;
  for (;;) {
    const ssize_t n = ::read(FFd, FBuffer.data(), FBuffer.size());
    if (n > 0) {
      FBuffer.resize(static_cast<std::size_t>(n));
      return true;
    }
    FBuffer.clear();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) FLost = FEnded = true;
    return false;
  }
}

bool TFolderWatch::Next(std::size_t maxEvents, std::vector<std::string>& out, std::string_view nameEnding) {
  if (FEnded) return true;
  const std::string osEnding = OsPath(nameEnding);
  struct TLooksAtTheEnd {  // the caller gets the events of this read with their entries looked up
    TFolderWatch& Watch;
    ~TLooksAtTheEnd() { Watch.LookAtRecent(); }
  } looks{*this};
  for (std::size_t taken = 0; taken < maxEvents; ++taken) {
    if (FAt >= FBuffer.size()) {
      LookAtRecent();  // at the moment of the read that brought their events
      if (!Fill()) return true;
    }
    inotify_event e;
    if (FAt + sizeof e > FBuffer.size()) {  // the kernel hands whole events: never so
      FAt = FBuffer.size();
      continue;
    }
    std::memcpy(&e, FBuffer.data() + FAt, sizeof e);  // the buffer keeps no alignment for a copy's sake
    const char* name = FBuffer.data() + FAt + sizeof e;
    FAt += sizeof e + e.len;
    if (e.mask & IN_Q_OVERFLOW) {
      FLost = true;
      LookAtRecent();
      FOverflowedBy = OwnersOfRecent();
    }
    if (e.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF)) FLost = FEnded = true;
    if (!(e.mask & (IN_CREATE | IN_MOVED_TO)) || e.len == 0) continue;
    const std::string_view osName(name, ::strnlen(name, e.len));
    TRecent& recent = FRecent[FRecentAt++ % RecentKept];
    recent.Name.assign(osName);
    recent.Owner.reset();
    FUnlooked = std::min(FUnlooked + 1, RecentKept);
    if (osName.ends_with(osEnding)) out.push_back(FromOsPath(osName));
  }
  return false;
}

bool TFolderWatch::Waiting() const {
  if (FEnded) return false;
  if (FAt < FBuffer.size()) return true;
  pollfd events{FFd, POLLIN, 0};
  return ::poll(&events, 1, 0) > 0 && (events.revents & POLLIN) != 0;
}

bool TFolderWatch::TakeLost(TEventOwners* owners) {
  const bool lost = FLost;
  FLost = false;
  if (owners) *owners = std::move(FOverflowedBy);
  FOverflowedBy = {};
  return lost;
}

}  // namespace platform
