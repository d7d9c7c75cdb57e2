// The video channel of procbus shared by FrameHost (its only writer) and the main program's
// video window: the numbering of its blocks, events and commands, and the byte layouts of the
// status and frame-header blocks, in one header both programs build from.
//
// status block 0 (2 bytes):    u8 Running | u8 CameraCount
// header block 200 + n (8 B):  u8 Active | u8 0 | u16 Width (LE) | u16 Height (LE) | u8 BytesPerPixel | u8 0
// frame block 100 + n:         Width * Height * BytesPerPixel bytes, bottom row first, B G R [X]
//
// Beside them, blocks a reader that knows only the three above never reads:
// stamp block 300 + n (16 B):  u32 Sequence | u32 Source | i64 CaptureUs              (LE)
// kept frame 400 + 16 n + k:   u32 Sequence | u32 Source | i64 CaptureUs | u16 Width | u16 Height |
//   (n < 2, k < 16)            u8 BytesPerPixel | u8 0 | u16 0 (24 B), then the frame's bytes as above
// CaptureUs is when the frame was captured, CLOCK_MONOTONIC microseconds (one clock for every
// process of the machine). Sequence counts the camera's frames in twos: odd while the frame block
// is being replaced, so a reader that finds the same even Sequence before and after its read of
// the frame block has the frame of that CaptureUs. Source tells one run of a camera from another
// (a new FrameHost, a camera moved in the list), so kept frames of another run are not mixed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct TVideoChannelLayout {
  std::uint16_t ServerId = 1000;
  std::uint16_t StatusBlock = 0;
  std::uint16_t FrameBlockBase = 100;
  std::uint16_t HeaderBlockBase = 200;
  std::uint16_t StatusEvent = 1;
  std::uint16_t FrameEventBase = 100;
  std::uint16_t HeaderEventBase = 200;
  std::uint16_t CmdShowSettings = 1;
  std::uint16_t CmdCameraSettings = 2;

  // Block and event ids are 16-bit sums of a base and the camera's list position.
  std::uint16_t FrameBlock(std::uint32_t n) const { return static_cast<std::uint16_t>(FrameBlockBase + n); }
  std::uint16_t HeaderBlock(std::uint32_t n) const { return static_cast<std::uint16_t>(HeaderBlockBase + n); }
  std::uint16_t FrameEvent(std::uint32_t n) const { return static_cast<std::uint16_t>(FrameEventBase + n); }
  std::uint16_t HeaderEvent(std::uint32_t n) const { return static_cast<std::uint16_t>(HeaderEventBase + n); }
};
static_assert(sizeof(TVideoChannelLayout) == 18);
static_assert(offsetof(TVideoChannelLayout, HeaderBlockBase) == 6);
static_assert(offsetof(TVideoChannelLayout, CmdCameraSettings) == 16);

// The numbering leaves room for cameras 0..99: a 101st camera's frame block would be the
// header block of camera 0, so the camera list never grows past this.
constexpr int MaxVideoCameras = 100;

// procbus refuses a larger block, so no frame on the channel is larger.
constexpr std::size_t MaxVideoFrameBytes = 10485760;

struct TVideoServerStatus {
  std::uint8_t Running = 0;      // 1 while the server serves; 0 in its last publication
  std::uint8_t CameraCount = 0;  // cameras in the list, low 8 bits
  bool operator==(const TVideoServerStatus&) const = default;
};
static_assert(sizeof(TVideoServerStatus) == 2);
static_assert(offsetof(TVideoServerStatus, CameraCount) == 1);

struct TVideoFrameHeader {
  std::uint8_t Active = 0;         // 1 while frames of the camera flow
  std::uint8_t Reserved0 = 0;
  std::uint16_t Width = 640;       // pixels
  std::uint16_t Height = 480;      // pixels
  std::uint8_t BytesPerPixel = 0;  // 3 or 4; 0 until a capture device delivered its first frame
  std::uint8_t Reserved1 = 0;
  bool operator==(const TVideoFrameHeader&) const = default;
};
static_assert(sizeof(TVideoFrameHeader) == 8);
static_assert(offsetof(TVideoFrameHeader, Width) == 2);
static_assert(offsetof(TVideoFrameHeader, Height) == 4);
static_assert(offsetof(TVideoFrameHeader, BytesPerPixel) == 6);
static_assert(offsetof(TVideoFrameHeader, Reserved1) == 7);

