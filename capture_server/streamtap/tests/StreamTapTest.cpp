// The StreamTap program between a camera on the loopback address and a socket this test reads as
// FrameHost would, with pauses of the reading: the camera is read on while nobody takes pictures,
// and each picture comes with the moment its data came from the network.
#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/TapPipeline.h"
#include "capture_server/streamtap/tests/EncodeJpeg.h"
#include "capture_server/tests/H264Camera.h"
#include "capture_server/tests/LoopbackListener.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/UnixStream.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PictureWidth = 64, PictureHeight = 8;  // eight 8 x 8 blocks: one bit each

// A JPEG whose eight blocks show the bits of `number`, white for 1.
std::vector<std::uint8_t> NumberJpeg(int number) {
  return EncodeYuv420Jpeg(PictureWidth, PictureHeight, [number](AVFrame& frame) {
    for (int y = 0; y < PictureHeight; ++y)
      for (int x = 0; x < PictureWidth; ++x)
        frame.data[0][y * frame.linesize[0] + x] = (number >> (x / 8)) & 1 ? 235 : 16;
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < PictureHeight / 2; ++y) std::memset(frame.data[plane] + y * frame.linesize[plane], 128, PictureWidth / 2);
  });
}

// The number a picture as StreamTap sends it shows (B G R, bottom row first).
int NumberOf(const std::vector<std::uint8_t>& bgr) {
  int number = 0;
  const int row = PictureHeight / 2;
  for (int bit = 0; bit < 8; ++bit)
    if (bgr[(std::size_t(row) * PictureWidth + bit * 8 + 4) * 3 + 1] > 128) number |= 1 << bit;
  return number;
}

// A camera serving MJPEG over HTTP on 127.0.0.1 to one client: picture n (n = 0, 1, ... 255, and
// round again) every 40 ms, each with the moment it was sent.
class TNumberCamera {
public:
  // `damage` makes the JPEG the camera sends as picture n of its own (unchanged: returned as it is).
  explicit TNumberCamera(std::vector<std::uint8_t> (*damage)(int n, std::vector<std::uint8_t> jpeg) = nullptr) {
    for (int n = 0; n < 256; ++n) FJpegs.push_back(damage ? damage(n, NumberJpeg(n)) : NumberJpeg(n));
    FListen = ListenOnLoopback(1, &FPort);
    FThread = std::thread([this] { Serve(); });
  }
  ~TNumberCamera() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/cam"; }
  // When picture `number` was last sent before `beforeUs`; nullopt when it was not.
  std::optional<std::int64_t> SentUs(int number, std::int64_t beforeUs) {
    std::lock_guard guard(FLock);
    std::optional<std::int64_t> sent;
    for (const auto& [us, n] : FSent)
      if (n == number && us <= beforeUs) sent = us;
    return sent;
  }
  bool Empty() const { return FJpegs.front().empty(); }

private:
  void Serve() {
    int fd = -1;
    while (!FStop && fd < 0) {
      pollfd pfd{FListen, POLLIN, 0};
      if (::poll(&pfd, 1, 50) > 0) fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    char request[2048];
    ::recv(fd, request, sizeof request, 0);   // the request's path does not matter
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    for (int n = 0; ok && !FStop; n = (n + 1) % 256) {
      const std::vector<std::uint8_t>& jpeg = FJpegs[static_cast<std::size_t>(n)];
      const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
      {
        std::lock_guard guard(FLock);
        FSent.emplace_back(platform::MonotonicClockUs(), n);
      }
      ok = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL) > 0 &&
           ::send(fd, jpeg.data(), jpeg.size(), MSG_NOSIGNAL) > 0 && ::send(fd, "\r\n", 2, MSG_NOSIGNAL) > 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ::close(fd);
  }

  std::vector<std::vector<std::uint8_t>> FJpegs;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;  // guards FSent
  std::vector<std::pair<std::int64_t, int>> FSent;
  std::thread FThread;
};

// One picture as read from StreamTap's socket.
struct TReceived {
  std::vector<TClockVerdict> ClockRecords;  // sent before it
  std::optional<TPipeStampRecord> Stamp;
  int Number = -1;
  std::int64_t ReadUs = 0;   // when this test had read it whole
};

// FrameHost's end of the socket, read by the test: pictures of the number camera, or of another
// size with their number read by `numberOf`.
class TFrameHostEnd {
public:
  explicit TFrameHostEnd(const std::string& path) : FListener(path) {}
  TFrameHostEnd(const std::string& path, int width, int height, int (*numberOf)(const std::uint8_t*, int, int))
      : FListener(path), FWidth(width), FHeight(height), FNumberOf(numberOf) {}
  const std::string& Path() const { return FListener.Path(); }
  // The next picture, or nullopt after timeoutMs or on a protocol error.
  std::optional<TReceived> Next(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    TReceived picture;
    TPipeHeaderBytes header{};
    if (!Fill(header.data(), header.size(), deadline)) return std::nullopt;
    while (OpensClockRecord(header)) {
      TPipeClockBytes record{};
      std::copy(header.begin(), header.end(), record.begin());
      if (!Fill(record.data() + header.size(), record.size() - header.size(), deadline)) return std::nullopt;
      const std::optional<TClockVerdict> verdict = DecodeClockRecord(record);
      if (!verdict) return std::nullopt;
      picture.ClockRecords.push_back(*verdict);
      if (!Fill(header.data(), header.size(), deadline)) return std::nullopt;
    }
    if (OpensStampRecord(header)) {
      TPipeStampBytes record{};
      std::copy(header.begin(), header.end(), record.begin());
      if (!Fill(record.data() + header.size(), record.size() - header.size(), deadline)) return std::nullopt;
      picture.Stamp = DecodeStampRecord(record);
      if (!Fill(header.data(), header.size(), deadline)) return std::nullopt;
    }
    const TPipeFrameHeader h = DecodePipeFrameHeader(header);
    if (!IsValidPipeFrameHeader(h) || h.Width != FWidth || h.Height != FHeight) return std::nullopt;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(h.Size));
    if (!Fill(pixels.data(), pixels.size(), deadline)) return std::nullopt;
    picture.Number = FNumberOf ? FNumberOf(pixels.data(), FWidth, FHeight) : NumberOf(pixels);
    picture.ReadUs = platform::MonotonicClockUs();
    return picture;
  }

private:
  bool Fill(std::uint8_t* target, std::size_t count, std::chrono::steady_clock::time_point deadline) {
    std::size_t got = 0;
    while (got < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const int fd = FListener.Connected() ? FListener.ConnectionFd() : FListener.ListenFd();
      if (platform::WaitReadable(&fd, 1, 20) < 0) continue;
      if (!FListener.Connected()) {
        if (FListener.Accept() < 0) return false;
        continue;
      }
      const long n = FListener.Read(target + got, count - got);
      if (n == 0) return false;
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    return true;
  }

  platform::TUnixStreamListener FListener;
  const int FWidth = PictureWidth, FHeight = PictureHeight;
  int (*const FNumberOf)(const std::uint8_t*, int, int) = nullptr;
};

// StreamTap offered stamps sends one before every picture, with the moment the picture's data came
// (at most 100 ms after the camera sent it, on this machine's loopback); while FrameHost takes
// nothing for 2 s, StreamTap reads the camera on, and once FrameHost reads again it gets at most
// the one picture that was on its way, then the newest.
TEST(StreamTapProgram, PicturesComeStampedAndAfterAPauseOfFrameHostTheNewestComes) {
  TNumberCamera camera;
  ASSERT_FALSE(camera.Empty()) << "an MJPEG encoder";
  TTestFolder folder;
  TFrameHostEnd frameHost(folder / "tap.socket");
  platform::TChildProcess tap;
  ASSERT_TRUE(tap.Start(STREAMTAP_PATH, {frameHost.Path()}, camera.Url() + "\n" + StampOffer + "\n"));
  std::vector<TReceived> before;
  for (int i = 0; i < 10; ++i) {
    const std::optional<TReceived> picture = frameHost.Next(10000);
    ASSERT_TRUE(picture) << "picture " << i;
    before.push_back(*picture);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));   // FrameHost stopped
  const std::int64_t resumedUs = platform::MonotonicClockUs();
  std::vector<TReceived> after;
  for (int i = 0; i < 10; ++i) {
    const std::optional<TReceived> picture = frameHost.Next(5000);
    ASSERT_TRUE(picture) << "picture " << i << " after the pause";
    after.push_back(*picture);
  }
  tap.CloseInput();
  EXPECT_EQ(tap.WaitExit(5000), std::optional<int>(0)) << "its input closed: it ends by itself";

