/*
 * Drives one V4L2 capture node through the IV4l2Io layer, and every device request goes through
 * the Ioctl wrapper, which watches for a vanished device. Open finds the node by list name, reads
 * its inputs and current format, maps and queues the buffers, and starts the stream. GrabFrame
 * polls without waiting, dequeues one buffer, times it, converts it into the published frame and
 * queues it again. The dialog's calls read and write the controls, input, standard and size. A
 * change of size or input stops the stream, changes the device and restarts the stream only if it
 * was running.
 */
#include "capture_server/V4l2Device.h"

// States of a device:
//   closed -> open, streaming [Open: found, opened, buffers mapped, STREAMON]
//   streaming -> open, stopped -> streaming [SetCaptureSize, SetCrossbarInput: a format or
//                                            input change needs the buffers freed]
//   any open state -> lost [ENODEV or EIO from the device]; lost -> closed [Close]
//   any -> closed [Close, destructor]
// The grab and the dialog's calls hold FLock for their whole run; FRecord is the dialog's.
// A frame's time is the driver's timestamp when it is on the monotonic clock (most drivers);
// else the moment the grab found the buffer, vouched for only when the grab before had found
// none, at most TArrivalWatch::MaxUnseenUs earlier [CaptureTimeLocked].

#include "core/IniFile.h"
#include "core/Logger.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text1251.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The image controls, in TProcAmp order; ColorEnable is the inverse of the colour killer.
constexpr std::uint32_t ProcAmpControls[ProcAmpCount] = {
    V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST,  V4L2_CID_HUE,
    V4L2_CID_SATURATION, V4L2_CID_SHARPNESS, V4L2_CID_GAMMA,
    V4L2_CID_COLOR_KILLER, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_BACKLIGHT_COMPENSATION,
};
// This slot is inverted both when read (ReadControlsLocked) and when written
// (ApplyControlsLocked), because the V4L2 control behind it kills colour rather than enabling it.
constexpr int ColorEnableIndex = static_cast<int>(TProcAmp::ColorEnable);
// Every control read from the device is reported with this flag, and ApplyControlsLocked writes
// only values, never an automatic mode.
constexpr std::int32_t ManualControlFlag = 2;  // the value is set by hand, not automatically

// The order must match the values array in SaveToRegistry. The static_assert there checks only the
// count, not the order.
const char* const RegistryKeys[] = {"switcher",   "formatvideo", "brightness",    "contrast",
                                    "hue",        "saturation",  "sharpness",     "gamma",
                                    "color_enable", "white_balance", "backlight", "no_overlay",
                                    "no_preview"};

// When V4L2_CAP_DEVICE_CAPS is set, the capabilities field covers the whole physical device, while
// device_caps describes this node alone, so the node's own set is used.
std::uint32_t CapsOf(const v4l2_capability& cap) {
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// Both bits are required because this device reads frames only through mapped streaming buffers.
bool IsCaptureDevice(const v4l2_capability& cap) {
  const std::uint32_t caps = CapsOf(cap);
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The card field need not be NUL-terminated, so strnlen bounds it. The text is converted to CP1251
// so that list names and FindDeviceLocked compare in the same encoding.
std::string CardName(const v4l2_capability& cap) {
  const char* card = reinterpret_cast<const char*>(cap.card);
  return platform::Utf8ToCp1251(std::string(card, strnlen(card, sizeof cap.card)));
}

// The capability of every capture node, in node order; nodes that are no capture device are
// left out, so a list position counts capture devices only.
std::vector<std::pair<std::string, v4l2_capability>> CaptureNodes(platform::IV4l2Io& io) {
  // Each node is opened only long enough to query it. A node that fails to open or to answer
  // QUERYCAP is skipped, just like a node that is not a capture device.
  std::vector<std::pair<std::string, v4l2_capability>> nodes;
  for (const std::string& path : io.DeviceNodes()) {
    const int fd = io.Open(path);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (io.Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && IsCaptureDevice(cap)) nodes.emplace_back(path, cap);
    io.Close(fd);
  }
  return nodes;
}

// The connector name of an input; an unnamed kind keeps the driver's name.
std::string InputName(const v4l2_input& input) {
  // Only ASCII letters are lowercased for the match. For example, "Composite1" gives "composite
  // video", "S-Video" gives "s-video", and "Camera 1" is kept as is. A tuner is named by its type
  // whatever its name.
  const std::string name = platform::Utf8ToCp1251(
      std::string(reinterpret_cast<const char*>(input.name), strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name)));
  if (input.type == V4L2_INPUT_TYPE_TUNER) return "TV tuner";
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("composite") != std::string::npos) return "composite video";
  if (lower.find("s-video") != std::string::npos || lower.find("svideo") != std::string::npos) return "s-video";
  return name;
}

