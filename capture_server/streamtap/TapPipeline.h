// StreamTap's three stages, each on a thread of its own, so that neither a slow FrameHost nor the
// cost of decoding ever holds the reading of the camera (whose data would otherwise back up in the
// network's buffers, seconds of it, and reach FrameHost as if new):
//   reader   takes the stream's packets as they come, each stamped with the moment its last
//            byte came (CLOCK_MONOTONIC; one of no known moment is left out), and hands them on: of a stream whose packets are
//            whole pictures only the newest waits (an older one is left out); of others every
//            packet waits in order, at most MaxWaitingPackets, beyond which the waiting ones are
//            dropped and decoding starts again at the next key packet.
//   decoder  decodes what the reader hands over (a picture whose packet is not known, or a
//            JPEG picture damaged or cut short, is left out); the newest picture, stamped with the moment it was taken (its presentation
//            time placed on our clock by the data's coming, or the moment its data came while the
//            camera's clock is not trusted, PictureClock.h), waits for the writer with those
//            decoded together with it (a P picture and the B pictures shown before it are decoded
//            at once); an older one not taken yet is left out. A change of the trust in the
//            camera's clock goes with the first picture stamped after it, or, that one left out,
//            with the next picture sent, however many pictures are left out.
//   writer   (the caller's thread) once FrameHost has read the last picture whole, sends the
//            oldest waiting picture: the clock records that go with it or with pictures left out
//            before it, and its stamp record, as FrameHost offered them, its header and its pixels
//            (PipeProtocol.h). So at most one picture is ever on its way.
// Every packet or picture left out is counted; the stamp records carry the count.
// Ends: `quit` set from outside (the input closed), the stream's end or a failure of any stage,
// or FrameHost gone; whichever ends first sets `quit` for the others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "capture_server/PipeProtocol.h"
#include "capture_server/streamtap/PictureConverter.h"

struct AVFrame;
struct AVPacket;
class TStreamDecoder;

class TTapPipeline {
public:
  static constexpr std::size_t MaxWaitingPackets = 250;  // 10 s at 25 pictures a second
  static constexpr int WaitStepMs = 250;                 // every wait sees `quit` this often
  static constexpr std::int64_t BurstUs = 20'000;        // pictures decoded together
  static constexpr std::size_t MaxReadyPictures = 4;
  static constexpr std::size_t MaxClockChanges = 8;     // the newest are kept

  // The decoder is open and stops on `quit` too. No stamp is earlier than startUs (when StreamTap
  // started, CLOCK_MONOTONIC microseconds).
  TTapPipeline(TStreamDecoder& decoder, std::atomic<bool>& quit, std::int64_t startUs);
  ~TTapPipeline();
  TTapPipeline(const TTapPipeline&) = delete;
  TTapPipeline& operator=(const TTapPipeline&) = delete;

  // What FrameHost offered to take besides the frames.
  struct TOffer {
    bool Stamps = false;        // stamp records
    bool ClockRecords = false;  // clock records
    bool OwnTimes = false;      // of them, those of the stream's own times of its pictures
    bool OwnClockSet = false;   // and those times place the pictures: the camera's clock is set as ours
  };
  // Runs the stages, writing to the socket fd until the end. Returns when all three have ended;
  // Error() says why they did ("" when `quit` came from outside).
  void Run(int fd, TOffer offer);
  std::string Error() const;
  // Packets and pictures left out so far.
  std::uint32_t LeftOut() const;

private:
  struct TWaitingPacket {
    AVPacket* Packet = nullptr;
    std::int64_t StampUs = 0;
    bool FlushFirst = false;  // packets before it were dropped: the decoder starts afresh
    std::optional<std::int64_t> OriginUs;  // the stream's time 0 on our clock, as the camera says
  };

  void ReadLoop();
  void HandToDecoder(AVPacket* packet, std::optional<std::int64_t> cameUs, std::optional<std::int64_t> originUs);
  void DecodeLoop();
  void OfferPicture(AVFrame* decoded, std::int64_t stampUs);
  void WriteLoop(int fd, TOffer offer);
  bool WritePicture(int fd, const AVFrame& picture, std::int64_t stampUs, std::uint32_t leftOut, TOffer offer,
                    const std::deque<TClockVerdict>& changes);
  void End(const std::string& error);  // the first end's error is kept; every stage is told

  TStreamDecoder& FDecoder;
  TOffer FOffer;  // set by Run before the stages start
  std::atomic<bool>& FQuit;
  const std::int64_t FStartUs;
  TPictureConverter FConverter;  // the writer's
  mutable std::mutex FLock;      // guards everything below
  std::condition_variable FChanged;
  std::deque<TWaitingPacket> FPackets;
  bool FSkipToKey = false;       // the reader drops packets up to the next key packet
  bool FReaderEnded = false;
  bool FDecoderEnded = false;
  struct TReadyPicture {
    AVFrame* Picture = nullptr;
    std::int64_t StampUs = 0;
    std::int64_t DecodedUs = 0;  // when the decoder gave it
    std::deque<TClockVerdict> ClockChanges;  // made before its stamp, after the picture before
  };
  // The pictures waiting for the writer, oldest first: the newest, and those the decoder gave
  // within BurstUs before it (a P picture and the B pictures shown before it come at once).
  std::deque<TReadyPicture> FReady;
  std::deque<TClockVerdict> FClockChanges;  // of pictures left out, not sent yet, oldest first
  // The decoder's alone: changes made since the last picture it offered. A change is sent with
  // a picture stamped after it, so FrameHost's log never puts it before a picture stamped the
  // old way.
  std::deque<TClockVerdict> FNewClockChanges;
  std::uint32_t FLeftOut = 0;
  std::string FError;
  bool FEnded = false;
};
