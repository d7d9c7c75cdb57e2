// Reading the video channel's blocks into camera records.
#include "station/video/VideoFrameReader.h"

#include <algorithm>
#include <cstring>

#include "core/Logger.h"

TVideoFrameReader::TVideoFrameReader(std::unique_ptr<TClientIPC> client) : FClient(std::move(client)) {}

TVideoFrameReader::~TVideoFrameReader() = default;

void TVideoFrameReader::Disconnect(std::uint32_t window) {
  if (!FClient) return;
  FClient->Unsubscribe(window, 0);
  FClient->Disconnect();
  FClient.reset();
}

std::optional<TVideoServerStatus> TVideoFrameReader::ReadStatus() {
  if (!FClient) return std::nullopt;
  TVideoStatusBytes bytes{};
  std::uint32_t size = bytes.size();
  if (!FClient->Read(bytes.data(), &size, FLayout.StatusBlock) || size < bytes.size()) return std::nullopt;
  return DecodeStatus(bytes.data(), bytes.size());
}

bool TVideoFrameReader::ReadHeader(std::uint32_t i, TCamera& camera) {
  if (!FClient) return false;
  TVideoHeaderBytes bytes{};
  std::uint32_t size = bytes.size();
  if (!FClient->Read(bytes.data(), &size, FLayout.HeaderBlock(i)) || size < bytes.size()) return false;
  const std::optional<TVideoFrameHeader> header = DecodeHeader(bytes.data(), bytes.size());
  if (!header) return false;
  camera.Header = *header;
  const int pixelBytes = header->BytesPerPixel;
  if (pixelBytes != 0 && pixelBytes != 3 && pixelBytes != 4) {
    if (FRefusedHeaders.insert(i).second)
      Logger.Error("Видео: заголовок кадра камеры %u отклонён: %d байт на точку, а бывает 3 или 4", i + 1, pixelBytes);
    camera.Frame = std::make_shared<TVideoBitmap>(0, 0, 3);
    camera.FrameSize = 0;
    return true;
  }
  FRefusedHeaders.erase(i);
  const int bitmapBytes = pixelBytes == 4 ? 4 : 3;  // 0: sized already, read once a pixel size comes
  const std::uint64_t frameBytes = std::uint64_t(header->Width) * header->Height * pixelBytes;
  // The bitmap made is bounded, not the header's product: a pixel size of 0 multiplies to 0.
  if (std::uint64_t(header->Width) * header->Height * bitmapBytes > MaxVideoFrameBytes) {
    // No block can be that large: a header from a broken writer sizes nothing.
    camera.Frame = std::make_shared<TVideoBitmap>(0, 0, 3);
    camera.FrameSize = 0;
    return true;
  }
  const TVideoBitmap& frame = *camera.Frame;
  if (frame.Width() != header->Width || frame.Height() != header->Height || frame.BytesPerPixel() != bitmapBytes)
    camera.Frame = std::make_shared<TVideoBitmap>(header->Width, header->Height, bitmapBytes);
  camera.FrameSize = static_cast<std::uint32_t>(frameBytes);
  return true;
}

std::optional<TVideoFrameStamp> TVideoFrameReader::ReadStamp(std::uint32_t i) {
  if (!FClient) return std::nullopt;
  TVideoStampBytes bytes{};
  std::uint32_t size = bytes.size();
  if (!FClient->Read(bytes.data(), &size, StampBlock(i))) return std::nullopt;
  return DecodeStamp(bytes.data(), size);
}

bool TVideoFrameReader::ReadFrame(std::uint32_t i, TCamera& camera, bool skipSame) {
  if (!FClient || camera.FrameSize == 0) return false;
  // The stamp before and after: the same even stamp both times tells the frame's time (the
  // server makes it odd while it replaces the frame).
  const std::optional<TVideoFrameStamp> before = ReadStamp(i);
  if (skipSame && before && before->Sequence != 0 && before->Sequence % 2 == 0 && before == camera.Stamp) return false;
  // A frame held by a photo (or the plate reader) stays as it is: read into fresh bytes.
  const TVideoBitmap& current = *camera.Frame;
  TVideoBitmapPtr target = camera.Frame.use_count() > 1
                              ? std::make_shared<TVideoBitmap>(current.Width(), current.Height(), current.BytesPerPixel())
                              : camera.Frame;
  // The copy is bounded by the bytes the frame owns, whatever the header said.
  std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(camera.FrameSize, target->Size()));
  if (size == 0 || !FClient->Read(target->Bits(), &size, FLayout.FrameBlock(i))) return false;
  camera.Frame = std::move(target);
  const std::optional<TVideoFrameStamp> after = ReadStamp(i);
  const bool known = before && after && before == after && before->Sequence != 0 && before->Sequence % 2 == 0;
  camera.Stamp = known ? *before : TVideoFrameStamp{};
  return true;
}

