#include "capture_server/V4l2Device.h"

#include "capture_server/DeviceCaptureThread.h"
#include "capture_server/V4l2Catalog.h"
#include "capture_server/tests/FakeV4l2.h"
#include "capture_server/tests/RecordingServer.h"
#include "capture_server/tests/WaitUntil.h"
#include "core/IniFile.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(TV4l2Formats, CaptureSizeRounding) {
  struct Case { int w, h, expectW, expectH; } cases[] = {
      {322, 0, 324, 244}, {320, 240, 320, 240}, {321, 241, 324, 244}, {640, 0, 640, 480}, {1, 1, 4, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(RoundCaptureSize(c.w, c.h), std::make_pair(c.expectW, c.expectH)) << c.w << "x" << c.h;
}

TEST(TV4l2Formats, FormatChoiceTable) {
  const TCaptureCapability yuy640{V4L2_PIX_FMT_YUYV, 640, 640, 1, 480, 480, 1};
  const TCaptureCapability rgb640{V4L2_PIX_FMT_BGR24, 640, 640, 1, 480, 480, 1};
  const TCaptureCapability yuy320{V4L2_PIX_FMT_YUYV, 320, 320, 1, 240, 240, 1};
  const TCaptureCapability yuy720{V4L2_PIX_FMT_YUYV, 720, 720, 1, 576, 576, 1};
  const TCaptureCapability mjpg{V4L2_PIX_FMT_MJPEG, 640, 640, 1, 480, 480, 1};
  const TCaptureCapability range{V4L2_PIX_FMT_YUYV, 160, 1280, 16, 120, 960, 8};
  struct Case {
    const char* name;
    std::vector<TCaptureCapability> caps;
    int w, h;
    int index, chosenW, chosenH, score;  // index -1: nothing chosen
  } cases[] = {
      {"YUY2 beats RGB24 of the same size", {yuy640, rgb640}, 640, 480, 0, 640, 480, 1},
      {"RGB24 alone is taken", {rgb640}, 640, 480, 0, 640, 480, 3},
      {"the nearer of two sizes", {yuy320, yuy720}, 640, 480, 1, 720, 576, 79 * 95},
      {"compressed formats are not offered", {mjpg}, 640, 480, -1, 0, 0, 0},
      {"a range steps down to the wish", {range}, 330, 250, 0, 320, 248, 11 * 3},
      {"a range is clamped to its minimum", {range}, 100, 100, 0, 160, 120, 59 * 19},
      {"ties go to the later one", {yuy640, yuy640}, 640, 480, 1, 640, 480, 1},
  };
  for (const auto& c : cases) {
    const auto choice = ChooseCaptureFormat(c.caps, c.w, c.h);
    if (c.index < 0) {
      EXPECT_FALSE(choice) << c.name;
      continue;
    }
    ASSERT_TRUE(choice) << c.name;
    EXPECT_EQ(choice->Index, static_cast<std::size_t>(c.index)) << c.name;
    EXPECT_EQ(choice->Width, c.chosenW) << c.name;
    EXPECT_EQ(choice->Height, c.chosenH) << c.name;
    EXPECT_EQ(choice->Score, c.score) << c.name;
  }
}

TEST(TV4l2Formats, StandardMap) {
  struct Case { v4l2_std_id mask; int index; } cases[] = {
      {V4L2_STD_NTSC_M, 0}, {V4L2_STD_NTSC_M_JP, 1}, {V4L2_STD_NTSC_443, 2}, {V4L2_STD_PAL_B, 3},
      {V4L2_STD_PAL_D, 4},  {V4L2_STD_PAL_H, 5},     {V4L2_STD_PAL_I, 6},    {V4L2_STD_PAL_M, 7},
      {V4L2_STD_PAL_N, 8},  {V4L2_STD_PAL_60, 9},    {V4L2_STD_SECAM_B, 10}, {V4L2_STD_SECAM_D, 11},
      {V4L2_STD_SECAM_G, 12}, {V4L2_STD_SECAM_H, 13}, {V4L2_STD_SECAM_K, 14}, {V4L2_STD_SECAM_K1, 15},
      {V4L2_STD_SECAM_L, 16}, {V4L2_STD_SECAM_LC, 17},
      {V4L2_STD_PAL_G, 18}, {V4L2_STD_PAL, 18} /* several bits */, {0, 18}};
  for (const auto& c : cases) {
    EXPECT_EQ(VideoStandardIndex(c.mask), c.index) << std::hex << c.mask;
    if (c.index < 18) {
      EXPECT_EQ(VideoStandardMask(c.index), c.mask) << c.index;
    }
  }
  EXPECT_FALSE(VideoStandardMask(18)) << "18 is never set";
  EXPECT_FALSE(VideoStandardMask(-1));
}

// A capture card with two named inputs and a decoder, two identical webcams and a metadata node.
class TV4l2DeviceTest : public ::testing::Test {
protected:
  TV4l2DeviceTest() {
    TFakeV4l2Node card{"/dev/video0", "Card"};
    card.Formats = {{V4L2_PIX_FMT_YUYV, {{320, 240}, {720, 576}}}, {V4L2_PIX_FMT_BGR24, {{720, 576}}}};
    card.Inputs = {FakeInput("Tuner 1", V4L2_INPUT_TYPE_TUNER, true), FakeInput("Camera", V4L2_INPUT_TYPE_CAMERA, true),
                   FakeInput("Composite 1", V4L2_INPUT_TYPE_CAMERA, true), FakeInput("S-Video", V4L2_INPUT_TYPE_CAMERA, true)};
    card.Width = 720, card.Height = 576;
    card.Standard = V4L2_STD_SECAM_D;
    card.Controls = {{V4L2_CID_BRIGHTNESS, FakeControl(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0)},
                     {V4L2_CID_CONTRAST, FakeControl(V4L2_CID_CONTRAST, 0, 100, 1, 50)},
                     {V4L2_CID_COLOR_KILLER, FakeControl(V4L2_CID_COLOR_KILLER, 0, 1, 1, 0)},
                     {V4L2_CID_AUTO_WHITE_BALANCE, FakeControl(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1)},
                     {V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                      FakeControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600, V4L2_CTRL_FLAG_INACTIVE)}};
    card.Values = {{V4L2_CID_BRIGHTNESS, 10}, {V4L2_CID_CONTRAST, 40}, {V4L2_CID_COLOR_KILLER, 0},
                   {V4L2_CID_AUTO_WHITE_BALANCE, 1}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4000}};
    TFakeV4l2Node cam{"/dev/video2", "USB Cam"};
    cam.Formats = {{V4L2_PIX_FMT_YUYV, {{4, 2}, {8, 4}}}, {V4L2_PIX_FMT_MJPEG, {{1920, 1080}}}};
    cam.Inputs = {FakeInput("Camera 1", V4L2_INPUT_TYPE_CAMERA, false)};
    cam.Width = 4, cam.Height = 2;
    TFakeV4l2Node meta{"/dev/video3", "USB Cam", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING};
    TFakeV4l2Node cam2 = cam;
    cam2.Path = "/dev/video4";
    Io.Nodes = {card, cam, meta, cam2};
  }
  TFakeV4l2Io Io;
};

