// A scripted table of V4L2 devices behind the io layer: capabilities, formats and sizes,
// inputs with their signal status, TV standard, image controls, and mapped buffers that the
// test fills frame by frame, each with the time and clock flags its driver would give. A node can
// be unplugged: its calls then fail with ENODEV. Its monotonic clock is the test's.
#pragma once

#include "platform/V4l2.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TFakeV4l2Format {
  std::uint32_t FourCc;
  std::vector<std::pair<int, int>> Sizes;  // discrete sizes; empty with Stepwise set
  bool Stepwise = false;
  v4l2_frmsize_stepwise Range{};
};

// The state of one device, shared by every open of its path: input, standard, control values and
// format live here, so what one fd sets another fd sees. Buffers and queues belong to each open
// instead.
struct TFakeV4l2Node {
  std::string Path{};
  std::string Card{};
  std::uint32_t DeviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<TFakeV4l2Format> Formats{};
  std::vector<v4l2_input> Inputs{};
  int CurrentInput = 0;
  v4l2_std_id Standard = 0;
  // Controls answers QUERYCTRL and decides which ids G_CTRL and S_CTRL accept. Values holds the
  // current values; an id never set reads as 0, because map operator[] value-initialises.
  std::map<std::uint32_t, v4l2_queryctrl> Controls{};
  std::map<std::uint32_t, std::int32_t> Values{};
  std::uint32_t FourCc = V4L2_PIX_FMT_YUYV;
  int Width = 0, Height = 0;
  // Used only by YUYV, BGR24 and XBGR32. For example, YUYV 640 wide with padding 32 gives
  // bytesperline 640*2+32 = 1312.
  int RowPadding = 0;  // bytes added to each row of packed formats
  // Hides the node from DeviceNodes and Open. For fds already open, Ioctl and WaitFrame fail with
  // ENODEV, while Close and Map still go through.
  bool Removed = false;
};

// The name is cut one byte short so that the zeroed struct keeps it terminated. A decoder input is
// marked as taking a TV standard.
inline v4l2_input FakeInput(const char* name, std::uint32_t type, bool decoder, std::uint32_t status = 0) {
  v4l2_input input{};
  std::strncpy(reinterpret_cast<char*>(input.name), name, sizeof input.name - 1);
  input.type = type;
  input.capabilities = decoder ? V4L2_IN_CAP_STD : 0;
  input.status = status;
  return input;
}

// The type is always integer; flags go through as given.
inline v4l2_queryctrl FakeControl(std::uint32_t id, std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                                  std::int32_t def, std::uint32_t flags = 0) {
  v4l2_queryctrl q{};
  q.id = id;
  q.type = V4L2_CTRL_TYPE_INTEGER;
  q.minimum = minimum;
  q.maximum = maximum;
  q.step = step;
  q.default_value = def;
  q.flags = flags;
  return q;
}

class TFakeV4l2Io : public platform::IV4l2Io {
public:
  std::vector<TFakeV4l2Node> Nodes;
  std::vector<std::string> Calls;  // "S_FMT YUYV 640x480", "S_CTRL <id> <value>", "S_STD", "S_INPUT n", "STREAMON"

  // The path must be one of Nodes, because the find_if result is dereferenced. This takes no lock,
  // unlike Value, which calls it under FLock.
  TFakeV4l2Node& Node(const std::string& path) {
    return *std::find_if(Nodes.begin(), Nodes.end(), [&](auto& n) { return n.Path == path; });
  }

  // The test moves this clock by hand. MonotonicUs reads it without FLock because it is atomic.
  std::atomic<std::int64_t> NowUs{1'000'000};  // MonotonicUs

  // Fills a queued buffer of the open node with `bytes`, stamped `captureUs` with the driver's clock
  // flags; false when none is queued.
  bool PushFrame(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t captureUs = 0,
                 std::uint32_t clockFlags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
    // Scans the opens in fd order and fills the first open of this path that has a buffer queued,
    // taking its oldest queued index. Bytes past the buffer's size are dropped. For example,
    // 700000 bytes into a 640x480 YUYV buffer (614400) give BytesUsed 614400. Streaming is not
    // checked.
    std::lock_guard guard(FLock);
    for (auto& [fd, open] : FOpen) {
      if (Nodes[open.Node].Path != path || open.Queued.empty()) continue;
      const std::uint32_t index = open.Queued.front();
      open.Queued.pop_front();
      auto& buffer = open.Buffers[index];
      std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
      open.Done.push_back({index, static_cast<std::uint32_t>(std::min(bytes.size(), buffer.size())), captureUs, clockFlags});
      return true;
    }
    return false;
  }

  // Reads for a test while a device thread calls in.
  long CountCalls(const std::string& call) const {
    std::lock_guard guard(FLock);
    return std::count(Calls.begin(), Calls.end(), call);
  }
  std::int32_t Value(const std::string& path, std::uint32_t id) {
    std::lock_guard guard(FLock);
    return Node(path).Values[id];
  }

