// The device settings dialog offscreen against a device that records what it is told.
#include "capture_server/VideoConfig.h"

#include "capture_server/tests/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

namespace {

class TFakeDevice : public IVideoDeviceControls {
public:
  TParamVideo Record;
  bool Connected = true;
  bool Crossbar = true;
  bool DeinterlaceOn = false, CheckSignalOn = true;
  std::vector<std::string> Sizes = {"640 x 480", "320 x 240", "720 x 576"};
  std::vector<std::string> Calls;
  std::vector<TParamVideo> Applied;

  std::vector<std::string> EnumerateDevices() override { return {"1:Capture Card", "2:USB Camera"}; }
  std::string DeviceName() const override { return "2:USB Camera"; }
  bool HasCrossbar() const override { return Crossbar; }
  TParamVideo* GetCapsDevice() override { return Connected ? &Record : nullptr; }
  void SetCaps(const TParamVideo& record) override {
    Applied.push_back(record);
    Calls.push_back("SetCaps");
  }
  void ListResolutions(std::vector<std::string>& sizes) override { sizes.insert(sizes.end(), Sizes.begin(), Sizes.end()); }
  void SetCaptureSize(int width, int height) override { Calls.push_back("SetCaptureSize " + std::to_string(width) + "x" + std::to_string(height)); }
  bool Deinterlace() const override { return DeinterlaceOn; }
  void SetDeinterlace(bool on) override { Calls.push_back(on ? "Deinterlace on" : "Deinterlace off"); }
  bool CheckVideoSignal() const override { return CheckSignalOn; }
  void SetCheckVideoSignal(bool on) override { Calls.push_back(on ? "CheckSignal on" : "CheckSignal off"); }
  void ShowDriverPages() override { Calls.push_back("DriverPages"); }
  void ShowStreamFormatPages() override { Calls.push_back("StreamFormatPages"); }
  void ShowCrossbarPages() override { Calls.push_back("CrossbarPages"); }
  void SaveToRegistry() override { Calls.push_back("SaveToRegistry"); }
};

class TVideoConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    Device.Record.Inputs = {"composite video", "s-video"};
    Device.Record.Switcher = 1;
    Device.Record.FormatVideo = 3;
    Device.Record.Width = 800;
    Device.Record.Height = 600;
    Device.Record.Control(TProcAmp::Brightness) = {200, 0, 255, 1, 128, 0};
    Device.Record.Control(TProcAmp::ColorEnable) = {1, 0, 1, 1, 1, 0};
  }
  template <typename T>
  T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
  }
  TFakeDevice Device;
};

TEST_F(TVideoConfigTest, FillingShowsTheDeviceSettings) {
  Tvideo_config form(Device);
  form.FillDeviceList();
  auto* devices = Child<QComboBox>(form, "CaptureDev");
  EXPECT_EQ(devices->currentText(), "2:USB Camera");
  EXPECT_FALSE(devices->isEnabled());
  auto* sources = Child<QComboBox>(form, "VideoSource");
  ASSERT_EQ(sources->count(), 2);
  EXPECT_EQ(sources->itemText(1), "1: s-video");
  EXPECT_EQ(sources->currentIndex(), 1);
  auto* standards = Child<QComboBox>(form, "VideoFormat");
  EXPECT_EQ(standards->count(), 19);
  EXPECT_EQ(standards->currentText(), "PAL_B   ") << "padded to 8 characters";
  EXPECT_EQ(standards->itemText(18), "UNKNOWN");
  auto* sizes = Child<QComboBox>(form, "ResolutionCmbBox");
  QStringList texts;
  for (int i = 0; i < sizes->count(); ++i) texts << sizes->itemText(i);
  EXPECT_EQ(texts, (QStringList{"320 x 240", "640 x 480", "720 x 576", "800 x 600"})) << "sorted, with the asked size";
  EXPECT_EQ(sizes->currentText(), "800 x 600");
  auto* brightness = Child<QSlider>(form, "TrBrightness");
  EXPECT_EQ(brightness->value(), 55) << "range 0..255 with value 200 sits at 55";
  EXPECT_EQ(brightness->tickInterval(), 25);
  EXPECT_EQ(brightness->pageStep(), 12);
  EXPECT_TRUE(Child<QCheckBox>(form, "BlackWhite")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(form, "CheckVideosignalCheckBox")->isChecked());
  EXPECT_TRUE(Device.Calls.empty()) << "filling in applies nothing";
}

