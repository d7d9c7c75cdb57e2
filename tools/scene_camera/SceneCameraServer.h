// The scene camera as a network camera: serves its pictures as MJPEG over HTTP
// (multipart/x-mixed-replace), as IP cameras do, on the loopback address only. "/front" (or
// "/") is the front view with the number plate, "/side" the side view; "/switched" (with a switch
// record, see SwitchFollower.h) shows the side view while the switch selects channel 1 and the front
// view otherwise, both at full size, as the one capture input behind a video switch. "/front.ts"
// and "/side.ts" are the same views as H.264 with B-frames in an MPEG-TS stream (TsEncoder.h), each
// picture with its time on the camera's clock, as a camera or a relay that sends B-frames gives
// them; any other path gets 404.
// Each period of the frame rate reads crossing.txt of the crossing folder once per view, whatever
// the number of clients; a picture is rendered only when it changes (a truck comes or goes, the
// side view while a truck moves), so an idle camera costs next to nothing.
//
// Per client: request read -> header sent -> a picture each period -> the client goes or the
// server stops (a send that blocks for 2 s counts as gone).
#pragma once

#include "tools/scene_camera/SceneRenderer.h"
#include "tools/scene_camera/SwitchFollower.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TSceneCameraOptions {
  int Port = 0;                 // 0: any free port
  int FramesPerSecond = 10;
  int Width = 1280, Height = 720;
  int Quality = 90;
  int BFrames = 2;              // of the H.264 views
  std::string CrossingFolder;
  std::string SwitchRecord;     // the adapter stand-in's record; empty: no "/switched"
};

class TSceneCameraServer {
public:
  // Listens at once; throws std::runtime_error when the port cannot be had.
  TSceneCameraServer(const TSceneRenderer& renderer, TSceneCameraOptions options);
  ~TSceneCameraServer();   // stops and joins every thread
  int Port() const { return FPort; }
  int Clients() const { return FClients; }

private:
  struct TCached {
    int64_t Period = -1;
    std::string Scene;   // what the picture shows: the truck and, for the side view, the moment
    std::shared_ptr<const TRgbImage> Image;
    std::shared_ptr<const std::vector<uint8_t>> Jpeg;   // of Image, once a client asked for it
  };
  struct TClient {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };

  void AcceptLoop();
  void Serve(int fd);
  // The H.264 stream of a view, until the client goes or the server stops.
  void ServeTs(int fd, TSceneView view);
  // The picture of a period, rendered when what it shows changed; fullSize: the side view at the
  // front view's size (the switched stream keeps one size). Caller holds FRenderLock.
  TCached& RenderLocked(TSceneView view, bool fullSize, int64_t period);
  std::shared_ptr<const std::vector<uint8_t>> Picture(TSceneView view, bool fullSize, int64_t period);
  std::shared_ptr<const TRgbImage> Image(TSceneView view, int64_t period);
  TSceneView SwitchedView();

  const TSceneRenderer& FRenderer;
  const TSceneCameraOptions FOptions;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FClients{0};
  std::mutex FRenderLock;   // guards FCache and the renderer, which is not thread-safe
  TCached FCache[3];   // front, side, side at full size
  std::mutex FSwitchLock;
  TSwitchFollower FSwitch;
  std::list<TClient> FClientThreads;   // only the acceptor touches it, until the destructor joins it
  std::thread FAcceptor;
};
