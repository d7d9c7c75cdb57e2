// The main program's reader of the video channel: the server's status, each camera's header and
// frame with the time it was captured (its stamp), and the frames the server keeps of the last
// seconds, read with the channel layout and decoders FrameHost publishes with. A frame is read
// straight into the camera's frame bytes; when a photo still holds those bytes the camera gets
// fresh ones first, so a held frame never changes under its holder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ipc/ClientIPC.h"
#include "ipc/video/VideoChannel.h"
#include "station/video/VideoBitmap.h"

class TVideoFrameReader {
 public:
  // One camera of the status, by its list position.
  struct TCamera {
    TVideoFrameHeader Header{0, 0, 0, 0, 0, 0};  // as last read; zeroed until then
    std::uint32_t FrameSize = 0;                 // bytes read from the frame block; 0: none yet
    TVideoBitmapPtr Frame = std::make_shared<TVideoBitmap>(0, 0, 3);
    // When Frame was captured; Sequence 0: not known (a server that stamps nothing, or a frame
    // replaced while it was read).
    TVideoFrameStamp Stamp;
  };
  // A kept frame as its head says, in camera n's kept block Slot.
  struct TKeptFrame {
    int Slot = 0;
    TVideoKeptFrameHead Head;
  };

  // The client is owned; null leaves a reader that reads nothing.
  explicit TVideoFrameReader(std::unique_ptr<TClientIPC> client);
  ~TVideoFrameReader();

  const TVideoChannelLayout& Layout() const { return FLayout; }
  TClientIPC* Client() const { return FClient.get(); }
  // Drops the client after disconnecting (the last client makes the server quit).
  void Disconnect(std::uint32_t window);

  // The status block; nullopt when it cannot be read.
  std::optional<TVideoServerStatus> ReadStatus();
  // Reads camera i's header block into the record and sizes its frame by it. False when the read
  // failed (the record keeps its previous contents). A header of any other pixel size than 3 or
  // 4 bytes (0: no frame yet) sizes an empty frame, so no frame is read; the log says so once
  // until a sound header comes.
  bool ReadHeader(std::uint32_t i, TCamera& camera);
  // Reads camera i's frame block into its frame: FrameSize bytes, never more than the frame
  // holds, with its stamp (Sequence 0 when the frame was replaced while it was read, or the server
  // stamps none). False when nothing was read (FrameSize 0 or a failed read; the previous picture
  // stays) or, with skipSame, when the stamp says the frame in hand is still the newest.
  bool ReadFrame(std::uint32_t i, TCamera& camera, bool skipSame = false);
  // Camera i's stamp block; nullopt when there is none.
  std::optional<TVideoFrameStamp> ReadStamp(std::uint32_t i);
  // The heads of camera i's kept frames that hold a frame, in slot order (none for a camera that
  // keeps none). filled (when given): how many slots hold a frame, the one the server is copying
  // into counted, which is not offered: a full ring with a copy under way is still full.
  std::vector<TKeptFrame> ReadKeptHeads(std::uint32_t i, int* filled = nullptr);
  // The kept frame of camera i in `kept.Slot` when it still is that frame (the server may have
  // replaced it since its head was read); null otherwise.
  TVideoBitmapPtr ReadKeptFrame(std::uint32_t i, const TKeptFrame& kept);

 private:
  const TVideoChannelLayout FLayout;
  std::unique_ptr<TClientIPC> FClient;
  std::set<std::uint32_t> FRefusedHeaders;  // cameras whose last header was refused
  std::vector<std::uint8_t> FKeptBlock;      // a kept frame as read, head and bytes
};
