// A folder held open, and everything done inside it relative to that handle, for folders that
// other users can write into (the exchange folder between posts): nothing inside is followed
// through a symbolic link, no open waits on a pipe, and no name leads out of the folder (names
// are plain names, without '/'). Names and errors are 1251 texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TEntryKind { RegularFile, Folder, Other };  // Other: links, pipes, sockets, devices

struct TFolderEntry {
  std::string Name;  // 1251
  TEntryKind Kind = TEntryKind::Other;
  unsigned long long Inode = 0;  // as the listing gives it
};

// Why ReadRegularFile gave no bytes. Missing, NoPermission and Failed (an I/O error, a share
// that answers ESTALE for a moment) say nothing about the file's content. NotRegular: a pipe, a
// socket or a device, whatever its mode lets this user do.
enum class TReadFailure { None, Missing, Folder, Link, NotRegular, TooLarge, NoPermission, Failed };

// Owner, group and mode of an entry, as they are (a link is not followed), with what tells it
// from any other entry and from itself before a change: device and inode, and the time of its
// last change (contents, mode, owner or name).
struct TEntryStat {
  TEntryKind Kind = TEntryKind::Other;
  unsigned Uid = 0, Gid = 0, Mode = 0;
  unsigned long long Device = 0, Inode = 0;
  long long ChangedNs = 0;
  long long ModifiedNs = 0;  // of its contents, as its owner may set it
  // The same entry, unchanged since.
  bool SameAs(const TEntryStat& other) const {
    return Device == other.Device && Inode == other.Inode && ChangedNs == other.ChangedNs;
  }
};

class TOpenFolder {
 public:
  // Opens the folder; its own path may pass through links (the administrator chose it).
  static std::optional<TOpenFolder> Open(std::string_view path1251, std::string& error);
  ~TOpenFolder();
  TOpenFolder(TOpenFolder&& other) noexcept;
  TOpenFolder& operator=(TOpenFolder&& other) noexcept;
  TOpenFolder(const TOpenFolder&) = delete;
  TOpenFolder& operator=(const TOpenFolder&) = delete;

  // The subfolder `name`, only when it is a real folder (no link) owned by this user. A missing
  // one is made: mode 0700, or, when this folder lets its group in, 0750 with this folder's group.
  std::optional<TOpenFolder> OwnSubfolder(std::string_view name, std::string& error) const;

  std::vector<TFolderEntry> Entries() const;
  // The bytes of `name` when it is a regular file of at most maxBytes: opened without following
  // a link and without waiting for a pipe's writer, then checked on the open file. nullopt with
  // the reason otherwise; a missing file gives kMissingEntry, a folder kFolderEntry.
  static constexpr const char* kMissingEntry = "нет такого файла";
  static constexpr const char* kFolderEntry = "папка";
  // failure (when given) gets the kind of the refusal; owner (when given) the user id of the file
  // that was read, as it was open.
  std::optional<std::string> ReadRegularFile(std::string_view name, std::size_t maxBytes, std::string& error,
                                             TReadFailure* failure = nullptr, unsigned* owner = nullptr) const;
  // Tests: the next `count` opens of ReadRegularFile in this process (of names ending with
  // nameEnding, when given) fail with errorNumber, as a share that answers EIO or ESTALE for a
  // moment would.
  static void FailNextReads(int errorNumber, int count, std::string_view nameEnding = {});
  std::optional<TEntryStat> Examine(std::string_view name) const;
  // The folder itself: its change time moves with every name made, removed or renamed in it.
  std::optional<TEntryStat> ExamineSelf() const;
  // Whether anything at all is there under the name (a dangling link too).
  bool Holds(std::string_view name) const;
  // Moves the entry itself (a link stays a link, never followed) into `target` under the same
  // name, replacing an older entry of that name there. False with the reason.
  bool MoveInto(std::string_view name, const TOpenFolder& target, std::string& error) const;
  // Removes the entry itself (never a folder); true when nothing is there afterwards.
  bool Remove(std::string_view name) const;

 private:
  friend class TFolderPages;
  friend class TFolderWatch;
  explicit TOpenFolder(int fd) : FFd(fd) {}
  int FFd = -1;
};

// The entries of a folder read a page at a time, over a reading position of its own that stays
// open between pages: a folder of a million names is read over many short calls.
class TFolderPages {
 public:
  explicit TFolderPages(const TOpenFolder& folder);
  ~TFolderPages();
  TFolderPages(const TFolderPages&) = delete;
  TFolderPages& operator=(const TFolderPages&) = delete;

  // Reads up to maxEntries more entries ("." and ".." never) and appends those whose names end
  // with nameEnding (all when it is empty); true once the pass has read the whole folder (and
  // when the folder could not be read). Names that do not end so cost no conversion.
  bool Next(std::size_t maxEntries, std::vector<TFolderEntry>& out, std::string_view nameEnding = {});
  // Entries read so far, of every name.
  std::size_t Read() const { return FRead; }

 private:
  void* FDir = nullptr;  // DIR*
  std::size_t FRead = 0;
};

}  // namespace platform
