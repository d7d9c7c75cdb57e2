// TLogFile and the line layout shared by every log. The text of the system is 1251; the log is read
// on Linux terminals, so it is converted to UTF-8 here and nowhere else.
#include "platform/LogFile.h"

#include "platform/Process.h"
#include "platform/Text1251.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

// Text mode on Windows: a lone LF becomes CR LF, and a CR LF already there stays one CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

std::string FormatLogMessage(int errnoAtCall, const char* format, va_list args) {
  if (!format) return {};
  std::string message = FormatV(format, args);
  if (std::strstr(format, "+LE")) message += " { " + SystemErrorText(errnoAtCall) + " }";
  return message;
}

std::string LogLine(const TLocalTime& now, std::string_view message1251, bool inUtf8) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d %03x\\%03x  ", now.Hour, now.Minute,
                now.Second, now.Millisecond, static_cast<unsigned>(ProcessId()),
                static_cast<unsigned>(ThreadId()));
  std::string line = prefix;
  line += message1251;
  line += '\n';
  return inUtf8 ? Cp1251ToUtf8(WithCrLf(line)) : WithCrLf(line);
}

std::string LogBanner(const TLocalTime& now) {
  char text[96];
  std::snprintf(text, sizeof text, "\r\n-===( %04d.%02d.%02d )=======================-\r\n\r\n",
                now.Year, now.Month, now.Day);
  return text;
}

std::string TLogFile::Open(std::string_view base1251, int firstNumber, int lastNumber) {
  const std::string base(base1251);
  std::string name = base + ".log";
  bool isOpen = FFile.Open(name);
  for (int i = firstNumber; !isOpen && i <= lastNumber; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%03d.log", i);
    name = base + suffix;
    isOpen = FFile.Open(name);
  }
  if (!isOpen) return {};
  FFile.Append(LogBanner(LocalTimeNow()));
  return name;
}

void WriteToStandardError(std::string_view bytes) {
  // a pipe nobody drains (a parent that does not read its child's output) must not stop the logger
  pollfd fd{2, POLLOUT, 0};
  if (::poll(&fd, 1, 0) != 1 || !(fd.revents & POLLOUT)) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(2, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool TLogFile::WriteLine(const TLocalTime& now, std::string_view message1251) {
  return FFile.Append(LogLine(now, message1251, FInUtf8));
}

}  // namespace platform
