// The video channel of procbus shared by FrameHost (its only writer) and the main program's
// video window: the numbering of its blocks, events and commands, and the byte layouts of the
// status and frame-header blocks, in one header both programs build from.
//
// status block 0 (2 bytes):    u8 Running | u8 CameraCount
// header block 200 + n (8 B):  u8 Active | u8 0 | u16 Width (LE) | u16 Height (LE) | u8 BytesPerPixel | u8 0
// frame block 100 + n:         Width * Height * BytesPerPixel bytes, bottom row first, B G R [X]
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

// Bytes of the frame block that a header announces.
inline std::size_t FrameBytes(const TVideoFrameHeader& header) {
  return std::size_t{header.Width} * header.Height * header.BytesPerPixel;
}
