// The video window offscreen against a real video channel: an in-process publisher writing the
// blocks FrameHost writes, and the real FrameHost on generated test sources. Pictures are probed
// pixel by pixel; the video switch is the real libCamRouter.so over the FTDI stand-in, the plate
// reader a recording one.
#include "station/video/VideoForm.h"
#include "station/video/VideoOcrModule.h"
#include "station/ocr/OcrDll.h"
#include "station/ocr/RossiPotokOcrImport.h"
#include "station/tests/EventPump.h"
#include "station/video/tests/VideoProgramFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "devices/CamRouter.h"
#include "devices/tests/FtdiStandIn.h"
#include "ipc/IPCImpl.h"
#include "ipc/IPCNames.h"
#include "journal/records/Photo.h"
#include "platform/QtText.h"
#include "platform/SharedMemory.h"
#include "platform/Text1251.h"
#include "platform/WinMsg.h"
#include "platform/tests/ProcessGone.h"
#include "platform/tests/RuntimeNamespace.h"
#include "platform/tests/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Before main, while the process has one thread: a /dev/shm of this process and its children
// alone, so that channel 1000 is ours while other tests run.
const bool PrivateShm = [] {
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=256m,mode=1777") == 0;
}();

constexpr std::uint16_t Channel = 1000;

using TPixel = std::function<QRgb(int x, int y)>;  // the upright picture

// A frame block as FrameHost publishes it: bottom row first, rows packed.
std::vector<std::uint8_t> BottomUp(int width, int height, int bytesPerPixel, const TPixel& pixel) {
  std::vector<std::uint8_t> bytes(std::size_t(width) * height * bytesPerPixel);
  std::uint8_t* p = bytes.data();
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      const QRgb c = pixel(x, height - 1 - row);
      p[0] = qBlue(c), p[1] = qGreen(c), p[2] = qRed(c);
      if (bytesPerPixel == 4) p[3] = 0;  // the fourth byte as a device may deliver it
    }
  }
  return bytes;
}

// The server side of channel 1000 in this process, writing as FrameHost does.
class TPublisher {
 public:
  TPublisher() {
    FWindow = std::make_unique<platform::TMsgWindow>(FQueue, [this](std::uint32_t msg, std::uint32_t w, std::uint32_t l) {
      if (msg == WM_IPC_NOTIFY) Commands.push_back({w & 0xFFFF, l});
      return 0u;
    });
    Started = FServer.StartServer(Channel, FWindow->Handle());
  }
  ~TPublisher() {
    Status(0, 0);
    FServer.StopServer();
  }
  void Status(std::uint8_t running, std::uint8_t count) {
    const TVideoStatusBytes bytes = EncodeStatus({running, count});
    FServer.Write(bytes.data(), bytes.size(), 0);
    FServer.Notify(1, 0);
  }
  void Header(int i, std::uint8_t active, int width, int height, int bytesPerPixel) {
    const TVideoHeaderBytes bytes = EncodeHeader(
        {active, 0, std::uint16_t(width), std::uint16_t(height), std::uint8_t(bytesPerPixel), 0});
    FServer.Write(bytes.data(), bytes.size(), std::uint16_t(200 + i));
    FServer.Notify(std::uint16_t(200 + i), 0);
  }
  void Frame(int i, const std::vector<std::uint8_t>& bytes, bool notify = true) {
    FServer.Write(bytes.data(), std::uint32_t(bytes.size()), std::uint16_t(100 + i));
    if (notify) FServer.Notify(std::uint16_t(100 + i), 0);
  }
  void Notify(std::uint16_t event) { FServer.Notify(event, 0); }
  void PumpCommands() { FQueue.Pump(0); }

  bool Started = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Commands;

 private:
  TIPCImpl FServer;
  platform::TMsgQueue FQueue;
  std::unique_ptr<platform::TMsgWindow> FWindow;
};

// A plate reader that records what the window asks of it and answers scripted readings.
class TRecordingOcr : public IVideoOcr {
 public:
  struct TLog {
    std::vector<std::string> Calls;
    std::uint32_t Window = 0;
    unsigned Message = 0;
    std::vector<TConstVideoBitmapPtr> Frames;
    std::string NextText;
    int NextValue = 0;
    bool Reading = false;
    bool PostOnFrame = false;   // a reading is ready at once for every frame, as a fast reader posts it
  };
  explicit TRecordingOcr(TLog& log) : FLog(log) {}
  bool IsReading() override { return FLog.Reading; }
  void Start() override { FLog.Calls.push_back("start"), FLog.Reading = true; }
  void Stop() override { FLog.Calls.push_back("stop"), FLog.Reading = false; }
  void AddFrame(TConstVideoBitmapPtr frame) override {
    FLog.Frames.push_back(std::move(frame));
    if (FLog.PostOnFrame) platform::PostMessage(FLog.Window, FLog.Message, 0, 0);
  }
  void SetNotifyWindow(std::uint32_t window, unsigned message) override { FLog.Window = window, FLog.Message = message; }
  void GetResult(char* text, int* value) override {
    std::memset(text, 0, 40);
    std::memcpy(text, FLog.NextText.data(), std::min<std::size_t>(FLog.NextText.size(), 40));
    *value = FLog.NextValue;
  }

 private:
  TLog& FLog;
};

QRgb Probe(const TVideoForm& form, int x, int y) {
  return form.VideoPaintBox->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

class VideoFormTest : public ::testing::Test {
 protected:
  TRuntimeNamespace FNamespace{"vf" + std::to_string(getpid())};
  TTestFolder FFolder;

  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(UseVideoProgramFolder(FFolder));
    TVideoForm::SetOcrFactory([this](const std::string&) { return std::make_unique<TRecordingOcr>(FOcr); });
  }
  void TearDown() override {
    FForm.reset();
    TVideoForm::SetOcrFactory(nullptr);
    Logger.SetFileName("");
  }

  TVideoForm& MakeForm(int width = 400, int height = 432) {
    FForm.reset();
    FForm = std::make_unique<TVideoForm>(nullptr, *FFormClock);
    FForm->resize(width, height);
    FForm->show();
    PumpFor(20);
    return *FForm;
  }

  // The window with one camera of width x height, 3 bytes a pixel, whose header it has read;
  // false when the camera did not come.
  bool ShowOneCamera(TPublisher& publisher, int width, int height) {
    publisher.Header(0, 1, width, height, 3);
    TVideoForm& form = MakeForm();
    publisher.Status(1, 1);
    return PumpUntil([&] {
      return form.CameraCount() == 1 && form.Camera(0).FrameSize == static_cast<std::uint32_t>(width * height * 3);
    });
  }
  // The same with a frame, all `grey`, that the window has read.
  bool ShowOneCamera(TPublisher& publisher, int width, int height, int grey) {
    if (!ShowOneCamera(publisher, width, height)) return false;
    publisher.Frame(0, BottomUp(width, height, 3, [grey](int, int) { return qRgb(grey, grey, grey); }));
    return PumpUntil([&] { return FForm->Camera(0).Frame->Bits()[0] == grey; });
  }

  std::unique_ptr<TVideoForm> FForm;
  const IClock* FFormClock = &TSystemClock::Instance();
  TRecordingOcr::TLog FOcr;
};

// The system's clocks, the wall clock set off by as much as a test wants.
class TSetOffClock : public IClock {
 public:
  TDateTime Now() const override { return TSystemClock::Instance().Now() + OffsetMs / MsPerDay; }
  std::uint32_t TickMs() const override { return TSystemClock::Instance().TickMs(); }
  double OffsetMs = 0;
};

std::vector<std::uint8_t> Shade(int width, int height, int grey) {
  return BottomUp(width, height, 3, [grey](int, int) { return qRgb(grey, grey, grey); });
}

// The grey of the first camera's picture in the photo of the vehicle weighed in motion whose
// first axle was at `axle`, as the window fills it; -1 when it has none.
int VehiclePhotoShade(TVideoForm& form, TDateTime axle) {
  TPhoto photo;
  photo.TimeStamp = axle;
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  return photo.IsLoaded(0) ? static_cast<int>(photo.GetBitmap(0)->pixel(0, 0) & 0xFF) : -1;
}

