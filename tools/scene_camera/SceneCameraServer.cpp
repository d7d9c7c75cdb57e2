// The scene camera's MJPEG server.
#include "tools/scene_camera/SceneCameraServer.h"

#include "tools/scene_camera/JpegEncoder.h"
#include "tools/scene_camera/TsEncoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Reading stops at 4096 bytes even when the header has not ended, and the request is judged by
// what came.
constexpr int MaxRequestBytes = 4096;
// All reads of one request share this 2 s deadline; past it the path is empty and the client gets
// 404.
constexpr int RequestWaitMs = 2000;

// One send must take the whole buffer: a short send, as when the 2 s send timeout runs out, counts
// as failure and ends the client; MSG_NOSIGNAL makes a closed peer an error rather than SIGPIPE.
bool SendAll(int fd, const void* data, size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The path of an HTTP GET request, "" when the request is not one.
std::string RequestPath(int fd) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestWaitMs);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < MaxRequestBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    request.append(buffer, static_cast<size_t>(n));
  }
  if (request.compare(0, 4, "GET ") != 0) return "";
  const size_t end = request.find(' ', 4);
  return end == std::string::npos ? "" : request.substr(4, end - 4);
}

// Wall-clock milliseconds: every client divides the same clock by the same period, so clients
// within one frame ask for the same period and share its cached picture.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TSceneCameraServer::TSceneCameraServer(const TSceneRenderer& renderer, TSceneCameraOptions options)
    : FRenderer(renderer), FOptions(std::move(options)), FSwitch(FOptions.SwitchRecord) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // only this machine's programs see the camera
  address.sin_port = htons(static_cast<uint16_t>(FOptions.Port));
  socklen_t length = sizeof address;
  // With Port 0 the system picks a port, and getsockname reads it back into address for FPort.
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(FListen, 8) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is read before close can change it.
    const std::string why = std::strerror(errno);
    if (FListen >= 0) ::close(FListen);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(FOptions.Port) + ": " + why);
  }
  FPort = ntohs(address.sin_port);
  // The acceptor starts only once the socket listens and FPort is set.
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TSceneCameraServer::~TSceneCameraServer() {
  // FStop ends the acceptor within its 100 ms poll and each client loop at its next check; the
  // acceptor is joined before the list because only it changes FClientThreads.
  FStop = true;
  FAcceptor.join();
  for (TClient& c : FClientThreads) c.Thread.join();
  ::close(FListen);
}

void TSceneCameraServer::AcceptLoop() {
  while (!FStop) {
    // Finished clients are joined and dropped on each pass; Done is set after close, so their join
    // returns at once.
    FClientThreads.remove_if([](TClient& c) {
      if (!*c.Done) return false;
      c.Thread.join();
      return true;
    });
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A send that blocks 2 s fails, which SendAll turns into the end of that client.
    const timeval sendWait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    // Done is shared by the thread and its list entry, so the acceptor tests it without joining.
    auto done = std::make_shared<std::atomic<bool>>(false);
    FClientThreads.push_back({std::thread([this, fd, done] {
                                Serve(fd);
                                ::close(fd);
                                *done = true;
                              }),
                              done});
  }
}

TSceneView TSceneCameraServer::SwitchedView() {
  std::lock_guard lock(FSwitchLock);
  return FSwitch.Channel() == 1 ? TSceneView::Side : TSceneView::Front;
}

// Slots: 0 front, always full size; 1 side at half size; 2 side at full size. Within one period
// the slot comes back without reading crossing.txt again, which is what limits the reads to one
// per period and view.
TSceneCameraServer::TCached& TSceneCameraServer::RenderLocked(TSceneView view, bool fullSize, int64_t period) {
  const bool half = view == TSceneView::Side && !fullSize;
  TCached& cached = FCache[view == TSceneView::Front ? 0 : half ? 1 : 2];
  if (cached.Period == period && cached.Image) return cached;
  cached.Period = period;
  // The period's start on the wall clock: at 10 fps period 52 is 5200 ms.
  const int64_t nowMs = period * (1000 / FOptions.FramesPerSecond);
  const auto truck = pelosim::TCrossingBoard::Read(FOptions.CrossingFolder);
  const bool inView = TSceneRenderer::InView(truck, nowMs);
  // The scene key is empty with no truck in view, the crossing text for the front view, and that
  // text plus the period for the side, so the side is redrawn every period while a truck shows and
  // the front only when the truck changes.
  const std::string scene = !inView ? "" : view == TSceneView::Front ? pelosim::FormatCrossing(*truck)
                                                                     : pelosim::FormatCrossing(*truck) + std::to_string(period);
  if (cached.Image && cached.Scene == scene) return cached;
  const int width = half ? FOptions.Width / 2 : FOptions.Width;
  const int height = half ? FOptions.Height / 2 : FOptions.Height;
  cached.Image = std::make_shared<const TRgbImage>(FRenderer.Render(view, inView ? truck : std::nullopt, nowMs, width, height));
  // The old JPEG no longer matches the image; Picture encodes the new one when first asked.
  cached.Jpeg.reset();
  cached.Scene = scene;
  return cached;
}

