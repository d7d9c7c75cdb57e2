// The choice of the display platform before the application object exists.
#include "core/shell/DisplayPlatform.h"

#include <cstdlib>
#include <filesystem>

#include "core/Logger.h"

TDisplayChoice ChooseDisplayPlatform(const char* qpa, const char* display,
                                     const std::function<bool(const std::string&)>& socketExists) {
  if (qpa && *qpa) return {};
  const std::string d = display ? display : "";
  const size_t colon = d.rfind(':');
  bool reachable = false;
  if (colon != std::string::npos && colon + 1 < d.size()) {
    const std::string host = d.substr(0, colon);
    const std::string number = d.substr(colon + 1, d.find('.', colon) - colon - 1);
    // A local display is its socket file; a remote one (ssh forwarding) is taken on trust.
    reachable = !(host.empty() || host == "unix") || socketExists("/tmp/.X11-unix/X" + number);
  }
  if (reachable) return {"xcb", ""};
  return {"", "no X display reachable (DISPLAY=\"" + d +
                  "\"): using Qt's default platform, widget windows may not move or snap"};
}

void SelectDisplayPlatform() {
  const TDisplayChoice choice = ChooseDisplayPlatform(
      std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      });
  if (!choice.Platform.empty()) setenv("QT_QPA_PLATFORM", choice.Platform.c_str(), 1);
  if (!choice.LogLine.empty()) Logger.Warning("%s", choice.LogLine.c_str());
}
