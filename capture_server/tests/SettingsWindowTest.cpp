// The settings window and its camera list offscreen, on a temporary "FrameHost.ini", with a
// recording channel writer, a fake device catalog and scripted dialogs.
#include "capture_server/ServerSettingsForm.h"

#include "capture_server/CameraDialogs.h"
#include "capture_server/tests/RecordingServer.h"
#include "core/Logger.h"
#include "platform/UiPrompt.h"
#include "platform/tests/TestFolder.h"

#include "capture_server/tests/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <deque>
#include <filesystem>

namespace {

// Devices that are listed but never open, so the cameras' threads stay quiet.
class TFakeCatalog : public IDeviceCatalog {
public:
  std::vector<std::string> Names;
  std::vector<std::string> EnumerateDevices() override { return Names; }
  std::unique_ptr<ICaptureDevice> MakeDevice(const std::string&) override { return nullptr; }
};

class TScriptedDialogs : public ICameraDialogs {
public:
  std::deque<std::optional<std::string>> DeviceAnswers;
  std::deque<std::optional<TNetCameraEntry>> NetAnswers;
  std::vector<std::string> LastNamesInUse;
  int Asked = 0;

  std::optional<std::string> ChooseDevice(IDeviceCatalog&, const std::vector<std::string>& inUse, QWidget*) override {
    ++Asked;
    LastNamesInUse = inUse;
    return Pop(DeviceAnswers);
  }
  std::optional<TNetCameraEntry> NewNetCamera(TIniFile&, QWidget*) override {
    ++Asked;
    return Pop(NetAnswers);
  }

private:
  template <typename T>
  static T Pop(std::deque<T>& answers) {
    if (answers.empty()) return std::nullopt;
    T answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class TSettingsWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r.Caption + ": " + r.Text);
      return true;
    });
  }
  void TearDown() override { platform::SetPromptHandler({}); }

  void WriteIni(const std::string& text) { TTestFolder::Write(Folder / "FrameHost.ini", text); }
  std::string IniText() { return TTestFolder::Read(Folder / "FrameHost.ini"); }

  std::unique_ptr<TServerSettingsForm> MakeForm(bool streamTapPresent = true) {
    auto form = std::make_unique<TServerSettingsForm>(Server, Folder.Dir(), Catalog, Factory, Dialogs, streamTapPresent);
    return form;
  }
  TVideoServerStatus LastStatus() {
    auto bytes = Server.Block(0);
    return *DecodeStatus(bytes.data(), bytes.size());
  }
  QPushButton* Button(TServerSettingsForm& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    EXPECT_TRUE(button) << name;
    return button;
  }
  static std::vector<std::string> Names(TServerSettingsForm& form) {
    std::vector<std::string> names;
    for (int i = 0; i < form.Cameras().Count(); ++i) names.push_back(form.Cameras().At(i).Name());
    return names;
  }
  void Select(TServerSettingsForm& form, int row) {
    form.findChild<QListWidget*>("DeviceDrawGrid")->setCurrentRow(row);
  }

  TTestFolder Folder;
  TRecordingServer Server;
  TFakeCatalog Catalog;
  TCaptureThreadFactory Factory{Catalog};
  TScriptedDialogs Dialogs;
  std::vector<std::string> Prompts;
};

TEST_F(TSettingsWindowTest, FirstStartListsTheEnabledDevices) {
  Catalog.Names = {"1:USB Camera", "2:Capture Card", "3:USB Camera"};
  WriteIni("[2:Capture Card]\r\nenabled=0\r\n");
  auto form = MakeForm();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"1:USB Camera", "3:USB Camera"}));
  EXPECT_EQ(LastStatus(), (TVideoServerStatus{1, 2}));
  const std::string ini = IniText();
  EXPECT_NE(ini.find("[Cameras]\r\nCamera1=1:USB Camera\r\nCamera2=3:USB Camera\r\nCount=2\r\n"), std::string::npos) << ini;
}

TEST_F(TSettingsWindowTest, NoDeviceOnFirstStartGivesAnEmptyList) {
  auto form = MakeForm();
  EXPECT_EQ(form->Cameras().Count(), 0);
  EXPECT_EQ(LastStatus(), (TVideoServerStatus{1, 0}));
  EXPECT_NE(IniText().find("[Cameras]\r\nCount=0\r\n"), std::string::npos);
  EXPECT_FALSE(Button(*form, "RemoveCameraButton")->isEnabled());
}

