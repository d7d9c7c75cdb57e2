// pelosrv: the scales server. pelosrv -start | -test | -debug
#include "platform/InstanceLock.h"
#include "platform/QtTermination.h"
#include "platform/QtTranslations.h"
#include "platform/WinMsg.h"
#include "scales_server/Debug.h"
#include "scales_server/MainForm.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// Says in the log and on standard error why the server does not start; the exit code for it.
int CannotStart(const std::string& why, int code = 1) {
  pelo::ProgramLog().Message("pelosrv cannot start: %s", why.c_str());
  std::fprintf(stderr, "pelosrv cannot start: %s\n", why.c_str());
  return code;
}

// A window message of another build (an rlk of another build still running beside this server).
void LogStrayMessage(const char* text) { pelo::ProgramLog().Message("%s", text); }

}  // namespace

int main(int argc, char** argv) {
  // the mode is the first argument, compared case-sensitively; anything else is a usage error
  const char* given = argc < 2 ? nullptr : argv[1];
  pelo::TStartMode mode;
  if (given && std::strcmp(given, "-start") == 0) mode = pelo::TStartMode::Start;
  else if (given && std::strcmp(given, "-test") == 0) mode = pelo::TStartMode::Test;
  else if (given && std::strcmp(given, "-debug") == 0) mode = pelo::TStartMode::Debug;
  else
    return CannotStart(std::string("the first argument must be -start, -test or -debug (") +
                           (given ? std::string("given: ") + given : std::string("none given")) + ")",
                       2);

  platform::SetStrayMessageReporter(LogStrayMessage);
  platform::TInstanceLock instance(pelo::kServerCaption);
  if (!instance.Held()) {
    if (instance.Problem().empty()) return 0;   // a second instance ends silently
    return CannotStart(instance.Problem());
  }

  // started by the main program on a post without a display: no window is needed to serve
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  platform::InstallQtRussianTranslations();
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("RLK PELO Server");
  QApplication::setQuitOnLastWindowClosed(false);

  // SIGTERM and SIGINT end the program through its normal path, so the settings are saved
  // and the weighing thread and its files are closed
  platform::TTerminationSignals termination([](int) { QApplication::quit(); });

  int code = 0;
  try {
    pelo::TMainForm form(mode, pelo::ProgramFolder());
    code = QApplication::exec();
  } catch (const std::exception& e) {
    return CannotStart(e.what());
  }
  return code;
}