// Gives, for example, "640 x 480". ListResolutions removes duplicates by comparing this text.
std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

// Nothing is opened here; the device is reached only from Open onward.
TV4l2Device::TV4l2Device(platform::IV4l2Io& io, std::string registryFile)
    : FIo(io), FRegistryFile(std::move(registryFile)) {
  Trace("cvideo class created");
}

// Closing under the lock makes a grab in progress finish before the buffers are unmapped.
TV4l2Device::~TV4l2Device() {
  {
    std::lock_guard guard(FLock);
    CloseLocked();
  }
  Trace("cvideo class destroyed");
}

std::vector<std::string> TV4l2Device::ListDevices(platform::IV4l2Io& io) {
  std::vector<std::string> names;
  // Positions count from 1 in capture-node order. For example, two capture cards A and B give
  // "1:A" and "2:B", whatever their node paths.
  for (const auto& [path, cap] : CaptureNodes(io)) names.push_back(std::to_string(names.size() + 1) + ":" + CardName(cap));
  return names;
}

// "N:card" looks for that card at capture position N or later; a bare card at any position.
std::optional<std::string> TV4l2Device::FindDeviceLocked(const std::string& name) {
  Trace("open '" + (name.empty() ? std::string("any") : name) + "'");
  // Without a numeric prefix the search starts at the first capture node and the whole name is the
  // card.
  std::size_t skip = 0;
  std::string card = name;
  const std::size_t digits = name.find_first_not_of("0123456789");
  // Only a run of digits followed directly by ':' is a position. "2:USB Cam" gives skip 1 and card
  // "USB Cam", while "USB Cam" or "12ab" keep skip 0 and the whole name as the card.
  if (digits != std::string::npos && digits > 0 && name[digits] == ':') {
    skip = std::stoul(name.substr(0, digits)) - 1;
    card = name.substr(digits + 1);
  }
  const auto nodes = CaptureNodes(FIo);
  // The search starts at the given position and goes on past it, so a card that moved to a later
  // position is still found. An empty card matches the first node searched.
  for (std::size_t i = skip; i < nodes.size(); ++i)
    if (card.empty() || CardName(nodes[i].second) == card) return nodes[i].first;
  Trace("object not found");
  return std::nullopt;
}

bool TV4l2Device::Open(const std::string& name) {
  // The whole opening runs under the lock, so a grab or dialog call never sees a half-opened
  // device.
  std::lock_guard guard(FLock);
  Trace("connecting to '" + (name.empty() ? std::string("any") : name) + "' device");
  // Any earlier opening is closed first, so one object can be reopened on another device.
  CloseLocked();
  const auto path = FindDeviceLocked(name);
  // With no path found, FFd stays -1 because CloseLocked has just reset it.
  if (path) FFd = FIo.Open(*path);
  if (FFd < 0) {
    if (path) TraceResult("open " + *path, false);
    Trace("connecting is failed");
    return false;
  }
  // The list name as given is kept, not the node path. SaveToRegistry uses it as its section name.
  FDeviceName = name;
  // Per-opening state is reset: the loss flag, the one-time clock message, and the arrival watch
  // used for drivers without monotonic timestamps.
  FLost = false;
  FClockLogged = false;
  FArrival.Forget();
  // A failed enumeration leaves an empty input list, which HasCrossbar then reports as no
  // crossbar.
  ReadInputsLocked();
  if (!ReadFormatLocked()) {
    Trace("connecting is failed");
    CloseLocked();
    return false;
  }
  Trace("successfull connected to '" + name + "' ");
  // The stream starts at whatever format the device already has; Open sets no format.
  if (!StartStreamingLocked()) {
    CloseLocked();
    return false;
  }
  Trace("play stream...");
  return true;
}

