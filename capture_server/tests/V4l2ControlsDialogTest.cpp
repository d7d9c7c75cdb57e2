// The device settings dialog offscreen on a V4L2 device over the scripted device table: the
// sliders show the device's controls turned around, and moving them sets the controls.
#include "capture_server/V4l2Device.h"
#include "capture_server/VideoConfig.h"

#include "capture_server/tests/FakeV4l2.h"
#include "capture_server/tests/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>

namespace {

TEST(TV4l2ControlsDialog, SlidersMapTheControlsAndSetThemBack) {
  App();
  struct Case {
    const char* slider;
    std::uint32_t id;
    std::int32_t minimum, maximum, value;
    int shown;                // the slider's position for the value
    int moveTo;               // a position the operator chooses
    std::int32_t set;         // the value that reaches the device
  } cases[] = {
      {"TrBrightness", V4L2_CID_BRIGHTNESS, -64, 64, 10, -10, 30, -30},
      {"TrContrast", V4L2_CID_CONTRAST, 0, 100, 40, 60, 0, 100},
      {"TrSaturation", V4L2_CID_SATURATION, 0, 255, 255, 0, 255, 0},
      {"TrHue", V4L2_CID_HUE, -180, 180, 0, 0, 90, -90},
      {"TrSharpness", V4L2_CID_SHARPNESS, 1, 7, 3, 5, 7, 1},
      {"TrGamma", V4L2_CID_GAMMA, 100, 500, 120, 480, 300, 300},
  };
  TFakeV4l2Io io;
  TFakeV4l2Node cam{"/dev/video0", "Cam"};
  cam.Formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}}};
  cam.Inputs = {FakeInput("Camera 1", V4L2_INPUT_TYPE_CAMERA, false)};
  cam.Width = 640, cam.Height = 480;
  for (const auto& c : cases) {
    cam.Controls[c.id] = FakeControl(c.id, c.minimum, c.maximum, 1, c.minimum);
    cam.Values[c.id] = c.value;
  }
  cam.Controls[V4L2_CID_COLOR_KILLER] = FakeControl(V4L2_CID_COLOR_KILLER, 0, 1, 1, 0);
  cam.Values[V4L2_CID_COLOR_KILLER] = 1;
  io.Nodes = {cam};
  TV4l2Device device(io);
  ASSERT_TRUE(device.Open("1:Cam"));
  Tvideo_config form(device);
  form.FillDeviceList();
  auto* colour = form.findChild<QCheckBox*>("BlackWhite");
  ASSERT_TRUE(colour);
  EXPECT_FALSE(colour->isChecked()) << "the colour killer is on: colour off";
  for (const auto& c : cases) {
    auto* slider = form.findChild<QSlider*>(c.slider);
    ASSERT_TRUE(slider) << c.slider;
    EXPECT_EQ(slider->minimum(), c.minimum) << c.slider;
    EXPECT_EQ(slider->maximum(), c.maximum) << c.slider;
    EXPECT_EQ(slider->value(), c.shown) << c.slider;
    slider->setValue(c.moveTo);
    EXPECT_EQ(io.Value("/dev/video0", c.id), c.set) << c.slider;
  }
  colour->setChecked(true);
  EXPECT_EQ(io.Value("/dev/video0", V4L2_CID_COLOR_KILLER), 0);
}

}  // namespace
