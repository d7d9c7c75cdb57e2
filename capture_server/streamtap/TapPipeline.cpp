#include "capture_server/streamtap/TapPipeline.h"

#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/PictureClock.h"
#include "capture_server/streamtap/StreamDecoder.h"
#include "platform/Clock.h"
#include "platform/UnixStream.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

constexpr std::chrono::milliseconds WaitStep{TTapPipeline::WaitStepMs};

void KeepNewest(std::deque<TClockVerdict>& changes, std::optional<TClockVerdict> change) {
  if (!change) return;
  if (changes.size() >= TTapPipeline::MaxClockChanges) changes.pop_front();
  changes.push_back(*change);
}

}  // namespace

TTapPipeline::TTapPipeline(TStreamDecoder& decoder, std::atomic<bool>& quit, std::int64_t startUs)
    : FDecoder(decoder),
      FQuit(quit),
      FStartUs(startUs),
      FSkipToKey(!decoder.IntraOnly()) {}  // a picture before the first key picture cannot be decoded whole

TTapPipeline::~TTapPipeline() {
  for (TWaitingPacket& waiting : FPackets) av_packet_free(&waiting.Packet);
  for (TReadyPicture& ready : FReady) av_frame_free(&ready.Picture);
}

void TTapPipeline::End(const std::string& error) {
  {
    std::lock_guard guard(FLock);
    if (!FEnded && !FQuit) FError = error;
    FEnded = true;
    FQuit = true;   // under the lock: a stage between its check and its wait still sees it
  }
  FChanged.notify_all();
}

std::string TTapPipeline::Error() const {
  std::lock_guard guard(FLock);
  return FError;
}

std::uint32_t TTapPipeline::LeftOut() const {
  std::lock_guard guard(FLock);
  return FLeftOut;
}

void TTapPipeline::Run(int fd, TOffer offer) {
  FOffer = offer;  // before the stages start: they only read it
  std::thread reader([this] { ReadLoop(); });
  std::thread decoder([this] { DecodeLoop(); });
  WriteLoop(fd, offer);
  reader.join();
  decoder.join();
}

void TTapPipeline::ReadLoop() {
  AVPacket* packet = av_packet_alloc();
  std::optional<std::int64_t> cameUs;
  while (packet && !FQuit && FDecoder.ReadPacket(packet, cameUs)) {
    // the camera's wall clock read on ours as it stands now: a step of ours moves it with it
    std::optional<std::int64_t> originUs = FOffer.OwnTimes ? FDecoder.OwnOriginUs() : std::nullopt;
    if (originUs) *originUs -= platform::RealtimeClockUs() - platform::MonotonicClockUs();
    HandToDecoder(packet, cameUs, originUs);
  }
  av_packet_free(&packet);
  std::lock_guard guard(FLock);
  FReaderEnded = true;
  FChanged.notify_all();
}

// A packet of no known time is left out, and of a stream whose pictures need the ones before, so
// is everything up to the next key packet.
void TTapPipeline::HandToDecoder(AVPacket* packet, std::optional<std::int64_t> cameUs,
                                 std::optional<std::int64_t> originUs) {
  TWaitingPacket waiting{cameUs ? av_packet_alloc() : nullptr, cameUs.value_or(0), false, originUs};
  if (!waiting.Packet) {
    av_packet_unref(packet);
    std::lock_guard guard(FLock);
    ++FLeftOut;
    if (!FDecoder.IntraOnly()) FSkipToKey = true;
    return;
  }
  av_packet_move_ref(waiting.Packet, packet);
  std::lock_guard guard(FLock);
  const bool key = waiting.Packet->flags & AV_PKT_FLAG_KEY;
  const bool drop = FDecoder.IntraOnly() || FPackets.size() >= MaxWaitingPackets;
  if (drop && !FPackets.empty()) {
    FLeftOut += static_cast<std::uint32_t>(FPackets.size());
    for (TWaitingPacket& old : FPackets) av_packet_free(&old.Packet);
    FPackets.clear();
    if (!FDecoder.IntraOnly()) FSkipToKey = true;
  }
  if (FSkipToKey && !key) {
    ++FLeftOut;
    av_packet_free(&waiting.Packet);
    return;
  }
  waiting.FlushFirst = FSkipToKey;
  FSkipToKey = false;
  FPackets.push_back(waiting);
  FChanged.notify_all();
}

