// The device dialogs offscreen, driven through their controls; the command line; ScaleX.
#include "capture_server/CommandLine.h"
#include "capture_server/DsCaptureAddForm.h"
#include "capture_server/NetCaptureSettingsForm.h"
#include "capture_server/ResolutionInputForm.h"
#include "capture_server/ScaleX.h"
#include "capture_server/CaptureDevice.h"
#include "core/IniFile.h"
#include "platform/QtText.h"
#include "platform/tests/TestFolder.h"

#include "capture_server/tests/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_TRUE(child) << name;
  return child;
}

class TDialogsTest : public ::testing::Test {
protected:
  void SetUp() override { App(); }
  TTestFolder Folder;
};

TEST_F(TDialogsTest, NetCameraCaptionFollowsTheAddressUntilItIsEdited) {
  TIniFile ini(Folder / "FrameHost.ini");
  TNetCaptureSettingsForm form(ini);
  auto* url = Child<QComboBox>(form, "UrlComboBox");
  auto* caption = Child<QLineEdit>(form, "CaptionEdit");
  auto* ok = Child<QPushButton>(form, "OkButton");
  EXPECT_FALSE(ok->isEnabled());
  url->setEditText("rtsp://10.0.0.7/live");
  EXPECT_EQ(caption->text(), "rtsp://10.0.0.7/live");
  EXPECT_TRUE(ok->isEnabled());
  url->setEditText("rtsp://10.0.0.7/live2");
  EXPECT_EQ(caption->text(), "rtsp://10.0.0.7/live2") << "still following";
  caption->setText(platform::ToQString("Въезд"));
  url->setEditText("rtsp://10.0.0.8/live");
  EXPECT_EQ(caption->text(), platform::ToQString("Въезд")) << "edited: no longer follows";
  url->setEditText("rtsp://admin:secret@10.0.0.9/live");
  caption->clear();
  url->setEditText("rtsp://admin:secret@10.0.0.9/live1");
  EXPECT_EQ(caption->text(), "rtsp://***@10.0.0.9/live1") << "a caption never shows the password";
}

TEST_F(TDialogsTest, NetCameraOkNeedsAKnownSchemeAndACaption) {
  TIniFile ini(Folder / "FrameHost.ini");
  TNetCaptureSettingsForm form(ini);
  struct Case {
    const char* Url;
    const char* Caption;
    bool Ok;
  } cases[] = {
      {"http://cam/video", "Gate", true},  {"rtsp://cam/live", "Gate", true}, {"HTTP://cam/video", "Gate", false},
      {"ftp://cam/video", "Gate", false},  {"http://cam/video", "   ", false}, {"", "Gate", false},
      {" http://cam/", "Gate", false},
  };
  for (const auto& c : cases) {
    form.SetUrlText(c.Url);
    form.SetCaptionText(c.Caption);
    EXPECT_EQ(Child<QPushButton>(form, "OkButton")->isEnabled(), c.Ok) << c.Url << " / " << c.Caption;
  }
}

TEST_F(TDialogsTest, TheAddressHistoryKeepsTheTenNewest) {
  TIniFile ini(Folder / "FrameHost.ini");
  for (int i = 0; i < 11; ++i) {
    TNetCaptureSettingsForm form(ini);
    form.SetCaptionText("cam");
    form.SetUrlText("http://cam" + std::to_string(i) + "/");
    form.OkButtonClick();
  }
  {
    TNetCaptureSettingsForm again(ini);  // an address already in the history keeps its place
    again.SetCaptionText("cam");
    again.SetUrlText("http://cam5/");
    again.OkButtonClick();
  }
  EXPECT_EQ(ini.ReadInteger("NetCameraUrlHistory", "Count", 0), 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(ini.ReadString("NetCameraUrlHistory", "Item" + std::to_string(i), ""), "http://cam" + std::to_string(10 - i) + "/");
  TNetCaptureSettingsForm form(ini);
  auto* url = Child<QComboBox>(form, "UrlComboBox");
  EXPECT_EQ(url->count(), 10);
  EXPECT_EQ(url->itemText(0), "http://cam10/");
  EXPECT_EQ(url->currentText(), "") << "a new camera starts with an empty address";
}

TEST(UrlWithoutCredentials, MasksOnlyTheUserPart) {
  struct Case {
    const char* Url;
    const char* Shown;
  } cases[] = {
      {"rtsp://admin:secret@10.0.0.9:554/live", "rtsp://***@10.0.0.9:554/live"},
      {"http://user@cam/video", "http://***@cam/video"},
      {"http://cam/path@x", "http://cam/path@x"},
      {"rtsp://10.0.0.9/live", "rtsp://10.0.0.9/live"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlWithoutCredentials(c.Url), c.Shown) << c.Url;
}

class TTwoCameras : public IDeviceCatalog {
public:
  std::vector<std::string> Names = {"1:USB Camera", "2:Capture Card"};
  std::vector<std::string> EnumerateDevices() override { return Names; }
  std::unique_ptr<ICaptureDevice> MakeDevice(const std::string&) override { return nullptr; }
};

TEST_F(TDialogsTest, ADeviceInUseIsMarkedAndCannotBeChosen) {
  TTwoCameras catalog;
  TDsCaptureAddForm form(catalog, {"1:USB Camera"});
  auto* list = Child<QListWidget>(form, "ListBox");
  auto* ok = Child<QPushButton>(form, "OkButton");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), platform::ToQString("1:USB Camera (используется)"));
  EXPECT_EQ(list->item(1)->text(), "2:Capture Card");
  EXPECT_FALSE(ok->isEnabled());
  list->setCurrentRow(0);
  EXPECT_FALSE(ok->isEnabled());
  list->setCurrentRow(1);
  EXPECT_TRUE(ok->isEnabled());
  Child<QPushButton>(form, "UpdateListButton")->click();
  EXPECT_EQ(list->currentItem(), nullptr) << "a refreshed list has no selection";
  EXPECT_FALSE(ok->isEnabled());
  list->setCurrentRow(1);
  ok->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.ChosenName(), "2:Capture Card");
}