std::vector<TVideoFrameReader::TKeptFrame> TVideoFrameReader::ReadKeptHeads(std::uint32_t i, int* filled) {
  std::vector<TKeptFrame> kept;
  if (filled) *filled = 0;
  if (!FClient || i >= static_cast<std::uint32_t>(KeptFrameCameras)) return kept;
  for (int k = 0; k < KeptFrameSlots; ++k) {
    TVideoKeptHeadBytes bytes{};
    std::uint32_t size = bytes.size();   // only the head is copied; size receives the block's
    if (!FClient->Read(bytes.data(), &size, KeptFrameBlock(i, k))) continue;
    const std::optional<TVideoKeptFrameHead> head = DecodeKeptHead(bytes.data(), size);
    if (head && head->Sequence != 0) kept.push_back({k, *head});
  }
  if (filled) *filled = static_cast<int>(kept.size());
  // The server keeps a frame while the camera's stamp is odd, into the slot after its newest kept
  // frame. A server killed in that copy leaves the stamp odd and the block half copied, under
  // its new head (newer than the stamp) or its old one (in the slot after the newest head): while
  // the stamp is odd neither is taken. A stamp of another run leaves its heads to the caller.
  const std::optional<TVideoFrameStamp> stamp = ReadStamp(i);
  if (!stamp || stamp->Sequence % 2 == 0) return kept;
  const auto ofRun = [&](const TKeptFrame& f) { return f.Head.Source == stamp->Source; };
  const auto newer = [&](const TKeptFrame& f) {
    return ofRun(f) && static_cast<std::int32_t>(f.Head.Sequence - stamp->Sequence) > 0;
  };
  std::erase_if(kept, newer);
  const TKeptFrame* newest = nullptr;
  for (const TKeptFrame& f : kept)
    if (ofRun(f) && (!newest || static_cast<std::int32_t>(f.Head.Sequence - newest->Head.Sequence) > 0)) newest = &f;
  if (newest) {
    const int next = (newest->Slot + 1) % KeptFrameSlots;
    std::erase_if(kept, [next](const TKeptFrame& f) { return f.Slot == next; });
  }
  return kept;
}

TVideoBitmapPtr TVideoFrameReader::ReadKeptFrame(std::uint32_t i, const TKeptFrame& kept) {
  if (!FClient) return nullptr;
  const std::size_t frameBytes = std::size_t{kept.Head.Width} * kept.Head.Height * kept.Head.BytesPerPixel;
  if (frameBytes == 0 || frameBytes > MaxVideoFrameBytes) return nullptr;
  FKeptBlock.resize(sizeof(TVideoKeptHeadBytes) + frameBytes);
  std::uint32_t size = static_cast<std::uint32_t>(FKeptBlock.size());
  if (!FClient->Read(FKeptBlock.data(), &size, KeptFrameBlock(i, kept.Slot)) || size != FKeptBlock.size())
    return nullptr;
  // One read copies the head and the frame together: the head tells whether it is still the frame
  // that was chosen.
  const std::optional<TVideoKeptFrameHead> head = DecodeKeptHead(FKeptBlock.data(), size);
  if (!head || !(*head == kept.Head)) return nullptr;
  auto frame = std::make_shared<TVideoBitmap>(head->Width, head->Height, head->BytesPerPixel);
  if (frame->Size() != frameBytes) return nullptr;
  std::memcpy(frame->Bits(), FKeptBlock.data() + sizeof(TVideoKeptHeadBytes), frameBytes);
  return frame;
}
