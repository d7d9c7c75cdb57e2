// FrameHost: the video capture server. FrameHost [-s] [-config <folder>] [-testsource <name>]...
#include "capture_server/CommandLine.h"
#include "capture_server/MainForm.h"
#include "capture_server/V4l2Catalog.h"
#include "core/Logger.h"
#include "platform/Files.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"
#include "platform/QtTermination.h"
#include "platform/QtTranslations.h"
#include "platform/V4l2.h"
#include "platform/WinMsg.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder() {
  const std::string path = platform::ProgramFilePath();
  return path.substr(0, path.rfind('/') + 1);
}

// The devices' saved settings: "CaptureDevices.ini" in the user's configuration folder.
std::string RegistryFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config && *config == '/') return std::string(config) + "/rlk/CaptureDevices.ini";
  if (home && *home == '/') return std::string(home) + "/.config/rlk/CaptureDevices.ini";
  return "";
}

// Says in the log and on standard error why FrameHost does not start; the exit code for it.
int CannotStart(const std::string& why) {
  Logger.Error("FrameHost cannot start: %s", why.c_str());
  std::fprintf(stderr, "FrameHost cannot start: %s\n", platform::Cp1251ToUtf8(why).c_str());  // a terminal reads UTF-8
  return 1;
}

// A window message of another build (an rlk of another build still running beside this server).
void LogStrayMessage(const char* text) { Logger.Warning("%s", text); }

}  // namespace

int main(int argc, char** argv) {
  // started by the main program on a post without a display: no window is needed to serve
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::SetStrayMessageReporter(LogStrayMessage);
  QApplication app(argc, argv);
  platform::InstallQtRussianTranslations();
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("FrameHost");
  QApplication::setQuitOnLastWindowClosed(false);
  // SIGTERM and SIGINT end it as its last client's leaving does: cameras and StreamTaps stopped,
  // the channel told that the server is gone
  platform::TTerminationSignals termination([](int) { QApplication::quit(); });

  try {
    const std::string programFolder = ProgramFolder();
    const TFrameHostOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), programFolder);
    TV4l2Catalog catalog(platform::SystemV4l2Io(), RegistryFile(), options.TestSources);
    const std::string streamTapPath = programFolder + "StreamTap";  // one path for the test and the start
    TMainForm form(options, catalog, platform::FileExists(streamTapPath), streamTapPath);
    if (!form.Serve()) {
      // The channel that does not open (no room in /dev/shm, an object of another user's) cannot
      // be served, and the operator must be told why: this is no second FrameHost.
      if (!form.ChannelProblem().empty()) return CannotStart(form.ChannelProblem());
      const std::vector<std::string> refusals = platform::TSharedMemory::RefusedObjects("");
      if (!refusals.empty()) {
        std::string why = refusals.front();
        for (std::size_t i = 1; i < refusals.size(); ++i) why += "; " + refusals[i];
        return CannotStart(why);
      }
      Logger.Info("another FrameHost serves the channel; this start ends");
      return 0;
    }
    return QApplication::exec();
  } catch (const std::exception& e) {
    return CannotStart(e.what());
  }
}