const TPixel TopRedBottomYellow = [](int, int y) { return y < 10 ? qRgb(255, 0, 0) : qRgb(255, 255, 0); };

TEST_F(VideoFormTest, StatusMakesOneButtonPerCameraAndSubscribesItsEvents) {
  TPublisher publisher;
  ASSERT_TRUE(publisher.Started);
  publisher.Header(0, 1, 33, 20, 3);
  publisher.Header(1, 1, 640, 480, 4);
  TVideoForm& form = MakeForm();
  EXPECT_STREQ(form.ShownMessage(), "сервер видеозахвата отключен");
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  EXPECT_EQ(form.CamPanel->width(), 70);
  for (int i = 0; i < 2; ++i) {
    auto* button = form.CamPanel->findChild<QToolButton*>(QString("CameraButton%1").arg(i + 1));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::number(i + 1));
    EXPECT_EQ(platform::FromQString(button->toolTip()), "камера " + std::to_string(i + 1));
    EXPECT_EQ(button->geometry(), QRect(i * 31, 2, 30, 30));
    EXPECT_EQ(button->isChecked(), i == 0);
  }
  EXPECT_EQ(form.CurrentCamera(), 0);
  EXPECT_TRUE(form.CameraOptionsButton->isEnabled());
  EXPECT_EQ(form.Camera(0).FrameSize, 33u * 20 * 3);
  EXPECT_EQ(form.Camera(1).FrameSize, 1228800u);
  EXPECT_EQ(form.Camera(1).Frame->BytesPerPixel(), 4);

  // Frame events 100 and 101 and header event 201 reach the window, also after the main window
  // has moved it into its container.
  form.UpdateWindowHandle();
  publisher.Frame(0, BottomUp(33, 20, 3, TopRedBottomYellow));
  publisher.Frame(1, BottomUp(640, 480, 4, [](int, int) { return qRgb(0, 128, 0); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).Frame->Bits()[1] == 128 && form.Camera(0).Frame->Bits()[2] == 255; }));
  publisher.Header(1, 1, 320, 240, 3);
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).FrameSize == 320u * 240 * 3; }));

  // A click on camera 2 makes it current; its settings button asks the server for camera 1.
  form.CamPanel->findChild<QToolButton*>("CameraButton2")->click();
  EXPECT_EQ(form.CurrentCamera(), 1);
  form.CameraOptionsButton->click();
  form.ShowServerSettings();
  ASSERT_TRUE(PumpUntil([&] { publisher.PumpCommands(); return publisher.Commands.size() == 2; }));
  EXPECT_EQ(publisher.Commands[0], std::make_pair(2u, 1u));
  EXPECT_EQ(publisher.Commands[1], std::make_pair(1u, 0u));
}

TEST_F(VideoFormTest, MessagesFollowTheStatusAndTheSignal) {
  TPublisher publisher;
  TVideoForm& form = MakeForm();
  struct TCase {
    std::uint8_t Running, Count, Active;
    const char* Message;
    QRgb Fill;
    bool OptionsEnabled;
  } cases[] = {
      {1, 0, 1, "устройства видеозахвата не подключены", 0xF0F0F0, false},
      {1, 1, 0, "видеосигнал отсутствует", 0x0000FF, true},
      {0, 0, 1, "сервер видеозахвата отключен", 0xF0F0F0, false},
      {0, 1, 0, "сервер видеозахвата отключен", 0xF0F0F0, true},
  };
  for (const TCase& c : cases) {
    publisher.Header(0, c.Active, 64, 48, 3);
    publisher.Status(c.Running, c.Count);
    ASSERT_TRUE(PumpUntil([&] { return form.Status().Running == c.Running && form.CameraCount() == c.Count; }));
    PumpFor(20);
    EXPECT_STREQ(form.ShownMessage(), c.Message);
    EXPECT_EQ(Probe(form, 2, 2), c.Fill) << c.Message;
    EXPECT_EQ(form.CameraOptionsButton->isEnabled(), c.OptionsEnabled) << c.Message;
  }
}

TEST_F(VideoFormTest, FramesAreDrawnUprightWithOddWidthsAndKeptAspect) {
  IniFile->WriteBool("video", "Toolbar", false);
  TPublisher publisher;
  publisher.Header(0, 1, 33, 20, 3);
  publisher.Header(1, 1, 640, 480, 4);
  TVideoForm& form = MakeForm(400, 400);
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  // 33 x 20 at 24 bits: rows of 99 bytes, no padding; a green last column shows any shear.
  const TPixel odd = [](int x, int y) { return x == 32 ? qRgb(0, 255, 0) : TopRedBottomYellow(x, y); };
  publisher.Frame(0, BottomUp(33, 20, 3, odd));
  // The bottom row is yellow (blue 0, green 255): the green byte tells the frame from the black
  // one the header left.
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[1] == 255; }));
  form.ShowOriginalSizeMI->trigger();
  PumpFor(20);
  const struct {
    int X, Y;
    QRgb Color;
  } unscaled[] = {{0, 0, 0xFF0000}, {31, 9, 0xFF0000}, {0, 10, 0xFFFF00}, {31, 19, 0xFFFF00},
                  {32, 0, 0x00FF00}, {32, 19, 0x00FF00}, {33, 0, 0x0000FF}, {5, 20, 0x0000FF}};
  for (const auto& p : unscaled) EXPECT_EQ(Probe(form, p.X, p.Y), p.Color) << p.X << "," << p.Y;

  // 640 x 480 in 400 x 400 with the aspect kept: 400 x 300 between black bands of 50 pixels.
  form.ShowOriginalSizeMI->trigger();
  form.CamPanel->findChild<QToolButton*>("CameraButton2")->click();
  publisher.Frame(1, BottomUp(640, 480, 4, [](int, int y) { return y < 240 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).Frame->Bits()[0] == 255; }));
  PumpFor(20);
  ASSERT_EQ(form.VideoPaintBox->size(), QSize(400, 400));
  const struct {
    int Y;
    QRgb Color;
  } aspect[] = {{0, 0}, {49, 0}, {50, 0xFF0000}, {199, 0xFF0000}, {200, 0x0000FF}, {349, 0x0000FF}, {350, 0}, {399, 0}};
  for (const auto& p : aspect) EXPECT_EQ(Probe(form, 200, p.Y), p.Color) << "y " << p.Y;
  // Without it the picture covers the box.
  form.SaveVideoRatioMenuItem->trigger();
  EXPECT_FALSE(IniFile->ReadBool("video", "SaveVideoRatio", true));
  PumpFor(20);
  EXPECT_EQ(Probe(form, 200, 0), 0xFF0000u);
  EXPECT_EQ(Probe(form, 200, 399), 0x0000FFu);
}

TEST_F(VideoFormTest, NotificationsOfOtherChannelsAndUnknownCamerasAreIgnored) {
  TPublisher publisher;
  publisher.Header(0, 1, 4, 2, 3);
  publisher.Header(1, 1, 4, 2, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  publisher.Frame(0, BottomUp(4, 2, 3, [](int, int) { return qRgb(9, 9, 9); }), false);
  publisher.Frame(2, BottomUp(4, 2, 3, [](int, int) { return qRgb(7, 7, 7); }), false);
  platform::PostMessage(form.Handle(), WM_IPC_NOTIFY, (1001u << 16) | 100, 0);
  platform::PostMessage(form.Handle(), WM_IPC_NOTIFY, (Channel << 16) | 102, 0);
  platform::PostMessage(form.Handle(), WM_IPC_NOTIFY, (Channel << 16) | 202, 0);
  PumpFor(100);
  EXPECT_EQ(form.Camera(0).Frame->Bits()[0], 0);
  EXPECT_EQ(form.CameraCount(), 2);
  platform::PostMessage(form.Handle(), WM_IPC_NOTIFY, (Channel << 16) | 100, 0);
  EXPECT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 9; }));
}