TEST_F(TV4l2DeviceTest, SameNamedCamerasAreToldApartByTheirPosition) {
  EXPECT_EQ(TV4l2Device::ListDevices(Io), (std::vector<std::string>{"1:Card", "2:USB Cam", "3:USB Cam"}))
      << "the metadata node is no capture device";
  TV4l2Device device(Io);
  ASSERT_TRUE(device.Open("3:USB Cam"));
  EXPECT_TRUE(Io.PushFrame("/dev/video4", Bytes(16, 1))) << "position 3 is the second camera";
  device.Close();
  EXPECT_EQ(Io.OpenCount(), 0);

  Io.Node("/dev/video2").Removed = true;  // the first camera is unplugged: the second moves up
  EXPECT_EQ(TV4l2Device::ListDevices(Io), (std::vector<std::string>{"1:Card", "2:USB Cam"}));
  EXPECT_FALSE(device.Open("3:USB Cam")) << "a device that moved to an earlier position is not found";
  EXPECT_TRUE(device.Open("2:USB Cam"));
  EXPECT_FALSE(device.Open("1:Nothing"));
}

TEST_F(TV4l2DeviceTest, ACaptureSizeChoosesAFormatAndRestartsTheStream) {
  TV4l2Device device(Io);
  ASSERT_TRUE(device.Open("1:Card"));
  Io.Calls.clear();
  device.SetCaptureSize(322, 0);  // 324 x 244 wanted: 320 x 240 is nearer than 720 x 576
  EXPECT_EQ(Io.Calls, (std::vector<std::string>{"S_FMT YUYV 320x240", "STREAMON"}));
  EXPECT_EQ(device.RequestedSize(), std::make_pair(324, 244));
  Io.Calls.clear();
  device.SetCaptureSize(320, 240);
  EXPECT_TRUE(Io.Calls.empty()) << "the format already has that size";
  std::vector<std::string> sizes{"320 x 240"};
  device.ListResolutions(sizes);
  EXPECT_EQ(sizes, (std::vector<std::string>{"320 x 240", "720 x 576"}));
}