  // Counts fds not yet closed, including those of removed nodes.
  int OpenCount() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FOpen.size());
  }

  std::vector<std::string> DeviceNodes() override {
    std::lock_guard guard(FLock);
    std::vector<std::string> paths;
    for (const auto& n : Nodes)
      if (!n.Removed) paths.push_back(n.Path);
    return paths;
  }

  // Fds start at 100 and only grow, so a closed fd is never handed out again. An unknown or
  // removed path gives ENOENT.
  int Open(const std::string& path) override {
    std::lock_guard guard(FLock);
    for (std::size_t i = 0; i < Nodes.size(); ++i) {
      if (Nodes[i].Path == path && !Nodes[i].Removed) {
        FOpen[FNextFd] = {i};
        return FNextFd++;
      }
    }
    errno = ENOENT;
    return -1;
  }

  void Close(int fd) override {
    std::lock_guard guard(FLock);
    FOpen.erase(fd);
  }

  // QUERYBUF hands out index*BufferStride as the offset, so the division recovers the index. at()
  // throws on an unknown fd or index. The pointer stays valid until the next REQBUFS or Close of
  // this fd.
  void* Map(int fd, std::size_t length, std::uint32_t offset) override {
    std::lock_guard guard(FLock);
    auto& open = FOpen.at(fd);
    auto& buffer = open.Buffers.at(offset / BufferStride);
    return length <= buffer.size() ? buffer.data() : nullptr;
  }

  void Unmap(void*, std::size_t) override {}

  // The timeout is ignored: the call answers at once, 1 when a filled buffer waits and 0
  // otherwise.
  int WaitFrame(int fd, int) override {
    std::lock_guard guard(FLock);
    auto& open = FOpen.at(fd);
    if (Nodes[open.Node].Removed) {
      errno = ENODEV;
      return -1;
    }
    return open.Done.empty() ? 0 : 1;
  }

  std::int64_t MonotonicUs() override { return NowUs; }

  // Every request runs under FLock. A removed node fails before the request is looked at, and any
  // request not listed gives ENOTTY.
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard guard(FLock);
    auto it = FOpen.find(fd);
    if (it == FOpen.end()) return Fail(EBADF);
    TOpen& open = it->second;
    TFakeV4l2Node& n = Nodes[open.Node];
    if (n.Removed) return Fail(ENODEV);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::strncpy(reinterpret_cast<char*>(cap->card), n.Card.c_str(), sizeof cap->card - 1);
        // DEVICE_CAPS is always set, so callers read the per-node bits from device_caps.
        cap->capabilities = n.DeviceCaps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = n.DeviceCaps;
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* input = static_cast<v4l2_input*>(arg);
        if (input->index >= n.Inputs.size()) return Fail(EINVAL);
        // Copying the stored input overwrites index with whatever the stored input holds (0 from
        // FakeInput), so the asked index is put back afterwards.
        const std::uint32_t index = input->index;
        *input = n.Inputs[index];
        input->index = index;
        return 0;
      }
      case VIDIOC_G_INPUT: *static_cast<int*>(arg) = n.CurrentInput; return 0;
      case VIDIOC_S_INPUT: {
        const int index = *static_cast<int*>(arg);
        // Only this fd's streaming blocks the change; other opens of the node do not.
        if (open.Streaming) return Fail(EBUSY);
        if (index < 0 || index >= static_cast<int>(n.Inputs.size())) return Fail(EINVAL);
        n.CurrentInput = index;
        Calls.push_back("S_INPUT " + std::to_string(index));
        return 0;
      }
      case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        f->fmt.pix.pixelformat = n.FourCc;
        f->fmt.pix.width = n.Width;
        f->fmt.pix.height = n.Height;
        // Stride and size are worked out from the node on each call and never stored.
        f->fmt.pix.bytesperline = BytesPerLine(n);
        f->fmt.pix.sizeimage = FrameBytes(n);
        return 0;
      }
      case VIDIOC_S_FMT: {
        // Refused once this fd has buffers. Otherwise any format and size is taken without
        // checking Formats, and recorded as, for example, "S_FMT YUYV 640x480".
        if (!open.Buffers.empty()) return Fail(EBUSY);
        auto* f = static_cast<v4l2_format*>(arg);
        Calls.push_back("S_FMT " + FourCc(f->fmt.pix.pixelformat) + " " + std::to_string(f->fmt.pix.width) + "x" +
                        std::to_string(f->fmt.pix.height));
        n.FourCc = f->fmt.pix.pixelformat;
        n.Width = static_cast<int>(f->fmt.pix.width);
        n.Height = static_cast<int>(f->fmt.pix.height);
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        // Fills in only pixelformat.
        if (d->index >= n.Formats.size()) return Fail(EINVAL);
        d->pixelformat = n.Formats[d->index].FourCc;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        // The first format with this fourcc answers. A fourcc that none of them has gives EINVAL.
        for (const auto& f : n.Formats) {
          if (f.FourCc != s->pixel_format) continue;
          if (f.Stepwise) {
            if (s->index != 0) return Fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            s->stepwise = f.Range;
            return 0;
          }
          if (s->index >= f.Sizes.size()) return Fail(EINVAL);
          s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          s->discrete.width = f.Sizes[s->index].first;
          s->discrete.height = f.Sizes[s->index].second;
          return 0;
        }
        return Fail(EINVAL);
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Buffers are sized for the format current at this call, and r->count is left unchanged. A
        // count of 0 frees them all, which lets S_FMT through again.
        open.Buffers.assign(r->count, std::vector<std::uint8_t>(FrameBytes(n)));
        open.Queued.clear();
        open.Done.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= open.Buffers.size()) return Fail(EINVAL);
        b->length = static_cast<std::uint32_t>(open.Buffers[b->index].size());
        b->m.offset = b->index * BufferStride;
        return 0;
      }
      // Indices are kept in queueing order; PushFrame fills them oldest first.
      case VIDIOC_QBUF: open.Queued.push_back(static_cast<v4l2_buffer*>(arg)->index); return 0;
      case VIDIOC_DQBUF: {
        // EAGAIN mirrors a non-blocking fd with nothing done. The timestamp is split from
        // microseconds: CaptureUs 2'500'000 gives tv_sec 2 and tv_usec 500000.
        if (open.Done.empty()) return Fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(arg);
        const TFilled& filled = open.Done.front();
        b->index = filled.Index;
        b->bytesused = filled.BytesUsed;
        b->flags = filled.ClockFlags;
        b->timestamp.tv_sec = static_cast<time_t>(filled.CaptureUs / 1'000'000);
        b->timestamp.tv_usec = static_cast<suseconds_t>(filled.CaptureUs % 1'000'000);
        open.Done.pop_front();
        return 0;
      }
      case VIDIOC_STREAMON: open.Streaming = true; Calls.push_back("STREAMON"); return 0;
      // Drops queued and filled buffers but keeps them allocated, so S_FMT stays busy until
      // REQBUFS with count 0.
      case VIDIOC_STREAMOFF: open.Streaming = false; open.Queued.clear(); open.Done.clear(); return 0;
      case VIDIOC_G_STD: *static_cast<v4l2_std_id*>(arg) = n.Standard; return 0;
      // Any value is taken, whatever the current input's capabilities.
      case VIDIOC_S_STD:
        n.Standard = *static_cast<v4l2_std_id*>(arg);
        Calls.push_back("S_STD");
        return 0;
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        auto c = n.Controls.find(q->id);
        if (c == n.Controls.end()) return Fail(EINVAL);
        *q = c->second;
        return 0;
      }
      case VIDIOC_G_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        if (!n.Controls.count(c->id)) return Fail(EINVAL);
        c->value = n.Values[c->id];
        return 0;
      }
      case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        // The value is stored as given, not limited to the control's minimum, maximum or step.
        if (!n.Controls.count(c->id)) return Fail(EINVAL);
        n.Values[c->id] = c->value;
        Calls.push_back("S_CTRL " + std::to_string(c->id) + " " + std::to_string(c->value));
        return 0;
      }
      default: return Fail(ENOTTY);
    }
  }

  // Low byte first, as V4L2 packs fourcc codes, so V4L2_PIX_FMT_YUYV gives "YUYV".
  static std::string FourCc(std::uint32_t f) {
    return std::string{char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF), char((f >> 24) & 0xFF)};
  }