void TV4l2Device::Close() {
  std::lock_guard guard(FLock);
  CloseLocked();
}

// When nothing is open, this does nothing. Streaming is stopped before the descriptor is closed
// because unmapping and freeing the buffers still use it.
void TV4l2Device::CloseLocked() {
  if (FFd < 0) return;
  Trace("objects utilization");
  StopStreamingLocked();
  FIo.Close(FFd);
  FFd = -1;
  // Clearing FLost makes Lost report false once the device is closed, until a later opening loses
  // it again.
  FLost = false;
}

bool TV4l2Device::Lost() const {
  std::lock_guard guard(FLock);
  return FLost;
}

int TV4l2Device::Ioctl(unsigned long request, void* arg) {
  // errno is read right after the call, before anything else can change it. Only ENODEV and EIO
  // mark the device lost; other failures are just returned to the caller.
  const int result = FIo.Ioctl(FFd, request, arg);
  if (result < 0 && (errno == ENODEV || errno == EIO)) MarkLostLocked("ioctl");
  return result;
}

void TV4l2Device::MarkLostLocked(const char* step) {
  // The loss is logged once. FLost is cleared again only by CloseLocked and Open.
  if (FLost) return;
  FLost = true;
  Logger.Error("capture device '%s' lost (%s: %s)", FDeviceName.c_str(), step, platform::SystemErrorText(errno).c_str());
}

void TV4l2Device::ReadInputsLocked() {
  // FRecord.Inputs and FInputTypes are rebuilt together and stay parallel, both indexed by input
  // number.
  FRecord.Inputs.clear();
  FInputTypes.clear();
  // Enumeration counts up from 0 and stops at the first index the driver refuses.
  for (std::uint32_t index = 0;; ++index) {
    v4l2_input input{};
    input.index = index;
    if (Ioctl(VIDIOC_ENUMINPUT, &input) < 0) break;
    FRecord.Inputs.push_back(InputName(input));
    FInputTypes.push_back(input.type);
  }
}

// On failure FFormat keeps its earlier value. bytesperline is kept so ConvertLocked can handle
// padded rows.
bool TV4l2Device::ReadFormatLocked() {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const bool ok = Ioctl(VIDIOC_G_FMT, &format) == 0;
  if (!ok) {
    TraceResult("get format", false);
    return false;
  }
  FFormat = {format.fmt.pix.pixelformat, static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height),
             static_cast<int>(format.fmt.pix.bytesperline)};
  return true;
}