TEST_F(TV4l2DeviceTest, FramesAreConvertedOnceEachAndPaddedRowsArePacked) {
  for (int padding : {0, 6}) {
    Io.Node("/dev/video2").RowPadding = padding;
    TV4l2Device device(Io);
    device.SetCheckVideoSignal(false);
    ASSERT_TRUE(device.Open("2:USB Cam"));
    TVideoFrame frame;
    EXPECT_FALSE(device.GrabFrame(frame)) << "nothing captured yet";
    const std::vector<std::uint8_t> packed = Bytes(4 * 2 * 2, 3);
    std::vector<std::uint8_t> wire;
    for (int y = 0; y < 2; ++y) {
      wire.insert(wire.end(), packed.begin() + y * 8, packed.begin() + y * 8 + 8);
      wire.insert(wire.end(), padding, 0xEE);
    }
    ASSERT_TRUE(Io.PushFrame("/dev/video2", wire));
    ASSERT_TRUE(device.GrabFrame(frame)) << "padding " << padding;
    std::vector<std::uint8_t> expected(4 * 2 * 3);
    ASSERT_TRUE(ConvertFrame(TPixelFormat::YUY2, packed.data(), packed.size(), 4, 2, expected.data()));
    EXPECT_EQ(frame.Width, 4);
    EXPECT_EQ(frame.Height, 2);
    EXPECT_EQ(frame.BytesPerPixel, 3);
    EXPECT_EQ(frame.Pixels, expected) << "padding " << padding;
    EXPECT_FALSE(device.GrabFrame(frame)) << "a frame is taken once";
  }
}