TEST_F(TDialogsTest, NoDeviceGivesAnEmptyListAndNoOk) {
  TTwoCameras catalog;
  catalog.Names.clear();
  TDsCaptureAddForm form(catalog, {});
  EXPECT_EQ(Child<QListWidget>(form, "ListBox")->count(), 0);
  EXPECT_FALSE(Child<QPushButton>(form, "OkButton")->isEnabled());
}

TEST_F(TDialogsTest, AManualSizeNeedsBothSidesAboveZero) {
  TResolutionInputForm form;
  auto* width = Child<QLineEdit>(form, "WidthEdit");
  auto* height = Child<QLineEdit>(form, "HeightEdit");
  auto* ok = Child<QPushButton>(form, "OkButton");
  EXPECT_EQ(width->text(), "");
  QTest::keyClicks(width, "7a2-0");
  EXPECT_EQ(width->text(), "720") << "only digits are typed";
  EXPECT_FALSE(ok->isEnabled());
  QTest::keyClicks(height, "0");
  EXPECT_FALSE(ok->isEnabled()) << "height 0";
  height->setText("576");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(form.ResultWidth(), 720);
  EXPECT_EQ(form.ResultHeight(), 576);
}

TEST(ScaleX, ScalesFromNinetySixDotsPerInchTruncated) {
  EXPECT_EQ(ScaleX(6, 96), 6);
  EXPECT_EQ(ScaleX(6, 120), 7);
  EXPECT_EQ(ScaleX(6, 144), 9);
}

TEST(CommandLine, ConfigFolderAndStartedByClient) {
  TTestFolder folder;
  const std::string program = "/opt/post/";
  const std::string existing = folder.Path().string();
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Folder;
    bool ByClient;
  } cases[] = {
      {"nothing", {}, program, false},
      {"client", {"-s"}, program, true},
      {"folder without delimiter", {"-config", existing, "-s"}, existing + "/", true},
      {"folder with delimiter", {"-s", "-config", existing + "/"}, existing + "/", true},
      {"missing folder", {"-config", "/no/such/folder"}, program, false},
      {"last argument", {"-config"}, "/", false},
      {"unknown arguments", {"-x", "foo"}, program, false},
  };
  for (const auto& c : cases) {
    const auto options = ParseCommandLine(c.Args, program);
    EXPECT_EQ(options.ConfigFolder, c.Folder) << c.Name;
    EXPECT_EQ(options.StartedByClient, c.ByClient) << c.Name;
  }
}

TEST(CommandLine, TestSourcesAreListedOnlyByTheirOption) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Sources;
    bool ByClient;
  } cases[] = {
      {"none", {"-s"}, {}, true},
      {"one", {"-s", "-testsource", "TestSource 64x48 YUY2 50"}, {"TestSource 64x48 YUY2 50"}, true},
      {"two", {"-testsource", "TestSource 8x8 RGB24 5", "-testsource", "TestSource 16x8 YUY2 10"},
       {"TestSource 8x8 RGB24 5", "TestSource 16x8 YUY2 10"}, false},
      {"not a test source", {"-testsource", "/dev/video0", "-s"}, {}, true},
      {"last argument", {"-testsource"}, {}, false},
  };
  for (const auto& c : cases) {
    const auto options = ParseCommandLine(c.Args, "/opt/post/");
    EXPECT_EQ(options.TestSources, c.Sources) << c.Name;
    EXPECT_EQ(options.StartedByClient, c.ByClient) << c.Name;
  }
}

}  // namespace
