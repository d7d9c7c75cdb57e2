// A network camera for the tests: H.264 (libx264 through libavcodec, High profile) on 127.0.0.1, to
// one client, in MPEG-TS over TCP or, as a cheap camera sends it, over RTSP with RTP on the RTSP
// connection (its times are the RTP timestamps alone: no decoding times). Each picture's packet goes
// out once the camera has taken every picture it needs, so with B-frames a later P picture goes out
// before the B pictures shown ahead of it. Picture k (in showing order) is taken k periods (40 ms
// at the default 25 pictures a second) after the first and shows k in ten bars, white for a 1
// bit. The stream's clock may jump forward or back at a key picture, and over RTSP run at another
// rate than ours or stand still; the camera may fall silent for a while after a picture, sending
// only null packets of the transport stream (one per read of the receiver); after the last
// picture it stays connected and silent. It may pace its packets as an encoder with a look-ahead
// of its B-frames gives them, hold every packet a while (a relay's look-ahead), and over RTSP say
// when its pictures were taken (a sender report on its wall clock before each key picture). Its
// runs of B pictures are all as long, or as x264 decides them from what the pictures show (a block
// crossing the view now and then, as a truck does).
#pragma once

#include "capture_server/tests/LoopbackListener.h"
#include "platform/Clock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The streams every H.264 test plays: without B-frames, with two (a P picture sent before the two
// B pictures shown ahead of it), and with two while the stream's clock jumps ahead and back.
struct TH264StreamKind {
  const char* what;
  int bFrames;
  std::map<int, std::int64_t> jumps;
};
inline const std::vector<TH264StreamKind>& H264StreamKinds() {
  static const std::vector<TH264StreamKind> kinds = {
      {"no B-frames", 0, {}},
      {"two B-frames", 2, {}},
      {"two B-frames, the clock jumping ahead and back", 2, {{50, 3'600'000'000}, {75, -3'500'000'000}}},
  };
  return kinds;
}

struct TH264CameraOptions {
  int Width = 320, Height = 192;
  int BFrames = 0;
  int Pictures = 125;
  int KeyInterval = 25;
  int FramesPerSecond = 25;
  std::int64_t FirstPtsUs = 10'000'000;  // the stream's time of picture 0
  // at these key pictures the stream's clock jumps by so many microseconds (back when negative)
  std::map<int, std::int64_t> Jumps;
  // after the packet of this picture (in sending order) the camera sends only null packets, one
  // a millisecond on the whole, this many, before it goes on
  int SilentAfter = -1;
  int NullPackets = 0;
  // RTSP rather than MPEG-TS; then the stream's clock runs at ClockRate of ours (0: its times stand
  // still).
  bool Rtsp = false;
  double ClockRate = 1.0;
  // packet n (in sending order) goes out once picture n + BFrames is taken, not as soon as the
  // pictures it needs are (an encoder gives one packet for each picture it takes in)
  bool Paced = false;
  // B pictures referenced by others (x264's pyramid): a run is then sent from its middle on
  bool BPyramid = true;
  // x264's decision of each run of B pictures (b-adapt: 0 every run of BFrames, 1 or 2 as the
  // pictures change), and a textured block crossing the top quarter of the picture now and then, as
  // a truck crosses a side view (still for 4 s, then 4 s of quick motion, then 4 s of slow): with
  // the decision, runs of BFrames while it stands and short ones while it moves
  int BAdapt = 0;
  bool Traffic = false;
  std::int64_t HoldUs = 0;   // every packet goes out so much later
  // over RTSP: a sender report before each key picture ties the RTP times to the camera's wall
  // clock, which is so far ahead of ours
  bool SenderReports = false;
  std::int64_t WallClockAheadUs = 0;
};

class TH264Camera {
public:
  static constexpr std::int64_t PeriodUs = 40'000;   // at the default 25 pictures a second
  static constexpr int Bars = 10;

  explicit TH264Camera(const TH264CameraOptions& options)
      : FOptions(options), FPeriodUs(1'000'000 / std::max(options.FramesPerSecond, 1)) {
    Encode();
    FListen = ListenOnLoopback(1, &FPort);
    FThread = std::thread([this] { Serve(); });
  }
  ~TH264Camera() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  TH264Camera(const TH264Camera&) = delete;
  TH264Camera& operator=(const TH264Camera&) = delete;