bool TV4l2Device::StartStreamingLocked() {
  v4l2_requestbuffers request{};
  request.count = BufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The driver may grant a different number of buffers than BufferCount and writes the granted
  // count back. A grant of zero counts as failure.
  if (Ioctl(VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
    TraceResult("request buffers", false);
    return false;
  }
  for (std::uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    void* address = nullptr;
    // A buffer is queried, mapped at the offset the driver gives, and then queued.
    if (Ioctl(VIDIOC_QUERYBUF, &buffer) == 0) address = FIo.Map(FFd, buffer.length, buffer.m.offset);
    // A mapped buffer is recorded before it is queued, so StopStreamingLocked also unmaps the one
    // whose QBUF fails. Because any failure aborts, a buffer's index equals its position in
    // FBuffers.
    if (address) FBuffers.push_back({address, buffer.length});
    if (!address || Ioctl(VIDIOC_QBUF, &buffer) < 0) {
      TraceResult("map buffer " + std::to_string(i), false);
      StopStreamingLocked();
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The stream is switched on only after every buffer is queued.
  if (Ioctl(VIDIOC_STREAMON, &type) < 0) {
    TraceResult("stream on", false);
    StopStreamingLocked();
    return false;
  }
  FStreaming = true;
  return true;
}

void TV4l2Device::StopStreamingLocked() {
  // This works from any state: when not streaming and with no buffers, it does nothing at all.
  if (FStreaming) {
    Trace("stop videostream");
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(VIDIOC_STREAMOFF, &type);
    FStreaming = false;
  }
  // The mappings are removed first; the REQBUFS with count 0 that follows frees the driver's
  // buffers.
  for (const TBuffer& buffer : FBuffers) FIo.Unmap(buffer.Address, buffer.Length);
  if (!FBuffers.empty()) {
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    Ioctl(VIDIOC_REQBUFS, &request);  // count 0 frees them
  }
  FBuffers.clear();
}

bool TV4l2Device::GrabFrame(TVideoFrame& frame) {
  std::lock_guard guard(FLock);
  // Polling never blocks, because WaitFrame is given a timeout of 0. Every path without a new
  // frame returns false.
  if (!FStreaming || FLost) return false;
  // With the check on (the default), an input without an analog decoder always fails
  // IsSignalPresentLocked, so no frame is taken.
  if (FCheckSignal && !IsSignalPresentLocked()) return false;
  const int ready = FIo.WaitFrame(FFd, 0);
  // A negative result marks the device lost. A result of 0 tells the arrival watch that this grab
  // saw nothing, which is what later lets a found time be vouched for.
  if (ready < 0) MarkLostLocked("wait");
  if (ready == 0) FArrival.SawNothing(FIo.MonotonicUs());
  if (ready <= 0) return false;
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  // The time is taken before DQBUF as the moment the buffer was found, and CaptureTimeLocked also
  // uses it as the upper limit for the driver's time.
  const std::int64_t nowUs = FIo.MonotonicUs();
  const std::optional<std::int64_t> foundUs = FArrival.Found(nowUs);
  // When DQBUF fails, no buffer was taken, so there is nothing to queue again.
  if (Ioctl(VIDIOC_DQBUF, &buffer) < 0) return false;
  frame.CaptureUs = CaptureTimeLocked(buffer, nowUs, foundUs);
  bool taken = false;
  // A buffer that is out of range or flagged as an error is not converted, but it is still queued
  // again below.
  if (buffer.index < FBuffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
    const TBuffer& mapped = FBuffers[buffer.index];
    // The bytes the driver reports are clipped to the mapping's length.
    taken = ConvertLocked(static_cast<const std::uint8_t*>(mapped.Address),
                          std::min<std::size_t>(buffer.bytesused, mapped.Length), frame);
  }
  // The buffer is always returned to the driver, converted or not, so the stream keeps all its
  // buffers. It is returned before deinterlacing because the pixels are already copied into the
  // frame.
  Ioctl(VIDIOC_QBUF, &buffer);
  if (taken && FDeinterlace) ::Deinterlace(frame.Pixels.data(), frame.Width, frame.Height, frame.BytesPerPixel);
  return taken;
}

// A driver time later than the moment of dequeuing is of no clock this machine keeps.
std::optional<std::int64_t> TV4l2Device::CaptureTimeLocked(const v4l2_buffer& buffer, std::int64_t nowUs,
                                                          std::optional<std::int64_t> foundUs) {
  // For example, a driver time of 1,000,000 us with nowUs of 1,000,500 is used as is. A driver
  // time of 2,000,000 is later than now, so foundUs is used instead, and that may be empty.
  const std::optional<std::int64_t> driverUs = platform::MonotonicCaptureUs(buffer);
  if (driverUs && *driverUs <= nowUs) return driverUs;
  // The message is logged once per opening, because Open clears FClockLogged.
  if (!FClockLogged) {
    FClockLogged = true;
    Logger.Info("capture device '%s': its frames carry no time on the monotonic clock (flags 0x%x); a frame's "
                "time is when it was found, known only while the capture keeps up with the device",
                FDeviceName.c_str(), static_cast<unsigned>(buffer.flags));
  }
  return foundUs;
}

// Packed formats may come with padded rows; they are packed first. Planar formats are taken
// only without padding.
bool TV4l2Device::ConvertLocked(const std::uint8_t* data, std::size_t used, TVideoFrame& frame) {
  // An unknown fourcc or a size SourceFrameBytes cannot serve gives no frame. This is logged once,
  // until SetFormatLocked clears the flag for the next format.
  const auto format = PixelFormatOf(FFormat.FourCc);
  const auto bytes = format ? SourceFrameBytes(*format, FFormat.Width, FFormat.Height) : std::nullopt;
  if (!bytes) {
    if (!FUnsupportedLogged) Trace(DescribeFormatLocked("getframe format: ") + " !!!error");
    FUnsupportedLogged = true;
    return false;
  }
  // For example, a frame of 614400 bytes at height 480 gives rowBytes 1280. The value is used only
  // as a packed row length.
  const std::size_t rowBytes = *bytes / FFormat.Height;
  const bool packed = *format == TPixelFormat::YUY2 || *format == TPixelFormat::UYVY ||
                      *format == TPixelFormat::RGB24 || *format == TPixelFormat::RGB32;
  // A bytesperline of 0 counts as rows without padding.
  const std::size_t stride = FFormat.BytesPerLine > 0 ? FFormat.BytesPerLine : rowBytes;
  const std::uint8_t* source = data;
  if (stride != rowBytes && packed) {
    // For example, with rowBytes 1280 and stride 1536 at height 480, the buffer must hold at least
    // 1536*479+1280 bytes, since the last row needs no padding after it.
    if (stride < rowBytes || used < stride * (FFormat.Height - 1) + rowBytes) return false;
    // FPacked is reused from frame to frame, so its size changes only when the format does.
    FPacked.resize(*bytes);
    for (int y = 0; y < FFormat.Height; ++y) std::memcpy(&FPacked[y * rowBytes], data + y * stride, rowBytes);
    source = FPacked.data();
  } else if (stride != rowBytes || used < *bytes) {
    return false;
  }
  frame.Width = FFormat.Width;
  frame.Height = FFormat.Height;
  // The published bytes per pixel may differ from the source's, so Pixels is sized from the
  // published format.
  frame.BytesPerPixel = PublishedBytesPerPixel(*format);
  frame.Pixels.resize(std::size_t(frame.Width) * frame.Height * frame.BytesPerPixel);
  return ConvertFrame(*format, source, *bytes, frame.Width, frame.Height, frame.Pixels.data());
}

bool TV4l2Device::CurrentInputHasDecoderLocked() {
  int index = 0;
  if (Ioctl(VIDIOC_G_INPUT, &index) < 0) return false;
  v4l2_input input{};
  input.index = static_cast<std::uint32_t>(index);
  // V4L2_IN_CAP_STD marks an input that takes TV standards. This gates G_STD and S_STD.
  return Ioctl(VIDIOC_ENUMINPUT, &input) == 0 && (input.capabilities & V4L2_IN_CAP_STD);
}

bool TV4l2Device::IsSignalPresent() {
  std::lock_guard guard(FLock);
  return IsSignalPresentLocked();
}

// Only an analog decoder reports a locked picture; a webcam never does.
bool TV4l2Device::IsSignalPresentLocked() {
  // Outside streaming, no signal is reported. Otherwise the status bits come from ENUMINPUT for
  // the current input, and any of the three "no" bits means no picture.
  if (!FStreaming) return false;
  int index = 0;
  if (Ioctl(VIDIOC_G_INPUT, &index) < 0) return false;
  v4l2_input input{};
  input.index = static_cast<std::uint32_t>(index);
  if (Ioctl(VIDIOC_ENUMINPUT, &input) < 0 || !(input.capabilities & V4L2_IN_CAP_STD)) return false;
  return (input.status & (V4L2_IN_ST_NO_POWER | V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_H_LOCK)) == 0;
}

std::vector<TCaptureCapability> TV4l2Device::CapabilitiesLocked() {
  std::vector<TCaptureCapability> capabilities;
  // Every format is walked, and within each format every frame size. Each enumeration stops at the
  // first index the driver refuses.
  for (std::uint32_t f = 0;; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_ENUM_FMT, &desc) < 0) break;
    for (std::uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      TCaptureCapability c;
      c.FourCc = desc.pixelformat;
      // A discrete size gives one entry with equal minimum and maximum and leaves the step fields
      // untouched. A stepwise or continuous size gives a single entry with its ranges and steps.
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        c.MinWidth = c.MaxWidth = static_cast<int>(size.discrete.width);
        c.MinHeight = c.MaxHeight = static_cast<int>(size.discrete.height);
      } else {
        c.MinWidth = static_cast<int>(size.stepwise.min_width);
        c.MaxWidth = static_cast<int>(size.stepwise.max_width);
        c.StepWidth = static_cast<int>(size.stepwise.step_width);
        c.MinHeight = static_cast<int>(size.stepwise.min_height);
        c.MaxHeight = static_cast<int>(size.stepwise.max_height);
        c.StepHeight = static_cast<int>(size.stepwise.step_height);
      }
      capabilities.push_back(c);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;  // one range stands for all sizes
    }
  }
  return capabilities;
}

