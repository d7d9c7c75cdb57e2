// A private temporary copy of a file: mkstemp in the temp folder, then a plain byte copy.
#include "platform/TempCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "platform/PrivateFiles.h"
#include "platform/Text1251.h"

namespace platform {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string MakeTempCopy(std::string_view fileName1251, std::string_view prefix) {
  const int in = ::open(OsPath(fileName1251).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
  std::string pattern = TempFolder() + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int out = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (out < 0) {
    const int error = errno;
    ::close(in);
    throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(error));
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  const int error = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(name.data());
    throw std::runtime_error(std::string("cannot copy: ") + std::strerror(error));
  }
  return FromOsPath(name.data());
}

}  // namespace platform