TEST_F(VideoFormTest, TwentyFiveAxlesKeepTwentyOnePhotosThatShareTheirFrames) {
  TPublisher publisher;
  publisher.Header(0, 1, 5, 3, 3);
  publisher.Header(1, 0, 5, 3, 3);  // no signal: no picture in slot 1
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  const auto shade = [](int level) { return [level](int, int) { return qRgb(level, level, level); }; };
  for (int axle = 1; axle <= 25; ++axle) {
    publisher.Frame(0, BottomUp(5, 3, 3, shade(axle)));
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == axle; }));
    form.BufferFrame(0, 45000.0 + axle);
    EXPECT_EQ(form.FrameBuffer().back()->Slots[0], form.Camera(0).Frame) << "the photo holds the frame itself";
    EXPECT_EQ(form.FrameBuffer().back()->Slots[1], nullptr);
  }
  ASSERT_EQ(form.FrameBuffer().size(), 21u);
  EXPECT_EQ(form.FrameBuffer().front()->TimeStamp, 45005.0);
  EXPECT_EQ(form.FrameBuffer().back()->TimeStamp, 45025.0);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(form.FrameBuffer()[i]->Slots[0]->Bits()[0], i + 5) << i;
  EXPECT_EQ(form.Camera(0).Frame.use_count(), 2);

  // A vehicle's photo is the buffered one, upright; an unknown stamp leaves the photo alone.
  TPhoto photo;
  photo.TimeStamp = 45010.0;
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  ASSERT_TRUE(photo.IsLoaded(0));
  EXPECT_FALSE(photo.IsLoaded(1));
  EXPECT_EQ(photo.Count, 1);
  EXPECT_EQ(photo.GetBitmap(0)->size(), QSize(5, 3));
  EXPECT_EQ(photo.GetBitmap(0)->pixel(4, 2) & 0xFFFFFF, 0x0A0A0Au);
  TPhoto other;
  other.TimeStamp = 45001.0;  // dropped from the buffer
  form.FindVehiclePhoto(0, &other, &reading);
  EXPECT_EQ(other.Count, 0);
  EXPECT_EQ(other.TimeStamp, 45001.0);
}

// A photo whose frames were taken more than a second after its vehicle's first axle (the window
// thread was held) is kept, and the log names the vehicle's time and the lateness; a photo taken
// in time says nothing.
TEST_F(VideoFormTest, APhotoTakenMoreThanASecondLateIsKeptAndLogged) {
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 5, 3, 7));
  TVideoForm& form = *FForm;
  const TDateTime now = TSystemClock::Instance().Now();
  const struct {
    double AgeMs;
    bool Logged;
  } cases[] = {{200, false}, {3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.AgeMs);
    const TDateTime axle = now - c.AgeMs / MsPerDay;
    form.BufferFrame(0, axle);
    TPhoto photo;
    photo.TimeStamp = axle;
    TOcrResult reading;
    form.FindVehiclePhoto(0, &photo, &reading);
    EXPECT_TRUE(photo.IsLoaded(0)) << "the photo is kept";
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
    const std::string line = "Видео: фото ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) + " снято на ";
    EXPECT_EQ(log.find(line) != std::string::npos, c.Logged) << log;
    if (c.Logged) {
      EXPECT_NE(log.find(line + "3."), std::string::npos) << log;
    }
  }
}

// A vehicle's photo is the first frame announced at or after its first axle: the frame in hand
// when the axle is handled is older, so the photo waits for the next one (a retake meanwhile puts
// no older frame into it either), and the vehicle's photo shows the next one.
TEST_F(VideoFormTest, AVehiclesPhotoIsTheFirstFrameAtOrAfterItsFirstAxle) {
  IniFile->WriteInteger("video", "CameraDelay", 200);
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2, 1));
  TVideoForm& form = *FForm;
  const TDateTime axle = TSystemClock::Instance().Now();   // after frame 1 was announced
  form.BufferFrame(0, axle);
  EXPECT_TRUE(form.PhotoWaiting(axle));
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_TRUE(form.PhotoWaiting(axle)) << "the retake put the older frame in hand into the photo";
  publisher.Frame(0, Shade(4, 2, 2));
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
  EXPECT_EQ(VehiclePhotoShade(form, axle), 2);
}

// A frame notice that waited (the window thread, or the whole program, was held) announced a
// frame the server may have replaced since: the channel holds that frame or a later one, whose
// time nobody knows but which is no earlier than the notice. A notice posted after a waiting
// photo's axle reads it at once, the earliest frame still to be had, and the log tells its
// lateness by when it was read; a notice posted before the axle reads nothing, and the photo
// takes the next notice's frame.
TEST_F(VideoFormTest, AFrameNoticeThatWaitedReadsOnlyForAPhotoOfItsTimeOrEarlier) {
  const struct {
    const char* Name;
    bool NoticeAfterAxle;
    int HeldMs;         // how long the notice waited
    int InHand;         // the frame in hand once the late notice was handled
    int Photo;
    bool Logged;        // the photo is told to be more than a second later
  } cases[] = {
      {"posted before the axle", false, 400, 1, 4, false},
      {"posted after the axle", true, 400, 3, 3, false},
      {"posted after the axle, read more than a second after it", true, 1300, 3, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2, 1));
    TVideoForm& form = *FForm;
    // the frame in hand is not of the axle's moment
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(TVideoForm::SameMomentMs) + 50));
    // the clock's times are whole milliseconds: a few between the axle and the notice
    TDateTime axle = TSystemClock::Instance().Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    publisher.Frame(0, Shade(4, 2, 2));   // announced while this thread is held
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (!c.NoticeAfterAxle) axle = TSystemClock::Instance().Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.HeldMs));
    publisher.Frame(0, Shade(4, 2, 3), false);   // the server has replaced it
    form.BufferFrame(0, axle);   // the axle is handled first, as after a pause
    EXPECT_TRUE(form.PhotoWaiting(axle));
    PumpFor(100);
    EXPECT_EQ(form.Camera(0).Frame->Bits()[0], c.InHand);
    if (form.PhotoWaiting(axle)) {
      publisher.Frame(0, Shade(4, 2, 4));
      ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
    }
    EXPECT_EQ(VehiclePhotoShade(form, axle), c.Photo);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string line = "Видео: фото ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) + " снято на 1.";
    EXPECT_EQ(log.find(line) != std::string::npos, c.Logged) << log;
    if (c.Logged) {
      EXPECT_NE(log.find("позже его первой оси"), std::string::npos) << log;
    }
  }
}

// Within the photo's reach (a second from the first axle) the first frame after it is taken. When
// frames come back only long after (a pause), the later one is still taken: the frame in hand is
// of before the pause, likelier the vehicle before. Only a frame in hand of the axle's own moment
// is kept; with no frame after the axle at all the frame in hand stays. The log says how much
// earlier or later a photo out of reach is.
TEST_F(VideoFormTest, APhotoIsTheFirstFrameAfterTheAxleHoweverLateAndTheLogSaysEarlierOrLater) {
  const struct {
    const char* Name;
    int InHandBeforeMs;   // the frame in hand, this long before the axle
    int NextAfterMs;      // the next frame, this long after it; -1: none
    int Shade;
    const char* Logged;   // in the log line, "" for none
  } cases[] = {
      {"the next frame soon after", 0, 100, 2, ""},
      {"the next frame long after, the one in hand of the axle's moment", 0, 1300, 1, ""},
      {"the next frame long after, the one in hand 0.4 s before", 400, 1300, 2, "позже его первой оси: на нём более поздний момент"},
      {"the one in hand long before, the next long after", 1300, 1300, 2, "позже его первой оси: на нём более поздний момент"},
      {"no frame after it", 1300, -1, 1, "раньше его первой оси: на нём более ранний момент"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    publisher.Frame(0, Shade(4, 2, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));   // the clock's times are whole ms
    const TDateTime announced = TSystemClock::Instance().Now();
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.InHandBeforeMs));
    const TDateTime axle = announced + c.InHandBeforeMs / MsPerDay;
    form.BufferFrame(0, axle);
    EXPECT_TRUE(form.PhotoWaiting(axle));
    if (c.NextAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.NextAfterMs));
      publisher.Frame(0, Shade(4, 2, 2));
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 2; }));
    }
    EXPECT_EQ(VehiclePhotoShade(form, axle), c.Shade);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string line = "Видео: фото ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) + " снято на 1.";
    if (*c.Logged) {
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Видео: фото ТС"), std::string::npos) << log;
    }
  }
}