void TV4l2Device::SetCaptureSize(int width, int height) {
  std::lock_guard guard(FLock);
  // For example, 350 x 0 becomes 352 x 264: the width is rounded up to a multiple of 4, and the
  // height is three quarters of it.
  std::tie(width, height) = RoundCaptureSize(width, height);
  Trace("set captureframe size: " + SizeText(width, height));
  // When the device is closed or lost, only the requested size is recorded below.
  if (FFd >= 0 && !FLost) {
    if (!ReadFormatLocked()) {
      Trace("find interface IAMStreamConfig is failed. cant change captureframe size");
      return;
    }
    Trace(DescribeFormatLocked("current stream format: "));
    // Nothing is changed when the device already runs at that size.
    if (FFormat.Width != width || FFormat.Height != height) {
      Trace("   find AM_MEDIA_TYPE: " + SizeText(width, height) + " x " + FourCcText(FFormat.FourCc));
      std::uint32_t fourCc = FFormat.FourCc;
      int chosenWidth = width, chosenHeight = height;
      const auto capabilities = CapabilitiesLocked();
      // Without a choice, the current fourcc is kept and the rounded size is tried as is.
      if (const auto choice = ChooseCaptureFormat(capabilities, width, height)) {
        fourCc = capabilities[choice->Index].FourCc;
        chosenWidth = choice->Width;
        chosenHeight = choice->Height;
        Trace("   found: " + SizeText(chosenWidth, chosenHeight) + " x " + FourCcText(fourCc));
      } else {
        Trace("   nothing not found. try default");
      }
      // The stream is restarted afterwards only if it was running before.
      const bool wasStreaming = FStreaming;
      StopStreamingLocked();
      TraceResult("set format to AMStreamConfig", SetFormatLocked(fourCc, chosenWidth, chosenHeight));
      // The format is read back because the driver may adjust the size or refuse the change.
      ReadFormatLocked();
      Trace(DescribeFormatLocked("-- new stream format: "));
      if (wasStreaming) StartStreamingLocked();
    }
  }
  // The record and RequestedSize keep the rounded request, not the size the driver settled on.
  FRequestedWidth = FRecord.Width = width;
  FRequestedHeight = FRecord.Height = height;
}