TEST_F(TV4l2DeviceTest, RgbFramesAreTurnedBottomRowFirst) {
  TFakeV4l2Node& cam = Io.Node("/dev/video2");
  cam.Formats = {{V4L2_PIX_FMT_BGR24, {{2, 2}}}};
  cam.FourCc = V4L2_PIX_FMT_BGR24, cam.Width = 2, cam.Height = 2;
  TV4l2Device device(Io);
  device.SetCheckVideoSignal(false);
  ASSERT_TRUE(device.Open("2:USB Cam"));
  ASSERT_TRUE(Io.PushFrame("/dev/video2", {1, 2, 3, 4, 5, 6, /* second row */ 7, 8, 9, 10, 11, 12}));
  TVideoFrame frame;
  ASSERT_TRUE(device.GrabFrame(frame));
  EXPECT_EQ(frame.Pixels, (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

// A frame's time is its driver's when the driver takes it on the monotonic clock, however late
// the grab comes to it; a driver of another clock gives the moment the grab found the frame, and
// only when the grab had seen none waiting at most 100 ms before (else the frame may have waited
// through a stall of the capture: its time is not known).
TEST_F(TV4l2DeviceTest, AFrameCarriesItsDriversTimeOrWhenItWasFoundWhileTheGrabKeepsUp) {
  constexpr std::uint32_t Monotonic = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, NoClock = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN,
                          Copied = V4L2_BUF_FLAG_TIMESTAMP_COPY;
  constexpr std::int64_t None = -1;
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int64_t driverUs;
    std::int64_t lookedUs;   // a grab that found no frame waiting; None: no such grab before it
    std::int64_t foundUs;    // the grab that found it
    std::int64_t expectedUs; // None: not known
  } cases[] = {
      {"monotonic, found at once", Monotonic, 4'990'000, 4'985'000, 5'000'000, 4'990'000},
      {"monotonic, waited 2 s in the queue", Monotonic, 3'000'000, None, 5'000'000, 3'000'000},
      {"no clock, the grab keeps up", NoClock, 123, 4'984'000, 5'000'000, 5'000'000},
      {"no clock, 100 ms unseen", NoClock, 123, 4'900'000, 5'000'000, 5'000'000},
      {"no clock, the grab stalled 101 ms", NoClock, 123, 4'899'000, 5'000'000, None},
      {"no clock, waiting when the grab came", NoClock, 123, None, 5'000'000, None},
      {"a copied time", Copied, 4'990'000, 4'990'000, 5'000'000, 5'000'000},
      {"monotonic but 0", Monotonic, 0, None, 5'000'000, None},
      {"monotonic but later than the grab", Monotonic, 5'000'001, 4'990'000, 5'000'000, 5'000'000},
  };
  const auto expect = [](std::int64_t us) { return us == None ? std::nullopt : std::optional<std::int64_t>(us); };
  for (const auto& c : cases) {
    TV4l2Device device(Io);
    device.SetCheckVideoSignal(false);
    ASSERT_TRUE(device.Open("2:USB Cam")) << c.name;
    TVideoFrame frame;
    if (c.lookedUs != None) {
      Io.NowUs = c.lookedUs;
      ASSERT_FALSE(device.GrabFrame(frame)) << c.name;
    }
    ASSERT_TRUE(Io.PushFrame("/dev/video2", Bytes(4 * 2 * 2, 1), c.driverUs, c.flags)) << c.name;
    Io.NowUs = c.foundUs;
    ASSERT_TRUE(device.GrabFrame(frame)) << c.name;
    EXPECT_EQ(frame.CaptureUs, expect(c.expectedUs)) << c.name;
  }
  // Two frames of a driver without a clock waiting at once: the first came after the last look,
  // the second may have waited as long, and no look came between them.
  TV4l2Device device(Io);
  device.SetCheckVideoSignal(false);
  ASSERT_TRUE(device.Open("2:USB Cam"));
  TVideoFrame frame;
  Io.NowUs = 7'000'000;
  ASSERT_FALSE(device.GrabFrame(frame));
  ASSERT_TRUE(Io.PushFrame("/dev/video2", Bytes(4 * 2 * 2, 1), 0, NoClock));
  ASSERT_TRUE(Io.PushFrame("/dev/video2", Bytes(4 * 2 * 2, 2), 0, NoClock));
  Io.NowUs = 7'010'000;
  ASSERT_TRUE(device.GrabFrame(frame));
  EXPECT_EQ(frame.CaptureUs, std::optional<std::int64_t>(7'010'000));
  Io.NowUs = 7'026'000;
  ASSERT_TRUE(device.GrabFrame(frame));
  EXPECT_EQ(frame.CaptureUs, std::nullopt) << "the second was waiting as the first was found";
  Io.NowUs = 7'042'000;
  EXPECT_FALSE(device.GrabFrame(frame));
  ASSERT_TRUE(Io.PushFrame("/dev/video2", Bytes(4 * 2 * 2, 3), 0, NoClock));
  Io.NowUs = 7'058'000;
  ASSERT_TRUE(device.GrabFrame(frame));
  EXPECT_EQ(frame.CaptureUs, std::optional<std::int64_t>(7'058'000)) << "caught up again";
}

TEST_F(TV4l2DeviceTest, SignalPresenceGatesTheFrames) {
  struct Case {
    const char* name;
    const char* path;
    std::uint32_t status;
    bool check;
    bool frame;
  } cases[] = {
      {"decoder locked", "/dev/video0", 0, true, true},
      {"decoder without signal", "/dev/video0", V4L2_IN_ST_NO_SIGNAL, true, false},
      {"decoder without horizontal lock", "/dev/video0", V4L2_IN_ST_NO_H_LOCK, true, false},
      {"no signal, not checked", "/dev/video0", V4L2_IN_ST_NO_SIGNAL, false, true},
      {"webcam, checked: never a signal", "/dev/video2", 0, true, false},
      {"webcam, not checked", "/dev/video2", 0, false, true},
  };
  for (const auto& c : cases) {
    TFakeV4l2Node& node = Io.Node(c.path);
    for (auto& input : node.Inputs) input.status = c.status;
    TV4l2Device device(Io);
    device.SetCheckVideoSignal(c.check);
    ASSERT_TRUE(device.Open(std::string(c.path) == "/dev/video0" ? "1:Card" : "2:USB Cam")) << c.name;
    ASSERT_TRUE(Io.PushFrame(c.path, Bytes(720 * 576 * 2, 0))) << c.name;
    TVideoFrame frame;
    EXPECT_EQ(device.GrabFrame(frame), c.frame) << c.name;
    EXPECT_EQ(device.IsSignalPresent(), c.frame && c.check) << c.name;
  }
}

TEST_F(TV4l2DeviceTest, SettingsReadAndAppliedLeaveTheAutomaticControlsAlone) {
  TV4l2Device device(Io);
  ASSERT_TRUE(device.Open("1:Card"));
  TParamVideo* record = device.GetCapsDevice();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Inputs, (std::vector<std::string>{"TV tuner", "Camera", "composite video", "s-video"}))
      << "every input, named by its connector where it has one";
  EXPECT_EQ(record->Switcher, 0);
  EXPECT_EQ(record->FormatVideo, 11) << "SECAM_D";
  const TProcAmpValue& brightness = record->Control(TProcAmp::Brightness);
  EXPECT_EQ((std::array<int, 5>{brightness.Value, brightness.Minimum, brightness.Maximum, brightness.Step, brightness.Default}),
            (std::array<int, 5>{10, -64, 64, 1, 0}));
  EXPECT_EQ(record->Control(TProcAmp::ColorEnable).Value, 1) << "no colour killer: colour on";
  EXPECT_EQ(record->Control(TProcAmp::Hue).Maximum, 0) << "a control the device lacks stays as it was";
  EXPECT_TRUE(device.HasCrossbar());

  TParamVideo wanted = *record;
  wanted.Switcher = 2;
  wanted.FormatVideo = 4;  // PAL_D
  wanted.Control(TProcAmp::Brightness).Value = -20;
  wanted.Control(TProcAmp::ColorEnable).Value = 0;
  wanted.Control(TProcAmp::WhiteBalance).Value = 5000;
  Io.Calls.clear();
  device.SetCaps(wanted);
  EXPECT_EQ(Io.Calls, (std::vector<std::string>{"S_INPUT 2", "STREAMON", "S_STD",
                                                "S_CTRL " + std::to_string(V4L2_CID_BRIGHTNESS) + " -20",
                                                "S_CTRL " + std::to_string(V4L2_CID_CONTRAST) + " 40",
                                                "S_CTRL " + std::to_string(V4L2_CID_COLOR_KILLER) + " 1"}))
      << "the inactive white balance and the automatic controls are not touched";
  EXPECT_EQ(Io.Node("/dev/video0").Standard, V4L2_STD_PAL_D);

  Io.Node("/dev/video0").Standard = V4L2_STD_PAL_G;
  EXPECT_EQ(device.GetCapsDevice()->FormatVideo, 18) << "PAL_G is not in the list";
  Io.Calls.clear();
  device.SetCaps(*device.GetCapsDevice());
  EXPECT_EQ(std::count(Io.Calls.begin(), Io.Calls.end(), "S_STD"), 0) << "18 is never set";
  EXPECT_EQ(Io.Node("/dev/video0").Standard, V4L2_STD_PAL_G);
}

TEST_F(TV4l2DeviceTest, AnUnpluggedDeviceIsLostAndNotFoundAgainUntilItReturns) {
  TV4l2Device device(Io);
  device.SetCheckVideoSignal(false);
  ASSERT_TRUE(device.Open("2:USB Cam"));
  Io.Node("/dev/video2").Removed = true;
  TVideoFrame frame;
  EXPECT_FALSE(device.GrabFrame(frame));
  EXPECT_TRUE(device.Lost());
  device.Close();
  EXPECT_FALSE(device.Lost());
  EXPECT_EQ(Io.OpenCount(), 0);
  Io.Node("/dev/video4").Removed = true;
  EXPECT_FALSE(device.Open("2:USB Cam"));
  Io.Node("/dev/video2").Removed = false;
  EXPECT_TRUE(device.Open("2:USB Cam"));
}

// The camera thread over the fake devices, publishing to a recording server.
class TV4l2ThreadTest : public TV4l2DeviceTest {
protected:
  TV4l2ThreadTest() : Ini(Folder / "FrameHost.ini") {}
  TCaptureInitialParams Params(const std::string& name) { return {&Ini, &Server, name, nullptr}; }
  // The webcam already at the size its section asks for, so opening does not restart it.
  void UseSize8x4() {
    Ini.WriteInteger("2:USB Cam", "width", 8);
    Ini.WriteInteger("2:USB Cam", "height", 4);
    Io.Node("/dev/video2").Width = 8, Io.Node("/dev/video2").Height = 4;
  }
  TTestFolder Folder;
  TIniFile Ini;
  TRecordingServer Server;
  TV4l2Catalog Catalog{Io, ""};
};

TEST_F(TV4l2ThreadTest, AnEmptySectionOpensAt320x240WithTheDevicesOwnControls) {
  TDeviceCaptureThread thread(Params("1:Card"), Catalog);
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return Io.CountCalls("STREAMON") == 2; }));
  thread.Stop();
  ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
  EXPECT_EQ(Io.Calls.front(), "STREAMON");
  EXPECT_EQ(Io.Calls[1], "S_FMT YUYV 320x240");
  EXPECT_EQ(std::count(Io.Calls.begin(), Io.Calls.end(),
                       "S_CTRL " + std::to_string(V4L2_CID_BRIGHTNESS) + " 10"), 1)
      << "the device's own value goes back unchanged";
  EXPECT_FALSE(std::filesystem::exists(Folder / "FrameHost.ini")) << "nothing is written back";
}

