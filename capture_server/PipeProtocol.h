// StreamTap's socket protocol, both ends of it: FrameHost's network capture thread and StreamTap.
//
// StreamTap's standard input, written at once by FrameHost as it starts it:
//   line 1  the camera's address (UTF-8)
//   line 2  StampOffer: FrameHost takes stamp records. A StreamTap that knows only the frame
//           header reads line 1 and then waits for its input to end, as before.
//   line 3  ClockOffer: FrameHost takes clock records too. A StreamTap that knows only stamp
//           records reads lines 1 and 2 and waits for its input to end.
//   line 4  OwnTimesOffer: FrameHost takes the clock records of what the stream says of when its
//           pictures were taken (OwnTimes, OwnTimesWrong, OwnTimesNotSet), and the camera's clock
//           is not known to be set as this machine's: its pictures are placed by their data's
//           coming, the figure its stream gives only told; or OwnClockOffer: the same, and the
//           installer says the camera's clock is set as this machine's, so its stream's times
//           place its pictures. Without line 4 (an older FrameHost, whose reader refuses those
//           kinds) none of them is sent and the stream's times are not used.
// The socket, StreamTap -> FrameHost, for each picture:
//   clock records (16 B, LE; only from a StreamTap that was offered them), only when StreamTap's
//   trust in the camera's clock changed since the picture before:
//     i32 Mark (ClockMark) | i32 Doubt | i64 Amount
//   stamp record (16 B, LE; only from a StreamTap that was offered stamps):
//     i32 Mark (StampMark) | u32 Skipped | i64 CaptureUs
//   frame header (12 B, LE): i32 Width | i32 Height | i32 Size
//   Size bytes: Width x Height x 3 of B G R, rows without padding, bottom row first.
// CaptureUs is when the picture was taken: its presentation time in the stream placed on this
// machine's clock by when the stream's data came, or when its data came while the camera's clock
// is not trusted; never later than its own data came and never earlier than the picture sent
// before it (CLOCK_MONOTONIC microseconds, the clock of every process of the machine); Skipped
// counts the pictures StreamTap left out since it started because a newer one was ready before
// FrameHost could take them. A clock record says why the camera's clock is not trusted (Doubt,
// TClockDoubt, with its Amount), or that it is trusted again (Doubt None). A record's first four
// bytes read as a width no frame has (negative): FrameHost reads 12 bytes as always, and a Mark
// there means 4 bytes more of a record and then the next record or the header of the frame;
// any other reader refuses it rather than take it for a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/LittleEndian.h"

constexpr char StampOffer[] = "stamp-records 1";
constexpr char ClockOffer[] = "clock-records 1";
constexpr char OwnTimesOffer[] = "own-times 1";
constexpr char OwnClockOffer[] = "own-times 1 clock-set";
constexpr int PipeMaxFrameSide = 8192;

// Before each frame on the socket; then Size bytes of B G R pixels, bottom row first.
struct TPipeFrameHeader {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Size;
};
static_assert(sizeof(TPipeFrameHeader) == 12);
static_assert(offsetof(TPipeFrameHeader, Height) == 4 && offsetof(TPipeFrameHeader, Size) == 8);

struct TPipeStampRecord {
  std::int32_t Mark;
  std::uint32_t Skipped;
  std::int64_t CaptureUs;
};
static_assert(sizeof(TPipeStampRecord) == 16);
static_assert(offsetof(TPipeStampRecord, Skipped) == 4 && offsetof(TPipeStampRecord, CaptureUs) == 8);

constexpr std::int32_t StampMark = -0x54534D50;  // read as a width: negative, which no frame has
static_assert(StampMark < 0);

// Why the camera's clock is not trusted; the record's Amount with it.
enum class TClockDoubt : std::int32_t {
  None = 0,         // trusted (again); Amount 0
  StandsStill = 1,  // its times do not move; Amount 0
  RunsSlow = 2,     // its times run slower than its data comes; Amount: their rate, per mille of the data's
  SteppedBack = 3,  // a picture's time fell behind the one shown before it; Amount: by so many microseconds
  // Not doubts of the trust: what the stream says of when its pictures were taken (an RTSP camera's
  // sender reports give its times on its wall clock).
  OwnTimes = 4,      // used: its pictures were held so many microseconds before their data came (Amount)
  OwnTimesWrong = 5, // not used: they put its pictures Amount microseconds after their data came, or,
                     // negative, longer before it than MaxOwnHoldUs (its clock not set as ours)
  // Not used, the camera's clock not known to be set as ours: they put its pictures Amount
  // microseconds before their data came (negative: after). Nothing in the stream tells a hold of
  // the pictures before they were sent from a camera clock that much behind ours.
  OwnTimesNotSet = 6,
};
constexpr std::int64_t MaxOwnHoldUs = 3'000'000;
struct TClockVerdict {
  TClockDoubt Doubt = TClockDoubt::None;
  std::int64_t Amount = 0;
};

struct TPipeClockRecord {
  std::int32_t Mark;
  std::int32_t Doubt;
  std::int64_t Amount;
};
static_assert(sizeof(TPipeClockRecord) == 16);
static_assert(offsetof(TPipeClockRecord, Doubt) == 4 && offsetof(TPipeClockRecord, Amount) == 8);