private:
  // The spacing of the mmap offsets handed out by QUERYBUF, one per buffer index.
  static constexpr std::uint32_t BufferStride = 0x100000;
  // A buffer that PushFrame filled and that waits for DQBUF.
  struct TFilled {
    std::uint32_t Index = 0;
    std::uint32_t BytesUsed = 0;
    std::int64_t CaptureUs = 0;
    std::uint32_t ClockFlags = 0;
  };
  // The state of one fd: its node's index into Nodes, its buffers, and the queued and done
  // indices.
  struct TOpen {
    std::size_t Node = 0;
    std::vector<std::vector<std::uint8_t>> Buffers{};
    std::deque<std::uint32_t> Queued{};
    std::deque<TFilled> Done{};
    bool Streaming = false;
  };

  static int Fail(int error) {
    errno = error;
    return -1;
  }
  // Formats not listed get width bytes a row, without padding.
  static int BytesPerLine(const TFakeV4l2Node& n) {
    switch (n.FourCc) {
      case V4L2_PIX_FMT_YUYV: return n.Width * 2 + n.RowPadding;
      case V4L2_PIX_FMT_BGR24: return n.Width * 3 + n.RowPadding;
      case V4L2_PIX_FMT_XBGR32: return n.Width * 4 + n.RowPadding;
      default: return n.Width;
    }
  }
  static std::uint32_t FrameBytes(const TFakeV4l2Node& n) {
    // Planar 4:2:0 takes 12 bits a pixel and ignores RowPadding: 640x480 gives 460800 bytes.
    if (n.FourCc == V4L2_PIX_FMT_YUV420 || n.FourCc == V4L2_PIX_FMT_YVU420) return n.Width * n.Height * 3 / 2;
    return static_cast<std::uint32_t>(BytesPerLine(n) * n.Height);
  }

  // Mutable so that the const readers CountCalls and OpenCount can lock it.
  mutable std::mutex FLock;  // the device thread and the test both call in
  std::map<int, TOpen> FOpen;
  int FNextFd = 100;
};