// Each rendered picture is encoded once however many MJPEG clients ask; the shared pointer keeps
// the bytes alive for a client still sending them after the slot moved on.
std::shared_ptr<const std::vector<uint8_t>> TSceneCameraServer::Picture(TSceneView view, bool fullSize, int64_t period) {
  std::lock_guard lock(FRenderLock);
  TCached& cached = RenderLocked(view, fullSize, period);
  if (!cached.Jpeg) cached.Jpeg = std::make_shared<const std::vector<uint8_t>>(EncodeJpeg(*cached.Image, FOptions.Quality));
  return cached.Jpeg;
}

// Always the half-size picture for the side view.
std::shared_ptr<const TRgbImage> TSceneCameraServer::Image(TSceneView view, int64_t period) {
  std::lock_guard lock(FRenderLock);
  return RenderLocked(view, false, period).Image;
}

// Unknown paths, and "/switched" without a switch record, get 404 and never count in FClients; a
// stream counts from its header until it ends, TS ones included.
void TSceneCameraServer::Serve(int fd) {
  const std::string path = RequestPath(fd);
  const bool side = path == "/side";
  const bool switched = path == "/switched" && !FOptions.SwitchRecord.empty();
  const bool ts = path == "/front.ts" || path == "/side.ts";
  if (path != "/" && path != "/front" && !side && !switched && !ts) {
    const char* notFound = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    SendAll(fd, notFound, std::strlen(notFound));
    return;
  }
  ++FClients;
  if (ts) {
    ServeTs(fd, path == "/side.ts" ? TSceneView::Side : TSceneView::Front);
    --FClients;
    return;
  }
  const std::string head = "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\n"
                           "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
  bool ok = SendAll(fd, head.data(), head.size());
  const int64_t periodMs = 1000 / FOptions.FramesPerSecond;
  while (ok && !FStop) {
    // A client that comes mid-period gets that period's picture at once.
    const int64_t period = NowMs() / periodMs;
    const auto jpeg = switched ? Picture(SwitchedView(), true, period)
                               : Picture(side ? TSceneView::Side : TSceneView::Front, false, period);
    const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg->size()) +
                             "\r\n\r\n";
    // An empty JPEG, from a failed encode, ends the stream as a failed send does.
    ok = !jpeg->empty() && SendAll(fd, part.data(), part.size()) && SendAll(fd, jpeg->data(), jpeg->size()) &&
         SendAll(fd, "\r\n", 2);
    // Waits for the next period in steps of at most 20 ms: a 100 ms period at 10 fps is checked
    // about five times, so a frame goes out within about 20 ms of its period starting.
    while (ok && !FStop && NowMs() / periodMs == period)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(periodMs, 20)));
  }
  --FClients;
}

void TSceneCameraServer::ServeTs(int fd, TSceneView view) {
  const std::string head = "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nContent-Type: video/mp2t\r\n\r\n";
  if (!SendAll(fd, head.data(), head.size())) return;
  const int64_t periodMs = 1000 / FOptions.FramesPerSecond;
  // The stream's clock starts at 0 when the client comes: at 10 fps, three periods later a picture
  // is stamped 300 ms.
  const int64_t firstPeriod = NowMs() / periodMs;
  // Made from the first picture's size and kept; the view is fixed and its picture size comes from
  // the options, so the size stays the same for the whole stream.
  std::unique_ptr<TTsEncoder> encoder;
  bool ok = true;
  while (ok && !FStop) {
    const int64_t period = NowMs() / periodMs;
    const auto image = Image(view, period);
    try {
      if (!encoder)
        encoder = std::make_unique<TTsEncoder>(image->Width, image->Height, FOptions.FramesPerSecond, FOptions.BFrames);
    } catch (const std::exception& e) {
      // A failed encoder setup ends the stream after its header; Serve then lowers FClients.
      std::fprintf(stderr, "scenecam: %s\n", e.what());
      return;
    }
    // the camera's clock: from when the client came
    const std::vector<uint8_t> bytes = encoder->Encode(*image, (period - firstPeriod) * periodMs);
    // An empty chunk sends nothing and does not end the stream.
    ok = bytes.empty() || SendAll(fd, bytes.data(), bytes.size());
    while (ok && !FStop && NowMs() / periodMs == period)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(periodMs, 20)));
  }
}