TEST_F(TV4l2ThreadTest, TheSectionsSettingsAreApplied) {
  Ini.WriteInteger("1:Card", "width", 720);
  Ini.WriteInteger("1:Card", "height", 576);
  Ini.WriteInteger("1:Card", "brightness", 33);
  Ini.WriteInteger("1:Card", "switcher", 1);
  Ini.WriteInteger("1:Card", "formatvideo", 3);
  Io.Node("/dev/video0").Width = 320, Io.Node("/dev/video0").Height = 240;
  TDeviceCaptureThread thread(Params("1:Card"), Catalog);
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return Io.Value("/dev/video0", V4L2_CID_BRIGHTNESS) == 33; }));
  thread.Stop();
  ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
  EXPECT_EQ(Io.Node("/dev/video0").Width, 720);
  EXPECT_EQ(Io.Node("/dev/video0").CurrentInput, 1);
  EXPECT_EQ(Io.Node("/dev/video0").Standard, V4L2_STD_PAL_B);
}

TEST_F(TV4l2ThreadTest, CheckVideoSignalDecidesWhetherAWebcamPublishes) {
  for (int check : {0, 1}) {
    Ini.WriteInteger("2:USB Cam", "check_videosignal", check);
    UseSize8x4();
    TDeviceCaptureThread thread(Params("2:USB Cam"), Catalog);
    thread.SetIndex(1);
    Server.Take();
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return Io.PushFrame("/dev/video2", Bytes(64, 5), 900'000); }));
    WaitUntil([&] { return thread.FrameCount() > 0; }, check ? 100 : 5000);
    thread.Stop();
    ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
    const auto lines = Server.Take();
    if (check) {
      EXPECT_EQ(thread.FrameCount(), 0) << "a webcam never reports a signal";
    } else {
      ASSERT_GE(lines.size(), 7u);
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
                (std::vector<std::string>{"write 201 01 00 08 00 04 00 03 00", "notify 201", "write 301 16 bytes",
                                          "write 416 120 bytes", "write 101 96 bytes", "write 301 16 bytes",
                                          "notify 101"}))
          << "the header with the real size first, then the frame kept, both within its stamp";
      const std::vector<std::uint8_t> stamp = Server.Block(301);
      EXPECT_EQ(DecodeStamp(stamp.data(), stamp.size())->CaptureUs, 900'000) << "the driver's time";
    }
  }
}

TEST_F(TV4l2ThreadTest, AnUnpluggedDeviceIsClosedAndPublishedInactive) {
  Ini.WriteInteger("2:USB Cam", "check_videosignal", 0);
  UseSize8x4();
  TDeviceCaptureThread thread(Params("2:USB Cam"), Catalog);
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return Io.PushFrame("/dev/video2", Bytes(64, 5)); }));
  ASSERT_TRUE(WaitUntil([&] { return thread.Header().Active == 1; }));
  Io.Node("/dev/video2").Removed = true;
  EXPECT_TRUE(WaitUntil([&] { return thread.Header().Active == 0 && Io.OpenCount() == 0; }))
      << "lost: closed and published inactive";
  thread.Stop();
  ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
}