TEST_F(TSettingsWindowTest, TheCountUsesItsLowEightBits) {
  WriteIni("[Cameras]\r\nCount=258\r\nCamera1=a\r\nCamera2=b\r\nCamera3=c\r\n");
  auto form = MakeForm();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TSettingsWindowTest, LoadingPublishesHeadersThenTheStatus) {
  WriteIni("[Cameras]\r\nCount=2\r\nCamera1=a\r\nCamera2=NetCam0\r\n[NetCam0]\r\ncaption=Gate\r\n");
  auto form = MakeForm();
  const auto lines = Server.Take();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"write 200 00 00 80 02 e0 01 00 00", "write 201 00 00 80 02 e0 01 03 00",
                                      "write 0 01 02", "notify 1"}))
      << "a network camera's header starts with 3 bytes per pixel";
  EXPECT_EQ(form->RowTexts(1).Left, "Gate");
}

TEST_F(TSettingsWindowTest, RemovingTheFirstOfThreeRenumbersAndRewritesTheList) {
  WriteIni("[Cameras]\r\nCount=3\r\nCamera1=a\r\nCamera2=b\r\nCamera3=c\r\n[a]\r\nwidth=640\r\n");
  auto form = MakeForm();
  Server.Take();
  Select(*form, 0);
  Button(*form, "RemoveCameraButton")->click();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(LastStatus(), (TVideoServerStatus{1, 2}));
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 200 00 00 80 02 e0 01 00 00", "notify 200",
                                                     "write 200 00 00 80 02 e0 01 00 00", "write 201 00 00 80 02 e0 01 00 00",
                                                     "write 0 01 02", "notify 1"}))
      << "the removed camera's last header; then the former second and third cameras at 0 and 1, and the status";
  EXPECT_EQ(form->Cameras().At(0).CameraIndex(), 0u);
  const std::string ini = IniText();
  EXPECT_NE(ini.find("[Cameras]\r\nCount=2\r\nCamera1=b\r\nCamera2=c\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Camera3"), std::string::npos);
  EXPECT_EQ(ini.find("[a]"), std::string::npos) << "the removed camera's settings are gone";
}

TEST_F(TSettingsWindowTest, MovingACameraRenumbersAndRewritesTheList) {
  WriteIni("[Cameras]\r\nCount=3\r\nCamera1=a\r\nCamera2=b\r\nCamera3=c\r\n");
  auto form = MakeForm();
  Select(*form, 1);
  Button(*form, "UpButton")->click();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(form->SelectedRow(), 0);
  EXPECT_FALSE(Button(*form, "UpButton")->isEnabled());
  Button(*form, "DownButton")->click();
  Button(*form, "DownButton")->click();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_FALSE(Button(*form, "DownButton")->isEnabled());
  EXPECT_EQ(form->Cameras().At(2).CameraIndex(), 2u);
  EXPECT_NE(IniText().find("Count=3\r\nCamera1=a\r\nCamera2=c\r\nCamera3=b\r\n"), std::string::npos) << IniText();
}

TEST_F(TSettingsWindowTest, AddingADeviceAppendsItAndCancellingStillRepublishes) {
  Catalog.Names = {"1:USB Camera", "2:Capture Card"};
  WriteIni("[Cameras]\r\nCount=1\r\nCamera1=1:USB Camera\r\n");
  auto form = MakeForm();
  Server.Take();
  Dialogs.DeviceAnswers = {std::nullopt, std::string("2:Capture Card")};
  Button(*form, "AddDsCameraButton")->click();
  EXPECT_EQ(Dialogs.LastNamesInUse, (std::vector<std::string>{"1:USB Camera"}));
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"1:USB Camera"}));
  auto lines = Server.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "write 0 01 01"), lines.end()) << "cancelled, still published";
  Button(*form, "AddDsCameraButton")->click();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"1:USB Camera", "2:Capture Card"}));
  EXPECT_EQ(form->SelectedRow(), 1);
  EXPECT_EQ(LastStatus(), (TVideoServerStatus{1, 2}));
  EXPECT_NE(IniText().find("Camera2=2:Capture Card\r\n"), std::string::npos);
}