// V4L2_FIELD_ANY leaves the choice of field order to the driver. Clearing FUnsupportedLogged lets
// ConvertLocked log again if the new format turns out to be unusable.
bool TV4l2Device::SetFormatLocked(std::uint32_t fourCc, int width, int height) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = fourCc;
  format.fmt.pix.width = static_cast<std::uint32_t>(width);
  format.fmt.pix.height = static_cast<std::uint32_t>(height);
  format.fmt.pix.field = V4L2_FIELD_ANY;
  FUnsupportedLogged = false;
  return Ioctl(VIDIOC_S_FMT, &format) == 0;
}

std::pair<int, int> TV4l2Device::RequestedSize() const {
  std::lock_guard guard(FLock);
  return {FRequestedWidth, FRequestedHeight};
}

void TV4l2Device::ListResolutions(std::vector<std::string>& sizes) {
  std::lock_guard guard(FLock);
  if (FFd < 0) return;
  // Sizes are appended to the caller's list, skipping text already there. A discrete entry adds
  // one size, and a range adds only its two ends.
  auto add = [&sizes](int width, int height) {
    const std::string text = SizeText(width, height);
    if (std::find(sizes.begin(), sizes.end(), text) == sizes.end()) sizes.push_back(text);
  };
  for (const TCaptureCapability& c : CapabilitiesLocked()) {
    add(c.MinWidth, c.MinHeight);
    add(c.MaxWidth, c.MaxHeight);
  }
}