using TVideoStatusBytes = std::array<std::uint8_t, 2>;
using TVideoHeaderBytes = std::array<std::uint8_t, 8>;

// The blocks as they go on the channel, little-endian whatever the compiler's layout.
TVideoStatusBytes EncodeStatus(const TVideoServerStatus& status);
TVideoHeaderBytes EncodeHeader(const TVideoFrameHeader& header);
// A block read from the channel; nullopt unless it has exactly the block's size.
std::optional<TVideoServerStatus> DecodeStatus(const void* data, std::size_t size);
std::optional<TVideoFrameHeader> DecodeHeader(const void* data, std::size_t size);

// The time of the frame in camera n's frame block.
struct TVideoFrameStamp {
  std::uint32_t Sequence = 0;  // even: the frame block holds the frame of CaptureUs; odd: being replaced
  std::uint32_t Source = 0;    // the camera's run; 0 before its first frame
  std::int64_t CaptureUs = 0;  // CLOCK_MONOTONIC
  bool operator==(const TVideoFrameStamp&) const = default;
};
static_assert(sizeof(TVideoFrameStamp) == 16);
static_assert(offsetof(TVideoFrameStamp, Source) == 4);
static_assert(offsetof(TVideoFrameStamp, CaptureUs) == 8);

// The head of a kept frame: one of the last frames of a photo camera (positions 0 and 1), kept
// so that a reader held for a while still finds the frame of a moment gone by. The server writes
// a kept block while the camera's stamp is odd, into the slot after its newest kept frame.
struct TVideoKeptFrameHead {
  std::uint32_t Sequence = 0;  // the frame's stamp sequence (even); 0: the block holds no frame yet
  std::uint32_t Source = 0;
  std::int64_t CaptureUs = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t BytesPerPixel = 0;  // 3 or 4
  std::uint8_t Reserved0 = 0;
  std::uint16_t Reserved1 = 0;
  bool operator==(const TVideoKeptFrameHead&) const = default;
};
static_assert(sizeof(TVideoKeptFrameHead) == 24);
static_assert(offsetof(TVideoKeptFrameHead, Source) == 4);
static_assert(offsetof(TVideoKeptFrameHead, CaptureUs) == 8);
static_assert(offsetof(TVideoKeptFrameHead, Width) == 16);
static_assert(offsetof(TVideoKeptFrameHead, Height) == 18);
static_assert(offsetof(TVideoKeptFrameHead, BytesPerPixel) == 20);
static_assert(offsetof(TVideoKeptFrameHead, Reserved1) == 22);

// The kept frames: cameras 0 and 1 (the photo's two slots), each the last KeptFrameSlots frames
// at least KeptFramePeriodMs apart, so at least KeptFrameSlots x KeptFramePeriodMs (4 s) of the
// past. A 1920 x 1080 camera at 3 bytes a pixel keeps 16 x 6,220,800 bytes (about 100 MB).
constexpr int KeptFrameCameras = 2;
constexpr int KeptFrameSlots = 16;
constexpr std::uint32_t KeptFramePeriodMs = 250;
constexpr std::uint16_t StampBlockBase = 300;
constexpr std::uint16_t KeptFrameBlockBase = 400;
inline std::uint16_t StampBlock(std::uint32_t n) { return static_cast<std::uint16_t>(StampBlockBase + n); }
inline std::uint16_t KeptFrameBlock(std::uint32_t n, std::uint32_t k) {
  return static_cast<std::uint16_t>(KeptFrameBlockBase + n * KeptFrameSlots + k);
}

using TVideoStampBytes = std::array<std::uint8_t, 16>;
using TVideoKeptHeadBytes = std::array<std::uint8_t, 24>;
TVideoStampBytes EncodeStamp(const TVideoFrameStamp& stamp);
TVideoKeptHeadBytes EncodeKeptHead(const TVideoKeptFrameHead& head);
// nullopt unless the block has exactly the stamp's size.
std::optional<TVideoFrameStamp> DecodeStamp(const void* data, std::size_t size);
// The head of a kept frame block from its first 24 bytes (`head`) and the block's size; nullopt
// when the pixel size is not 3 or 4, or the frame's bytes are not exactly what follows the head.
std::optional<TVideoKeptFrameHead> DecodeKeptHead(const void* head, std::size_t blockSize);

// Bytes of the frame block that a header announces.
inline std::size_t FrameBytes(const TVideoFrameHeader& header) {
  return std::size_t{header.Width} * header.Height * header.BytesPerPixel;
}