TEST_F(TVideoConfigTest, ASliderMoveAppliesTheInvertedValue) {
  Tvideo_config form(Device);
  form.FillDeviceList();
  Child<QSlider>(form, "TrBrightness")->setValue(0);
  ASSERT_EQ(Device.Applied.size(), 1u);
  EXPECT_EQ(Device.Applied[0].ProcAmp[0].Value, 255);
  EXPECT_EQ(Device.Applied[0].Switcher, 1);
  EXPECT_EQ(Device.Applied[0].FormatVideo, 3);
}

TEST_F(TVideoConfigTest, ASizeNeedsTwoNumbers) {
  Tvideo_config form(Device);
  form.FillDeviceList();
  auto* sizes = Child<QComboBox>(form, "ResolutionCmbBox");
  sizes->setCurrentText("720 x 576");
  sizes->setCurrentIndex(sizes->findText("720 x 576"));
  EXPECT_EQ(Device.Calls, (std::vector<std::string>{"SetCaps", "SetCaptureSize 720x576"}));
  Device.Calls.clear();
  sizes->addItem("1024");
  sizes->setCurrentIndex(sizes->findText("1024"));
  EXPECT_TRUE(Device.Calls.empty()) << "a single number applies nothing";
  sizes->addItem("0 x 0");
  sizes->setCurrentIndex(sizes->findText("0 x 0"));
  EXPECT_EQ(Device.Calls, (std::vector<std::string>{"SetCaps", "SetCaptureSize 320x240"})) << "defaults for 0";
}

TEST_F(TVideoConfigTest, AManualSizeIsListedButNotApplied) {
  Tvideo_config form(Device);
  form.FillDeviceList();
  form.AskSize = [](QWidget*) { return std::optional<std::pair<int, int>>{{1024, 768}}; };
  form.ResolutionButtonClick();
  EXPECT_EQ(Child<QComboBox>(form, "ResolutionCmbBox")->currentText(), "1024 x 768");
  EXPECT_TRUE(Device.Calls.empty());
}

TEST_F(TVideoConfigTest, ACrossbarWithoutNamedInputsLeavesTheControlsAsDesigned) {
  Device.Record.Inputs.clear();
  Tvideo_config form(Device);
  form.FillDeviceList();
  EXPECT_EQ(Child<QComboBox>(form, "VideoSource")->count(), 0);
  EXPECT_FALSE(Child<QSlider>(form, "TrBrightness")->isEnabled());
  EXPECT_EQ(Child<QComboBox>(form, "ResolutionCmbBox")->count(), 3) << "the sizes are still listed";
  EXPECT_EQ(Child<QSlider>(form, "TrBrightness")->value(), 0) << "the design's position";
}

TEST_F(TVideoConfigTest, ADeviceThatIsNotConnectedShowsNothing) {
  Device.Connected = false;
  Device.Crossbar = false;
  Tvideo_config form(Device);
  form.FillDeviceList();
  EXPECT_FALSE(Child<QSlider>(form, "TrBrightness")->isEnabled());
  Child<QCheckBox>(form, "BlackWhite")->setChecked(true);
  EXPECT_TRUE(Device.Applied.empty());
}

TEST_F(TVideoConfigTest, TheFlagsGoToTheDeviceAndClosingSaves) {
  Tvideo_config form(Device);
  form.FillDeviceList();
  Child<QCheckBox>(form, "DeinterlaceCheckBox")->setChecked(true);
  Child<QCheckBox>(form, "CheckVideosignalCheckBox")->setChecked(false);
  form.reject();
  EXPECT_EQ(Device.Calls, (std::vector<std::string>{"Deinterlace on", "CheckSignal off", "SaveToRegistry"}));
}

}  // namespace
