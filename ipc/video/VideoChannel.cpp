#include "ipc/video/VideoChannel.h"

namespace {

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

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