  // False when libx264 is missing or the stream could not be made.
  bool Ready() const { return !FPackets.empty(); }
  std::string Url() const {
    return (FOptions.Rtsp ? "rtsp://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(FPort) + (FOptions.Rtsp ? "/camera" : "");
  }
  // When picture k was taken, on this machine's monotonic clock (without a silence); 0 before the
  // camera started.
  std::int64_t TakenUs(int k) const { return FStartUs.load() + k * FPeriodUs; }
  std::int64_t Period() const { return FPeriodUs; }
  // The pictures whose packets the camera has sent so far, and whether picture k is a key picture.
  int Sent() const { return FSent; }
  // When the packet of picture k went out on this machine's monotonic clock (late after TakenUs on
  // a busy machine); 0 while it has not.
  std::int64_t SentUs(int k) const {
    std::lock_guard guard(FSentLock);
    const auto at = FSentUs.find(k);
    return at == FSentUs.end() ? 0 : at->second;
  }
  bool IsKey(int k) const { return k % FOptions.KeyInterval == 0; }
  // Packets in sending order and the pictures they carry, as encoded.
  const std::vector<int>& SendingOrder() const { return FOrder; }

  // The number a picture of this camera shows, as StreamTap sends it (B G R, bottom row first).
  static int NumberOf(const std::uint8_t* bgr, int width, int height) {
    int number = 0;
    const std::size_t row = static_cast<std::size_t>(height / 2);
    for (int bit = 0; bit < Bars; ++bit) {
      const std::size_t x = static_cast<std::size_t>((2 * bit + 1) * width / (2 * Bars));
      if (bgr[(row * static_cast<std::size_t>(width) + x) * 3 + 1] > 128) number |= 1 << bit;
    }
    return number;
  }

private:
  struct TPacket {
    std::vector<std::uint8_t> Bytes;  // its transport stream packets
    int Picture = 0;                  // the picture it carries
    int SendAfter = 0;                // the last picture taken before it can go out
    std::uint32_t RtpTime = 0;        // over RTSP
  };

  void Paint(AVFrame& frame, int number) {
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        frame.data[0][y * frame.linesize[0] + x] = (number >> (x * Bars / frame.width)) & 1 ? 235 : 16;
    if (FOptions.Traffic) {
      // the bars a strip across the middle, the rest a road that stands still but for the block
      const int phase = number % (12 * FOptions.FramesPerSecond), second = phase / FOptions.FramesPerSecond;
      FTrafficX = (FTrafficX + (second < 4 ? 0 : second < 8 ? 8 : 3)) % frame.width;
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width && std::abs(y - frame.height / 2) > 8; ++x)
          frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>((x * 13 + y * 29) % 251);
      for (int y = 0; y < frame.height / 4; ++y)
        for (int x = 0; x < frame.width; ++x) {
          const int along = (x - FTrafficX + frame.width) % frame.width;
          frame.data[0][y * frame.linesize[0] + x] =
              along < frame.width / 3 ? static_cast<std::uint8_t>(along * 7 + y * 3) : static_cast<std::uint8_t>((x * 13 + y * 29) % 251);
        }
    }
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < frame.height / 2; ++y) std::memset(frame.data[plane] + y * frame.linesize[plane], 128, frame.width / 2);
  }

  static int Collect(void* opaque, std::uint8_t* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(opaque);
    bytes->insert(bytes->end(), data, data + size);
    return size;
  }

  void Encode() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = FOptions.Width;
    encoder->height = FOptions.Height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, FOptions.FramesPerSecond};
    encoder->framerate = {FOptions.FramesPerSecond, 1};
    encoder->thread_count = 1;
    av_opt_set(encoder->priv_data, "preset", FOptions.BAdapt > 0 ? "medium" : "veryfast", 0);
    av_opt_set(encoder->priv_data, "profile", "high", 0);
    const std::string params = "bframes=" + std::to_string(FOptions.BFrames) +
                               ":b-adapt=" + std::to_string(FOptions.BAdapt) +
                               (FOptions.BAdapt > 0 ? ":rc-lookahead=" + std::to_string(2 * FOptions.BFrames) : "") + ":keyint=" +
                               std::to_string(FOptions.KeyInterval) + ":min-keyint=" +
                               std::to_string(FOptions.KeyInterval) + ":scenecut=0:open-gop=0:log=-1" +
                               (FOptions.BPyramid ? "" : ":b-pyramid=none");
    av_opt_set(encoder->priv_data, "x264-params", params.c_str(), 0);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = FOptions.Width;
    frame->height = FOptions.Height;
    AVPacket* packet = av_packet_alloc();
    std::vector<AVPacket*> encoded;
    if (avcodec_open2(encoder, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
      for (int k = 0; k <= FOptions.Pictures; ++k) {
        if (k < FOptions.Pictures) {
          av_frame_make_writable(frame);
          Paint(*frame, k);
          frame->pts = k;
        }
        if (avcodec_send_frame(encoder, k < FOptions.Pictures ? frame : nullptr) < 0) break;
        while (avcodec_receive_packet(encoder, packet) == 0) encoded.push_back(av_packet_clone(packet));
      }
    }
    if (FOptions.Rtsp) Packetize(encoded);
    else Mux(encoder, encoded);
    for (AVPacket*& p : encoded) av_packet_free(&p);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
  }

  // Each stretch between jumps is a transport stream of its own (a muxer refuses a clock that goes
  // back), the streams one after the other as a camera whose clock was set sends them.
  void Mux(AVCodecContext* encoder, const std::vector<AVPacket*>& encoded) {
    AVFormatContext* muxer = nullptr;
    std::vector<std::uint8_t> bytes;
    std::int64_t shiftUs = FOptions.FirstPtsUs;
    int taken = -1;
    const auto close = [&] {
      if (!muxer) return;
      av_write_trailer(muxer);
      avio_flush(muxer->pb);
      if (!FPackets.empty()) FPackets.back().Bytes.insert(FPackets.back().Bytes.end(), bytes.begin(), bytes.end());
      bytes.clear();
      av_freep(&muxer->pb->buffer);
      avio_context_free(&muxer->pb);
      avformat_free_context(muxer);
      muxer = nullptr;
    };
    for (const AVPacket* source : encoded) {
      const int picture = static_cast<int>(source->pts);
      const bool key = source->flags & AV_PKT_FLAG_KEY;
      if (!muxer || (key && FOptions.Jumps.count(picture))) {
        close();
        if (key && FOptions.Jumps.count(picture)) shiftUs += FOptions.Jumps.at(picture);
        if (avformat_alloc_output_context2(&muxer, nullptr, "mpegts", nullptr) < 0) return;
        auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
        muxer->pb = avio_alloc_context(buffer, 4096, 1, &bytes, nullptr, &TH264Camera::Collect, nullptr);
        AVStream* stream = avformat_new_stream(muxer, nullptr);
        avcodec_parameters_from_context(stream->codecpar, encoder);
        stream->time_base = {1, 90000};
        if (avformat_write_header(muxer, nullptr) < 0) return;
      }
      AVPacket* packet = av_packet_clone(source);
      const std::int64_t shift = av_rescale_q(shiftUs, {1, 1'000'000}, muxer->streams[0]->time_base);
      packet->pts = av_rescale_q(source->pts, encoder->time_base, muxer->streams[0]->time_base) + shift;
      packet->dts = av_rescale_q(source->dts, encoder->time_base, muxer->streams[0]->time_base) + shift;
      packet->stream_index = 0;
      av_write_frame(muxer, packet);
      av_packet_free(&packet);
      avio_flush(muxer->pb);
      taken = std::max(taken, picture);
      FPackets.push_back({std::exchange(bytes, {}), picture, taken});
      FOrder.push_back(picture);
    }
    close();
  }

  // RTP packets of one H.264 picture (non-interleaved packetization: a NAL unit a packet, one
  // larger than MaxRtpPayload in FU-A fragments), each framed for the RTSP connection ('$',
  // channel 0, length); the last carries the marker.
  static constexpr std::size_t MaxRtpPayload = 1400;
  void AppendRtp(std::vector<std::uint8_t>& out, bool marker, std::uint32_t timestamp, const std::uint8_t* head,
                 std::size_t headSize, const std::uint8_t* data, std::size_t size) {
    const std::size_t length = 12 + headSize + size;
    const std::uint8_t frame[16] = {'$', 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                    0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                                    static_cast<std::uint8_t>(FRtpSequence >> 8), static_cast<std::uint8_t>(FRtpSequence),
                                    static_cast<std::uint8_t>(timestamp >> 24), static_cast<std::uint8_t>(timestamp >> 16),
                                    static_cast<std::uint8_t>(timestamp >> 8), static_cast<std::uint8_t>(timestamp),
                                    0x12, 0x34, 0x56, 0x78};
    ++FRtpSequence;
    out.insert(out.end(), frame, frame + sizeof frame);
    out.insert(out.end(), head, head + headSize);
    out.insert(out.end(), data, data + size);
  }

  // Each picture's time on the camera's clock: FirstPtsUs, the jumps up to it (from a key picture
  // on, in sending order, as a camera whose clock was set sends them) and ClockRate x its moment.
  void Packetize(const std::vector<AVPacket*>& encoded) {
    std::int64_t shiftUs = FOptions.FirstPtsUs;
    int taken = -1;
    for (const AVPacket* source : encoded) {
      const int picture = static_cast<int>(source->pts);
      if ((source->flags & AV_PKT_FLAG_KEY) && FOptions.Jumps.count(picture)) shiftUs += FOptions.Jumps.at(picture);
      const auto timeUs = shiftUs + static_cast<std::int64_t>(FOptions.ClockRate * picture * FPeriodUs);
      const auto timestamp = static_cast<std::uint32_t>(timeUs * 9 / 100);   // 90 kHz
      std::vector<std::size_t> starts;   // the NAL units, after their start codes
      const std::uint8_t* data = source->data;
      const auto size = static_cast<std::size_t>(source->size);
      for (std::size_t i = 0; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
          starts.push_back(i + 3);
          i += 2;
        }
      std::vector<std::uint8_t> bytes;
      for (std::size_t n = 0; n < starts.size(); ++n) {
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        while (end > starts[n] && data[end - 1] == 0) --end;   // a four-byte start code's leading zero
        const std::uint8_t* nal = data + starts[n];
        const std::size_t nalSize = end - starts[n];
        const bool last = n + 1 == starts.size();
        if (nalSize <= MaxRtpPayload) {
          AppendRtp(bytes, last, timestamp, nullptr, 0, nal, nalSize);
          continue;
        }
        for (std::size_t at = 1; at < nalSize; at += MaxRtpPayload) {
          const std::size_t chunk = std::min(MaxRtpPayload, nalSize - at);
          const bool first = at == 1, closing = at + chunk == nalSize;
          const std::uint8_t head[2] = {static_cast<std::uint8_t>((nal[0] & 0xE0) | 28),
                                        static_cast<std::uint8_t>((first ? 0x80 : 0) | (closing ? 0x40 : 0) | (nal[0] & 0x1F))};
          AppendRtp(bytes, last && closing, timestamp, head, 2, nal + at, chunk);
        }
      }
      taken = std::max(taken, picture);
      FPackets.push_back({std::move(bytes), picture, taken, timestamp});
      FOrder.push_back(picture);
    }
  }

  // RTCP sender report ('$', channel 1): picture k was taken at RTP time `timestamp`, on the
  // camera's wall clock at TakenUs(k) as it reads.
  std::vector<std::uint8_t> SenderReport(int k, std::uint32_t timestamp) const {
    const std::int64_t wallUs =
        TakenUs(k) + platform::RealtimeClockUs() - platform::MonotonicClockUs() + FOptions.WallClockAheadUs;
    const auto seconds = static_cast<std::uint32_t>(wallUs / 1'000'000 + 2'208'988'800LL);   // NTP counts from 1900
    const auto fraction = static_cast<std::uint32_t>((wallUs % 1'000'000) * 4294967296LL / 1'000'000);
    std::vector<std::uint8_t> out = {'$', 1, 0, 28, 0x80, 200, 0, 6, 0x12, 0x34, 0x56, 0x78};
    for (const std::uint32_t word : {seconds, fraction, timestamp, std::uint32_t{0}, std::uint32_t{0}})
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
    return out;
  }

  // Reads one RTSP request (up to its empty line); false when the client is gone or the camera stops.
  bool ReadRequest(int fd, std::string& buffered, std::string& request) {
    for (;;) {
      const std::size_t end = buffered.find("\r\n\r\n");
      if (end != std::string::npos) {
        request = buffered.substr(0, end + 4);
        buffered.erase(0, end + 4);
        return true;
      }
      pollfd pfd{fd, POLLIN, 0};
      if (FStop) return false;
      if (::poll(&pfd, 1, 50) <= 0) continue;
      char chunk[2048];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffered.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // OPTIONS, DESCRIBE, SETUP and PLAY, as a camera answers them: true once PLAY is answered.
  bool AnswerRtsp(int fd) {
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
                            "a=control:track0\r\n";
    std::string buffered, request;
    while (ReadRequest(fd, buffered, request)) {
      const std::size_t cseqAt = request.find("CSeq:");
      const std::string cseq = cseqAt == std::string::npos ? "0" : std::to_string(std::atoi(request.c_str() + cseqAt + 5));
      std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
      const bool play = request.rfind("PLAY", 0) == 0;
      if (request.rfind("OPTIONS", 0) == 0) reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n";
      if (request.rfind("DESCRIBE", 0) == 0)
        reply += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                 std::to_string(sdp.size()) + "\r\n";
      if (request.rfind("SETUP", 0) == 0) reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
      if (request.rfind("SETUP", 0) == 0 || play) reply += "Session: 12345678\r\n";
      reply += "\r\n";
      if (request.rfind("DESCRIBE", 0) == 0) reply += sdp;
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return false;
      if (play) return true;
    }
    return false;
  }

  void Serve() {
    int fd = -1;
    while (!FStop && fd < 0) {
      pollfd pfd{FListen, POLLIN, 0};
      if (::poll(&pfd, 1, 50) > 0) fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (FOptions.Rtsp && !AnswerRtsp(fd)) {
      ::close(fd);
      return;
    }
    FStartUs = platform::MonotonicClockUs();
    bool ok = true;
    std::int64_t delayUs = 0;  // of a silence
    for (std::size_t i = 0; ok && !FStop && i < FPackets.size(); ++i) {
      const TPacket& p = FPackets[i];
      const int after = FOptions.Paced ? std::max(p.SendAfter, static_cast<int>(i) + FOptions.BFrames) : p.SendAfter;
      SleepUntil(FStartUs + after * FPeriodUs + FOptions.HoldUs + delayUs);
      if (FOptions.Rtsp && FOptions.SenderReports && IsKey(p.Picture)) {
        const std::vector<std::uint8_t> report = SenderReport(p.Picture, p.RtpTime);
        ok = ::send(fd, report.data(), report.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(report.size());
      }
      const std::int64_t sentUs = platform::MonotonicClockUs();
      ok = ok && ::send(fd, p.Bytes.data(), p.Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.Bytes.size());
      {
        std::lock_guard guard(FSentLock);
        FSentUs.emplace(p.Picture, sentUs);
      }
      ++FSent;
      if (p.Picture == FOptions.SilentAfter) {
        const std::int64_t silenceStartUs = platform::MonotonicClockUs();
        std::uint8_t null[188] = {0x47, 0x1F, 0xFF, 0x10};
        // paced by the clock, not by sleeps, which a busy machine stretches: the silence lasts
        // NullPackets ms there too, however many of them go at once
        for (int n = 0; ok && !FStop && n < FOptions.NullPackets; ++n) {
          ok = ::send(fd, null, sizeof null, MSG_NOSIGNAL) == sizeof null;
          SleepUntil(silenceStartUs + std::int64_t{n + 1} * 1000);
        }
        delayUs += platform::MonotonicClockUs() - silenceStartUs;
      }
    }
    while (!FStop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
  }

  void SleepUntil(std::int64_t us) {
    while (!FStop) {
      const std::int64_t left = us - platform::MonotonicClockUs();
      if (left <= 0) return;
      std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left, 20'000)));
    }
  }

  const TH264CameraOptions FOptions;
  const std::int64_t FPeriodUs;
  std::vector<TPacket> FPackets;
  std::vector<int> FOrder;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<std::int64_t> FStartUs{0};
  std::atomic<int> FSent{0};
  mutable std::mutex FSentLock;   // guards FSentUs
  std::map<int, std::int64_t> FSentUs;
  std::uint16_t FRtpSequence = 0;
  int FTrafficX = 0;   // where the crossing block is
  std::thread FThread;
};