  const auto check = [&](const TReceived& p, const std::string& what) {
    ASSERT_TRUE(p.Stamp) << what << ": no stamp record";
    const std::optional<std::int64_t> sent = camera.SentUs(p.Number, p.Stamp->CaptureUs);
    ASSERT_TRUE(sent) << what << ": picture " << p.Number << " stamped before the camera sent it";
    EXPECT_LE(p.Stamp->CaptureUs - *sent, 100'000) << what << ": picture " << p.Number;
    EXPECT_LE(p.Stamp->CaptureUs, p.ReadUs) << what;
  };
  for (std::size_t i = 0; i < before.size(); ++i) check(before[i], "before the pause, " + std::to_string(i));
  for (std::size_t i = 0; i < after.size(); ++i) check(after[i], "after the pause, " + std::to_string(i));
  ASSERT_EQ(after.size(), 10u);
  // By when the camera sent them: the picture on its way when FrameHost stopped, then the newest.
  std::vector<std::int64_t> sent;
  for (const TReceived& p : after) sent.push_back(camera.SentUs(p.Number, p.ReadUs).value_or(0));
  EXPECT_LE(std::count_if(sent.begin(), sent.end(), [&](std::int64_t us) { return us < resumedUs - 200'000; }), 1)
      << "pictures of the pause reached FrameHost after it";
  EXPECT_GE(sent[1], resumedUs - 100'000) << "the newest picture next";
  if (after.front().Stamp && after.back().Stamp) {
    EXPECT_GT(after.back().Stamp->Skipped, after.front().Stamp->Skipped) << "the pictures of the pause, left out";
  }
}

// A StreamTap that is not offered stamps (an older FrameHost) sends frame headers only.
TEST(StreamTapProgram, WithoutAnOfferNoStampRecordIsSent) {
  TNumberCamera camera;
  TTestFolder folder;
  TFrameHostEnd frameHost(folder / "tap.socket");
  platform::TChildProcess tap;
  ASSERT_TRUE(tap.Start(STREAMTAP_PATH, {frameHost.Path()}, camera.Url() + "\n"));
  for (int i = 0; i < 3; ++i) {
    const std::optional<TReceived> picture = frameHost.Next(10000);
    ASSERT_TRUE(picture) << "picture " << i;
    EXPECT_FALSE(picture->Stamp) << "picture " << i;
  }
  tap.CloseInput();
  EXPECT_EQ(tap.WaitExit(5000), std::optional<int>(0));
}

// The pictures StreamTap sends of an H.264 camera, read until `last` or the camera's silence (the
// last few pictures stay in the demuxer and the decoder, which wait for more of the stream).
// FrameHost offers what `ownOffer` says of the stream's own times (nullptr: nothing, as an older
// FrameHost).
std::vector<TReceived> ReadH264(const TH264CameraOptions& options, TH264Camera& camera, int last,
                                const char* ownOffer = OwnTimesOffer) {
  TTestFolder folder;
  TFrameHostEnd frameHost(folder / "tap.socket", options.Width, options.Height, &TH264Camera::NumberOf);
  platform::TChildProcess tap;
  std::vector<TReceived> pictures;
  std::string input = camera.Url() + "\n" + StampOffer + "\n" + ClockOffer + "\n";
  if (ownOffer) input += std::string(ownOffer) + "\n";
  if (!tap.Start(STREAMTAP_PATH, {frameHost.Path()}, input)) return pictures;
  while (pictures.empty() || pictures.back().Number < last) {
    const std::optional<TReceived> picture = frameHost.Next(pictures.empty() ? 10000 : 5000);
    if (!picture) break;
    pictures.push_back(*picture);
  }
  tap.CloseInput();
  EXPECT_EQ(tap.WaitExit(5000), std::optional<int>(0));
  return pictures;
}

// The holds of this machine while it lives: a thread that sleeps a millisecond at a time notes
// each time it woke half StreamTap's BurstUs or more late (its threads, and this test's reading,
// held as long: a picture may wait for FrameHost longer than BurstUs and be left out).
class TMachineHolds {
public:
  TMachineHolds() : FThread([this] { Watch(); }) {}
  ~TMachineHolds() {
    FStop = true;
    FThread.join();
  }
  TMachineHolds(const TMachineHolds&) = delete;
  TMachineHolds& operator=(const TMachineHolds&) = delete;
  // Whether a hold ended within [fromUs, toUs] or spans it.
  bool HeldBetween(std::int64_t fromUs, std::int64_t toUs) {
    std::lock_guard guard(FLock);
    return std::any_of(FHolds.begin(), FHolds.end(),
                       [&](const auto& hold) { return hold.first <= toUs && hold.second >= fromUs; });
  }

private:
  void Watch() {
    std::int64_t lastUs = platform::MonotonicClockUs();
    while (!FStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::int64_t nowUs = platform::MonotonicClockUs();
      if (nowUs - lastUs >= 1'000 + TTapPipeline::BurstUs / 2) {
        std::lock_guard guard(FLock);
        FHolds.emplace_back(lastUs, nowUs);
      }
      lastUs = nowUs;
    }
  }

  std::atomic<bool> FStop{false};
  std::mutex FLock;   // guards FHolds
  std::vector<std::pair<std::int64_t, std::int64_t>> FHolds;
  std::thread FThread;
};

// The pictures between two of `pictures` that StreamTap left out while this machine held nothing
// back: from a while before the first was read (the frames of a P picture and the B pictures shown
// ahead of it come and are decoded at once) to when the second was. The pictures left out while
// this test, as FrameHost, or StreamTap was held (a busy machine) are not counted.
int LeftOutWhileKeptUp(const std::vector<TReceived>& pictures, int bFrames, TMachineHolds& holds) {
  int count = 0;
  const std::int64_t beforeUs = (bFrames + 2) * TH264Camera::PeriodUs + TTapPipeline::BurstUs;
  for (std::size_t i = 1; i < pictures.size(); ++i)
    if (!holds.HeldBetween(pictures[i - 1].ReadUs - beforeUs, pictures[i].ReadUs))
      count += pictures[i].Number - pictures[i - 1].Number - 1;
  return count;
}

// Pictures n = 2 (mod 6) cut short by 40 bytes (of these small pictures, into their tables: the
// test of a lossless picture among others cuts one within its scan), n = 4 (mod 6) with a header of
// a picture of no rows.
std::vector<std::uint8_t> DamagedNumberJpeg(int n, std::vector<std::uint8_t> jpeg) {
  if (n % 6 == 2) jpeg.resize(jpeg.size() - 40);
  if (n % 6 == 4) {
    const std::uint8_t sof[] = {0xFF, 0xC0};
    const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sof), std::end(sof));
    if (at != jpeg.end()) at[5] = at[6] = 0;
  }
  return jpeg;
}

// A camera sending damaged pictures among whole ones: StreamTap leaves each damaged one out and
// counts it, and goes on with the next picture.
TEST(StreamTapProgram, ADamagedOrCutShortPictureIsLeftOutCountedAndTheNextOneComes) {
  TNumberCamera camera(&DamagedNumberJpeg);
  ASSERT_FALSE(camera.Empty()) << "an MJPEG encoder";
  TTestFolder folder;
  TFrameHostEnd frameHost(folder / "tap.socket");
  platform::TChildProcess tap;
  ASSERT_TRUE(tap.Start(STREAMTAP_PATH, {frameHost.Path()}, camera.Url() + "\n" + StampOffer + "\n"));
  std::vector<TReceived> pictures;
  while (pictures.size() < 25) {
    const std::optional<TReceived> picture = frameHost.Next(10000);
    ASSERT_TRUE(picture) << "picture " << pictures.size() << " after picture "
                         << (pictures.empty() ? -1 : pictures.back().Number);
    pictures.push_back(*picture);
  }
  tap.CloseInput();
  EXPECT_EQ(tap.WaitExit(5000), std::optional<int>(0));
  // A picture's count is taken when it is sent: it holds every picture before it left out, and
  // may hold newer ones already left out while it waited for FrameHost.
  int damagedPassed = 0, missing = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const TReceived& p = pictures[i];
    ASSERT_TRUE(p.Stamp);
    EXPECT_NE(p.Number % 6, 2) << "picture " << i << ": the one cut short";
    EXPECT_NE(p.Number % 6, 4) << "picture " << i << ": the one of a bad header";
    if (i == 0) continue;
    EXPECT_GT(p.Number, pictures[i - 1].Number) << "picture " << i;
    for (int n = pictures[i - 1].Number + 1; n < p.Number; ++n) damagedPassed += n % 6 == 2 || n % 6 == 4;
    missing += p.Number - pictures[i - 1].Number - 1;
    EXPECT_GE(p.Stamp->Skipped, std::uint32_t(missing))
        << "pictures " << pictures.front().Number << " to " << p.Number << ": each one not sent, counted";
  }
  EXPECT_GE(damagedPassed, 5) << "the stream went on past damaged pictures";
}

// B G R of the blocks of a lossless number picture: a 1, a 0.
constexpr std::uint8_t LosslessOne[3] = {30, 220, 140}, LosslessZero[3] = {90, 20, 10};

// Pictures n = 1 (mod 6) lossless JPEGs (which libjpeg-turbo 2.1 cannot decode) in B G R, their
// blocks LosslessOne and LosslessZero; n = 3 (mod 6) cut short within their scan (its last two
// bytes and the end marker gone), which libavcodec would decode into a picture.
std::vector<std::uint8_t> LosslessOrCutShortNumberJpeg(int n, std::vector<std::uint8_t> jpeg) {
  if (n % 6 == 1)
    return EncodeJpegWith("ljpeg", AV_PIX_FMT_BGR24, PictureWidth, PictureHeight, [n](AVFrame& frame) {
      for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x)
          std::memcpy(frame.data[0] + y * frame.linesize[0] + x * 3, (n >> (x / 8)) & 1 ? LosslessOne : LosslessZero, 3);
    });
  if (n % 6 == 3) jpeg.resize(jpeg.size() - 4);
  return jpeg;
}

// The number a picture shows; -1 for a lossless one whose pixels are not exactly its blocks' colours.
int NumberInLosslessColours(const std::uint8_t* bgr, int width, int height) {
  const int number = NumberOf(std::vector<std::uint8_t>(bgr, bgr + std::size_t(width) * height * 3));
  if (number % 6 != 1) return number;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (std::memcmp(bgr + (std::size_t(y) * width + x) * 3, (number >> (x / 8)) & 1 ? LosslessOne : LosslessZero, 3) != 0)
        return -1;
  return number;
}

// A camera sending lossless JPEG pictures among others: StreamTap sends them in their exact
// colours (libavcodec decodes them), while a damaged picture is still left out and counted.
TEST(StreamTapProgram, ALosslessPictureAmongOthersComesInItsColoursAndADamagedOneIsStillLeftOut) {
  TNumberCamera camera(&LosslessOrCutShortNumberJpeg);
  ASSERT_FALSE(camera.Empty()) << "an MJPEG encoder";
  ASSERT_FALSE(LosslessOrCutShortNumberJpeg(1, {}).empty()) << "the ljpeg encoder";
  TTestFolder folder;
  TFrameHostEnd frameHost(folder / "tap.socket", PictureWidth, PictureHeight, &NumberInLosslessColours);
  platform::TChildProcess tap;
  ASSERT_TRUE(tap.Start(STREAMTAP_PATH, {frameHost.Path()}, camera.Url() + "\n" + StampOffer + "\n"));
  std::vector<TReceived> pictures;
  int lossless = 0;
  while (lossless < 3 && pictures.size() < 120) {
    const std::optional<TReceived> picture = frameHost.Next(10000);
    ASSERT_TRUE(picture) << "picture " << pictures.size() << " after picture "
                         << (pictures.empty() ? -1 : pictures.back().Number);
    ASSERT_NE(picture->Number, -1) << "a lossless picture not in its colours after picture "
                                   << (pictures.empty() ? -1 : pictures.back().Number);
    lossless += picture->Number % 6 == 1;
    pictures.push_back(*picture);
  }
  tap.CloseInput();
  EXPECT_EQ(tap.WaitExit(5000), std::optional<int>(0));
  EXPECT_EQ(lossless, 3) << "lossless pictures among " << pictures.size();
  int cutShortPassed = 0, missing = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const TReceived& p = pictures[i];
    ASSERT_TRUE(p.Stamp);
    EXPECT_NE(p.Number % 6, 3) << "picture " << i << ": the one cut short";
    if (i == 0 || p.Number < pictures[i - 1].Number) continue;  // the camera's numbers went round
    for (int n = pictures[i - 1].Number + 1; n < p.Number; ++n) cutShortPassed += n % 6 == 3;
    missing += p.Number - pictures[i - 1].Number - 1;
    EXPECT_GE(p.Stamp->Skipped, std::uint32_t(missing))
        << "pictures " << pictures.front().Number << " to " << p.Number << ": each one not sent, counted";
  }
  EXPECT_GE(cutShortPassed, 2) << "the stream went on past pictures cut short";
}