TEST_F(TSettingsWindowTest, ANewNetworkCameraTakesTheFirstFreeNumber) {
  WriteIni("[Cameras]\r\nCount=0\r\n[NetCam0]\r\nurl=http://a/\r\n[NetCam2]\r\nurl=http://c/\r\n");
  auto form = MakeForm();
  Dialogs.NetAnswers = {TNetCameraEntry{"rtsp://10.0.0.5/live", "Gate 2"}};
  Button(*form, "AddNetCameraButton")->click();
  EXPECT_EQ(Names(*form), (std::vector<std::string>{"NetCam1"}));
  EXPECT_EQ(form->Cameras().At(0).Kind(), TCaptureKind::Network);
  EXPECT_EQ(form->RowTexts(0).Left, "Gate 2");
  EXPECT_NE(IniText().find("[NetCam1]\r\nurl=rtsp://10.0.0.5/live\r\ncaption=Gate 2\r\n"), std::string::npos) << IniText();
}

TEST_F(TSettingsWindowTest, TheSettingsFileWithACamerasPasswordIsTheUsersAlone) {
  WriteIni("[Cameras]\r\nCount=0\r\n");
  const auto file = Folder / "FrameHost.ini";
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  auto form = MakeForm();
  Dialogs.NetAnswers = {TNetCameraEntry{"rtsp://admin:secret@10.0.0.5/live", "Gate 2"}};
  Button(*form, "AddNetCameraButton")->click();
  EXPECT_NE(IniText().find("url=rtsp://admin:secret@10.0.0.5/live\r\n"), std::string::npos) << IniText();
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
}

TEST_F(TSettingsWindowTest, AllNetworkCameraNumbersInUseGiveTheLimitMessage) {
  std::string ini = "[Cameras]\r\nCount=0\r\n";
  for (int k = 0; k < 100; ++k) ini += "[NetCam" + std::to_string(k) + "]\r\nurl=http://x/\r\n";
  WriteIni(ini);
  auto form = MakeForm();
  Server.Take();
  Button(*form, "AddNetCameraButton")->click();
  EXPECT_EQ(Prompts, (std::vector<std::string>{"Сервер видеозахвата: Превышено ограничение на количество сетевых камер."}));
  EXPECT_EQ(Dialogs.Asked, 0);
  EXPECT_TRUE(Server.Take().empty()) << "nothing else changes";
}

TEST_F(TSettingsWindowTest, TheListStopsAtOneHundredCameras) {
  std::string ini = "[Cameras]\r\nCount=" + std::to_string(MaxVideoCameras + 5) + "\r\n";
  for (int i = 1; i <= MaxVideoCameras + 5; ++i) ini += "Camera" + std::to_string(i) + "=dev" + std::to_string(i) + "\r\n";
  WriteIni(ini);
  auto form = MakeForm();
  EXPECT_EQ(form->Cameras().Count(), MaxVideoCameras) << "loading stops at the channel's numbering";
  EXPECT_FALSE(Button(*form, "AddDsCameraButton")->isEnabled());
  EXPECT_FALSE(Button(*form, "AddNetCameraButton")->isEnabled());
  form->AddDsCameraButtonClick();
  form->AddNetCameraButtonClick();
  EXPECT_EQ(Dialogs.Asked, 0);
  EXPECT_EQ(Prompts, (std::vector<std::string>(2, "Сервер видеозахвата: Превышено ограничение на количество камер.")));
  Select(*form, 0);
  Button(*form, "RemoveCameraButton")->click();
  EXPECT_TRUE(Button(*form, "AddDsCameraButton")->isEnabled()) << "room again after a removal";
}

TEST_F(TSettingsWindowTest, RestartStopsTheOldThreadAndDelaysTheNewOne) {
  WriteIni("[Cameras]\r\nCount=2\r\nCamera1=a\r\nCamera2=b\r\n");
  auto form = MakeForm();
  Server.Take();
  const TCaptureThread* old = &form->Cameras().At(1);
  Select(*form, 1);
  Button(*form, "RestartButton")->click();
  const TCaptureThread& fresh = form->Cameras().At(1);
  EXPECT_NE(&fresh, old);
  EXPECT_EQ(fresh.Name(), "b");
  EXPECT_EQ(fresh.StartDelayMs, TCameraList::RestartDelayMs);
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 201 00 00 80 02 e0 01 00 00", "notify 201",
                                                     "write 201 00 00 80 02 e0 01 00 00"}))
      << "the old thread's Active 0, then the new thread's header; no status";
}