// The capture server died, and the wall clock was then set back 10 s: the frame in hand is as
// old as it is by the monotonic tick, so the plate reader does not start on it (another truck's
// plate).
TEST_F(VideoFormTest, TheFrameInHandIsJudgedFreshByTheMonotonicTickNotTheWallClock) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  IniFile->WriteInteger("Ocr", "OcrTime", 1000);
  IniFile->WriteInteger("video", "CameraDelay", 200);
  TSetOffClock clock;
  FFormClock = &clock;
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 5, 3, 7));
  TVideoForm& form = *FForm;
  PumpFor(static_cast<int>(TVideoForm::MaxFrameInHandAgeMs) + 200);   // no frame announced meanwhile
  clock.OffsetMs = -10000;
  form.BufferFrame(0, clock.Now());
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Reading; }));
  PumpFor(50);
  EXPECT_TRUE(FOcr.Frames.empty()) << "an old frame in hand is another truck's, whatever the wall clock says";
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 5000));
  FForm.reset();
  FFormClock = &TSystemClock::Instance();
}

// Makes the procbus object `name` of ours first, open to everybody, which procbus refuses as it
// refuses another user's; its path, "" when it could not be made.
std::string SquatOpenToOthers(const std::string& name) {
  const std::string path = platform::TSharedMemory::PathOf(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return "";
  const bool made = ::fchmod(fd, 0666) == 0 && ::ftruncate(fd, 4096) == 0;
  ::close(fd);
  return made ? path : "";
}

// Camera 1's frame block mutex was made by someone else first (here: ours, but open to others,
// which procbus refuses the same way): the window shows why camera 1 has no picture, the log
// says so once, photos take no black picture of it, and camera 2 goes on. Once the object is
// gone, camera 1's frames come back.
TEST_F(VideoFormTest, ARefusedFrameBlockIsShownAndLoggedOnceAndGivesNoPhotos) {
  const std::string squatted = SquatOpenToOthers(IPCBlockMutexName(Channel, 100));
  ASSERT_FALSE(squatted.empty());
  TPublisher publisher;
  publisher.Header(0, 1, 4, 2, 3);
  publisher.Header(1, 1, 4, 2, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  const auto shade = [](int level) { return [level](int, int) { return qRgb(level, level, level); }; };
  for (int i = 1; i <= 30; ++i) {
    publisher.Frame(0, BottomUp(4, 2, 3, shade(i)));
    publisher.Frame(1, BottomUp(4, 2, 3, shade(i)));
    PumpFor(5);
  }
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).Frame->Bits()[0] == 30; }));
  EXPECT_STREQ(form.ShownMessage(),
               "камера 1: кадры не принимаются, объект обмена кадрами принадлежит другому пользователю или открыт "
               "для других (подробности в журнале программы)");
  PumpFor(20);
  EXPECT_EQ(Probe(form, 2, 2), 0x800000u) << "white on maroon";
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
  const std::string line = "Видео: the shared memory object " + squatted + " has mode 0666, open to other users: refused";
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  form.BufferFrame(0, 45000.0);
  EXPECT_EQ(form.FrameBuffer().back()->Slots[0], nullptr) << "no black picture of camera 1";
  EXPECT_NE(form.FrameBuffer().back()->Slots[1], nullptr);
  form.CamPanel->findChild<QToolButton*>("CameraButton2")->click();
  EXPECT_EQ(form.ShownMessage(), nullptr);

  ::unlink(squatted.c_str());
  publisher.Frame(0, BottomUp(4, 2, 3, shade(77)));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 77; }));
  form.CamPanel->findChild<QToolButton*>("CameraButton1")->click();
  EXPECT_EQ(form.ShownMessage(), nullptr);
  form.BufferFrame(0, 45001.0);
  EXPECT_NE(form.FrameBuffer().back()->Slots[0], nullptr);
}

// A header whose pixels are not 3 or 4 bytes sizes no frame, so no frame is read into a buffer
// made for another size; the log says so once until a sound header comes.
TEST_F(VideoFormTest, AHeaderOfAnotherPixelSizeIsRefusedAndLoggedOnce) {
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 64, 48));
  TVideoForm& form = *FForm;
  const std::string refused = "Видео: заголовок кадра камеры 1 отклонён: ";
  int refusals = 0;
  for (int bytesPerPixel : {5, 1, 2, 255}) {
    SCOPED_TRACE(bytesPerPixel);
    for (int i = 0; i < 3; ++i) publisher.Header(0, 1, 64, 48, bytesPerPixel);
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.BytesPerPixel == bytesPerPixel; }));
    PumpFor(20);
    EXPECT_EQ(form.Camera(0).FrameSize, 0u);
    EXPECT_TRUE(form.Camera(0).Frame->IsEmpty());
    publisher.Frame(0, std::vector<std::uint8_t>(64 * 48 * bytesPerPixel, 0x5A));
    PumpFor(50);
    EXPECT_TRUE(form.Camera(0).Frame->IsEmpty()) << "no frame is read";
    ++refusals;
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
    std::size_t lines = 0;
    for (std::size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1)) ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(refusals)) << log;
    EXPECT_NE(log.find(refused + std::to_string(bytesPerPixel) + " байт на точку"), std::string::npos) << log;
    publisher.Header(0, 1, 64, 48, 4);  // a sound header between the rows
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).FrameSize == 64u * 48 * 4; }));
  }
  publisher.Frame(0, BottomUp(64, 48, 4, [](int, int) { return qRgb(1, 2, 3); }));
  EXPECT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 3; }));
}

// Headers whose frame would pass the bound only by a slip: a pixel size of 0 (the frame is made
// with 3 bytes a pixel all the same) and sizes whose product wraps in 32 bits. None makes a
// bitmap larger than the largest frame block.
TEST_F(VideoFormTest, AHeaderIsBoundedByTheBitmapItMakes) {
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 64, 48));
  TVideoForm& form = *FForm;
  struct TCase {
    int Width, Height, BytesPerPixel;
  } cases[] = {
      {4000, 4000, 0},      // 48 MB of bitmap against a 10 MB bound
      {65535, 65535, 0},    // about 12.9 GB
      {32768, 32768, 4},    // 2^32 bytes: 0 in 32 bits
      {65535, 21846, 3},    // 65534 bytes past 2^32: 64 KB in 32 bits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + "x" + std::to_string(c.BytesPerPixel));
    publisher.Header(0, 1, c.Width, c.Height, c.BytesPerPixel);
    ASSERT_TRUE(PumpUntil([&] {
      return form.Camera(0).Header.Width == c.Width && form.Camera(0).Header.Height == c.Height &&
             form.Camera(0).Header.BytesPerPixel == c.BytesPerPixel;
    }));
    EXPECT_LE(form.Camera(0).Frame->Size(), MaxVideoFrameBytes);
    EXPECT_TRUE(form.Camera(0).Frame->IsEmpty());
    EXPECT_EQ(form.Camera(0).FrameSize, 0u);
    publisher.Header(0, 1, 64, 48, 3);   // a sound header between the rows
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).FrameSize == 64u * 48 * 3; }));
  }
  publisher.Header(0, 1, 640, 480, 0);   // a sound size without pixels yet: sized, nothing read
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Width() == 640; }));
  EXPECT_EQ(form.Camera(0).FrameSize, 0u);
}

TEST_F(VideoFormTest, PlateReadingsComeFromTheWindowAroundTheVehicle) {
  TVideoForm& form = MakeForm();
  const TDateTime t = 46000.5;
  const TDateTime lo = t + -1000 / 86400000.0, hi = t + 1000 / 86400000.0;
  const double ms = 1 / 86400000.0;
  struct TCase {
    const char* Name;
    std::vector<TOcrResult> Readings;
    std::string Text;
    int Confidence;
  } cases[] = {
      {"at the edges: none", {{lo, "LO", 90}, {hi, "HI", 90}}, "", 0},
      {"just inside", {{lo + ms, "LO", 50}, {hi - ms, "HI", 60}}, "HI", 60},
      {"equal confidence: the older", {{t - 10 * ms, "OLD", 80}, {t, "NEW", 80}}, "OLD", 80},
      {"confidence 0 is never taken", {{t, "ZERO", 0}}, "", 0},
      {"the best", {{t, "A", 30}, {t + ms, "B", 95}, {t + 2 * ms, "C", 40}}, "B", 95},
  };
  for (const TCase& c : cases) {
    TVideoForm fresh;
    for (const TOcrResult& r : c.Readings) fresh.AddOcrResult(r.Time, r.Text, r.Confidence);
    TPhoto photo;
    photo.TimeStamp = t;
    TOcrResult reading;
    fresh.FindVehiclePhoto(0, &photo, &reading);
    EXPECT_EQ(reading.Text, c.Text) << c.Name;
    EXPECT_EQ(reading.Confidence, c.Confidence) << c.Name;
    EXPECT_TRUE(fresh.StatusLbl->text().isEmpty()) << c.Name;
  }
  // A static vehicle's window reaches 3000 ms after it.
  form.AddOcrResult(t + 2500 * ms, "LATE", 70);
  TPhoto photo;
  photo.TimeStamp = t;
  TOcrResult dynamicReading, staticReading;
  form.FindVehiclePhoto(0, &photo, &dynamicReading);
  form.FindVehiclePhoto(1, &photo, &staticReading);
  EXPECT_EQ(dynamicReading.Text, "");
  EXPECT_EQ(staticReading.Text, "LATE");
}

