// TAppendFile over an O_APPEND descriptor.
#include "platform/AppendFile.h"

#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

TAppendFile::~TAppendFile() { Close(); }

bool TAppendFile::Open(std::string_view fileName) {
  // Closing first means reopening never leaks the previous descriptor.
  Close();
  // logs may hold what operators did and saw: the user's alone (see PrivateFiles.h)
  FFd = ::open(OsPath(fileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The 0600 given to open only applies when the file is created.
  if (FFd >= 0) TakeAwayOthersAccess(FFd);
  return FFd >= 0;
}

bool TAppendFile::Append(std::string_view bytes) {
  if (FFd < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(FFd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte or failed write ends with false; a partial write goes round again with the
    // remaining bytes.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TAppendFile::Reserve(std::size_t bytes) {
  struct stat st {};
  if (FFd < 0 || ::fstat(FFd, &st) != 0) return false;
  // KEEP_SIZE allocates from the current end without changing st_size; a 1000-byte file with 4096
  // reserved gets blocks for bytes 1000 to 5095.
  return ::fallocate(FFd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes)) == 0;
}

void TAppendFile::Close() {
  if (FFd >= 0) ::close(FFd);
  // Reset to -1 so that a second Close, or the destructor after Close, closes nothing.
  FFd = -1;
}

}  // namespace platform