TParamVideo* TV4l2Device::GetCapsDevice() {
  std::lock_guard guard(FLock);
  if (FFd < 0) return nullptr;
  // Each call refreshes the record from the device. The pointer returned is to the device's own
  // record, which later calls overwrite.
  ReadInputsLocked();
  int index = -1;
  // A failed G_INPUT gives -1.
  FRecord.Switcher = Ioctl(VIDIOC_G_INPUT, &index) == 0 ? index : -1;
  v4l2_std_id standard = 0;
  // FormatVideo is left as it was when the input has no decoder or G_STD fails. A mask not in the
  // table, such as a combination of standards, gives VideoStandardCount.
  if (CurrentInputHasDecoderLocked() && Ioctl(VIDIOC_G_STD, &standard) == 0)
    FRecord.FormatVideo = VideoStandardIndex(standard);
  ReadControlsLocked();
  FRecord.NoOverlay = FNoOverlay;
  FRecord.NoPreview = FNoPreview;
  return &FRecord;
}

void TV4l2Device::ReadControlsLocked() {
  for (int i = 0; i < ProcAmpCount; ++i) {
    v4l2_queryctrl query{};
    query.id = ProcAmpControls[i];
    // A control the driver does not offer, or has disabled, keeps its earlier value in the record.
    if (Ioctl(VIDIOC_QUERYCTRL, &query) < 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) continue;
    v4l2_control control{};
    control.id = query.id;
    if (Ioctl(VIDIOC_G_CTRL, &control) < 0) continue;
    TProcAmpValue& value = FRecord.ProcAmp[i];
    if (i == ColorEnableIndex) {
      // Colour enable is shown as a 0..1 switch, with killer 1 meaning enable 0, and the default
      // inverted the same way.
      value = {control.value ? 0 : 1, 0, 1, 1, query.default_value ? 0 : 1, ManualControlFlag};
    } else {
      value = {control.value, query.minimum, query.maximum, query.step, query.default_value, ManualControlFlag};
    }
  }
}

void TV4l2Device::SetCaps(const TParamVideo& record) {
  // These setters take FLock themselves, as do HasCrossbar and SetCrossbarInput, so they run
  // before the lock is taken here. FLock is not recursive.
  SetNoOverlay(record.NoOverlay != 0);
  SetNoPreview(record.NoPreview != 0);
  // The input is switched before the standard is set, because the standard is applied only if the
  // new current input has a decoder.
  if (HasCrossbar()) SetCrossbarInput(record.Switcher);
  std::lock_guard guard(FLock);
  if (FFd < 0) return;
  // An index outside the table gives no mask, and the standard is left alone.
  if (auto standard = VideoStandardMask(record.FormatVideo); standard && CurrentInputHasDecoderLocked())
    TraceResult(std::string("set tv format ") + VideoStandardName(record.FormatVideo), Ioctl(VIDIOC_S_STD, &*standard) == 0);
  ApplyControlsLocked(record);
}

// Only the values are set: the automatic controls (white balance, hue, gain) stay as they are.
void TV4l2Device::ApplyControlsLocked(const TParamVideo& record) {
  for (int i = 0; i < ProcAmpCount; ++i) {
    v4l2_queryctrl query{};
    query.id = ProcAmpControls[i];
    // Controls that are disabled, read-only or inactive are skipped. A write that fails is traced,
    // and the loop goes on with the rest.
    if (Ioctl(VIDIOC_QUERYCTRL, &query) < 0 ||
        (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)))
      continue;
    v4l2_control control{};
    control.id = query.id;
    // Colour enable is inverted back into the colour killer value.
    control.value = i == ColorEnableIndex ? (record.ProcAmp[i].Value ? 0 : 1) : record.ProcAmp[i].Value;
    if (Ioctl(VIDIOC_S_CTRL, &control) < 0) TraceResult(std::string("set control ") + reinterpret_cast<const char*>(query.name), false);
  }
}

void TV4l2Device::SetCrossbarInput(int input) {
  std::lock_guard guard(FLock);
  if (FFd < 0) return;
  // With fewer than two inputs, nothing is routed.
  if (FRecord.Inputs.size() < 2) {
    Trace("change videopin failed! crossbar is not implemented on this device");
    return;
  }
  int current = -1;
  // An input number outside the enumerated inputs is ignored.
  if (input < 0 || static_cast<std::size_t>(input) >= FInputTypes.size()) return;
  // Choosing the input already current returns early, so the stream is not restarted for nothing.
  if (Ioctl(VIDIOC_G_INPUT, &current) == 0 && current == input) return;
  const bool wasStreaming = FStreaming;
  StopStreamingLocked();  // most drivers refuse an input change while streaming
  TraceResult("route input " + std::to_string(input), Ioctl(VIDIOC_S_INPUT, &input) == 0);
  // The format is read again because a new input may bring a different size or format.
  ReadFormatLocked();
  if (wasStreaming) StartStreamingLocked();
}