TEST_F(TSettingsWindowTest, NetworkCamerasWithoutStreamTapAreGreyAndCannotBeConfigured) {
  WriteIni("[Cameras]\r\nCount=2\r\nCamera1=a\r\nCamera2=NetCam0\r\n");
  auto form = MakeForm(false);
  EXPECT_FALSE(Button(*form, "AddNetCameraButton")->isEnabled());
  Select(*form, 1);
  EXPECT_TRUE(form->RowTexts(1).Grey);
  EXPECT_FALSE(Button(*form, "SettingsButton")->isEnabled());
  EXPECT_FALSE(Button(*form, "RestartButton")->isEnabled());
  EXPECT_TRUE(Button(*form, "RemoveCameraButton")->isEnabled());
  Select(*form, 0);
  EXPECT_FALSE(form->RowTexts(0).Grey);
  EXPECT_TRUE(Button(*form, "SettingsButton")->isEnabled());
}

TEST_F(TSettingsWindowTest, RowTextsShowTheRateOrWithDiagnosticsTheCount) {
  WriteIni("[Cameras]\r\nCount=1\r\nCamera1=a\r\n");
  auto form = MakeForm();
  EXPECT_EQ(form->RowTexts(0).Right, "") << "rate 0 shows nothing";
  EXPECT_EQ(Logger.Level(), 1) << "without diagnostics no trace lines";
  form->findChild<QCheckBox*>("DiagnosticsCheckBox")->setChecked(true);
  EXPECT_EQ(Logger.Level(), 0);
  EXPECT_EQ(form->RowTexts(0).Right, "0") << "the count shows even at 0";
  EXPECT_TRUE(form->findChild<QLabel*>("FrameCountLabel")->isVisibleTo(form.get()));
  EXPECT_NE(IniText().find("[Options]\r\nDiagnostics=1\r\n"), std::string::npos) << IniText();
}

TEST_F(TSettingsWindowTest, ShutdownPublishesTheEmptyStatusAfterTheThreadsStopped) {
  WriteIni("[Cameras]\r\nCount=1\r\nCamera1=a\r\n");
  auto form = MakeForm();
  Server.Take();
  form.reset();
  EXPECT_EQ(Server.Take(), (std::vector<std::string>{"write 200 00 00 80 02 e0 01 00 00", "notify 200", "write 0 00 00",
                                                     "notify 1", "stop"}));
}

// A camera whose settings dialog takes a client's second command while it is open.
class TDialogThread : public TCaptureThread {
public:
  TDialogThread(const TCaptureInitialParams& params, std::function<void()> whileOpen)
      : TCaptureThread(params, TCaptureKind::Device), FWhileOpen(std::move(whileOpen)) {}
  ~TDialogThread() override { StopAndJoin(); }
  void ShowSettingsDialog() override {
    ++Opened;
    FWhileOpen();
  }
  int Opened = 0;

protected:
  bool OpenDevice() override { return false; }
  void CloseDevice() override {}
  void GrabFrame() override {}

private:
  std::function<void()> FWhileOpen;
};

class TDialogFactory : public ICaptureThreadFactory {
public:
  std::function<void()> WhileOpen;
  TDialogThread* Made = nullptr;
  std::unique_ptr<TCaptureThread> MakeThread(const TCaptureInitialParams& params) override {
    auto thread = std::make_unique<TDialogThread>(params, [this] { WhileOpen(); });
    Made = thread.get();
    return thread;
  }
};

TEST_F(TSettingsWindowTest, AClientCommandWhileASettingsDialogIsOpenOpensNothingNew) {
  WriteIni("[Cameras]\r\nCount=1\r\nCamera1=a\r\n");
  TDialogFactory factory;
  TServerSettingsForm form(Server, Folder.Dir(), Catalog, factory, Dialogs, true);
  factory.WhileOpen = [&] { form.ShowCameraSettings(0); };
  form.ShowCameraSettings(0);
  EXPECT_EQ(factory.Made->Opened, 1);
  factory.WhileOpen = [] {};
  form.ShowCameraSettings(0);
  EXPECT_EQ(factory.Made->Opened, 2) << "the guard is cleared when the dialog closes";
  form.ShowCameraSettings(1);
  form.ShowCameraSettings(-1);
  EXPECT_EQ(factory.Made->Opened, 2) << "positions outside the list do nothing";
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window: it saves what the screen shows to $RLK_SCREENSHOT, or settings-window.png.
TEST_F(TSettingsWindowTest, DISABLED_ScreenshotOfTheWindow) {
  Catalog.Names = {"1:USB Camera", "2:Capture Card", "3:USB Camera"};
  auto form = MakeForm();
  form->show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  ASSERT_TRUE(form->grab().save(path ? path : "settings-window.png"));
}
