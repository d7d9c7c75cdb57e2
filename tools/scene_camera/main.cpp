// scenecam: the scene camera of a simulated post, a network camera on this machine.
//   scenecam --crossing DIR [--port N] [--fps N] [--size WxH] [--quality Q] [--font FILE]
//            [--switch-record FILE] [--bframes N]
// Serves MJPEG over HTTP on 127.0.0.1:N (0 or no --port: a free port), "/front" and "/side",
// showing the truck that pelosim --crossing DIR is rolling, and the same views as H.264 with N
// B-frames (2, 0 to 4) in MPEG-TS at "/front.ts" and "/side.ts". Prints "ready URL" when it
// listens and runs until it is stopped (SIGTERM, SIGINT). FrameHost reads it as the network camera
// whose address is that URL ([NetCam1] url=http://127.0.0.1:N/front in FrameHost.ini).
// --switch-record FILE adds "/switched", the camera the video switch selects (SwitchFollower.h).
#include "tools/scene_camera/SceneCameraServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

bool ReadInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: scenecam --crossing DIR [--port N] [--fps N] [--size WxH] [--quality Q] [--font FILE]\n"
               "                [--switch-record FILE] [--bframes N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TSceneCameraOptions options;
  std::string font = PIXWORK_PLATE_FONT;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return Usage();
    ++i;
    bool ok = true;
    if (a == "--crossing") options.CrossingFolder = value;
    else if (a == "--port") ok = ReadInt(value, 0, 65535, options.Port);
    else if (a == "--fps") ok = ReadInt(value, 1, 50, options.FramesPerSecond);
    else if (a == "--quality") ok = ReadInt(value, 30, 100, options.Quality);
    else if (a == "--font") font = value;
    else if (a == "--switch-record") options.SwitchRecord = value;
    else if (a == "--bframes") ok = ReadInt(value, 0, 4, options.BFrames);
    else if (a == "--size")
      ok = std::sscanf(value, "%dx%d", &options.Width, &options.Height) == 2 && options.Width >= 320 &&
           options.Height >= 240 && options.Width <= 3840 && options.Height <= 2160;
    else ok = false;
    if (!ok) return Usage();
  }
  if (options.CrossingFolder.empty()) return Usage();
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  try {
    TSceneRenderer renderer(font);
    TSceneCameraServer server(renderer, options);
    std::printf("ready http://127.0.0.1:%d/front\n", server.Port());
    std::fflush(stdout);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenecam: %s\n", e.what());
    return 1;
  }
}
