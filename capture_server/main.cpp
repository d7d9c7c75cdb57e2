// FrameHost: the video capture server. FrameHost [-s] [-config <folder>]
#include "capture_server/CommandLine.h"
#include "capture_server/MainForm.h"
#include "capture_server/TestSourceCatalog.h"
#include "platform/Files.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder() {
  const std::string path = platform::ProgramFilePath();
  return path.substr(0, path.rfind('/') + 1);
}

// Test sources listed for discovery: RLK_TEST_CAMERAS holds their names separated by ';'.
std::vector<std::string> ListedTestSources() {
  std::vector<std::string> names;
  const char* value = std::getenv("RLK_TEST_CAMERAS");
  std::string text = value ? value : "";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  // started by the main program on a post without a display: no window is needed to serve
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("FrameHost");
  QApplication::setQuitOnLastWindowClosed(false);

  const std::string programFolder = ProgramFolder();
  const TFrameHostOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), programFolder);
  TTestSourceCatalog catalog(ListedTestSources());
  const bool streamTapPresent = platform::FileExists(programFolder + "StreamTap");
  TMainForm form(options, catalog, streamTapPresent);
  if (!form.Serve()) return 0;  // another FrameHost serves the channel: end silently
  return QApplication::exec();
}
