// StreamTap's socket protocol, both ends of it: FrameHost's network capture thread and StreamTap.
//
// StreamTap's standard input, written at once by FrameHost as it starts it:
//   line 1  the camera's address (UTF-8)
//   line 2  StampOffer: FrameHost takes stamp records. A StreamTap that knows only the frame
//           header reads line 1 and then waits for its input to end, as before.
// The socket, StreamTap -> FrameHost, for each picture:
//   stamp record (16 B, LE; only from a StreamTap that was offered stamps):
//     i32 Mark (StampMark) | u32 Skipped | i64 CaptureUs
//   frame header (12 B, LE): i32 Width | i32 Height | i32 Size
//   Size bytes: Width x Height x 3 of B G R, rows without padding, bottom row first.
// CaptureUs is when the picture was taken: its presentation time in the stream placed on this
// machine's clock by when the stream's data came, never later than its own data came and never
// earlier than the picture sent before it (CLOCK_MONOTONIC microseconds, the clock of every
// process of the machine); Skipped counts the pictures StreamTap left out since it
// started because a newer one was ready before FrameHost could take them. A stamp record's first
// four bytes read as a width no frame has (negative): FrameHost reads 12 bytes as always, and a
// Mark there means 4 bytes more of a stamp record and then the header of the frame it stamps;
// any other reader refuses it rather than take it for a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/LittleEndian.h"

constexpr char StampOffer[] = "stamp-records 1";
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

using TPipeHeaderBytes = std::array<std::uint8_t, sizeof(TPipeFrameHeader)>;
using TPipeStampBytes = std::array<std::uint8_t, sizeof(TPipeStampRecord)>;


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
