#include "ipc/video/VideoChannel.h"

#include "platform/LittleEndian.h"

using le::PutI64;
using le::PutU16;
using le::PutU32;
using le::ReadI64;
using le::ReadU16;
using le::ReadU32;

TVideoStatusBytes EncodeStatus(const TVideoServerStatus& status) {
  return {status.Running, status.CameraCount};
}

TVideoHeaderBytes EncodeHeader(const TVideoFrameHeader& header) {
  return {header.Active,
          header.Reserved0,
          static_cast<std::uint8_t>(header.Width & 0xFF),
          static_cast<std::uint8_t>(header.Width >> 8),
          static_cast<std::uint8_t>(header.Height & 0xFF),
          static_cast<std::uint8_t>(header.Height >> 8),
          header.BytesPerPixel,
          header.Reserved1};
}

std::optional<TVideoServerStatus> DecodeStatus(const void* data, std::size_t size) {
  if (!data || size != sizeof(TVideoStatusBytes)) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  return TVideoServerStatus{p[0], p[1]};
}

std::optional<TVideoFrameHeader> DecodeHeader(const void* data, std::size_t size) {
  if (!data || size != sizeof(TVideoHeaderBytes)) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  TVideoFrameHeader header;
  header.Active = p[0];
  header.Reserved0 = p[1];
  header.Width = ReadU16(p + 2);
  header.Height = ReadU16(p + 4);
  header.BytesPerPixel = p[6];
  header.Reserved1 = p[7];
  return header;
}

TVideoStampBytes EncodeStamp(const TVideoFrameStamp& stamp) {
  TVideoStampBytes bytes{};
  PutU32(&bytes[0], stamp.Sequence);
  PutU32(&bytes[4], stamp.Source);
  PutI64(&bytes[8], stamp.CaptureUs);
  return bytes;
}

TVideoKeptHeadBytes EncodeKeptHead(const TVideoKeptFrameHead& head) {
  TVideoKeptHeadBytes bytes{};
  PutU32(&bytes[0], head.Sequence);
  PutU32(&bytes[4], head.Source);
  PutI64(&bytes[8], head.CaptureUs);
  PutU16(&bytes[16], head.Width);
  PutU16(&bytes[18], head.Height);
  bytes[20] = head.BytesPerPixel;
  bytes[21] = head.Reserved0;
  PutU16(&bytes[22], head.Reserved1);
  return bytes;
}

std::optional<TVideoFrameStamp> DecodeStamp(const void* data, std::size_t size) {
  if (!data || size != sizeof(TVideoStampBytes)) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  return TVideoFrameStamp{ReadU32(p), ReadU32(p + 4), ReadI64(p + 8)};
}

std::optional<TVideoKeptFrameHead> DecodeKeptHead(const void* data, std::size_t size) {
  if (!data || size <= sizeof(TVideoKeptHeadBytes)) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  TVideoKeptFrameHead head;
  head.Sequence = ReadU32(p);
  head.Source = ReadU32(p + 4);
  head.CaptureUs = ReadI64(p + 8);
  head.Width = ReadU16(p + 16);
  head.Height = ReadU16(p + 18);
  head.BytesPerPixel = p[20];
  head.Reserved0 = p[21];
  head.Reserved1 = ReadU16(p + 22);
  if (head.BytesPerPixel != 3 && head.BytesPerPixel != 4) return std::nullopt;
  const std::size_t frame = std::size_t{head.Width} * head.Height * head.BytesPerPixel;
  if (size - sizeof(TVideoKeptHeadBytes) != frame) return std::nullopt;
  return head;
}
