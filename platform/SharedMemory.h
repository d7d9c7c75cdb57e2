// Named shared memory in the Windows manner: a file on /dev/shm's tmpfs, in a folder of the user's
// own that no other account can create names in, which exists only while some process holds it
// open, so a crashed holder leaves nothing stale. Presence is an open-file-description read lock
// on the object; the last holder unlinks it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TSharedMemory {
public:
  // Opens the object `name` (a plain name without '/'), creating it with `size` zero bytes
  // when nobody holds it. `init` runs once on a new object while no other process can see
  // its content yet. An existing object must hold at least `size` bytes.
  // Returns null with errno set on failure (EACCES: the name belongs to another user, or the
  // user has no folder for objects (FolderProblem says why); EINVAL: size 0 or a bad name;
  // EMSGSIZE: the existing object is smaller than `size`; ENOSPC: no room in /dev/shm for a new
  // object's pages, which are reserved when it is made), and then *why (when given) says which
  // call failed on which object and why, in words for a log.
  static std::unique_ptr<TSharedMemory> Open(const std::string& name, std::size_t size,
                                             void (*init)(void* data, std::size_t size) = nullptr,
                                             std::string* why = nullptr);
  ~TSharedMemory();

  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  void* Data() const { return FData; }
  std::size_t Size() const { return FSize; }
  // True when this call made the object (no process held it before).
  bool Created() const { return FCreated; }

  // Removes this user's objects whose names begin with `prefix` and that nobody holds: what
  // crashed holders left behind. An object being opened or held meanwhile stays.
  static void RemoveUnheld(const std::string& prefix);

  // What is wrong with the existing object `name` when Open refuses it: another user's object
  // under this user's name (only root can put one into the user's folder), one that group or
  // others can open, or no folder for objects. "" when there is none or it is sound.
  static std::string RefusalOf(const std::string& name);
  // The same for every object under this user's names whose names begin with `prefix`, and
  // the folder's own problem: one text each, for the log of a program that cannot start.
  static std::vector<std::string> RefusedObjects(const std::string& prefix);

  // The user's folder of objects, "/dev/shm/rlk-<uid>-<random>", found or made; "" when there
  // can be none, and then FolderProblem says why ("" when there is one).
  static std::string Folder();
  static std::string FolderProblem();
  // The file-system path of an object name (in Folder()), for outside checks; "" without one.
  static std::string PathOf(const std::string& name);
  // The shm name actually used: the given name with the user id appended.
  static std::string ObjectName(const std::string& name);

private:
  TSharedMemory(int fd, void* data, std::size_t size, bool created, std::string folder, std::string objectName);

  int FFd;
  void* FData;
  std::size_t FSize;
  bool FCreated;
  std::string FFolder;      // where the object was made
  std::string FObjectName;  // its name there
};

}  // namespace platform