// A camera's H.264 stream, pictures sent as the camera codes them: each picture StreamTap sends is
// stamped with when it was taken (give or take the least delay of the loopback), in showing order,
// its stamp never before the one sent before it, every picture it does not send is one it says it
// left out, and none is left out while FrameHost keeps up (nothing holds the machine back):
// without B-frames, with two (a P picture is sent before the two B pictures shown ahead of it, and
// the three are decoded at once), and when the stream's clock jumps ahead and back.
TEST(StreamTapProgram, H264PicturesAreStampedWhenTakenWithAndWithoutBFramesAndThroughClockJumps) {
  for (const TH264StreamKind& c : H264StreamKinds()) {
    TH264CameraOptions options;
    options.Width = 640;
    options.Height = 360;
    options.BFrames = c.bFrames;
    options.Pictures = 125;
    options.Jumps = c.jumps;
    TH264Camera camera(options);
    ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
    if (c.bFrames > 0) {
      EXPECT_FALSE(std::is_sorted(camera.SendingOrder().begin(), camera.SendingOrder().end())) << c.what;
    }
    TMachineHolds holds;
    const std::vector<TReceived> pictures = ReadH264(options, camera, options.Pictures - 10);
    ASSERT_GE(pictures.size(), 40u) << c.what << ": pictures through StreamTap";
    EXPECT_GE(pictures.back().Number, options.Pictures - 10) << c.what;
    for (const TReceived& p : pictures) ASSERT_TRUE(p.Stamp) << c.what << ", picture " << p.Number;
    // Of the pictures the camera sent, those StreamTap left out it counted; while nothing held
    // this test (FrameHost) or StreamTap back, it sent them, B-frames or not.
    const int span = pictures.back().Number - pictures.front().Number + 1;
    const int missing = span - static_cast<int>(pictures.size());
    EXPECT_LE(missing, static_cast<int>(pictures.back().Stamp->Skipped - pictures.front().Stamp->Skipped))
        << c.what << ": pictures neither sent nor counted as left out";
    const int keptUp = LeftOutWhileKeptUp(pictures, c.bFrames, holds);
    EXPECT_LE(keptUp * 20, span) << c.what << ": " << keptUp << " of " << span
                                 << " pictures left out while this machine held nothing back (" << missing << " left out in all)";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const TReceived& p = pictures[i];
      if (i > 0) {
        EXPECT_GT(p.Number, pictures[i - 1].Number) << c.what << ": in showing order";
        EXPECT_GE(p.Stamp->CaptureUs, pictures[i - 1].Stamp->CaptureUs)
            << c.what << ": picture " << p.Number << " stamped before picture " << pictures[i - 1].Number;
      }
      EXPECT_LE(p.Stamp->CaptureUs, p.ReadUs) << c.what;
      if (i < 5) continue;  // the least delay is found within the first pictures
      const std::int64_t lateUs = p.Stamp->CaptureUs - camera.TakenUs(p.Number);
      EXPECT_GE(lateUs, -1'000) << c.what << ": picture " << p.Number << " stamped before it was taken";
      EXPECT_LT(lateUs, 30'000) << c.what << ": picture " << p.Number << " stamped when a later one was taken";
    }
  }
}

// Long runs of B-frames at 10 pictures a second: a P picture shows the clock's place once in 1.3 s,
// its time 1.3 s ahead of the B pictures sent after it, more than a jump of the clock. Each picture
// is stamped when it was taken, the camera's clock trusted throughout. (StreamTap gives the
// pictures from the second key picture on.)
TEST(StreamTapProgram, H264PicturesOfLongRunsOfBFramesAreStampedWhenTaken) {
  TH264CameraOptions options;
  options.BFrames = 12;
  options.FramesPerSecond = 10;
  options.KeyInterval = 39;
  options.BPyramid = false;   // every B picture of a run sent after the P picture, in order
  options.Pictures = 90;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  const std::vector<TReceived> pictures = ReadH264(options, camera, 75);
  ASSERT_GE(pictures.size(), 10u) << "pictures through StreamTap";
  EXPECT_GE(pictures.back().Number, 75);
  for (const TReceived& p : pictures) {
    ASSERT_TRUE(p.Stamp) << "picture " << p.Number;
    EXPECT_TRUE(p.ClockRecords.empty()) << "picture " << p.Number << ": its clock doubted";
    const std::int64_t lateUs = p.Stamp->CaptureUs - camera.TakenUs(p.Number);
    EXPECT_GE(lateUs, -1'000) << "picture " << p.Number << " stamped before it was taken";
    EXPECT_LT(lateUs, 30'000) << "picture " << p.Number << " stamped late";
  }
}

// A relay coding x264 with twelve B-frames as x264 decides the runs (b-adapt, a pyramid), at 10
// pictures a second, its packets paced by its look-ahead, for 25 s of a side view that a truck
// crosses now and then: runs of twelve while the road stands still, short ones while the truck
// moves. A P picture of a short run waits longer against its time than one of a long run, which
// is no clock that runs slow: every picture is stamped as the others, the clock trusted
// throughout. What no packet shows is no more seen than before: until a run of twelve came (past
// the packets read at once as the stream is opened), the stream's best packet waited as long as
// the look-ahead less the longest run yet; over RTSP a packet is read once the next one begins, a
// period later.
TEST(StreamTapProgram, H264PicturesOfARelaysAdaptiveRunsOfBFramesAreStampedWhenTaken) {
  for (const bool rtsp : {false, true}) {
    TH264CameraOptions options;
    options.BFrames = 12;
    options.BAdapt = 2;
    options.Traffic = true;
    options.FramesPerSecond = 10;
    options.KeyInterval = 60;
    options.Paced = true;
    options.Pictures = 250;
    options.Rtsp = rtsp;
    TH264Camera camera(options);
    ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
    // the runs of B pictures the encoder chose, and the picture that closed the first of twelve
    // after the packets StreamTap reads at once as it opens the stream
    std::map<int, int> runs;
    int furthest = -1, firstLongRun = -1;
    for (const int k : camera.SendingOrder())
      if (k > furthest) {
        if (furthest >= 0) ++runs[k - furthest - 1];
        if (furthest >= options.KeyInterval && k - furthest - 1 == 12 && firstLongRun < 0) firstLongRun = k;
        furthest = k;
      }
    ASSERT_GE(runs[12], 2) << "runs of twelve B pictures";
    ASSERT_GE(runs[0] + runs[1] + runs[2], 10) << "short runs";
    ASSERT_TRUE(firstLongRun > 0 && firstLongRun < options.Pictures - 80) << "a run of twelve early enough";
    const char* what = rtsp ? "RTSP" : "MPEG-TS";
    const std::vector<TReceived> pictures = ReadH264(options, camera, options.Pictures - 20);
    ASSERT_GE(pictures.size(), 100u) << what << ": pictures through StreamTap";
    EXPECT_GE(pictures.back().Number, options.Pictures - 20) << what;
    const std::int64_t heldUs = rtsp ? camera.Period() : 0;
    for (const TReceived& p : pictures) {
      ASSERT_TRUE(p.Stamp) << what << ", picture " << p.Number;
      EXPECT_TRUE(p.ClockRecords.empty()) << what << ", picture " << p.Number << ": its clock doubted";
      if (p.Number < firstLongRun) continue;
      const std::int64_t lateUs = p.Stamp->CaptureUs - camera.TakenUs(p.Number) - heldUs;
      EXPECT_GE(lateUs, -1'000) << what << ", picture " << p.Number << " stamped before it was taken";
      EXPECT_LT(lateUs, 30'000) << what << ", picture " << p.Number << " stamped late";
    }
  }
}

// A camera (or relay) over RTSP that holds every picture 0.6 s before it sends it: by the data's
// coming alone the hold reads as the place of the camera's clock, and its pictures are stamped that
// late. Its sender reports tie its times to its wall clock, but nothing in the stream tells such a
// hold from that clock behind ours: they place its pictures only where FrameHost says the camera's
// clock is set as ours (FrameHost is told the hold once), and otherwise FrameHost is told what they
// say and the pictures are placed by their data's coming, never before they were taken. One whose
// wall clock is not set as ours, though said to be, is told of and not believed beyond 3 s. An
// older FrameHost, whose reader refuses those records, gets none.
TEST(StreamTapProgram, AHoldOfEveryPictureIsSeenOnlyByTheCamerasOwnCaptureTimes) {
  const struct Case {
    const char* what;
    bool senderReports;
    std::int64_t holdUs;
    std::int64_t wallClockAheadUs;
    const char* ownOffer;
    std::int64_t lateUs;  // the stamps are this late, give or take the loopback's delay
    std::vector<TClockVerdict> records;
  } cases[] = {
      {"no sender reports", false, 600'000, 0, OwnTimesOffer, 600'000, {}},
      {"sender reports of a clock set as ours, said to be", true, 600'000, 0, OwnClockOffer, 0,
       {{TClockDoubt::OwnTimes, 600'000}}},
      {"sender reports of a clock set as ours, not said to be", true, 600'000, 0, OwnTimesOffer, 600'000,
       {{TClockDoubt::OwnTimesNotSet, 600'000}}},
      {"sender reports of a clock 0.3 s behind ours", true, 0, -300'000, OwnTimesOffer, 0,
       {{TClockDoubt::OwnTimesNotSet, 300'000}}},
      {"sender reports of a clock 1 s behind ours", true, 0, -1'000'000, OwnTimesOffer, 0,
       {{TClockDoubt::OwnTimesNotSet, 1'000'000}}},
      {"sender reports of a clock 2.5 s behind ours", true, 0, -2'500'000, OwnTimesOffer, 0,
       {{TClockDoubt::OwnTimesNotSet, 2'500'000}}},
      {"a hold of 0.6 s, sender reports of a clock 1 s behind ours", true, 600'000, -1'000'000, OwnTimesOffer, 600'000,
       {{TClockDoubt::OwnTimesNotSet, 1'600'000}}},
      {"sender reports of a clock 10 s behind ours, said to be set", true, 600'000, -10'000'000, OwnClockOffer,
       600'000, {{TClockDoubt::OwnTimesWrong, -10'600'000}}},
      {"sender reports of a clock 1 s behind ours, an older FrameHost", true, 0, -1'000'000, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    TH264CameraOptions options;
    options.Rtsp = true;
    options.BFrames = 2;
    options.Pictures = 125;
    options.HoldUs = c.holdUs;
    options.SenderReports = c.senderReports;
    options.WallClockAheadUs = c.wallClockAheadUs;
    TH264Camera camera(options);
    ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
    const std::vector<TReceived> pictures = ReadH264(options, camera, 110, c.ownOffer);
    ASSERT_GE(pictures.size(), 20u) << c.what << ": pictures through StreamTap";
    std::vector<TClockVerdict> records;
    for (const TReceived& p : pictures) records.insert(records.end(), p.ClockRecords.begin(), p.ClockRecords.end());
    ASSERT_EQ(records.size(), c.records.size()) << c.what << ": told once";
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Doubt, c.records[i].Doubt) << c.what;
      EXPECT_NEAR(records[i].Amount, c.records[i].Amount, 30'000) << c.what;
    }
    for (const TReceived& p : pictures) {
      ASSERT_TRUE(p.Stamp) << c.what << ", picture " << p.Number;
      if (p.Number < 5) continue;  // the least delay is found within the first pictures
      // an RTSP packet is timed when StreamTap reads it: one read late on a busy machine looks like
      // a clock fallen behind, and its picture is held towards its data's coming by as much
      const std::int64_t lateUs = p.Stamp->CaptureUs - camera.TakenUs(p.Number);
      EXPECT_GE(lateUs, c.lateUs - 1'000) << c.what << ", picture " << p.Number << " stamped before it was taken";
      EXPECT_LT(lateUs, c.lateUs + 4 * TH264Camera::PeriodUs) << c.what << ", picture " << p.Number;
    }
  }
}

// A packet of an H.264 stream that StreamTap leaves out (its data came more pieces of the stream
// ago than are noted: the camera sent only filler for a while after it) costs the pictures up to
// the next key picture, and from there every picture comes again, not only the key pictures.
TEST(StreamTapProgram, AfterAPacketLeftOutAnInterCodedStreamGoesOnFromTheNextKeyPicture) {
  TH264CameraOptions options;
  options.Pictures = 125;
  options.SilentAfter = 55;
  options.NullPackets = 2500;
  TH264Camera camera(options);
  ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
  const std::vector<TReceived> pictures = ReadH264(options, camera, options.Pictures - 10);
  ASSERT_FALSE(pictures.empty());
  std::vector<int> before, after;
  std::uint32_t skippedBefore = 0;
  for (const TReceived& p : pictures) {
    if (p.Number <= options.SilentAfter) {
      before.push_back(p.Number);
      if (p.Stamp) skippedBefore = p.Stamp->Skipped;
    } else {
      after.push_back(p.Number);
    }
  }
  ASSERT_FALSE(before.empty()) << "pictures before the filler";
  ASSERT_FALSE(after.empty()) << "pictures after the filler";
  ASSERT_TRUE(pictures.back().Stamp);
  EXPECT_GT(pictures.back().Stamp->Skipped, skippedBefore) << "the packet before the filler left out";
  EXPECT_GE(after.front(), 75) << "no picture that needs the one left out";
  const auto inter = std::count_if(after.begin(), after.end(), [&](int n) { return !camera.IsKey(n); });
  EXPECT_GE(inter, 30) << "pictures between the key pictures after the one left out: " << after.size() << " in all";
}

// A camera over RTSP whose clock lies: once its times disagree with the coming of its data over a
// stretch, StreamTap says so once in a clock record, with why, and stamps each picture with when
// its own data came (a B picture's comes with the P picture shown after it, one picture later
// still, as the RTSP reader gives a picture once the next one begins), never before it was taken;
// a clock set back once is trusted again, and its pictures placed by their times, once its times
// keep pace again for 2 s. Before that verdict no picture is stamped more than two frame intervals
// before it was taken, and than the silence its data may have had on the way (a hold of the network
// or of StreamTap's reading on a busy machine, which the clock is not held to until the data
// after it came), as long as this test saw none of its pictures come. A sound camera over RTSP is
// trusted throughout.
TEST(StreamTapProgram, ACameraWhoseClockLiesGivesPicturesTheMomentTheirDataCame) {
  struct Case {
    const char* what;
    int bFrames;
    double clockRate;
    std::map<int, std::int64_t> jumps;
    int pictures;
    std::vector<TClockDoubt> doubts;  // the clock records, in order
    std::int64_t amount;              // the first record's, within 5% (a step: within 50 ms)
  } cases[] = {
      {"two B-frames, the times standing still", 2, 0.0, {}, 125, {TClockDoubt::StandsStill}, 0},
      {"no B-frames, the times at half rate", 0, 0.5, {}, 125, {TClockDoubt::RunsSlow}, 500},
      {"two B-frames, the clock set back 0.5 s", 2, 1.0, {{50, -500'000}}, 250,
       {TClockDoubt::SteppedBack, TClockDoubt::None}, 500'000},
      {"two B-frames, a sound clock", 2, 1.0, {}, 125, {}, 0},
  };
  for (const Case& c : cases) {
    TH264CameraOptions options;
    options.BFrames = c.bFrames;
    options.Pictures = c.pictures;
    options.Rtsp = true;
    options.ClockRate = c.clockRate;
    options.Jumps = c.jumps;
    TH264Camera camera(options);
    ASSERT_TRUE(camera.Ready()) << "libx264 through libavcodec";
    const std::vector<TReceived> pictures = ReadH264(options, camera, options.Pictures - 10);
    if (pictures.size() < 60u) {
      ADD_FAILURE() << c.what << ": " << pictures.size() << " pictures through StreamTap";
      continue;
    }
    std::vector<std::pair<TClockVerdict, int>> records;  // with the picture they came before
    for (const TReceived& p : pictures)
      for (const TClockVerdict& v : p.ClockRecords) records.emplace_back(v, p.Number);
    EXPECT_EQ(records.size(), c.doubts.size()) << c.what << ": a record for each change, never one per picture";
    for (std::size_t i = 0; i < std::min(records.size(), c.doubts.size()); ++i)
      EXPECT_EQ(records[i].first.Doubt, c.doubts[i]) << c.what << ", record " << i;
    // decided within the first 1.6 s of pictures, or at the first picture after the step
    const int decidedAt = records.empty() ? pictures.front().Number : records[0].second;
    if (!records.empty() && c.doubts[0] == TClockDoubt::RunsSlow) {
      // The rate is the stream's time against its data's coming between two packets, over as
      // little as the time its delay takes to grow by two frame intervals; the data's coming is
      // known here within how late it may have been (a picture is given once the next one's data
      // began to come, so packet k came at most as late as picture k - 1 was read), which moves
      // the rate so much more over so short a span.
      std::int64_t lateUs = 5'000;
      for (std::size_t i = 1; i < pictures.size() && pictures[i].Number <= decidedAt + 2; ++i)
        if (pictures[i].Number == pictures[i - 1].Number + 1)
          lateUs = std::max(lateUs, pictures[i - 1].ReadUs - camera.SentUs(pictures[i].Number));
      const double rate = static_cast<double>(c.amount) / 1000.0;
      const double spanUs = std::max(2.0 * (2 * TH264Camera::PeriodUs - lateUs) / (1.0 - rate), 2.0 * lateUs);
      const double least = c.amount * spanUs / (spanUs + lateUs), most = c.amount * spanUs / (spanUs - lateUs);
      EXPECT_GE(records[0].first.Amount, least - c.amount / 20.0) << c.what << ", the data up to " << lateUs << " us late";
      EXPECT_LE(records[0].first.Amount, most + c.amount / 20.0) << c.what << ", the data up to " << lateUs << " us late";
    } else if (!records.empty()) {
      const std::int64_t slack = c.doubts[0] == TClockDoubt::SteppedBack ? 50'000 : c.amount / 20;
      EXPECT_NEAR(records[0].first.Amount, c.amount, slack) << c.what;
    }
    if (!records.empty()) {
      EXPECT_LE(decidedAt, c.jumps.empty() ? pictures.front().Number + 40 : c.jumps.begin()->first + 1) << c.what;
    }
    const int trustedAgainAt = records.size() > 1 ? records[1].second : options.Pictures;
    // The longest silence of the pictures' coming up to each picture and the few whose data come
    // before it is given (the decoder's and the RTSP reader's), beyond the camera's own gaps
    // between the packets of a P picture and the B pictures shown ahead of it; not counted while
    // no longer than those.
    const std::int64_t ownGapUs = (c.bFrames + 1) * TH264Camera::PeriodUs + 10'000;
    std::vector<std::int64_t> silenceUs(pictures.size(), 0);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      const std::int64_t gapUs = pictures[i].ReadUs - pictures[i - 1].ReadUs;
      silenceUs[i] = std::max(silenceUs[i - 1], gapUs > ownGapUs ? gapUs - TH264Camera::PeriodUs : 0);
    }
    const auto silenceBy = [&](std::size_t i) {
      return silenceUs[std::min(i + static_cast<std::size_t>(c.bFrames) + 3, pictures.size() - 1)];
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const TReceived& p = pictures[i];
      ASSERT_TRUE(p.Stamp) << c.what << ", picture " << p.Number;
      if (i > 0) {
        EXPECT_GE(p.Stamp->CaptureUs, pictures[i - 1].Stamp->CaptureUs) << c.what << ": picture " << p.Number;
      }
      EXPECT_LE(p.Stamp->CaptureUs, p.ReadUs) << c.what;
      // before the verdict its times are not let run ahead of the data's coming by more than two
      // frame intervals, and than a silence of the data seen here (StreamTap takes a silence of
      // its own reading on a busy machine, then the data at once, for a hold of the network)
      EXPECT_GE(p.Stamp->CaptureUs - camera.TakenUs(p.Number), -2 * TH264Camera::PeriodUs - 5'000 - silenceBy(i))
          << c.what << ": picture " << p.Number << " stamped before it was taken, the data silent up to "
          << silenceBy(i) << " us";
      if (p.Number < decidedAt || i < 5) continue;
      const bool byArrival = !records.empty() && p.Number < trustedAgainAt + 3;
      const std::int64_t lateUs = p.Stamp->CaptureUs - camera.TakenUs(p.Number);
      EXPECT_GE(lateUs, -1'000) << c.what << ": picture " << p.Number << " stamped before it was taken";
      // when its data came: as late as this machine was slow to read it, on a busy machine too
      EXPECT_LT(lateUs, byArrival ? (c.bFrames + 2) * TH264Camera::PeriodUs + 250'000 : 30'000)
          << c.what << ": picture " << p.Number << (byArrival ? " stamped long after it was taken" : " not placed by its time");
    }
  }
}

}  // namespace