TEST_F(VideoFormTest, ReadingsFromThePlateReaderAreQueuedWithTheirConfidence) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 0);
  TVideoForm& form = MakeForm();
  EXPECT_EQ(FOcr.Window, form.Handle());
  EXPECT_EQ(FOcr.Message, 1025u);
  struct TCase {
    std::string Text;
    int Value, Confidence;
  } cases[] = {{"А123ВС77", 4000, 80}, {"А123ВС77", 4001, 81}, {"В001ОР", 50, 1}, {"Х999ХХ", 0, 0},
               {std::string(40, 'M'), 5000, 100}};
  for (const TCase& c : cases) {
    const std::size_t before = form.Readings().size();
    FOcr.NextText = c.Text, FOcr.NextValue = c.Value;
    platform::PostMessage(form.Handle(), 1025, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return form.Readings().size() == before + 1; }));
    EXPECT_EQ(form.Readings().back().Text, c.Text.substr(0, 40));
    EXPECT_EQ(form.Readings().back().Confidence, c.Confidence) << c.Value;
  }
  EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), std::string(40, 'M') + " (100 %)");
  // An empty reading clears the line and is not kept.
  FOcr.NextText = "";
  const std::size_t before = form.Readings().size();
  platform::PostMessage(form.Handle(), 1025, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return form.StatusLbl->text().isEmpty(); }));
  EXPECT_EQ(form.Readings().size(), before);
  // The queue keeps the newest 501.
  for (int i = 0; i < 600; ++i) form.AddOcrResult(47000 + i, "R" + std::to_string(i), 50);
  ASSERT_EQ(form.Readings().size(), 501u);
  EXPECT_EQ(form.Readings().front().Text, "R99");
  EXPECT_EQ(form.Readings().back().Text, "R599");
}

// A reading handled late (the program stopped, the window thread busy) keeps the time the reader
// posted it, so it is matched with the vehicle that was in front of the camera then.
TEST_F(VideoFormTest, AReadingHandledLateKeepsTheTimeItWasPosted) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Unit", 0);
  TVideoForm& form = MakeForm();
  FOcr.NextText = "А123ВС77", FOcr.NextValue = 4000;
  const TDateTime posted = TSystemClock::Instance().Now();
  platform::PostMessage(form.Handle(), 1025, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // nothing handled meanwhile
  const std::size_t before = form.Readings().size();
  ASSERT_TRUE(PumpUntil([&] { return form.Readings().size() == before + 1; }));
  const double lateMs = (form.Readings().back().Time - posted) * 86400000.0;
  EXPECT_GT(lateMs, -50.0);
  EXPECT_LT(lateMs, 750.0) << "stamped when handled, not when posted";
}

TEST_F(VideoFormTest, AStaticFixStartsAndStopsTheReaderWhichGetsThePlateCamerasFrames) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "OcrTime", 1000);
  IniFile->WriteInteger("Ocr", "Camera", 1);
  TPublisher publisher;
  publisher.Header(0, 1, 4, 2, 3);
  publisher.Header(1, 1, 4, 2, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  publisher.Frame(0, BottomUp(4, 2, 3, [](int, int) { return qRgb(1, 1, 1); }));
  publisher.Frame(1, BottomUp(4, 2, 3, [](int, int) { return qRgb(2, 2, 2); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 1 && form.Camera(1).Frame->Bits()[0] == 2; }));
  form.BufferFrame(0, 45000.0);  // a dynamic axle without a switch or retake: no cycle
  EXPECT_FALSE(form.Cycle().Enabled());
  form.BufferFrame(1, 45001.0);
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Reading; }));
  EXPECT_EQ(FOcr.Frames.size(), 1u) << "the frame in hand at the start";
  publisher.Frame(0, BottomUp(4, 2, 3, [](int, int) { return qRgb(1, 1, 1); }));
  publisher.Frame(1, BottomUp(4, 2, 3, [](int, int) { return qRgb(2, 2, 2); }));
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Frames.size() > 1; }));
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_EQ(FOcr.Calls, (std::vector<std::string>{"start", "stop"}));
  for (const TConstVideoBitmapPtr& frame : FOcr.Frames) EXPECT_EQ(frame->Bits()[0], 2) << "only camera 2's frames";
}

// Trucks weighed in motion, as the simulated post weighs them: each axle starts the reader. It
// starts on the frame in hand at the axle, so a window thread held right after the axle (the
// truck before being saved) hands it no frame and the plate is still read within its window.
// A frame in hand that no newer one followed for a while (the capture server died) is an older
// truck's: the reader does not start on it.
TEST_F(VideoFormTest, TheReaderStartsOnAFreshFrameInHandSoAThreadHeldAfterTheAxleStillFindsThePlate) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  IniFile->WriteInteger("Ocr", "OcrTime", 1000);
  IniFile->WriteInteger("Ocr", "DynamicTimespanBegin", 0);
  IniFile->WriteInteger("Ocr", "DynamicTimespanEnd", 1000);
  IniFile->WriteInteger("video", "CameraDelay", 200);
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 5, 3, 7));
  TVideoForm& form = *FForm;
  EXPECT_TRUE(FOcr.Frames.empty()) << "no frames while the reader is stopped";
  FOcr.NextText = "А123ВС77", FOcr.NextValue = 4000, FOcr.PostOnFrame = true;
  const TDateTime axle = TSystemClock::Instance().Now();
  form.BufferFrame(0, axle);
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Reading; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // held: no frame handed meanwhile
  PumpFor(50);
  ASSERT_EQ(FOcr.Frames.size(), 1u);
  EXPECT_EQ(FOcr.Frames[0]->Bits()[0], 7) << "the frame of the axle's moment";
  TPhoto photo;
  photo.TimeStamp = axle;
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  EXPECT_EQ(reading.Text, "А123ВС77");
  EXPECT_EQ(reading.Confidence, 80);

  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 5000));
  PumpFor(static_cast<int>(TVideoForm::MaxFrameInHandAgeMs) + 200);   // no frame announced meanwhile
  FOcr.Frames.clear();
  form.BufferFrame(0, TSystemClock::Instance().Now());
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Reading; }));
  PumpFor(50);
  EXPECT_TRUE(FOcr.Frames.empty()) << "an old frame in hand is another truck's";
}

TEST_F(VideoFormTest, ARetakeReplacesTheNewestPhotosPicturesAfterTheDelay) {
  IniFile->WriteInteger("video", "CameraDelay", 1000);
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2, 1));
  TVideoForm& form = *FForm;
  form.BufferFrame(0, 45000.0);
  form.BufferFrame(0, 45001.0);  // restarts the cycle for the newest photo
  publisher.Frame(0, BottomUp(4, 2, 3, [](int, int) { return qRgb(2, 2, 2); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 2; }));
  EXPECT_EQ(form.FrameBuffer().back()->Slots[0]->Bits()[0], 1);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_EQ(form.FrameBuffer()[0]->Slots[0]->Bits()[0], 1);
  EXPECT_EQ(form.FrameBuffer()[1]->Slots[0]->Bits()[0], 2);
}