TEST_F(TV4l2ThreadTest, TheDialogWorksOnTheOpenDeviceAndItsSettingsAreStored) {
  int dialogs = 0;
  TCaptureDialogs hooks;
  hooks.DeviceSettings = [&](IVideoDeviceControls& device) {
    ++dialogs;
    TParamVideo record = *device.GetCapsDevice();
    record.Control(TProcAmp::Brightness).Value = -7;
    device.SetCaps(record);
    device.SetDeinterlace(true);
    device.SetCaptureSize(720, 576);
  };
  UseSize8x4();
  TDeviceCaptureThread thread(Params("2:USB Cam"), Catalog, hooks);
  thread.ShowSettingsDialog();
  EXPECT_EQ(dialogs, 0) << "no dialog while the device is not open";
  Io.Node("/dev/video2").Controls[V4L2_CID_BRIGHTNESS] = FakeControl(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0);
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return Io.CountCalls("STREAMON") >= 1; }));
  ASSERT_TRUE(WaitUntil([&] {
    thread.ShowSettingsDialog();
    return dialogs > 0;
  }));
  thread.Stop();
  ASSERT_TRUE(thread.Join(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
  const TIniFile saved(Folder / "FrameHost.ini");
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "brightness", 0), -7);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "deinterlace", 0), 1);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "width", 0), 720);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "height", 0), 576);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "switcher", -2), 0);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "formatvideo", 0), 18);
  EXPECT_EQ(saved.ReadInteger("2:USB Cam", "no_overlay", 0), 1);
}