constexpr std::int32_t ClockMark = -0x4B434C43;  // negative as StampMark, and another value
static_assert(ClockMark < 0 && ClockMark != StampMark);
constexpr std::int64_t MaxClockStepUs = 3'600'000'000;  // a larger step back is no clock record's

using TPipeHeaderBytes = std::array<std::uint8_t, sizeof(TPipeFrameHeader)>;
using TPipeStampBytes = std::array<std::uint8_t, sizeof(TPipeStampRecord)>;
using TPipeClockBytes = std::array<std::uint8_t, sizeof(TPipeClockRecord)>;
static_assert(sizeof(TPipeClockBytes) == sizeof(TPipeStampBytes), "FrameHost reads either into one buffer");


inline TPipeHeaderBytes EncodePipeFrameHeader(const TPipeFrameHeader& h) {
  TPipeHeaderBytes bytes{};
  le::PutU32(&bytes[0], static_cast<std::uint32_t>(h.Width));
  le::PutU32(&bytes[4], static_cast<std::uint32_t>(h.Height));
  le::PutU32(&bytes[8], static_cast<std::uint32_t>(h.Size));
  return bytes;
}

inline TPipeFrameHeader DecodePipeFrameHeader(const TPipeHeaderBytes& bytes) {
  return {static_cast<std::int32_t>(le::ReadU32(&bytes[0])),
          static_cast<std::int32_t>(le::ReadU32(&bytes[4])),
          static_cast<std::int32_t>(le::ReadU32(&bytes[8]))};
}

// True for a frame that can be taken: sides 1..PipeMaxFrameSide and Size = Width x Height x 3.
inline bool IsValidPipeFrameHeader(const TPipeFrameHeader& h) {
  if (h.Width < 1 || h.Height < 1 || h.Width > PipeMaxFrameSide || h.Height > PipeMaxFrameSide) return false;
  return static_cast<std::int64_t>(h.Size) == std::int64_t(h.Width) * h.Height * 3;
}

// True when the 12 bytes read where a header goes open a stamp record.
inline bool OpensStampRecord(const TPipeHeaderBytes& bytes) {
  return static_cast<std::int32_t>(le::ReadU32(&bytes[0])) == StampMark;
}

inline TPipeStampBytes EncodeStampRecord(std::uint32_t skipped, std::int64_t captureUs) {
  TPipeStampBytes bytes{};
  le::PutU32(&bytes[0], static_cast<std::uint32_t>(StampMark));
  le::PutU32(&bytes[4], skipped);
  le::PutI64(&bytes[8], captureUs);
  return bytes;
}

// The record from its 16 bytes; nullopt unless it opens with the mark.
inline std::optional<TPipeStampRecord> DecodeStampRecord(const TPipeStampBytes& bytes) {
  const auto mark = static_cast<std::int32_t>(le::ReadU32(&bytes[0]));
  if (mark != StampMark) return std::nullopt;
  return TPipeStampRecord{mark, le::ReadU32(&bytes[4]), le::ReadI64(&bytes[8])};
}

inline bool OpensClockRecord(const TPipeHeaderBytes& bytes) {
  return static_cast<std::int32_t>(le::ReadU32(&bytes[0])) == ClockMark;
}

inline TPipeClockBytes EncodeClockRecord(const TClockVerdict& verdict) {
  TPipeClockBytes bytes{};
  le::PutU32(&bytes[0], static_cast<std::uint32_t>(ClockMark));
  le::PutU32(&bytes[4], static_cast<std::uint32_t>(verdict.Doubt));
  le::PutI64(&bytes[8], verdict.Amount);
  return bytes;
}

// The verdict from its 16 bytes; nullopt unless it opens with the mark and holds a known doubt
// with an amount that doubt can have.
inline std::optional<TClockVerdict> DecodeClockRecord(const TPipeClockBytes& bytes) {
  if (static_cast<std::int32_t>(le::ReadU32(&bytes[0])) != ClockMark) return std::nullopt;
  const auto doubt = static_cast<std::int32_t>(le::ReadU32(&bytes[4]));
  const std::int64_t amount = le::ReadI64(&bytes[8]);
  switch (doubt) {
    case static_cast<std::int32_t>(TClockDoubt::None):
    case static_cast<std::int32_t>(TClockDoubt::StandsStill):
      if (amount != 0) return std::nullopt;
      break;
    case static_cast<std::int32_t>(TClockDoubt::RunsSlow):
      if (amount <= 0 || amount >= 1000) return std::nullopt;
      break;
    case static_cast<std::int32_t>(TClockDoubt::SteppedBack):
      if (amount <= 0 || amount > MaxClockStepUs) return std::nullopt;
      break;
    case static_cast<std::int32_t>(TClockDoubt::OwnTimes):
      if (amount < 0 || amount > MaxOwnHoldUs) return std::nullopt;
      break;
    case static_cast<std::int32_t>(TClockDoubt::OwnTimesWrong):
      if (amount <= 0 && amount >= -MaxOwnHoldUs) return std::nullopt;
      break;
    case static_cast<std::int32_t>(TClockDoubt::OwnTimesNotSet):
      if (amount < -MaxClockStepUs || amount > MaxClockStepUs) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return TClockVerdict{static_cast<TClockDoubt>(doubt), amount};
}