// The video switch: the real library in the program folder over the FTDI stand-in.
class VideoSwitchTest : public VideoFormTest {
 protected:
  void SetUp() override {
    VideoFormTest::SetUp();
    fs::copy_file(CAMROUTER_LIBRARY_PATH, FFolder.Path() / "libCamRouter.so");
    IniFile->WriteBool("video", "UseCamRouter", true);
    ftdi_standin::TakeCalls();
  }
  void TearDown() override {
    VideoFormTest::TearDown();
    ftdi_standin::Plug({});
  }
};

TEST_F(VideoSwitchTest, ButtonsShowWhetherTheSwitchAnswers) {
  ftdi_standin::Plug({});
  TVideoForm& form = MakeForm();
  ASSERT_NE(form.VideoSwitch(), nullptr);
  EXPECT_TRUE(form.CheckCamRouterBtn->isVisible());
  EXPECT_FALSE(form.Cam1Btn->isVisible());
  EXPECT_EQ(form.CamPanel->width(), 34);
  EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), "видеопереключатель отсутствует");
  EXPECT_EQ(platform::FromQString(form.CheckCamRouterBtn->toolTip()), "проверка видеопереключателя");
  // Plugged in, a check selects channel 0, which opens the adapter.
  ftdi_standin::Plug({"USB Video Switch"});
  form.CheckCamRouterBtn->click();
  EXPECT_TRUE(form.Cam1Btn->isVisible());
  EXPECT_TRUE(form.Cam2Btn->isVisible());
  EXPECT_FALSE(form.CheckCamRouterBtn->isVisible());
  EXPECT_EQ(form.CamPanel->width(), 72);
  EXPECT_TRUE(form.StatusLbl->text().isEmpty());
  form.Cam2Btn->click();
  EXPECT_TRUE(form.Cam2Btn->isChecked());
  EXPECT_FALSE(form.Cam1Btn->isChecked());
  EXPECT_EQ(form.VideoSwitch()->GetChannel(), 1);
}

TEST_F(VideoSwitchTest, AStaticFixPhotographsBothChannelsAndEndsOnChannelZero) {
  ftdi_standin::Plug({"USB Video Switch"});
  IniFile->WriteInteger("video", "SwitchDelay", 0);
  TPublisher publisher;
  publisher.Header(0, 1, 4, 2, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 1);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 1; }));
  EXPECT_EQ(form.CamPanel->findChild<QToolButton*>("CameraButton1"), nullptr) << "the switch has its own buttons";
  publisher.Frame(0, BottomUp(4, 2, 3, [](int, int) { return qRgb(3, 3, 3); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 3; }));
  ftdi_standin::TakeCalls();
  form.BufferFrame(1, 45000.0);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_EQ(ftdi_standin::TakeCalls(), (std::vector<std::string>{"dtr 1", "rts 0", "dtr 1", "rts 1", "dtr 1", "rts 0"}));
  EXPECT_EQ(form.VideoSwitch()->GetChannel(), 0);
  EXPECT_TRUE(form.Cam1Btn->isChecked());
  ASSERT_NE(form.FrameBuffer().back()->Slots[0], nullptr);
  ASSERT_NE(form.FrameBuffer().back()->Slots[1], nullptr);
  EXPECT_EQ(form.FrameBuffer().back()->Slots[1]->Bits()[0], 3);
}

// The real FrameHost on two generated test sources, started by the window through procbus.
TEST_F(VideoFormTest, TheRealFrameHostIsStartedShownAndLeftWithTheWindow) {
  const std::string folder = FFolder.Dir();
  fs::copy_file(FRAMEHOST_PATH, folder + "FrameHost");
  fs::copy_file(PROCBUS_PATH, folder + fs::path(PROCBUS_PATH).filename().string());
  TTestFolder::Write(folder + "FrameHost.ini",
                     "[Cameras]\r\nCount=2\r\nCamera1=TestSource 64x48 YUY2 25\r\nCamera2=TestSource 33x16 RGB24 25\r\n");
  const char* oldTemp = std::getenv("TEMP");
  const std::string keepTemp = oldTemp ? oldTemp : "";
  ::setenv("TEMP", folder.c_str(), 1);
  TIPCImpl observer;
  ASSERT_TRUE(observer.OpenMap(Channel));
  TVideoForm& form = MakeForm();
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2 && form.Camera(0).Header.Active && form.Camera(1).Header.Active; }));
  const pid_t pid = static_cast<pid_t>(observer.Header()->ServiceThreadId);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(form.Camera(0).Header.Width, 64);
  EXPECT_EQ(form.Camera(1).Header.Width, 33);
  EXPECT_EQ(form.Camera(1).FrameSize, 33u * 16 * 3);
  // Frames flow: the source numbers them in their first bytes.
  std::uint64_t first = 0, later = 0;
  ASSERT_TRUE(PumpUntil([&] { std::memcpy(&first, form.Camera(0).Frame->Bits(), 8); return first > 0; }));
  ASSERT_TRUE(PumpUntil([&] { std::memcpy(&later, form.Camera(0).Frame->Bits(), 8); return later > first + 2; }));
  EXPECT_EQ(form.ShownMessage(), nullptr);
  FForm.reset();  // the last client leaves: FrameHost quits
  EXPECT_TRUE(PumpUntil([&] { return ProcessGone(pid); }, 10000));
  if (pid > 0 && !ProcessGone(pid)) ::kill(pid, SIGKILL);
  if (oldTemp) ::setenv("TEMP", keepTemp.c_str(), 1);
  else ::unsetenv("TEMP");
}

// Run by hand under Xvfb (--gtest_also_run_disabled_tests, QT_QPA_PLATFORM=xcb): the window on
// the real FrameHost with two test-source cameras, each shown in turn, saved as video-camera-<n>.png
// into RLK_SCREENSHOT_DIR (default: the current folder).
TEST_F(VideoFormTest, DISABLED_ScreenshotWithTwoCameras) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  const std::string folder = FFolder.Dir();
  fs::copy_file(FRAMEHOST_PATH, folder + "FrameHost");
  fs::copy_file(PROCBUS_PATH, folder + fs::path(PROCBUS_PATH).filename().string());
  TTestFolder::Write(folder + "FrameHost.ini",
                     "[Cameras]\r\nCount=2\r\nCamera1=TestSource 640x480 YUY2 25\r\nCamera2=TestSource 352x288 RGB32 25\r\n");
  TIPCImpl observer;
  ASSERT_TRUE(observer.OpenMap(Channel));
  TVideoForm& form = MakeForm(368, 322);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2 && form.Camera(1).Header.Active; }));
  const pid_t pid = static_cast<pid_t>(observer.Header()->ServiceThreadId);
  for (int camera = 1; camera <= 2; ++camera) {
    form.CamPanel->findChild<QToolButton*>(QString("CameraButton%1").arg(camera))->click();
    PumpFor(500);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "video-camera-" + std::to_string(camera) + ".png")));
  }
  FForm.reset();
  PumpUntil([&] { return ProcessGone(pid); }, 10000);
  if (pid > 0 && !ProcessGone(pid)) ::kill(pid, SIGKILL);
}

// Run by hand like the one above: camera 1 of two, whose frame block someone else made first,
// saved as video-refused.png.
TEST_F(VideoFormTest, DISABLED_ScreenshotOfARefusedCamera) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  const std::string squatted = SquatOpenToOthers(IPCBlockMutexName(Channel, 100));
  ASSERT_FALSE(squatted.empty());
  TPublisher publisher;
  publisher.Header(0, 1, 64, 48, 3);
  publisher.Header(1, 1, 64, 48, 3);
  TVideoForm& form = MakeForm(352, 320);
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  publisher.Frame(0, BottomUp(64, 48, 3, [](int, int) { return qRgb(0, 0, 0); }));
  ASSERT_TRUE(PumpUntil([&] { return std::string(form.ShownMessage() ? form.ShownMessage() : "").rfind("камера 1", 0) == 0; }));
  PumpFor(300);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "video-refused.png")));
  ::unlink(squatted.c_str());
}