TEST_F(TV4l2DeviceTest, SavingTheSettingsKeepsThemUnderTheDevicesName) {
  TTestFolder folder;
  TV4l2Device device(Io, folder / "CaptureDevices.ini");
  ASSERT_TRUE(device.Open("3:USB Cam"));
  device.SaveToRegistry();
  const TIniFile registry(folder / "CaptureDevices.ini");
  EXPECT_EQ(registry.ReadString("System\\CaptureDevices\\", "last", ""), "3:USB Cam");
  EXPECT_EQ(registry.ReadInteger("System\\CaptureDevices\\3:USB Cam", "switcher", -2), 0);
  EXPECT_EQ(registry.ReadInteger("System\\CaptureDevices\\3:USB Cam", "formatvideo", -2), 18);
}

// The machine's own first capture device, where it has one.
TEST(TV4l2RealDevice, TheFirstCaptureDeviceDeliversAFrame) {
  const auto names = TV4l2Device::ListDevices(platform::SystemV4l2Io());
  if (names.empty()) GTEST_SKIP() << "no V4L2 capture device on this machine";
  TV4l2Device device(platform::SystemV4l2Io());
  device.SetCheckVideoSignal(false);
  ASSERT_TRUE(device.Open(names.front())) << names.front();
  device.SetCaptureSize(320, 240);
  TVideoFrame frame;
  EXPECT_TRUE(WaitUntil([&] { return device.GrabFrame(frame); }, 3000)) << "a device offering YUY2 or RGB24";
  EXPECT_EQ(frame.Pixels.size(), std::size_t(frame.Width) * frame.Height * frame.BytesPerPixel);
}

}  // namespace