std::string TV4l2Device::DeviceName() const {
  std::lock_guard guard(FLock);
  return FDeviceName;
}

bool TV4l2Device::HasCrossbar() const {
  std::lock_guard guard(FLock);
  // The answer comes from the input list read at Open or by the last GetCapsDevice.
  return FRecord.Inputs.size() > 1;
}

bool TV4l2Device::Deinterlace() const {
  std::lock_guard guard(FLock);
  return FDeinterlace;
}

void TV4l2Device::SetDeinterlace(bool on) {
  std::lock_guard guard(FLock);
  FDeinterlace = on;
}

bool TV4l2Device::CheckVideoSignal() const {
  std::lock_guard guard(FLock);
  return FCheckSignal;
}

void TV4l2Device::SetCheckVideoSignal(bool on) {
  std::lock_guard guard(FLock);
  FCheckSignal = on;
}

void TV4l2Device::SetNoOverlay(bool on) {
  std::lock_guard guard(FLock);
  FNoOverlay = on;
}

void TV4l2Device::SetNoPreview(bool on) {
  std::lock_guard guard(FLock);
  FNoPreview = on;
}

// V4L2 drivers have no property pages of their own; every control they offer is in the dialog.
void TV4l2Device::ShowDriverPages() { Trace("driver pages: not offered by this device"); }
void TV4l2Device::ShowStreamFormatPages() { Trace("stream format pages: not offered by this device"); }
void TV4l2Device::ShowCrossbarPages() { Trace("crossbar pages: not offered by this device"); }

void TV4l2Device::SaveToRegistry() {
  // DeviceName and GetCapsDevice each take the lock briefly. The values saved are read from the
  // device at this moment, not taken from the last SetCaps.
  if (DeviceName().empty()) return;
  Trace("save configuration");
  const TParamVideo* record = GetCapsDevice();
  if (!record || FRegistryFile.empty()) return;
  const int values[] = {record->Switcher,
                        record->FormatVideo,
                        record->ProcAmp[0].Value,
                        record->ProcAmp[1].Value,
                        record->ProcAmp[2].Value,
                        record->ProcAmp[3].Value,
                        record->ProcAmp[4].Value,
                        record->ProcAmp[5].Value,
                        record->ProcAmp[6].Value,
                        record->ProcAmp[7].Value,
                        record->ProcAmp[8].Value,
                        record->NoOverlay,
                        record->NoPreview};
  static_assert(std::size(values) == std::size(RegistryKeys));
  // The file's directory is created first, then the file is written.
  platform::CreateDirectories(FRegistryFile.substr(0, FRegistryFile.rfind('/')));
  TIniFile registry(FRegistryFile);
  const std::string name = DeviceName();
  const std::string root = "System\\CaptureDevices\\";
  // The "last" key under the root names the device most recently saved. Each device's values go to
  // a section named by the root plus its list name.
  registry.WriteString(root, "last", name);
  for (std::size_t i = 0; i < std::size(values); ++i) registry.WriteInteger(root + name, RegistryKeys[i], values[i]);
  std::string error;
  if (!registry.UpdateFile(&error)) Trace("cant create root " + root + name);
}

std::string TV4l2Device::DescribeFormatLocked(const char* caption) const {
  return std::string(caption) + std::to_string(FFormat.Width) + "x" + std::to_string(FFormat.Height) + ":" +
         FourCcText(FFormat.FourCc);
}

// The refs field shows 1 while a device is open and 0 otherwise.
void TV4l2Device::Trace(const std::string& message) { Logger.Trace("refs:%04d | %s", FFd >= 0 ? 1 : 0, message.c_str()); }

void TV4l2Device::TraceResult(const std::string& message, bool ok) {
  // On failure the text for errno is logged, so this must be called right after the failing call.
  Logger.Trace("refs:%04d | %s...%s", FFd >= 0 ? 1 : 0, message.c_str(),
               ok ? "\tok" : platform::SystemErrorText(errno).c_str());
}