// Run by hand like the one above: two cameras of drawn scenes (sky above a road, a plate low in
// the picture) from the in-process publisher, the second 24-bit with an odd width; saved as
// video-scene-<n>.png, so the picture's way up can be seen.
TEST_F(VideoFormTest, DISABLED_ScreenshotOfDrawnScenes) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  const auto scene = [](int width, int height) {
    return [width, height](int x, int y) {
      if (x > width * 2 / 5 && x < width * 3 / 5 && y > height * 3 / 4 && y < height * 17 / 20) return qRgb(250, 250, 250);
      return y < height / 3 ? qRgb(120, 170, 230) : qRgb(90 + y * 60 / height, 90, 90);
    };
  };
  TPublisher publisher;
  publisher.Header(0, 1, 640, 480, 4);
  publisher.Header(1, 1, 353, 288, 3);
  TVideoForm& form = MakeForm(368, 322);
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  publisher.Frame(0, BottomUp(640, 480, 4, scene(640, 480)));
  publisher.Frame(1, BottomUp(353, 288, 3, scene(353, 288)));
  form.AddOcrResult(45000, "А123ВС77", 81);
  for (int camera = 1; camera <= 2; ++camera) {
    form.CamPanel->findChild<QToolButton*>(QString("CameraButton%1").arg(camera))->click();
    PumpFor(300);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "video-scene-" + std::to_string(camera) + ".png")));
  }
}

// The plate-reading module's interface behind the window: a module that reads on a thread of its
// own and posts its notice from there.
class TThreadedModule : public TOCRModule {
 public:
  std::atomic<int> Frames{0};
  std::vector<std::unique_ptr<TOcrFrame>> Kept;
  bool IsReading() override { return true; }
  void Start() override {}
  void Stop() override {}
  void AddFrame(std::unique_ptr<TOcrFrame> frame) override {
    Kept.push_back(std::move(frame));
    std::thread([this] {
      ++Frames;
      if (FWindow) FWindow->Post(FMessage);
    }).join();
  }
  void SetNotifyWindow(TOcrNotifyWindow* window, unsigned message) override { FWindow = window, FMessage = message; }
  void GetResult(char* text, int* value) override {
    std::snprintf(text, OcrResultSize, "%s", "К555КК");
    *value = 4000;
  }

 private:
  TOcrNotifyWindow* FWindow = nullptr;
  unsigned FMessage = 0;
};

TEST_F(VideoFormTest, TheModuleGetsItsOwnCopyOfEachPlateFrameAndItsNoticesReachTheWindow) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  TThreadedModule* module = nullptr;
  TVideoForm::SetOcrFactory([&module](const std::string&) {
    auto owned = std::make_unique<TThreadedModule>();
    module = owned.get();
    return std::make_unique<TVideoOcrModule>(std::move(owned));
  });
  TPublisher publisher;
  publisher.Header(0, 1, 5, 3, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 1);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 1; }));
  publisher.Frame(0, BottomUp(5, 3, 3, [](int x, int) { return qRgb(x, 0, 0); }));
  ASSERT_TRUE(PumpUntil([&] { return !form.Readings().empty(); }));
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->Kept.size(), 1u);
  const TOcrFrame& frame = *module->Kept[0];
  EXPECT_EQ(frame.Width, 5);
  EXPECT_EQ(frame.Height, 3);
  EXPECT_EQ(frame.BitsPerPixel, 24);
  ASSERT_EQ(frame.Pixels.size(), 45u);
  EXPECT_EQ(frame.Pixels[3 * 4 + 2], 4) << "bottom row first, packed, blue first";
  EXPECT_EQ(form.Readings().back().Text, "К555КК");
  EXPECT_EQ(form.Readings().back().Confidence, 80);
}

// Without a reader set, the window loads the built-in one from the program folder and unloads it
// when it goes; a folder without it gives no reader and nothing else changes.
TEST_F(VideoFormTest, TheBuiltInReaderIsLoadedFromTheProgramFolderWhileTheWindowLives) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  TVideoForm::SetOcrFactory(nullptr);
  MakeForm();
  EXPECT_FALSE(OCRDLL.IsLoaded()) << "no libOCR.so in the folder yet";
  FForm.reset();
  std::filesystem::copy_file(OCR_LIBRARY_PATH, Options.ExeDir + "libOCR.so");
  std::filesystem::copy_file(OCR_DATA_PATH, Options.ExeDir + "ocr.data");
  std::filesystem::copy_file(PIXWORK_LIBRARY_PATH, Options.ExeDir + "libpixwork.so");
  MakeForm();
  EXPECT_TRUE(OCRDLL.IsLoaded());
  FForm.reset();
  EXPECT_FALSE(OCRDLL.IsLoaded());
}

// ---- the outside plate readers: unit 2 ("RossiPotok6.dll") and unit 1 (the "ПОТОК" shared area) ----

std::string ReadText1251(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return platform::Utf8ToCp1251(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The scripted stand-in of "RossiPotok6.dll" in the program folder: each appended line is one
// message it hands out, and it logs every call.
class RossiPotokUnitTest : public VideoFormTest {
 protected:
  void SetUp() override {
    VideoFormTest::SetUp();
    IniFile->WriteBool("Ocr", "Enabled", true);
    IniFile->WriteInteger("Ocr", "Unit", 2);
    fs::copy_file(RP6_STANDIN_PATH, Options.ExeDir + "libRossiPotok6.so");
    std::ofstream(FFolder / "script.txt", std::ios::trunc).close();
    ::setenv("RP6_STANDIN_SCRIPT", (FFolder / "script.txt").c_str(), 1);
    ::setenv("RP6_STANDIN_LOG", (FFolder / "rp6.log").c_str(), 1);
  }
  void TearDown() override {
    VideoFormTest::TearDown();
    Logger.SetLevel(0);
    ::unsetenv("RP6_STANDIN_SCRIPT");
    ::unsetenv("RP6_STANDIN_LOG");
  }
  void Say(const std::string& message) {
    std::ofstream(FFolder / "script.txt", std::ios::app) << platform::Cp1251ToUtf8(message) << '\n';
  }
  std::string Log() { return ReadText1251(Logger.FileName()); }
  std::vector<std::string> Calls() { return ReadLines(FFolder / "rp6.log"); }
};

TEST_F(RossiPotokUnitTest, EachKindOfMessageReachesTheQueueTheLabelOrTheLogAsItShould) {
  TVideoForm& form = MakeForm();
  ASSERT_TRUE(form.RossiPotok6().Loaded());
  EXPECT_TRUE(form.RossiPotokTimer->isActive());
  EXPECT_EQ(form.RossiPotokTimer->interval(), 1000);
  const std::string fog = "msgType=Warning;warning=Fog;desc=";
  struct Case {
    std::string message;
    int logLevel;        // the level of its "RP6 " line; -1: none
    std::string label;   // "-": as it was
    bool adds;           // a reading joins the queue
  };
  const std::vector<Case> cases = {
      {"msgType=CarID;Final=true;time=14:05:09:250 03.06.2009;id=A123BC77;confidence=87", -1, "A123BC77 (87 %)", true},
      {"msgType=CarID;time=14:06:00:000 03.06.2009;id=B777OO77;confidence=99", -1, "-", false},
      {"msgType=CarID;Final=false;time=14:06:00:000 03.06.2009;id=B777OO77;confidence=99", -1, "-", false},
      // A final reading with six fields of time is empty: the label is emptied, nothing is kept.
      {"msgType=CarID;Final=true;time=14:05:09 03.06.2009;id=C1;confidence=50", -1, "", false},
      {"msgType=CarID;Final=true;time=10:00:00:000 04.06.2009;id=Е001КХ99;confidence=64", -1, "Е001КХ99 (64 %)", true},
      {"msgType=Warning;warning=DirtyCamera;desc=dirty", 3, "Камера загрязнена", false},
      {"msgType=Warning;warning=Fog;desc=Туман на объективе", 3, "Туман на объективе", false},
      {"msgType=Error;code=17", 4, "Сбой в модуле распознавания!", false},
      {"msgType=Info;desc=started", -1, "-", false},
      {"msgType=Screenshot;file=a.jpg", -1, "-", false},
      {"msgType=StopLight;state=red", -1, "-", false},
      {"msgType=Heartbeat;n=1", 0, "-", false},
      // Past the documented 256 units the module is read up to unit 255 only.
      {fog + std::string(600, 'x'), 3, std::string(255 - fog.size(), 'x'), false},
  };
  std::size_t readings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 60));
    // At its own level the line is written; one level up (or at the lowest, with no level) not.
    for (const int level : {c.logLevel < 0 ? 0 : c.logLevel, c.logLevel + 1}) {
      Logger.SetLevel(level);
      const QString before = form.StatusLbl->text();
      const std::size_t logBefore = Log().size();
      Say(c.message);
      form.RossiPotokTimerTimer();
      const std::string logged = Log().substr(logBefore);
      const std::string raw = c.message.substr(0, 255);
      EXPECT_EQ(logged.find("RP6 " + raw) != std::string::npos, level == c.logLevel) << "level " << level << ": " << logged;
      if (c.logLevel < 0) {
        EXPECT_EQ(logged.find("RP6"), std::string::npos) << logged;
      }
      EXPECT_EQ(form.StatusLbl->text(), c.label == "-" ? before : platform::ToQString(c.label));
      if (c.adds) ++readings;
      EXPECT_EQ(form.Readings().size(), readings);
    }
  }
  Logger.SetLevel(0);
  ASSERT_EQ(form.Readings().size(), 4u);
  EXPECT_EQ(form.Readings()[0].Text, "A123BC77");
  EXPECT_EQ(form.Readings()[0].Confidence, 87);
  EXPECT_EQ(form.Readings()[0].Time, EncodeDate(2009, 6, 3) + EncodeTime(14, 5, 9, 250));
  EXPECT_EQ(form.Readings()[3].Text, "Е001КХ99");

  // The timer itself reads what comes later, and the reading is found for its vehicle.
  Say("msgType=CarID;Final=true;time=14:05:10:000 03.06.2009;id=K777KK77;confidence=95");
  ASSERT_TRUE(PumpUntil([&] { return form.Readings().size() == 5; }, 3000));
  TPhoto photo;
  photo.TimeStamp = EncodeDate(2009, 6, 3) + EncodeTime(14, 5, 9, 500);
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  EXPECT_EQ(reading.Text, "K777KK77");
  EXPECT_EQ(reading.Confidence, 95);
}