void TTapPipeline::DecodeLoop() {
  AVFrame* decoded = av_frame_alloc();
  // Each packet sent to the decoder is numbered in its pts, which the decoder carries through to
  // the picture it gives, however late and in whatever order.
  TPictureClock clock(FStartUs, FOffer.OwnTimes && FOffer.OwnClockSet);
  std::int64_t number = 0;
  bool going = decoded != nullptr;
  while (going) {
    TWaitingPacket next;
    bool streamEnded = false;
    {
      std::unique_lock lock(FLock);
      FChanged.wait_for(lock, WaitStep, [this] { return FQuit || !FPackets.empty() || FReaderEnded; });
      if (FQuit) break;
      if (!FPackets.empty()) {
        next = FPackets.front();
        FPackets.pop_front();
      } else if (FReaderEnded) {
        streamEnded = true;
      } else {
        continue;
      }
    }
    if (next.Packet) {
      if (next.FlushFirst) FDecoder.Flush();
      clock.Packet(number, next.StampUs, FDecoder.PtsUs(*next.Packet), next.OriginUs);
      while (const auto change = clock.TakeChange()) KeepNewest(FNewClockChanges, change);
      next.Packet->pts = number;
      ++number;
      going = FDecoder.SendPacket(next.Packet);
      av_packet_free(&next.Packet);
    } else {
      going = FDecoder.SendPacket(nullptr);  // what the decoder still holds
    }
    while (going) {
      const TStreamDecoder::TReceived received = FDecoder.ReceivePicture(decoded);
      if (received == TStreamDecoder::TReceived::NeedMore) break;
      if (received == TStreamDecoder::TReceived::LeftOut) {
        std::lock_guard guard(FLock);
        ++FLeftOut;
        continue;
      }
      if (received != TStreamDecoder::TReceived::Picture) {
        going = false;
        break;
      }
      const std::optional<std::int64_t> stampUs =
          decoded->pts == AV_NOPTS_VALUE ? std::nullopt : clock.Picture(decoded->pts);
      if (!stampUs) {
        // of no known packet: a newer packet's time would make it look newer than its data
        av_frame_unref(decoded);
        std::lock_guard guard(FLock);
        ++FLeftOut;
        continue;
      }
      while (const auto change = clock.TakeChange()) KeepNewest(FNewClockChanges, change);
      OfferPicture(decoded, *stampUs);
    }
    if (streamEnded) going = false;
  }
  av_frame_free(&decoded);
  std::lock_guard guard(FLock);
  FDecoderEnded = true;
  FChanged.notify_all();
}

void TTapPipeline::OfferPicture(AVFrame* decoded, std::int64_t stampUs) {
  const std::int64_t nowUs = platform::MonotonicClockUs();
  AVFrame* picture = TPictureConverter::Sendable(*decoded) ? av_frame_alloc() : nullptr;
  std::lock_guard guard(FLock);
  if (!picture) {
    ++FLeftOut;  // a picture FrameHost cannot take (or no memory for it)
    av_frame_unref(decoded);
    return;
  }
  while (!FReady.empty() && (nowUs - FReady.front().DecodedUs > BurstUs || FReady.size() >= MaxReadyPictures)) {
    ++FLeftOut;
    for (const TClockVerdict& change : FReady.front().ClockChanges) KeepNewest(FClockChanges, change);
    av_frame_free(&FReady.front().Picture);
    FReady.pop_front();
  }
  av_frame_move_ref(picture, decoded);
  FReady.push_back({picture, stampUs, nowUs, std::move(FNewClockChanges)});
  FNewClockChanges.clear();
  FChanged.notify_all();
}

// A picture is taken only once FrameHost has read the one before it, so that the one sent is the
// newest at that moment or one decoded together with it, and no picture waits in the socket behind
// another while FrameHost is away.
void TTapPipeline::WriteLoop(int fd, TOffer offer) {
  AVFrame* picture = av_frame_alloc();
  while (picture && !FQuit) {
    const int read = platform::WaitAllRead(fd, WaitStepMs);
    if (read < 0) {
      End("FrameHost closed the socket");
      break;
    }
    if (read == 0) continue;
    std::int64_t stampUs = 0;
    std::uint32_t leftOut = 0;
    std::deque<TClockVerdict> changes;
    {
      std::unique_lock lock(FLock);
      FChanged.wait_for(lock, WaitStep, [this] { return FQuit || !FReady.empty() || FDecoderEnded; });
      if (FQuit) break;
      if (FReady.empty()) {
        if (!FDecoderEnded) continue;
        lock.unlock();
        End(FDecoder.LastError().empty() ? "the decoder ended" : FDecoder.LastError());
        break;
      }
      av_frame_move_ref(picture, FReady.front().Picture);
      stampUs = FReady.front().StampUs;
      changes.swap(FClockChanges);
      for (const TClockVerdict& change : FReady.front().ClockChanges) KeepNewest(changes, change);
      av_frame_free(&FReady.front().Picture);
      FReady.pop_front();
      leftOut = FLeftOut;
    }
    const bool written = WritePicture(fd, *picture, stampUs, leftOut, offer, changes);
    av_frame_unref(picture);
    if (!written && !FQuit) End("FrameHost closed the socket");
  }
  if (!picture) End("allocate: out of memory");
  av_frame_free(&picture);
  End("");  // tells the reader and the decoder
}

bool TTapPipeline::WritePicture(int fd, const AVFrame& picture, std::int64_t stampUs, std::uint32_t leftOut,
                                TOffer offer, const std::deque<TClockVerdict>& changes) {
  if (offer.ClockRecords) {
    for (const TClockVerdict& change : changes) {
      const bool ownTimes = change.Doubt == TClockDoubt::OwnTimes || change.Doubt == TClockDoubt::OwnTimesWrong ||
                            change.Doubt == TClockDoubt::OwnTimesNotSet;
      if (ownTimes && !offer.OwnTimes) continue;  // an older FrameHost refuses them
      const TPipeClockBytes record = EncodeClockRecord(change);
      if (!platform::WriteFully(fd, record.data(), record.size(), FQuit)) return false;
    }
  }
  if (offer.Stamps) {
    const TPipeStampBytes record = EncodeStampRecord(leftOut, stampUs);
    if (!platform::WriteFully(fd, record.data(), record.size(), FQuit)) return false;
  }
  const TPipeHeaderBytes header =
      EncodePipeFrameHeader({picture.width, picture.height, picture.width * picture.height * 3});
  return platform::WriteFully(fd, header.data(), header.size(), FQuit) &&
         FConverter.Send(picture, [this, fd](const std::uint8_t* data, std::size_t size) {
           return platform::WriteFully(fd, data, size, FQuit);
         });
}