TEST_F(RossiPotokUnitTest, ThePlateCamerasFramesGoInAndTheChannelIsClosedAfterALastPoll) {
  TPublisher publisher;
  publisher.Header(0, 1, 5, 3, 3);
  publisher.Header(1, 1, 7, 2, 4);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  // [Ocr] Camera 1 by default: camera 0's frames stay out.
  publisher.Frame(0, BottomUp(5, 3, 3, [](int, int) { return qRgb(9, 9, 9); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 9; }));
  publisher.Frame(1, BottomUp(7, 2, 4, [](int, int y) { return y == 1 ? qRgb(0x30, 0x20, 0x10) : qRgb(1, 2, 3); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).Frame->Bits()[0] == 0x10; }));
  Say("msgType=CarID;Final=true;time=14:05:09:250 03.06.2009;id=LAST;confidence=50");
  FForm.reset();
  // The bottom row comes first, as the capture server publishes it.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"open 0", "frame 0 7x2 102030", "close 0", "message 1"}));
}

TEST_F(RossiPotokUnitTest, AMissingOrIncompleteLibraryIsLoggedAndNotPolled) {
  for (const bool incomplete : {false, true}) {
    SCOPED_TRACE(incomplete ? "a library without the exports" : "no library");
    fs::remove(Options.ExeDir + "libRossiPotok6.so");
    if (incomplete) fs::copy_file(PIXWORK_LIBRARY_PATH, Options.ExeDir + "libRossiPotok6.so");
    const std::size_t logBefore = Log().size();
    TVideoForm& form = MakeForm();
    EXPECT_FALSE(form.RossiPotok6().Loaded());
    EXPECT_FALSE(form.RossiPotokTimer->isActive());
    EXPECT_NE(Log().substr(logBefore).find("Сбой подключения " + Options.ExeDir + "libRossiPotok6.so: "), std::string::npos);
    FForm.reset();
  }
  EXPECT_TRUE(Calls().empty());
}

// Unit 1: the writer of the shared area is another process (the test's /dev/shm is private, so
// the area's own names are used).
class SharedAreaUnitTest : public VideoFormTest {
 protected:
  TDateTime FTime = EncodeDate(2026, 12, 13) + EncodeTime(10, 0, 0, 0);
  std::string FJpeg;

  void SetUp() override {
    VideoFormTest::SetUp();
    IniFile->WriteBool("Ocr", "Enabled", true);
    IniFile->WriteInteger("Ocr", "Unit", 1);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 200, 30));
    FJpeg = FFolder / "car.jpg";
    ASSERT_TRUE(picture.save(QString::fromStdString(FJpeg), "JPG"));
  }
  std::string At(int ms) const { return FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", FTime + ms / MsPerDay); }
  // One record into slot `index`; a picture size of -1 is the JPEG's own.
  int Write(int index, int ms, const std::string& plate, int confidence, int pictureSize) {
    const int size = pictureSize == -1 ? static_cast<int>(fs::file_size(FJpeg)) : pictureSize;
    TTestFolder::Write(FFolder / "records.tsv", std::to_string(index) + "\t" + At(ms) + "\t" + plate + "\t" +
                                                    std::to_string(confidence) + "\t" + std::to_string(size) + "\t" + FJpeg + "\n");
    return WEXITSTATUS(std::system((std::string(RP_WRITER_PATH) + " < " + (FFolder / "records.tsv")).c_str()));
  }
};

TEST_F(SharedAreaUnitTest, AVehiclesPhotoTakesThePlateAndPictureOfTheSharedArea) {
  struct Case {
    const char* what;
    int camera;     // [Ocr] Camera
    int isStatic;
    int ms;         // the record's time after the photo's
    int pictureSize;
    std::string plate;  // "" : none taken
    bool picture;       // the area's picture in the camera's slot
  };
  const std::vector<Case> cases = {
      {"a dynamic vehicle, a second after", 1, 0, 1000, -1, "A111AA11", true},
      {"a dynamic vehicle, 1001 ms after", 1, 0, 1001, -1, "", false},
      {"a static vehicle, 2.5 s after", 1, 1, 2500, -1, "A111AA11", true},
      {"a dynamic vehicle, 2.5 s after", 1, 0, 2500, -1, "", false},
      {"camera 0", 0, 0, 0, -1, "A111AA11", true},
      {"camera 2: the text only", 2, 0, 0, -1, "A111AA11", false},
      {"a picture size past its field: the text only", 1, 0, 0, 102401, "A111AA11", false},
      {"a negative picture size: the text only", 1, 0, 0, -7, "A111AA11", false},
  };
  TPublisher publisher;
  publisher.Header(0, 1, 5, 3, 3);
  publisher.Header(1, 1, 5, 3, 3);
  publisher.Status(1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile->WriteInteger("Ocr", "Camera", c.camera);
    TVideoForm& form = MakeForm();
    ASSERT_NE(form.OcrImport(), nullptr);
    ASSERT_TRUE(form.OcrImport()->Mapped());
    ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
    for (int i = 0; i < 2; ++i) publisher.Frame(i, BottomUp(5, 3, 3, [](int, int) { return qRgb(200, 20, 20); }));
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 20 && form.Camera(1).Frame->Bits()[0] == 20; }));
    form.BufferFrame(static_cast<unsigned char>(c.isStatic), FTime);
    ASSERT_EQ(Write(7, c.ms, "A111AA11", 60, c.pictureSize), 0);
    TPhoto photo;
    photo.TimeStamp = FTime;
    TOcrResult reading;
    form.FindVehiclePhoto(static_cast<unsigned char>(c.isStatic), &photo, &reading);
    EXPECT_EQ(reading.Text, c.plate);
    EXPECT_EQ(reading.Confidence, c.plate.empty() ? 0 : 60);
    for (int slot = 0; slot < 2; ++slot) {
      ASSERT_TRUE(photo.IsLoaded(slot)) << slot;
      const QImage* picture = photo.GetBitmap(slot);
      ASSERT_NE(picture, nullptr);
      const bool fromArea = c.picture && slot == c.camera;
      EXPECT_EQ(picture->size(), fromArea ? QSize(64, 48) : QSize(5, 3)) << slot;
      EXPECT_EQ(qGreen(picture->pixel(2, 1)) > 150, fromArea) << slot;
    }
    FForm.reset();
  }
}

}  // namespace
