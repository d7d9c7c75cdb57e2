// The video window offscreen against a real video channel: an in-process publisher writing the
// blocks FrameHost writes, and the real FrameHost on generated test sources. Pictures are probed
// pixel by pixel; the video switch is the real libCamRouter.so over the FTDI stand-in, the plate
// reader a recording one.
#include "station/video/VideoForm.h"
#include "capture_server/tests/H264Camera.h"
#include "platform/tests/OwnDevShm.h"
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <utility>

#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "devices/CamRouter.h"
#include "devices/tests/FtdiStandIn.h"
#include "ipc/IPCImpl.h"
#include "ipc/IPCNames.h"
#include "journal/records/Photo.h"
#include "platform/Clock.h"
#include "platform/QtText.h"
#include "platform/QtWinMsg.h"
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
const bool PrivateShm = TakeOwnDevShm("256m");

constexpr std::uint16_t Channel = 1000;
// What a photo's missing-frame line says when the moment's nearest frame before it was the last
// before a gap of the capture.
constexpr char LastFrameBeforeAGap[] = "её кадры прервались перед первой осью, и кадр, снятый до перерыва, не её фото";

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

// The server side of channel 1000 in this process, writing as FrameHost does: each frame with
// its stamp around it, and the frames of cameras 0 and 1 kept (every one, unless told not to).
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
  void Status(std::uint8_t running, std::uint8_t count, bool notify = true) {
    const TVideoStatusBytes bytes = EncodeStatus({running, count});
    FServer.Write(bytes.data(), bytes.size(), 0);
    if (notify) FServer.Notify(1, 0);
  }
  // notify false: its notice lost (dropped on the subscriber's full queue)
  void Header(int i, std::uint8_t active, int width, int height, int bytesPerPixel, bool notify = true) {
    const TVideoFrameHeader header{active, 0, std::uint16_t(width), std::uint16_t(height), std::uint8_t(bytesPerPixel), 0};
    FHeaders[i] = header;
    const TVideoHeaderBytes bytes = EncodeHeader(header);
    FServer.Write(bytes.data(), bytes.size(), std::uint16_t(200 + i));
    if (notify) FServer.Notify(std::uint16_t(200 + i), 0);
  }
  // A frame captured now (by CaptureUs).
  void Frame(int i, const std::vector<std::uint8_t>& bytes, bool notify = true) { FrameAt(i, bytes, CaptureUs(), notify); }
  void FrameAt(int i, const std::vector<std::uint8_t>& bytes, std::int64_t captureUs, bool notify = true,
               bool keep = true) {
    std::uint32_t& sequence = FSequences[i];
    const TVideoStampBytes replacing = EncodeStamp({sequence + 1, Source, captureUs});
    FServer.Write(replacing.data(), replacing.size(), StampBlock(i));
    FServer.Write(bytes.data(), std::uint32_t(bytes.size()), std::uint16_t(100 + i));
    sequence += 2;
    const TVideoStampBytes written = EncodeStamp({sequence, Source, captureUs});
    FServer.Write(written.data(), written.size(), StampBlock(i));
    if (keep && i < KeptFrameCameras) Keep(i, bytes, captureUs, sequence);
    if (notify) FServer.Notify(std::uint16_t(100 + i), 0);
  }
  // A kept frame only, in the next kept block of camera i.
  void Keep(int i, const std::vector<std::uint8_t>& bytes, std::int64_t captureUs, std::uint32_t sequence) {
    const TVideoFrameHeader& h = FHeaders[i];
    TVideoKeptFrameHead head;
    head.Sequence = sequence;
    head.Source = Source;
    head.CaptureUs = captureUs;
    head.Width = h.Width, head.Height = h.Height, head.BytesPerPixel = h.BytesPerPixel;
    const TVideoKeptHeadBytes headBytes = EncodeKeptHead(head);
    std::vector<std::uint8_t> block(headBytes.begin(), headBytes.end());
    block.insert(block.end(), bytes.begin(), bytes.end());
    FServer.Write(block.data(), std::uint32_t(block.size()), KeptFrameBlock(i, FKept[i]++ % KeptFrameSlots));
  }
  void Notify(std::uint16_t event) { FServer.Notify(event, 0); }
  void PumpCommands() { FQueue.Pump(0); }

  bool Started = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Commands;
  std::uint32_t Source = 77;
  // When a frame is captured: now, on the clock the window's tick follows.
  std::function<std::int64_t()> CaptureUs = [] { return platform::MonotonicClockUs(); };

 private:
  TIPCImpl FServer;
  platform::TMsgQueue FQueue;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::map<int, TVideoFrameHeader> FHeaders;
  std::map<int, std::uint32_t> FSequences;
  std::map<int, std::uint32_t> FKept;
};

// A plate reader that records what the window asks of it and gives scripted readings: each one
// waits in the reader until the window fetches it, oldest first, as a reader of any make keeps
// them; with none waiting GetResult gives an empty text and 0.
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
    bool PostOnFrame = false;   // a reading of NextText is ready at once for every frame, as a fast reader gives it
    // Instead: what the reader does with each frame (its number, from 0), after taking it.
    std::function<void(std::size_t frame)> OnFrame;
    // A reading ready, from any thread; its notice posted unless `notify` is false (lost).
    void Answer(const std::string& text, int value, bool notify = true) {
      {
        std::lock_guard lock(Mutex);
        Waiting.emplace_back(text, value);
      }
      if (notify) platform::PostMessage(Window, Message, 0, 0);
    }
    std::size_t WaitingCount() {
      std::lock_guard lock(Mutex);
      return Waiting.size();
    }
    std::mutex Mutex;
    std::deque<std::pair<std::string, int>> Waiting;
  };
  explicit TRecordingOcr(TLog& log) : FLog(log) {}
  bool IsReading() override { return FLog.Reading; }
  void Start() override { FLog.Calls.push_back("start"), FLog.Reading = true; }
  void Stop() override { FLog.Calls.push_back("stop"), FLog.Reading = false; }
  void AddFrame(TConstVideoBitmapPtr frame) override {
    FLog.Frames.push_back(std::move(frame));
    if (FLog.OnFrame) FLog.OnFrame(FLog.Frames.size() - 1);
    else if (FLog.PostOnFrame) FLog.Answer(FLog.NextText, FLog.NextValue);
  }
  void SetNotifyWindow(std::uint32_t window, unsigned message) override { FLog.Window = window, FLog.Message = message; }
  void GetResult(char* text, int* value) override {
    std::memset(text, 0, 40);
    *value = 0;
    std::lock_guard lock(FLog.Mutex);
    if (FLog.Waiting.empty()) return;
    const auto [plate, quality] = FLog.Waiting.front();
    FLog.Waiting.pop_front();
    std::memcpy(text, plate.data(), std::min<std::size_t>(plate.size(), 40));
    *value = quality;
  }

 private:
  TLog& FLog;
};

QRgb Probe(const TVideoForm& form, int x, int y) {
  return form.VideoPaintBox->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// A frame of width x height, 3 bytes a pixel, all `grey`.
std::vector<std::uint8_t> Shade(int width, int height, int grey) {
  return BottomUp(width, height, 3, [grey](int, int) { return qRgb(grey, grey, grey); });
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
    FFormClock = &TSystemClock::Instance();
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
  // The window with two cameras of 4 x 2 pixels, 3 bytes a pixel; false when they did not come.
  bool ShowTwoCameras(TPublisher& publisher) {
    publisher.Header(0, 1, 4, 2, 3);
    publisher.Header(1, 1, 4, 2, 3);
    TVideoForm& form = MakeForm();
    publisher.Status(1, 2);
    return PumpUntil([&] { return form.CameraCount() == 2; });
  }

  // The window on a clock of the test's, the publisher's frames captured at its tick: a moment,
  // a frame's capture and the time the window decides are the test's to set.
  void UseManualClock(TPublisher& publisher) {
    FFormClock = &FManual;
    publisher.CaptureUs = [this] { return std::int64_t{FManual.TickMs()} * 1000; };
  }
  // A frame of camera i, all `grey`, captured `ms` after the manual clock's present tick.
  void FrameAtMs(TPublisher& publisher, int i, int grey, int ms, bool keep = true) {
    const TVideoFrameHeader header = FForm->Camera(i).Header;
    publisher.FrameAt(i, BottomUp(header.Width, header.Height, 3, [grey](int, int) { return qRgb(grey, grey, grey); }),
                      (std::int64_t{FManual.TickMs()} + ms) * 1000, true, keep);
    ASSERT_TRUE(PumpUntil([&] { return FForm->Camera(i).Frame->Bits()[0] == grey; }));
  }
  // Camera 0 of 4 x 2 pixels takes a frame every 250 ms from zeroTick, each all greyOf(its ms):
  // publishes those after `published` up to `ms` (`published` follows), moves the manual clock to
  // `ms` and waits for the window to show the newest.
  void FramesEvery250UpTo(TPublisher& publisher, std::uint32_t zeroTick, const std::function<int(int)>& greyOf,
                          int& published, int ms) {
    for (; published + 250 <= ms; published += 250)
      publisher.FrameAt(0, Shade(4, 2, greyOf(published + 250)), (std::int64_t{zeroTick} + published + 250) * 1000);
    FManual.AdvanceMs(static_cast<std::uint32_t>(zeroTick + ms - FManual.TickMs()));
    ASSERT_TRUE(PumpUntil([&] { return FForm->Camera(0).Frame->Bits()[0] == greyOf(published); }));
  }

  // A photo decided again late, by frames every 250 ms from its axle, each all GreyAt(its ms): the
  // window with one camera of 4 x 2 pixels on the manual clock, 10 s on, the axle of that moment
  // buffered with its own frame.
  static int GreyAt(int ms) { return ms / 250 + 10; }
  // The oldest frame of the run still kept when the clock is at `ms` from the axle.
  static int OldestKeptMs(int ms) { return ms / 250 * 250 - (KeptFrameSlots - 1) * 250; }
  struct TAxleRun {
    TDateTime Axle = 0;
    std::uint32_t AxleTick = 0;
    int Published = -250;
  };
  void StartAxleRun(TPublisher& publisher, TAxleRun& run) {
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    FManual.AdvanceMs(10000);
    run.Axle = FManual.Now();
    run.AxleTick = FManual.TickMs();
    RunFramesUpTo(publisher, run, 0);
    FForm->BufferFrame(0, run.Axle);
    ASSERT_EQ(FForm->FrameBuffer().back()->Slots[0]->Bits()[0], GreyAt(0)) << "the axle's own frame";
  }
  void RunFramesUpTo(TPublisher& publisher, TAxleRun& run, int ms) {
    FramesEvery250UpTo(publisher, run.AxleTick, &GreyAt, run.Published, ms);
  }
  // The axle's photo has the frame captured `ms` after the axle: by its own time (for the plate
  // read from it) and in the vehicle's photo.
  void ExpectFrameAt(const TAxleRun& run, int ms);

  // The built-in reader on camera 1's frames and each photo retaken CameraDelay (200 ms) after its
  // axle, as the simulated post weighs in motion: the window with one camera of 5 x 3 pixels on
  // the manual clock; false when the camera did not come.
  bool ShowOnePlateCameraRetaken(TPublisher& publisher) {
    IniFile->WriteBool("Ocr", "Enabled", true);
    IniFile->WriteInteger("Ocr", "Camera", 0);
    IniFile->WriteInteger("video", "CameraDelay", 200);
    UseManualClock(publisher);
    return ShowOneCamera(publisher, 5, 3);
  }

  // One camera with the built-in plate reader: a static fix whose frame (grey 4) the reader was
  // given and has not answered yet. Returns the fix's time.
  TDateTime StaticFixBeingRead(TPublisher& publisher) {
    IniFile->WriteBool("Ocr", "Enabled", true);
    IniFile->WriteInteger("Ocr", "Camera", 0);
    UseManualClock(publisher);
    EXPECT_TRUE(ShowOneCamera(publisher, 5, 3));
    FrameAtMs(publisher, 0, 4, 0);
    const TDateTime fix = FManual.Now();
    FForm->BufferFrame(1, fix);
    EXPECT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == 1; }));
    return fix;
  }

  // The next static fix, 2 s on, its frame all `grey`, once that frame went to the reader (none
  // is being read). Returns the fix's time.
  TDateTime NextStaticFixRead(TPublisher& publisher, int grey) {
    FManual.AdvanceMs(2000);
    FrameAtMs(publisher, 0, grey, 0);
    const TDateTime fix = FManual.Now();
    const std::size_t before = FOcr.Frames.size();
    FForm->BufferFrame(1, fix);
    EXPECT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == before + 1; }));
    return fix;
  }
  // The plate the window gives the vehicle of the photo buffered for `time`.
  std::string VehiclePlate(unsigned char isStatic, TDateTime time) {
    TPhoto photo;
    photo.TimeStamp = time;
    TOcrResult reading;
    FForm->FindVehiclePhoto(isStatic, &photo, &reading);
    return reading.Text;
  }
  std::string Log() const { return platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log")); }

  std::unique_ptr<TVideoForm> FForm;
  const IClock* FFormClock = &TSystemClock::Instance();
  TManualClock FManual{EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0), 5000000};
  TRecordingOcr::TLog FOcr;
};

// TEMP (where FrameHost keeps its temporary files) set to a folder while it lives.
class TTempSetTo {
 public:
  explicit TTempSetTo(const std::string& folder) {
    if (const char* old = std::getenv("TEMP")) FOld = old;
    ::setenv("TEMP", folder.c_str(), 1);
  }
  ~TTempSetTo() {
    if (FOld) ::setenv("TEMP", FOld->c_str(), 1);
    else ::unsetenv("TEMP");
  }
  TTempSetTo(const TTempSetTo&) = delete;
  TTempSetTo& operator=(const TTempSetTo&) = delete;

 private:
  std::optional<std::string> FOld;
};

// The system's clocks, the wall clock set off by as much as a test wants.
class TSetOffClock : public IClock {
 public:
  TDateTime Now() const override { return Base->Now() + OffsetMs / MsPerDay; }
  std::uint32_t TickMs() const override { return Base->TickMs(); }
  double OffsetMs = 0;
  const IClock* Base = &TSystemClock::Instance();
};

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
  ASSERT_TRUE(ShowTwoCameras(publisher));
  TVideoForm& form = *FForm;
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
  UseManualClock(publisher);
  publisher.Header(0, 1, 5, 3, 3);
  publisher.Header(1, 0, 5, 3, 3);  // no signal: no picture in slot 1
  TVideoForm& form = MakeForm();
  publisher.Status(1, 2);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2; }));
  std::vector<TDateTime> axles;
  for (int axle = 1; axle <= 25; ++axle) {
    FManual.AdvanceMs(300);
    FrameAtMs(publisher, 0, axle, 0);
    axles.push_back(FManual.Now());   // at the frame's capture
    form.BufferFrame(0, axles.back());
    EXPECT_EQ(form.FrameBuffer().back()->Slots[0], form.Camera(0).Frame) << "the photo holds the frame itself";
    EXPECT_EQ(form.FrameBuffer().back()->Slots[1], nullptr);
  }
  ASSERT_EQ(form.FrameBuffer().size(), 21u);
  EXPECT_EQ(form.FrameBuffer().front()->TimeStamp, axles[4]);
  EXPECT_EQ(form.FrameBuffer().back()->TimeStamp, axles[24]);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(form.FrameBuffer()[i]->Slots[0]->Bits()[0], i + 5) << i;
  EXPECT_EQ(form.Camera(0).Frame.use_count(), 2);

  // A vehicle's photo is the buffered one, upright; an unknown stamp leaves the photo alone.
  TPhoto photo;
  photo.TimeStamp = axles[9];
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  ASSERT_TRUE(photo.IsLoaded(0));
  EXPECT_FALSE(photo.IsLoaded(1));
  EXPECT_EQ(photo.Count, 1);
  EXPECT_EQ(photo.GetBitmap(0)->size(), QSize(5, 3));
  EXPECT_EQ(photo.GetBitmap(0)->pixel(4, 2) & 0xFFFFFF, 0x0A0A0Au);
  TPhoto other;
  other.TimeStamp = axles[0];  // dropped from the buffer
  form.FindVehiclePhoto(0, &other, &reading);
  EXPECT_EQ(other.Count, 0);
  EXPECT_EQ(other.TimeStamp, axles[0]);
}

// A vehicle's photo is each camera's frame captured nearest its first axle, by the frames' own
// times, however late the axle is handled (a thread held, the program stopped): the capture
// server keeps the frames of the last seconds. No frame within a second of the axle (a stall
// longer than what is kept, a camera that stopped) leaves the slot empty, and the log says so.
TEST_F(VideoFormTest, APhotoIsTheFrameCapturedNearestItsAxleAndNoneOutOfReach) {
  struct TFrameAt {
    int Ms;             // captured this long after the axle
    int Grey;
    bool Kept = true;   // kept by the server besides being the frame in hand
  };
  // 16 frames kept, the last one (the last kept block) of the axle's moment, then frames not kept
  std::vector<TFrameAt> lastBlock;
  for (int k = 0; k < KeptFrameSlots; ++k) lastBlock.push_back({(k - (KeptFrameSlots - 1)) * 250, k + 1});
  for (int ms : {1100, 1350, 1600}) lastBlock.push_back({ms, 90, false});
  // 25 frames a second, every seventh kept (280 ms apart), the last one 100 ms after the axle
  std::vector<TFrameAt> fastCamera;
  for (int k = 0; k <= 41; ++k) fastCamera.push_back({-1540 + 40 * k, k + 1, k % 7 == 0});
  struct TCase {
    const char* Name;
    std::vector<TFrameAt> Frames;   // in order
    int HandledAfterMs;                        // when the axle is handled
    bool Inactive;                             // the camera has no signal: it gives no picture
    int Shade;                                 // the photo's grey; -1: none
    bool BeforeGap = false;                    // none: the frame before was the last before a gap
  } cases[] = {
      {"the next frame nearer", {{-180, 3}, {-80, 1}, {20, 2}}, 30, false, 2},
      {"the one before nearer", {{-120, 3}, {-20, 1}, {80, 2}}, 100, false, 1},
      {"as near: the earlier", {{-150, 3}, {-50, 1}, {50, 2}}, 60, false, 1},
      {"handled 3 s late, the frames of the moment kept",
       {{-500, 1}, {-250, 2}, {0, 3}, {250, 4}, {500, 5}, {750, 6}, {1000, 7}, {1250, 8}, {1500, 9}, {1750, 10},
        {2000, 11}, {2250, 12}, {2500, 13}, {2750, 14}, {3000, 15}},
       3000, false, 3},
      // the frames around the axle not kept, but those published between the kept one before
      // and the one in hand show the camera captured all across it
      {"handled late, 25 frames a second, the kept one 140 ms before, in hand 100 ms after", fastCamera, 110, false,
       42},
      {"handled 3 s late, the axle between two kept frames",
       {{-140, 1}, {110, 2}, {360, 3}, {610, 4}, {860, 5}, {1110, 6}, {1360, 7}, {1610, 8}, {1860, 9}, {2110, 10},
        {2360, 11}, {2610, 12}, {2860, 13}},
       3000, false, 2},
      {"a stall longer than what is kept: the frames begin 1.2 s after",
       {{1200, 1}, {1450, 2}, {1700, 3}, {1950, 4}}, 2500, false, -1},
      // no frame after the moment: decided once the photo has waited for one FrameWaitMs
      {"only frames of long before", {{-1500, 1}, {-1250, 2}}, 3000, false, -1},
      // the last frame before the capture stopped, as near as the camera's spacing allows: it shows
      // what was there before the moment
      {"the frames stopped 0.6 s before, two spacings of them", {{-900, 1}, {-600, 2}}, 3000, false, -1, true},
      {"the frames stopped 1.5 s before", {{-1500, 1}}, 3000, false, -1},
      {"a camera said to be without signal, the frames of its moment kept: the nearer", {{-100, 1}, {60, 2}}, 200,
       true, 2},
      {"a camera without signal, its frames stopped 1.5 s before: none, and the log says so", {{-1500, 1}}, 3000,
       true, -1},
      {"the frame of the moment in the last kept block, the one in hand gone on", lastBlock, 3000, false,
       KeptFrameSlots},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    FManual.AdvanceMs(10000);
    const TDateTime axle = FManual.Now() + 2000 / MsPerDay;
    const std::uint32_t axleTick = FManual.TickMs() + 2000;
    const auto clockTo = [&](int ms) { FManual.AdvanceMs(axleTick + static_cast<std::uint32_t>(ms) - FManual.TickMs()); };
    for (const TFrameAt& f : c.Frames) {   // each published as it is captured
      clockTo(f.Ms);
      publisher.FrameAt(0, Shade(4, 2, f.Grey), (std::int64_t{axleTick} + f.Ms) * 1000, true, f.Kept);
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == f.Grey; }));
    }
    if (c.Inactive) {
      publisher.Header(0, 0, 4, 2, 3);
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.Active == 0; }));
    }
    clockTo(c.HandledAfterMs);
    form.BufferFrame(0, axle);
    EXPECT_FALSE(form.PhotoWaiting(axle)) << "decided at once";
    EXPECT_EQ(VehiclePhotoShade(form, axle), c.Shade);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string line = "Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) + " записано без фото камеры 1: " +
                             (c.BeforeGap ? std::string(LastFrameBeforeAGap)
                                          : std::string("у неё нет кадра, снятого в пределах 1.0 с от первой оси")) +
                             " (" + (c.Inactive ? "сервер видеозахвата считал камеру без видеосигнала" : "");
    EXPECT_EQ(log.find(line) != std::string::npos, c.Shade < 0) << log;
  }
}

// The line of a photo saved without a camera's frame says what was seen: a gap in the capture
// server's frames around the moment, its frames stopping or beginning too far from it, or the
// frames of the moment no longer kept when the photo was decided, naming the delay that alone
// explains it: this program's own stands (the message that brought the axle waited in its queue,
// or another message of its did while the scales server held the axle), or the axle's late coming
// from the scales server. A frame in hand from before a stand is no evidence of a gap in the
// server's frames, and where neither delay alone explains the loss, the line names none.
TEST_F(VideoFormTest, APhotoWithoutAFrameSaysWhatWasSeen) {
  std::vector<int> keptFull;
  for (int k = 0; k < KeptFrameSlots; ++k) keptFull.push_back(1100 + 50 * k);
  struct TCase {
    const char* Name;
    std::vector<int> FramesMs;   // captured this long after the axle, each kept
    int InHandMs;                // first, a frame captured this long after the axle, not kept, stays in hand (0: none)
    int HandledAfterMs;
    int NoticeHeldMs;            // a notice of the server's waits this long in the window's queue (the program stood)
    int WindowHeldMs;            // the message that brings the axle waits this long first
    int SenderHeldMs;            // and was posted this long before it was sent (the scales server's stamp)
    std::string Why;             // the line's cause, or its beginning
    const char* WithinS = "1.0";   // no frame taken nearer the moment than this
    const char* What = nullptr;    // what the line says was missing, where not "no frame within WithinS"
  } cases[] = {
      // The whole post stood from just before the axle: the last frame before the gap is as near
      // as the camera's spacing allows, yet shows what was there before (the truck before; a truck
      // comes into view about 60 ms before its axle): nothing shows the camera captured on across
      // the moment.
      {"the last frame before a gap 100 ms before the axle", {-400, -300, -200, -100, 9900, 10000}, 0, 10050, 0, 0, 0,
       "в кадрах сервера видеозахвата перерыв 10.0 с: с 0.1 с до оси по 9.9 с после неё)", "", LastFrameBeforeAGap},
      {"the last frame before a gap 30 ms before the axle", {-330, -230, -130, -30, 9970, 10070}, 0, 10100, 0, 0, 0,
       "в кадрах сервера видеозахвата перерыв 10.0 с: с 0.0 с до оси по 10.0 с после неё)", "", LastFrameBeforeAGap},
      {"the capture stopped 30 ms before, decided as the vehicle is saved", {-330, -230, -130, -30}, 0, 1200, 0, 0, 0,
       "сервер видеозахвата не давал её кадров с 0.0 с до оси)", "", LastFrameBeforeAGap},
      // the moment in a gap of the capture: the last frame before it is within reach, but further
      // than twice the camera's spacing of frames
      {"the last frame before a gap of the capture", {-1545, -1245, -945, 9055, 9355}, 0, 9500, 0, 0, 0,
       "в кадрах сервера видеозахвата перерыв 10.0 с: с 0.9 с до оси по 9.1 с после неё)", "0.6"},
      {"the first frame after a gap of the capture", {-1545, -1245, -945, 700, 1000}, 0, 1100, 0, 0, 0,
       "в кадрах сервера видеозахвата перерыв 1.6 с: с 0.9 с до оси по 0.7 с после неё)", "0.6"},
      {"the capture stopped 0.9 s before, decided as the vehicle is saved", {-1545, -1245, -945}, 0, 1200, 0, 0, 0,
       "сервер видеозахвата не давал её кадров с 0.9 с до оси)", "0.6"},
      {"a gap in the server's frames", {-1500, 1300}, 0, 1400, 0, 0, 0,
       "в кадрах сервера видеозахвата перерыв 2.8 с: с 1.5 с до оси по 1.3 с после неё)"},
      {"the frames stopped", {-1500}, 0, 1200, 0, 0, 0, "сервер видеозахвата не давал её кадров с 1.5 с до оси)"},
      {"the frames began too late", {1200, 1450}, 0, 1500, 0, 0, 0,
       "сервер видеозахвата не давал её кадров до 1.2 с после оси)"},
      {"the axle late from the scales", keptFull, 0, 5000, 0, 0, 0,
       "ось пришла от сервера весов с опозданием 5.0 с, когда её кадров уже не хранилось)"},
      // the scales server stood: it sends the axle as it goes on, stamped with the axle's own time
      {"the axle sent late by the scales server with its own time", keptFull, 0, 5000, 0, 0, 5000,
       "ось пришла от сервера весов с опозданием 5.0 с, когда её кадров уже не хранилось)"},
      {"this thread stood", keptFull, 0, 2000, 0, 1200, 0, "программа стояла 1."},
      // the program stood, its queue full: the scales server held the axle and sent it as the
      // program went on, so the axle waited in the program's queue only a moment
      {"the program stood while the scales server held the axle", keptFull, 0, 2000, 1200, 0, 2000,
       "программа стояла 1."},
      {"a frame in hand from before the stand, the kept ones all after the moment", keptFull, -3000, 2000, 0, 1200, 0,
       "программа стояла 1."},
      {"the scales server and the program late together", keptFull, 0, 4000, 1200, 0, 4000,
       "её кадров уже не хранилось, и причина не выделяется: ось пришла в программу через 4.0 с, программа стояла "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    FManual.AdvanceMs(10000);
    const TDateTime axle = FManual.Now();
    const std::uint32_t axleTick = FManual.TickMs();
    if (c.InHandMs != 0) {
      publisher.FrameAt(0, Shade(4, 2, 200), (std::int64_t{axleTick} + c.InHandMs) * 1000, true, false);
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 200; }));
    }
    for (std::size_t f = 0; f < c.FramesMs.size(); ++f) {
      const int grey = static_cast<int>(f) + 1;
      // behind a frame in hand, the kept ones come while the window stands: it reads none of them
      publisher.FrameAt(0, Shade(4, 2, grey), (std::int64_t{axleTick} + c.FramesMs[f]) * 1000, c.InHandMs == 0);
      if (c.InHandMs == 0) {
        ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == grey; }));
      }
    }
    FManual.AdvanceMs(c.HandledAfterMs);
    if (c.NoticeHeldMs > 0) {
      publisher.Notify(200);   // the camera's header, read again when the window gets to it
      std::this_thread::sleep_for(std::chrono::milliseconds(c.NoticeHeldMs));
      PumpFor(100);
    }
    if (c.WindowHeldMs > 0 || c.SenderHeldMs > 0) {
      platform::TQtMsgDispatcher dispatcher;
      bool handled = false;
      platform::TMsgWindow window(dispatcher, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
        form.BufferFrame(0, axle);
        handled = true;
        return 0u;
      });
      ASSERT_EQ(platform::TryPostMessage(window.Handle(), 1030, 0, 0,
                                         platform::MessageClockUs() - std::int64_t{c.SenderHeldMs} * 1000),
                platform::TPostResult::Posted);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.WindowHeldMs));
      ASSERT_TRUE(PumpUntil([&] { return handled; }));
    } else {
      form.BufferFrame(0, axle);
    }
    EXPECT_EQ(VehiclePhotoShade(form, axle), -1);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string what = c.What ? std::string(c.What)
                                    : std::string("у неё нет кадра, снятого в пределах ") + c.WithinS + " с от первой оси";
    const std::string line = "Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) +
                             " записано без фото камеры 1: " + what + " (" + c.Why;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

// A photo that waits for a frame after its moment may find, when the program stood meanwhile, the
// frames of its moment overwritten: it then keeps the frame before its moment that it had in hand,
// and where it had none, the line says the program stood (measured by the window's own late timer
// and messages), not for how long it stood before it first got to the axle.
TEST_F(VideoFormTest, APhotoThatWaitsThroughAStandLongerThanTheKeptFramesKeepsWhatItHad) {
  // The frame in hand before the moment is the photo where the server's frame numbers show it
  // captured on across the moment (the frames between published, and overwritten in its keep);
  // where it published none between, that frame was the last before a gap of the capture.
  const struct {
    const char* Name;
    bool FrameBefore;
    bool CapturedOn;
  } cases[] = {{"a frame in hand before the moment", true, true},
               {"no frame before the moment", false, true},
               {"a frame in hand before the moment, the last before a gap of the capture", true, false}};
  for (const auto& c : cases) {
    const bool frameBefore = c.FrameBefore;
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    FManual.AdvanceMs(10000);
    if (frameBefore) FrameAtMs(publisher, 0, 5, -60);
    const TDateTime axle = FManual.Now();
    const std::uint32_t axleTick = FManual.TickMs();
    form.BufferFrame(0, axle);
    ASSERT_TRUE(form.PhotoWaiting(axle));
    // The window stands 1.5 s: the server captures and keeps frames it reads only afterwards, and
    // the keep holds none of the axle's moment. The frame notices come before the window's own
    // look (as they did after a real stand), so the frame in hand is the newest when it decides.
    if (frameBefore) form.SettleTimer->stop();
    if (c.CapturedOn)   // published, but no longer kept when the window gets to them
      for (int ms = -10; ms < 1150; ms += 50)
        publisher.FrameAt(0, Shade(4, 2, 99), (std::int64_t{axleTick} + ms) * 1000, false, false);
    for (int k = 1; k <= KeptFrameSlots; ++k)
      publisher.FrameAt(0, Shade(4, 2, 100 + k), (std::int64_t{axleTick} + 1100 + 50 * k) * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    FManual.AdvanceMs(3000);
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 100 + KeptFrameSlots; }));
    ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
    EXPECT_EQ(VehiclePhotoShade(form, axle), frameBefore && c.CapturedOn ? 5 : -1);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string line = "Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) +
                             " записано без фото камеры 1: у неё нет кадра, снятого в пределах 1.0 с от первой оси (" +
                             "программа стояла 1.";
    EXPECT_EQ(log.find(line) != std::string::npos, !frameBefore) << log;
    const std::string gapLine = "Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) +
                                " записано без фото камеры 1: " + LastFrameBeforeAGap +
                                " (в кадрах сервера видеозахвата перерыв 1.";
    EXPECT_EQ(log.find(gapLine) != std::string::npos, frameBefore && !c.CapturedOn) << log;
  }
}

void VideoFormTest::ExpectFrameAt(const TAxleRun& run, int ms) {
  EXPECT_EQ(FForm->FrameBuffer().front()->FromMomentMs(0), ms) << "the frame's own time, for the plate read from it";
  EXPECT_EQ(VehiclePhotoShade(*FForm, run.Axle), GreyAt(ms));
}

// A retake undone long after its moment (the next axle reported seconds late by a scales server
// that stood, by its own time within CameraDelay of this one) keeps the retake's frame where the
// frames of the axle's own moment are no longer kept, and where those still kept are further from
// the axle than the retake's: a photo never gives up a frame for none or for a further one. Where
// they are still kept, the frame of the axle's moment replaces the retake's.
TEST_F(VideoFormTest, AnUndoneRetakeGivesUpItsFrameOnlyForOneOfTheAxlesOwnMoment) {
  IniFile->WriteInteger("video", "CameraDelay", 200);
  // The next axle handled from when every frame from the axle on is still kept to when none
  // within reach of it is: the kept frames (KeptFrameSlots, 250 ms apart) reach back to the axle's
  // frame, then to the retake's, then only to frames further from the axle than the retake's,
  // which it keeps. No undo ends with a frame further from the axle than the one it had.
  struct TCase {
    int NextHandledMs;   // when the next axle, 180 ms after this one, is handled
    int FrameMs;         // the photo's frame was captured this long after the axle
  };
  std::vector<TCase> cases;
  for (int ms = 3000; ms <= 6500; ms += 125) cases.push_back({ms, OldestKeptMs(ms) <= 0 ? 0 : 250});
  for (const TCase& c : cases) {
    SCOPED_TRACE("the next axle handled " + std::to_string(c.NextHandledMs) + " ms after");
    TPublisher publisher;
    TAxleRun run;
    ASSERT_NO_FATAL_FAILURE(StartAxleRun(publisher, run));
    TVideoForm& form = *FForm;
    RunFramesUpTo(publisher, run, 250);
    ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000)) << "the retake CameraDelay later";
    ASSERT_EQ(form.FrameBuffer().back()->Slots[0]->Bits()[0], GreyAt(250));
    RunFramesUpTo(publisher, run, c.NextHandledMs);
    form.BufferFrame(0, run.Axle + 180 / MsPerDay);
    ExpectFrameAt(run, c.FrameMs);
  }
}

// A retake that the window gets to long after its moment (the program stood through CameraDelay)
// finds the kept frames reaching back to its moment, then only to frames further from it than the
// frame the photo holds, then to none within reach: the held frame is a candidate of the retake's
// moment, so a retake gives it up only for a nearer one, never for a further one.
TEST_F(VideoFormTest, ARetakeGivesUpItsFrameOnlyForOneNearerItsMoment) {
  IniFile->WriteInteger("video", "CameraDelay", 200);
  struct TCase {
    int RetakeHandledMs;   // when the window gets to the retake, 200 ms after the axle by its time
    int FrameMs;           // the photo's frame was captured this long after the axle
  };
  // the held frame (the axle's, 200 ms from the retake's moment) against the kept ones, 250 ms
  // apart: the one at 250 ms while kept, then the held one
  std::vector<TCase> cases;
  for (int ms = 3500; ms <= 5500; ms += 125) cases.push_back({ms, OldestKeptMs(ms) <= 250 ? 250 : 0});
  for (const TCase& c : cases) {
    SCOPED_TRACE("the retake handled " + std::to_string(c.RetakeHandledMs) + " ms after the axle");
    TPublisher publisher;
    TAxleRun run;
    ASSERT_NO_FATAL_FAILURE(StartAxleRun(publisher, run));
    // the cycle's timer runs only once the window pumps again, the frames of the stand in hand
    RunFramesUpTo(publisher, run, c.RetakeHandledMs);
    ASSERT_TRUE(PumpUntil([&] { return !FForm->Cycle().Enabled(); }, 3000)) << "the retake CameraDelay later";
    ExpectFrameAt(run, c.FrameMs);
  }
}

// Kept frames of another run of the camera (a capture server restarted, another camera that had
// this place in the list) are not the camera's: a photo never takes one, however near its moment,
// nor is a plate read from it.
TEST_F(VideoFormTest, AKeptFrameOfAnotherRunOfTheCameraNeverBecomesAPhoto) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "Camera", 0);
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  const TDateTime fix = FManual.Now();
  publisher.Source = 78;   // the run before
  FrameAtMs(publisher, 0, 5, 0);
  FrameAtMs(publisher, 0, 6, 50);
  publisher.Source = 79;   // the present run, its frames from 2 s on
  FrameAtMs(publisher, 0, 7, 2000);
  FManual.AdvanceMs(2100);
  FOcr.PostOnFrame = true;
  form.BufferFrame(1, fix);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_FALSE(form.PhotoWaiting(fix));
  EXPECT_EQ(VehiclePhotoShade(form, fix), -1);
  EXPECT_TRUE(FOcr.Frames.empty()) << "no plate read from another run's frame";
}

// Handled at once, an axle's photo waits while a frame still to come could be nearer than the
// one before it: until one after it comes, or the time since the axle passes the earlier frame's
// distance (of a camera whose frames come as they are captured; one whose frames come late is
// waited for that much longer, below). The measuring window holds the vehicle meanwhile.
TEST_F(VideoFormTest, APhotoWaitsWhileANearerFrameCanStillCome) {
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FrameAtMs(publisher, 0, 1, 0);
  FManual.AdvanceMs(60);
  const TDateTime axle = FManual.Now();
  form.BufferFrame(0, axle);
  EXPECT_TRUE(form.PhotoWaiting(axle));
  FManual.AdvanceMs(30);
  EXPECT_TRUE(form.PhotoWaiting(axle));
  FrameAtMs(publisher, 0, 2, 10);   // 40 ms after the axle
  EXPECT_FALSE(form.PhotoWaiting(axle));
  EXPECT_EQ(VehiclePhotoShade(form, axle), 2);

  // No further frame: the camera may have begun to come late, so the photo waits FrameWaitMs for
  // one; then the one 60 ms before is the last before a gap of the capture (the camera stopped),
  // which shows what was there before the moment: no photo.
  FManual.AdvanceMs(1000);
  FrameAtMs(publisher, 0, 3, 0);
  FManual.AdvanceMs(60);
  const TDateTime second = FManual.Now();
  form.BufferFrame(0, second);
  FManual.AdvanceMs(TVideoForm::FrameWaitMs - 1);
  EXPECT_TRUE(form.PhotoWaiting(second));
  FManual.AdvanceMs(1);
  EXPECT_FALSE(form.PhotoWaiting(second));
  EXPECT_EQ(VehiclePhotoShade(form, second), -1);
}

// A camera whose frames reach the capture server late after their capture (a camera sending
// B-frames is decoded pictures behind; a relay) gives its photo the frame nearest the moment, as a
// camera whose frames come at once does, also one that begins to come late around the moment: the
// photo waits for a frame captured after its moment. Camera 1 publishes each frame that long after
// its capture, camera 2 at once; a frame every 100 ms of each, the axle handled as it comes.
TEST_F(VideoFormTest, ACameraWhoseFramesComeLateGivesThePhotoTheFrameNearestItsMomentAsOneOnTime) {
  constexpr int PeriodMs = 100;
  struct TCase {
    const char* Name;
    int LateMs;     // camera 1's frames are published this long after their capture
    int AxleMs;     // the axle, this long after a frame of both cameras
    int FrameMs;    // the photo's frame of each camera: captured this long after the axle
    int LateFromMs = -100000;   // camera 1's frames captured this long after the axle and later come late
  } cases[] = {
      {"on time, the frame before nearer", 0, 30, -30},
      {"on time, the frame after nearer", 0, 70, 30},
      {"0.12 s late, the frame before nearer", 120, 30, -30},
      {"0.3 s late, the frame before nearer", 300, 30, -30},
      {"0.3 s late, the frame after nearer", 300, 70, 30},
      {"0.5 s late, the frame after nearer", 500, 60, 40},
      {"0.5 s late, the frame before nearer", 500, 10, -10},
      // a camera that begins to come late (a network hold, a relay restarted): nothing learnt from
      // its earlier frames tells it
      {"turns 2 s late 300 ms before the axle, the frame before nearer", 2000, 30, -30, -330},
      {"turns 2 s late at the axle, the frame after nearer", 2000, 70, 30, 0},
      {"turns 0.7 s late 30 ms after the axle, the frame after nearer", 700, 70, 30, 30},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowTwoCameras(publisher));
    TVideoForm& form = *FForm;
    const std::uint32_t zeroTick = FManual.TickMs();
    const int axleMs = 2000 + c.AxleMs;   // two seconds of frames before it
    const TDateTime axle = FManual.Now() + axleMs / MsPerDay;
    int greyNext[2] = {1, 1};   // of the frame each camera publishes next, captured (grey - 1) x PeriodMs
    bool buffered = false;
    for (int ms = 0; ms <= axleMs + 2500; ms += 10) {
      FManual.AdvanceMs(static_cast<std::uint32_t>(zeroTick + ms - FManual.TickMs()));
      for (int i = 0; i < 2; ++i) {
        const auto lateMs = [&](int grey) { return i == 0 && (grey - 1) * PeriodMs >= axleMs + c.LateFromMs ? c.LateMs : 0; };
        for (int& grey = greyNext[i]; (grey - 1) * PeriodMs + lateMs(grey) <= ms; ++grey) {
          publisher.FrameAt(i, Shade(4, 2, grey), (std::int64_t{zeroTick} + (grey - 1) * PeriodMs) * 1000);
          ASSERT_TRUE(PumpUntil([&] { return form.Camera(i).Frame->Bits()[0] == grey; }));
        }
      }
      if (ms >= axleMs && !buffered) {
        form.BufferFrame(0, axle);
        buffered = true;
      }
      if (buffered && !form.PhotoWaiting(axle)) break;
    }
    ASSERT_FALSE(form.PhotoWaiting(axle)) << "decided within its reach";
    const TFramePhoto& photo = *form.FrameBuffer().back();
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE("camera " + std::to_string(i + 1));
      ASSERT_TRUE(photo.Slots[i]);
      EXPECT_EQ(photo.FromMomentMs(i), c.FrameMs);
      EXPECT_EQ(photo.Slots[i]->Bits()[0], (axleMs + c.FrameMs) / PeriodMs + 1) << "the frame it shows";
    }
  }
}

// A photo that something still waits for stays in the buffer, however many axles come behind it:
// its frame not decided yet (30 axles handled before the frame after them came), or a vehicle
// closed with it and not saved yet. Only photos nothing waits for go beyond 21.
TEST_F(VideoFormTest, APhotoStillWaitedForIsNeverDroppedFromTheBuffer) {
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FrameAtMs(publisher, 0, 1, -60);
  std::vector<TDateTime> axles;
  for (int i = 0; i < 30; ++i) {
    axles.push_back(FManual.Now() + i / MsPerDay);
    form.BufferFrame(0, axles.back());
  }
  EXPECT_EQ(form.FrameBuffer().size(), 30u) << "all still wait for the frame after them";
  FrameAtMs(publisher, 0, 2, 40);
  for (const TDateTime axle : axles) EXPECT_FALSE(form.PhotoWaiting(axle));
  form.HoldPhoto(axles[0]);   // its vehicle closed
  FManual.AdvanceMs(1000);
  for (int i = 0; i < 25; ++i) {
    FManual.AdvanceMs(300);
    FrameAtMs(publisher, 0, 3, 0);
    form.BufferFrame(0, FManual.Now());
  }
  EXPECT_EQ(form.FrameBuffer().size(), 21u);
  EXPECT_EQ(form.FrameBuffer().front()->TimeStamp, axles[0]) << "the one held is kept";
  EXPECT_EQ(VehiclePhotoShade(form, axles[0]), 2);
  FManual.AdvanceMs(300);
  FrameAtMs(publisher, 0, 3, 0);
  form.BufferFrame(0, FManual.Now());
  EXPECT_NE(form.FrameBuffer().front()->TimeStamp, axles[0]) << "taken, it may go";
}

// A capture server that stood longer than its signal timeout marks the camera "no signal" as it
// goes on. A photo whose second is not over yet still waits, by the frames' own times: the frame
// captured 0.2 s after the server went on, 0.9 s after the axle, is its picture. A photo whose
// second goes by without a frame is decided without one.
TEST_F(VideoFormTest, ACameraMarkedWithoutSignalAfterAPauseStillGivesTheFrameOfTheSecond) {
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FrameAtMs(publisher, 0, 1, 0);
  FManual.AdvanceMs(9300);   // the server stands: no frame
  const TDateTime axle = FManual.Now();
  form.BufferFrame(0, axle);
  EXPECT_TRUE(form.PhotoWaiting(axle));
  FManual.AdvanceMs(700);   // it goes on, and says the camera has had no frame for too long
  publisher.Header(0, 0, 4, 2, 3);
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.Active == 0; }));
  PumpFor(250);   // the window looks again at what waits
  EXPECT_TRUE(form.PhotoWaiting(axle)) << "its second is not over";
  FManual.AdvanceMs(200);
  publisher.Header(0, 1, 4, 2, 3);
  FrameAtMs(publisher, 0, 2, 0);
  EXPECT_FALSE(form.PhotoWaiting(axle));
  EXPECT_EQ(VehiclePhotoShade(form, axle), 2);

  // the server stands again, marking the camera so: the photo waits for a frame after its moment
  // FrameWaitMs, and is decided without one
  FManual.AdvanceMs(6000);
  const TDateTime lost = FManual.Now();
  form.BufferFrame(0, lost);
  publisher.Header(0, 0, 4, 2, 3);
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.Active == 0; }));
  PumpFor(250);
  EXPECT_TRUE(form.PhotoWaiting(lost));
  FManual.AdvanceMs(TVideoForm::FrameWaitMs);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(lost); }));
  EXPECT_EQ(VehiclePhotoShade(form, lost), -1);

  // an axle this thread gets to only after the server said so (the program stood too): the
  // frames decide, and the server's next frame is of the axle's second
  FManual.AdvanceMs(3000);
  const TDateTime late = FManual.Now();
  form.BufferFrame(0, late);
  EXPECT_TRUE(form.PhotoWaiting(late)) << "its second is not over";
  FManual.AdvanceMs(200);
  publisher.Header(0, 1, 4, 2, 3);
  FrameAtMs(publisher, 0, 3, 0);
  EXPECT_FALSE(form.PhotoWaiting(late));
  EXPECT_EQ(VehiclePhotoShade(form, late), 3);
}

// A capture server that stood 9 s (longer than its signal timeout) over an axle: the photo waits
// for a frame after its moment and is decided as the first one comes. That frame is the photo only
// as near the moment as twice the camera's spacing of frames (100 ms); further, it may show the
// truck behind, and the record has no photo, the line giving the gap.
TEST_F(VideoFormTest, TheFirstFrameAfterAGapIsThePhotoOnlyWithinTheCamerasSpacing) {
  struct TCase {
    const char* Name;
    int FirstAfterMs;   // the first frame after the gap, captured this long after the axle
    int Shade;          // the photo's grey; -1: none
  } cases[] = {
      {"0.15 s after", 150, 2},
      {"0.2 s after: twice the spacing", 200, 2},
      {"0.3 s after", 300, -1},
      {"0.7 s after", 700, -1},
      {"0.99 s after", 990, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    for (int k = 0; k < 10; ++k) {   // a frame every 100 ms
      FrameAtMs(publisher, 0, 10 + k, 0);
      FManual.AdvanceMs(100);
    }
    FManual.AdvanceMs(8900);   // the server stands
    const TDateTime axle = FManual.Now();
    form.BufferFrame(0, axle);
    EXPECT_TRUE(form.PhotoWaiting(axle));
    FManual.AdvanceMs(static_cast<std::uint32_t>(c.FirstAfterMs));
    publisher.Header(0, 0, 4, 2, 3);   // it goes on, and says the camera had no frame for too long
    ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.Active == 0; }));
    PumpFor(250);
    EXPECT_TRUE(form.PhotoWaiting(axle)) << "a frame after its moment has not come";
    publisher.Header(0, 1, 4, 2, 3);
    FrameAtMs(publisher, 0, 2, 0);
    EXPECT_FALSE(form.PhotoWaiting(axle)) << "decided as the first frame after it came";
    EXPECT_EQ(VehiclePhotoShade(form, axle), c.Shade);
    const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
    const std::string line = "Видео: ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) +
                             " записано без фото камеры 1: у неё нет кадра, снятого в пределах 0.2 с от первой оси (" +
                             "в кадрах сервера видеозахвата перерыв ";
    EXPECT_EQ(log.find(line) != std::string::npos, c.Shade < 0) << log;
  }
}

// The scales server stood: the axle comes 5.1 s after its moment, when the server keeps frames
// (every third, 300 ms apart) only from 0.5 s after it. The frames the window read in hand all along
// (their pictures gone, their times and numbers noted) show the camera captured across the moment,
// so the nearest kept frame, within the second, is its photo.
TEST_F(VideoFormTest, AnAxleHeldByTheScalesServerTakesTheNearestKeptFrameWhereTheFramesSeenShowTheCaptureWentOn) {
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FManual.AdvanceMs(1000);
  const std::uint32_t axleTick = FManual.TickMs() + 1000;
  const TDateTime axle = FManual.Now() + 1000 / MsPerDay;
  for (int k = 0; k <= 61; ++k) {   // captured every 100 ms from 1 s before the axle, each read in hand
    if (k > 0) FManual.AdvanceMs(100);
    FrameAtMs(publisher, 0, 10 + k, 0, k % 3 == 0);
  }
  ASSERT_EQ(FManual.TickMs() - axleTick, 5100u);
  form.BufferFrame(0, axle);
  EXPECT_FALSE(form.PhotoWaiting(axle));
  EXPECT_EQ(form.FrameBuffer().back()->FromMomentMs(0), 500) << "the oldest kept, 0.5 s after the axle";
  EXPECT_EQ(VehiclePhotoShade(form, axle), 10 + 15);
}

// The capture server stops 64 ms before an axle, with a retake CameraDelay (200 ms) after it: the
// axle's snapshot and the record's photo find no frame of their moments, and their two lines agree
// with each other and with the frames: neither says there was no frame within 0.2 s of the axle
// (there was one 64 ms before it, the last before the gap); the photo's says its moment was the
// retake's.
TEST_F(VideoFormTest, TheLinesOfAMomentInAGapAgreeWithARetake) {
  IniFile->WriteInteger("video", "CameraDelay", 200);
  const std::size_t logged = TTestFolder::Read(FFolder / "rlk.log").size();
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FManual.AdvanceMs(1000);
  for (int k = 0; k < 5; ++k) {   // a frame every 100 ms, the last 64 ms before the axle
    if (k > 0) FManual.AdvanceMs(100);
    FrameAtMs(publisher, 0, 10 + k, 0);
  }
  FManual.AdvanceMs(64);
  const TDateTime axle = FManual.Now();
  form.BufferFrame(0, axle);
  const std::string base = FFolder / "pGap";
  form.SaveSnapshot(base, axle);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000)) << "the retake CameraDelay later";
  EXPECT_TRUE(form.PhotoWaiting(axle)) << "no frame after the retake's moment yet";
  FManual.AdvanceMs(1836);   // the server goes on
  FrameAtMs(publisher, 0, 30, 0);
  FManual.AdvanceMs(100);
  FrameAtMs(publisher, 0, 31, 0);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
  EXPECT_EQ(VehiclePhotoShade(form, axle), -1);
  EXPECT_FALSE(fs::exists(base + "_0.jpg"));
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log").substr(logged));
  const std::string moment = FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle);
  const std::string gap = "(в кадрах сервера видеозахвата перерыв 1.9 с: с 0.1 с до оси по 1.8 с после неё)";
  EXPECT_NE(log.find("Видео: снимок оси " + moment + " камеры 1 не записан: её кадры прервались перед осью, и кадр, "
                     "снятый до перерыва, не её снимок " + gap),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Видео: ТС " + moment + " записано без фото камеры 1: у неё нет кадра, снятого в пределах 0.2 с "
                     "от момента 0.2 с после первой оси " + gap),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("в пределах 0.2 с от оси"), std::string::npos) << log;
  EXPECT_EQ(log.find("в пределах 0.2 с от первой оси"), std::string::npos) << log;
}

// An axle's snapshots (the axle history) are the frames captured nearest the axle, written once
// decided, as its photo's are: a thread held over the axle writes the kept frames of its moment,
// not the ones in hand; a camera without a frame within reach writes none, and the log says so.
TEST_F(VideoFormTest, AnAxleSnapshotIsTheFrameOfItsMomentOrNone) {
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowTwoCameras(publisher));
  TVideoForm& form = *FForm;
  const TDateTime axle = FManual.Now();
  const std::uint32_t axleTick = FManual.TickMs();
  for (int ms = -500; ms <= 3000; ms += 250)
    for (int i = 0; i < 2; ++i)
      publisher.FrameAt(i, Shade(4, 2, ms == 0 ? 40 + i : 90), (std::int64_t{axleTick} + ms) * 1000);
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(1).Frame->Bits()[0] == 90 && form.Camera(0).Frame->Bits()[0] == 90; }));
  FManual.AdvanceMs(3000);   // handled 3 s late
  const std::string base = FFolder / "pAxle";
  form.SaveSnapshot(base, axle);
  for (int i = 0; i < 2; ++i) {
    const QImage written(QString::fromStdString(base + "_" + std::to_string(i) + ".jpg"));
    ASSERT_FALSE(written.isNull()) << i;
    EXPECT_NEAR(qRed(written.pixel(1, 1)), 40 + i, 4) << "camera " << i << ": the frame of the axle's moment";
  }
  // 1.5 s after the last frame: none within reach, once FrameWaitMs have gone without a frame after it
  FManual.AdvanceMs(1500);
  const std::string late = FFolder / "pLate";
  const TDateTime lateAxle = FManual.Now();
  form.SaveSnapshot(late, lateAxle);
  FManual.AdvanceMs(TVideoForm::FrameWaitMs);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log")).find("камеры 2 не записан") != std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(late + "_0.jpg"));
  EXPECT_FALSE(fs::exists(late + "_1.jpg"));
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
  EXPECT_NE(log.find("Видео: снимок оси " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", lateAxle) +
                     " камеры 1 не записан"),
            std::string::npos)
      << log;
  // a frame that could still be nearer: written once it came
  const std::string waiting = FFolder / "pWait";
  FrameAtMs(publisher, 0, 5, -60);
  FrameAtMs(publisher, 1, 5, -60);
  form.SaveSnapshot(waiting, FManual.Now());
  EXPECT_FALSE(fs::exists(waiting + "_0.jpg"));
  FrameAtMs(publisher, 0, 6, 20);
  FrameAtMs(publisher, 1, 7, 20);
  ASSERT_TRUE(fs::exists(waiting + "_0.jpg"));
  EXPECT_NEAR(qRed(QImage(QString::fromStdString(waiting + "_0.jpg")).pixel(1, 1)), 6, 4);
  EXPECT_NEAR(qRed(QImage(QString::fromStdString(waiting + "_1.jpg")).pixel(1, 1)), 7, 4);
}

// The moment of a photo is set by the window's monotonic tick: a wall clock set back (or forward)
// between the frames' capture and the axle changes nothing.
TEST_F(VideoFormTest, APhotosFrameIsChosenByTheMonotonicTickNotTheWallClock) {
  TPublisher publisher;
  UseManualClock(publisher);
  TSetOffClock clock;
  clock.Base = &FManual;
  FFormClock = &clock;
  ASSERT_TRUE(ShowOneCamera(publisher, 5, 3, 7));
  TVideoForm& form = *FForm;
  int grey = 7;
  for (const double offsetMs : {-10000.0, 10000.0}) {
    SCOPED_TRACE(offsetMs);
    clock.OffsetMs = offsetMs;
    FManual.AdvanceMs(1000);
    // frames 110 and 10 ms before the axle and 90 ms after it, by the monotonic tick
    const auto frameAt = [&](int ms) {
      publisher.FrameAt(0, Shade(5, 3, ++grey), (std::int64_t{FManual.TickMs()} + ms) * 1000);
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == grey; }));
    };
    frameAt(-110);
    frameAt(-10);
    const TDateTime axle = clock.Now();
    form.BufferFrame(0, axle);
    frameAt(90);
    EXPECT_EQ(VehiclePhotoShade(form, axle), grey - 1);
  }
}

// Notices lost while the program stood (dropped on its full queue) are made up for: the first
// notice handled late has the window read the status and the cameras' headers again, so a camera
// that came back is shown and photographed, a new frame size is taken, and a camera added is there.
TEST_F(VideoFormTest, AfterAGapTheWindowReadsTheCamerasStateAgain) {
  TPublisher publisher;
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2, 3));
  TVideoForm& form = *FForm;
  publisher.Header(0, 0, 4, 2, 3);
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Header.Active == 0; }));
  EXPECT_STREQ(form.ShownMessage(), "видеосигнал отсутствует");
  // the camera comes back at another size, and a second camera is added, while the window stands
  publisher.Header(0, 1, 6, 4, 3, false);
  publisher.Header(1, 1, 4, 2, 3, false);
  publisher.Status(1, 2, false);
  publisher.Frame(0, Shade(6, 4, 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 2 && form.Camera(0).Header.Active == 1; }));
  EXPECT_EQ(form.Camera(0).FrameSize, 6u * 4 * 3);
  EXPECT_EQ(form.Camera(1).Header.Active, 1);
  EXPECT_EQ(form.ShownMessage(), nullptr);
  publisher.Frame(0, Shade(6, 4, 9));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 9; }));
  EXPECT_EQ(form.Camera(0).Frame->Width(), 6);
  // the second camera gives no frame: the photo waits FrameWaitMs for one
  form.BufferFrame(0, TSystemClock::Instance().Now());
  publisher.Frame(0, Shade(6, 4, 10));   // the first captures on across the moment
  ASSERT_TRUE(PumpUntil([&] { return !form.FrameBuffer().back()->IsWaiting(); }, TVideoForm::FrameWaitMs + 5000));
  EXPECT_NE(form.FrameBuffer().back()->Slots[0], nullptr) << "the camera back gives its photo";
  // the second camera goes, and the first changes its size back, the notices lost again
  publisher.Header(1, 0, 4, 2, 3, false);
  publisher.Header(0, 1, 4, 2, 3, false);
  publisher.Frame(0, Shade(4, 2, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 5; }));
  EXPECT_EQ(form.Camera(0).FrameSize, 4u * 2 * 3);
  EXPECT_EQ(form.Camera(0).Frame->Width(), 4);
  EXPECT_EQ(form.Camera(1).Header.Active, 0);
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
  UseManualClock(publisher);
  ASSERT_TRUE(ShowTwoCameras(publisher));
  TVideoForm& form = *FForm;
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
  const std::string line = "Видео: объект общей памяти " + squatted + " с режимом 0666 открыт другим пользователям: не используется";
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  form.BufferFrame(0, FManual.Now());
  EXPECT_EQ(form.FrameBuffer().back()->Slots[0], nullptr) << "no black picture of camera 1";
  EXPECT_NE(form.FrameBuffer().back()->Slots[1], nullptr);
  form.CamPanel->findChild<QToolButton*>("CameraButton2")->click();
  EXPECT_EQ(form.ShownMessage(), nullptr);

  ::unlink(squatted.c_str());
  publisher.Frame(0, BottomUp(4, 2, 3, shade(77)));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 77; }));
  form.CamPanel->findChild<QToolButton*>("CameraButton1")->click();
  EXPECT_EQ(form.ShownMessage(), nullptr);
  form.BufferFrame(0, FManual.Now());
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

// Each photo's reading is queued with its confidence, ceil(value * 0.02), and shown.
TEST_F(VideoFormTest, ReadingsFromThePlateReaderAreQueuedWithTheirConfidence) {
  TPublisher publisher;
  StaticFixBeingRead(publisher);
  TVideoForm& form = *FForm;
  EXPECT_EQ(FOcr.Window, form.Handle());
  EXPECT_EQ(FOcr.Message, 1025u);
  struct TCase {
    std::string Text;
    int Value, Confidence;
  } cases[] = {{"А123ВС77", 4000, 80}, {"А123ВС77", 4001, 81}, {"В001ОР", 50, 1}, {"Х999ХХ", 0, 0},
               {std::string(40, 'M'), 5000, 100}};
  int grey = 10;
  for (const TCase& c : cases) {
    if (&c != cases) NextStaticFixRead(publisher, grey++);
    const std::size_t before = form.Readings().size();
    FOcr.Answer(c.Text, c.Value);
    ASSERT_TRUE(PumpUntil([&] { return form.Readings().size() == before + 1; }));
    EXPECT_EQ(form.Readings().back().Text, c.Text.substr(0, 40));
    EXPECT_EQ(form.Readings().back().Confidence, c.Confidence) << c.Value;
  }
  EXPECT_EQ(platform::FromQString(form.StatusLbl->text()), std::string(40, 'M') + " (100 %)");
  // A frame read without a plate clears the line and is not kept; the log names the photo.
  const TDateTime none = NextStaticFixRead(publisher, grey);
  const std::size_t before = form.Readings().size();
  FOcr.Answer("", OcrNoPlateValue);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(none); }));
  EXPECT_TRUE(form.StatusLbl->text().isEmpty());
  EXPECT_EQ(form.Readings().size(), before);
  EXPECT_NE(Log().find("Видео: номер ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", none) +
                       " не прочитан: на кадре камеры 1 его фото (+0 мс от оси) распознавание номер не нашло"),
            std::string::npos)
      << Log();
  // The queue keeps the newest 501.
  for (int i = 0; i < 600; ++i) form.AddOcrResult(47000 + i, "R" + std::to_string(i), 50);
  ASSERT_EQ(form.Readings().size(), 501u);
  EXPECT_EQ(form.Readings().front().Text, "R99");
  EXPECT_EQ(form.Readings().back().Text, "R599");
}

// A static fix with a plate reader: the reader gets the fixed vehicle's photo frame of the plate
// camera (camera 2 here), that frame alone, and its answer is the vehicle's plate; nothing else
// reaches it, neither the frames that follow nor a dynamic axle's without a cycle.
TEST_F(VideoFormTest, AStaticFixHasThePlateReadFromItsPhotosPlateCameraFrame) {
  IniFile->WriteBool("Ocr", "Enabled", true);
  IniFile->WriteInteger("Ocr", "OcrTime", 1000);
  IniFile->WriteInteger("Ocr", "Camera", 1);
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowTwoCameras(publisher));
  TVideoForm& form = *FForm;
  FrameAtMs(publisher, 0, 1, 0);
  FrameAtMs(publisher, 1, 2, 0);
  form.BufferFrame(0, FManual.Now());  // a dynamic axle without a switch or retake: no cycle
  EXPECT_FALSE(form.Cycle().Enabled());
  FOcr.NextText = "А123ВС77", FOcr.NextValue = 4000, FOcr.PostOnFrame = true;
  FManual.AdvanceMs(500);
  FrameAtMs(publisher, 0, 3, 0);
  FrameAtMs(publisher, 1, 4, 0);
  const TDateTime fix = FManual.Now();
  form.BufferFrame(1, fix);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(fix); }));
  FrameAtMs(publisher, 1, 9, 40);   // frames after it are not read
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_EQ(FOcr.Calls, (std::vector<std::string>{"stop", "start", "stop"})) << "emptied before and after";
  ASSERT_EQ(FOcr.Frames.size(), 1u);
  EXPECT_EQ(FOcr.Frames[0]->Bits()[0], 4) << "camera 2's frame of the fix";
  TPhoto photo;
  photo.TimeStamp = fix;
  TOcrResult reading;
  form.FindVehiclePhoto(1, &photo, &reading);
  EXPECT_EQ(reading.Text, "А123ВС77");
  EXPECT_EQ(reading.Confidence, 80);
  EXPECT_EQ(reading.Time, fix) << "the time of the frame it was read from";
}

// Trucks weighed in motion, as the simulated post weighs them (the camera's retake 200 ms after
// each axle). The plate of a vehicle is read, once it was closed, from its photo's frame, the one
// captured nearest the moment of the retake, and never from another frame: not the one in hand
// when the window thread comes back from a hold (the truck behind), nor one read for another
// photo. A photo without a frame of its moment gives no plate to read.
TEST_F(VideoFormTest, AVehiclesPlateIsReadFromItsPhotosFrameAndNoOther) {
  IniFile->WriteInteger("Ocr", "OcrTime", 1000);
  TPublisher publisher;
  ASSERT_TRUE(ShowOnePlateCameraRetaken(publisher));
  TVideoForm& form = *FForm;
  const TDateTime axle = FManual.Now();
  const std::uint32_t axleTick = FManual.TickMs();
  // truck A until 1.5 s after its axle, then truck B; all of it while the window thread is held
  for (int ms = -250; ms <= 3000; ms += 250) {
    const int grey = ms <= 1500 ? 7 : 9;
    publisher.FrameAt(0, Shade(5, 3, grey), (std::int64_t{axleTick} + ms) * 1000);
  }
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 9; }));
  FManual.AdvanceMs(3000);
  form.BufferFrame(0, axle);   // handled 3 s late
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 5000));
  EXPECT_TRUE(FOcr.Frames.empty()) << "an axle's plate is read once a vehicle was closed with it";
  EXPECT_FALSE(form.PhotoWaiting(axle)) << "nobody waits for it";
  form.HoldPhoto(axle);   // its vehicle closed
  EXPECT_TRUE(form.PhotoWaiting(axle));
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == 1; }));
  EXPECT_EQ(FOcr.Frames[0]->Bits()[0], 7) << "the retake's frame of truck A, not the one in hand";
  FOcr.Answer("А123ВС77", 4000);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
  // a reading the reader gives when no frame is asked about is nobody's plate
  FOcr.Answer("В999ВВ99", 5000);
  ASSERT_TRUE(PumpUntil([&] { return FOcr.WaitingCount() == 0; }));
  EXPECT_NE(Log().find("Видео: номер \"В999ВВ99\" (100 %) дан распознаванием ещё раз, после номера фото ТС " +
                       FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) + ": отброшен"),
            std::string::npos)
      << Log();
  EXPECT_EQ(form.Readings().size(), 1u);
  TPhoto photo;
  photo.TimeStamp = axle;
  TOcrResult reading;
  form.FindVehiclePhoto(0, &photo, &reading);
  EXPECT_EQ(reading.Text, "А123ВС77");
  EXPECT_EQ(static_cast<int>(photo.GetBitmap(0)->pixel(0, 0) & 0xFF), 7);

  // 4 s of frames gone (a longer stall): no photo, so no plate, and the reader gets nothing
  FOcr.Frames.clear();
  FManual.AdvanceMs(5000);
  const TDateTime lost = FManual.Now() - 3500 / MsPerDay;   // 1.5 s after the last frame kept
  form.BufferFrame(0, lost);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 5000));
  form.HoldPhoto(lost);
  EXPECT_FALSE(form.PhotoWaiting(lost));
  EXPECT_TRUE(FOcr.Frames.empty());
  TPhoto none;
  none.TimeStamp = lost;
  TOcrResult noReading;
  form.FindVehiclePhoto(0, &none, &noReading);
  EXPECT_FALSE(none.IsLoaded(0));
  EXPECT_EQ(noReading.Text, "");
}

// A reader that does not answer the frame it was given is given up after PlateReadWaitMs: the
// photo has no plate, the log says so, and the next photo's frame goes in.
TEST_F(VideoFormTest, AReaderThatDoesNotAnswerIsGivenUpAndTheNextPhotoGoesIn) {
  TPublisher publisher;
  const TDateTime first = StaticFixBeingRead(publisher);
  ASSERT_EQ(FOcr.Frames.size(), 1u);
  TVideoForm& form = *FForm;
  FManual.AdvanceMs(2000);
  FrameAtMs(publisher, 0, 5, 0);
  const TDateTime second = FManual.Now();
  form.BufferFrame(1, second);
  ASSERT_TRUE(PumpUntil([&] { return form.Cycle().State() > 1; }));
  EXPECT_EQ(FOcr.Frames.size(), 1u) << "one frame at a time";
  EXPECT_TRUE(form.PhotoWaiting(first));
  EXPECT_TRUE(form.PhotoWaiting(second));
  form.PlateTimer->setInterval(1);   // as if PlateReadWaitMs had gone by
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == 2; }, TVideoForm::PlateReadWaitMs + 2000));
  EXPECT_FALSE(form.PhotoWaiting(first));
  EXPECT_EQ(FOcr.Frames[1]->Bits()[0], 5);
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
  EXPECT_NE(log.find("Видео: распознавание номера не ответило за 3000 мс на фото ТС " +
                     FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", first)),
            std::string::npos)
      << log;
}

// A reading given up (no answer when PlateReadWaitMs and the last look were over) costs that
// photo its plate and nothing more: its answer, coming late before the next photo's frame goes in,
// is logged and dropped, with its notice or without one (left in the reader, emptied before the
// next frame goes in), and the next photo gets its own plate, read from its own frame.
TEST_F(VideoFormTest, ALateAnswerForAPhotoGivenUpIsDroppedAndTheNextPhotoGetsItsOwn) {
  TPublisher publisher;
  const TDateTime first = StaticFixBeingRead(publisher);
  ASSERT_EQ(FOcr.Frames.size(), 1u);
  TVideoForm& form = *FForm;
  form.PlateTimer->setInterval(1);   // as if PlateReadWaitMs had gone by
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(first); }, 3000));
  const auto lateLine = [&](const char* percent) {
    return "Видео: номер \"А111АА11\" (" + std::string(percent) + " %) прочитан поздно, с кадра фото ТС " +
           FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", first) + ", которое уже осталось без номера: отброшен";
  };
  FOcr.Answer("А111АА11", 4000);   // the first frame's answer, late
  ASSERT_TRUE(PumpUntil([&] { return Log().find(lateLine("80")) != std::string::npos; }));
  FOcr.Answer("А111АА11", 4500, false);   // and again, its notice lost
  FManual.AdvanceMs(2000);
  FrameAtMs(publisher, 0, 5, 0);
  const TDateTime second = FManual.Now();
  form.BufferFrame(1, second);
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == 2; }, 3000));
  EXPECT_EQ(FOcr.Frames[1]->Bits()[0], 5) << "the second photo's own frame";
  EXPECT_EQ(FOcr.WaitingCount(), 0u) << "emptied before the second frame went in";
  EXPECT_NE(Log().find(lateLine("90")), std::string::npos) << Log();
  EXPECT_TRUE(form.Readings().empty());
  EXPECT_TRUE(form.PhotoWaiting(second)) << "not the second photo's plate";
  FOcr.Answer("В222ВВ22", 4500);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(second); }));
  EXPECT_EQ(VehiclePlate(1, first), "");
  EXPECT_EQ(VehiclePlate(1, second), "В222ВВ22");
}

// Readers that miss or double one answer, as readers of other makes, a lost notice or a frame
// the module drops do: each reading is taken only while its photo's frame is the one asked
// about, and the reader is emptied between frames, so one missing or doubled answer costs at most
// the plate of the photo it belongs to, and every later vehicle gets its own.
TEST_F(VideoFormTest, OneMissingOrDoubledAnswerCostsAtMostTheOnePhotosPlate) {
  enum class TWay { Skips, OnlyPlates, TwiceAtOnce, TwiceLater, NoticeLost };
  const std::vector<std::string> plates = {"А101АА77", "В202ВВ77", "Е303ЕЕ77", "К404КК77"};
  struct TCase {
    const char* Name;
    TWay Way;
    std::string Second;   // what the second truck's photo gets
  } cases[] = {
      {"it skips the second frame's answer", TWay::Skips, ""},
      {"it answers only plates it finds, and the second truck shows none", TWay::OnlyPlates, ""},
      {"it answers the second frame twice at once", TWay::TwiceAtOnce, plates[1]},
      {"it answers the second frame again later, before the third goes in", TWay::TwiceLater, plates[1]},
      {"the notice of the second frame's answer is lost", TWay::NoticeLost, plates[1]},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FOcr.Frames.clear();   // each case a window and a reader of its own
    TPublisher publisher;
    ASSERT_TRUE(ShowOnePlateCameraRetaken(publisher));
    TVideoForm& form = *FForm;
    bool unanswered = false;   // the frame in the reader gets no notice: its wait is cut short
    FOcr.OnFrame = [&](std::size_t frame) {
      // the plate the frame shows: its truck's, but the second truck's where it has none
      const int truck = FOcr.Frames[frame]->Bits()[0] - 10;
      const std::string plate = c.Way == TWay::OnlyPlates && truck == 1 ? "" : plates[truck];
      const bool second = frame == 1;
      if ((c.Way == TWay::Skips && second) || plate.empty()) {
        unanswered = true;
        return;
      }
      FOcr.Answer(plate, 4000, !(c.Way == TWay::NoticeLost && second));
      if (c.Way == TWay::TwiceAtOnce && second) FOcr.Answer(plate, 4000);
      unanswered = c.Way == TWay::NoticeLost && second;
    };
    // four trucks 2 s apart, each photo the retake's frame of its own truck
    std::vector<TDateTime> axles;
    for (int truck = 0; truck < 4; ++truck) {
      const std::uint32_t tick = FManual.TickMs();
      axles.push_back(FManual.Now());
      for (int ms : {0, 250, 500}) publisher.FrameAt(0, Shade(5, 3, 10 + truck), (std::int64_t{tick} + ms) * 1000);
      ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[0] == 10 + truck; }));
      FManual.AdvanceMs(500);
      form.BufferFrame(0, axles.back());
      ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
      FManual.AdvanceMs(1500);
    }
    // their vehicles closed: all at once, or the third after the second answer came again
    form.HoldPhoto(axles[0]);
    form.HoldPhoto(axles[1]);
    if (c.Way == TWay::TwiceLater) {
      ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axles[1]); }));
      FOcr.Answer(plates[1], 4000);
    }
    form.HoldPhoto(axles[2]);
    form.HoldPhoto(axles[3]);
    EXPECT_TRUE(PumpUntil(
        [&] {
          if (std::exchange(unanswered, false)) form.PlateTimer->setInterval(1);   // as if its wait were over
          return std::none_of(axles.begin(), axles.end(), [&](TDateTime a) { return form.PhotoWaiting(a); });
        },
        15000));
    std::vector<std::string> read;
    for (const TDateTime axle : axles) read.push_back(VehiclePlate(0, axle));
    EXPECT_EQ(read, (std::vector<std::string>{plates[0], c.Second, plates[2], plates[3]}));
    ASSERT_EQ(FOcr.Frames.size(), 4u);
    for (int truck = 0; truck < 4; ++truck) EXPECT_EQ(FOcr.Frames[truck]->Bits()[0], 10 + truck);
    FOcr.OnFrame = nullptr;
  }
}

// The plate queue reads only photos a vehicle still waits for: a vehicle saved while its photo
// waited behind a slow reading has it taken out, so the reader never falls behind on photos
// nobody will take.
TEST_F(VideoFormTest, APhotoOfAVehicleSavedIsNoLongerReadForItsPlate) {
  TPublisher publisher;
  StaticFixBeingRead(publisher);
  TVideoForm& form = *FForm;
  FManual.AdvanceMs(2000);
  FrameAtMs(publisher, 0, 5, 0);
  const TDateTime second = FManual.Now();
  form.BufferFrame(1, second);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  TPhoto photo;
  photo.TimeStamp = second;
  TOcrResult reading;
  form.FindVehiclePhoto(1, &photo, &reading);   // saved without waiting for its plate
  EXPECT_TRUE(photo.IsLoaded(0));
  EXPECT_FALSE(form.PhotoWaiting(second));
  form.PlateTimer->setInterval(1);   // the first reading given up
  PumpFor(1500);
  EXPECT_EQ(FOcr.Frames.size(), 1u) << "the saved vehicle's frame is not read";
}

// The whole program stopped while the reader read a photo's frame: its wait and the reading end
// at the same instant, and the answer the reader gives a moment after the program goes on is
// still that photo's plate, not a reading of no photo's frame.
TEST_F(VideoFormTest, AReadingStoppedWithTheWholeProgramIsThePhotosWhenItComesAMomentAfter) {
  TPublisher publisher;
  const TDateTime fix = StaticFixBeingRead(publisher);
  ASSERT_EQ(FOcr.Frames.size(), 1u);
  TVideoForm& form = *FForm;
  form.PlateTimer->setInterval(50);   // as if PlateReadWaitMs were 50 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(200));   // stopped: the window and the reader
  std::thread reader([this] {   // goes on with the program and finishes its frame 30 ms later
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FOcr.Answer("А123ВС77", 4000);
  });
  const bool answered = PumpUntil([&] { return !form.PhotoWaiting(fix); }, 3000);
  reader.join();
  ASSERT_TRUE(answered);
  TPhoto photo;
  photo.TimeStamp = fix;
  TOcrResult reading;
  form.FindVehiclePhoto(1, &photo, &reading);
  EXPECT_EQ(reading.Text, "А123ВС77");
  const std::string log = platform::Utf8ToCp1251(TTestFolder::Read(FFolder / "rlk.log"));
  EXPECT_EQ(log.find("Видео: распознавание номера не ответило"), std::string::npos) << log;
}

// A reading taken at the end of its wait without a notice (the reader had it, the window had
// handled no notice of it) names a lost notice only where the program ran throughout the wait;
// where it stood meanwhile (a notice may wait in its queue), the line says it stood, and how long
// it saw.
TEST_F(VideoFormTest, APlateTakenAtTheEndOfItsWaitBlamesALostNoticeOnlyWhenTheProgramDidNotStand) {
  TPublisher publisher;
  const TDateTime fix = StaticFixBeingRead(publisher);
  TVideoForm& form = *FForm;
  const std::string blame = "извещения распознавания о нём к тому времени не было";
  // the whole program stands a second past the wait: the reader has its answer, its notice not
  // handled yet
  FOcr.Answer("А123ВС77", 4000, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(TVideoForm::PlateReadWaitMs + 1000));
  FManual.AdvanceMs(TVideoForm::PlateReadWaitMs + 1000);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(fix); }));
  platform::PostMessage(FOcr.Window, FOcr.Message, 0, 0);   // the notice, handled after
  PumpFor(100);
  EXPECT_EQ(VehiclePlate(1, fix), "А123ВС77");
  // the wait it tells of is the one there was, the stand part of it
  const std::regex stood("Видео: номер фото ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", fix) +
                         " взят по истечении (\\d+) мс ожидания, из которых программа стояла (\\d+)\\.(\\d) с");
  std::smatch found;
  const std::string log = Log();
  ASSERT_TRUE(std::regex_search(log, found, stood)) << log;
  const int waitedMs = std::stoi(found[1]);
  const int stoodMs = std::stoi(found[2]) * 1000 + std::stoi(found[3]) * 100;
  EXPECT_GE(waitedMs, TVideoForm::PlateReadWaitMs + 1000);
  EXPECT_GE(stoodMs, 900);
  EXPECT_LE(stoodMs, waitedMs + 50);
  EXPECT_EQ(log.find(blame), std::string::npos) << log;

  // the program ran throughout, the notice never came
  const TDateTime next = NextStaticFixRead(publisher, 6);
  FOcr.Answer("В456ОР50", 4000, false);
  form.PlateTimer->setInterval(1);   // as if its wait were over
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(next); }));
  EXPECT_EQ(VehiclePlate(1, next), "В456ОР50");
  EXPECT_NE(Log().find("Видео: номер фото ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", next) +
                       " взят по истечении 3000 мс ожидания: " + blame),
            std::string::npos)
      << Log();
}

// The lines about the frame a plate is read from give its time from the axle, and say so: the
// trace line as the reading begins and the warning of a plate not found, also for a retake's frame.
TEST_F(VideoFormTest, APlatesFrameIsGivenByItsTimeFromTheAxleInEveryLine) {
  TPublisher publisher;
  ASSERT_TRUE(ShowOnePlateCameraRetaken(publisher));
  TVideoForm& form = *FForm;
  const TDateTime axle = FManual.Now();
  FrameAtMs(publisher, 0, 5, 0);
  FrameAtMs(publisher, 0, 6, 300);   // the retake's: 100 ms after its moment, 300 ms after the axle
  form.BufferFrame(0, axle);
  FManual.AdvanceMs(400);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  form.HoldPhoto(axle);   // its vehicle closed
  ASSERT_TRUE(PumpUntil([&] { return FOcr.Frames.size() == 1; }));
  EXPECT_EQ(FOcr.Frames[0]->Bits()[0], 6);
  FOcr.Answer("", OcrNoPlateValue);
  ASSERT_TRUE(PumpUntil([&] { return !form.PhotoWaiting(axle); }));
  EXPECT_NE(Log().find("Видео: номер фото " + FormatDateTime("hh:nn:ss.zzz", axle) +
                       " читается с кадра камеры 1 (+300 мс от оси)"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Видео: номер ТС " + FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", axle) +
                       " не прочитан: на кадре камеры 1 его фото (+300 мс от оси) распознавание номер не нашло"),
            std::string::npos)
      << Log();
}

// A retake (CameraDelay) puts into the newest photo each camera's frame nearest the moment
// CameraDelay after its axle; a photo whose cycle was restarted by the next axle keeps its own.
TEST_F(VideoFormTest, ARetakeTakesTheFramesNearestTheMomentCameraDelayLater) {
  IniFile->WriteInteger("video", "CameraDelay", 1000);
  TPublisher publisher;
  UseManualClock(publisher);
  ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
  TVideoForm& form = *FForm;
  FrameAtMs(publisher, 0, 1, 0);
  form.BufferFrame(0, FManual.Now());
  FManual.AdvanceMs(100);
  FrameAtMs(publisher, 0, 2, 0);
  form.BufferFrame(0, FManual.Now());  // restarts the cycle for the newest photo
  FrameAtMs(publisher, 0, 3, 950);
  FrameAtMs(publisher, 0, 4, 1300);
  FManual.AdvanceMs(1300);
  ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
  EXPECT_EQ(form.FrameBuffer()[0]->Slots[0]->Bits()[0], 1);
  EXPECT_EQ(form.FrameBuffer()[1]->Slots[0]->Bits()[0], 3);
}

// Whether a photo is retaken follows the axles' own times (was the next axle CameraDelay or more
// after it?), not the order a late window thread handles them in. Four axles, the second and the
// third 100 ms apart, go through the window three ways: handled as they come, the control cycle
// retaking on its timer; all at once 3 s later (a burst after a hold), the cycle restarted by
// each; and as they come but the third reported 300 ms late, after the cycle retook the second.
// All give every photo the same frame: the one nearest axle + CameraDelay, or, for the axle the
// next one followed within CameraDelay, the one nearest the axle itself.
TEST_F(VideoFormTest, ABurstOfAxlesAfterAHoldGivesEveryPhotoTheFrameAnUnheldRunGivesIt) {
  IniFile->WriteInteger("video", "CameraDelay", 200);
  const std::vector<int> axleMs = {0, 600, 700, 1500};
  // a frame every 250 ms, each kept, as the capture server keeps a photo camera's
  const std::vector<int> expectedMs = {250, 500, 1000, 1750};
  const auto greyOf = [](int ms) { return (ms + 500) / 250 + 1; };
  struct TRun {
    const char* Name;
    std::vector<int> HandledMs;   // when each axle is handled
  } runs[] = {
      {"handled as they come", axleMs},
      {"a burst after a hold", {3000, 3000, 3000, 3000}},
      {"the third axle reported late", {0, 600, 1000, 1500}},
  };
  std::vector<int> expected;
  for (int ms : expectedMs) expected.push_back(greyOf(ms));
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Name);
    TPublisher publisher;
    UseManualClock(publisher);
    ASSERT_TRUE(ShowOneCamera(publisher, 4, 2));
    TVideoForm& form = *FForm;
    const TDateTime start = FManual.Now();
    const std::uint32_t startTick = FManual.TickMs();
    int published = -750;
    // the frames up to `ms` after the first axle, the clock at `ms`
    const auto framesUpTo = [&](int ms) { FramesEvery250UpTo(publisher, startTick, greyOf, published, ms); };
    std::vector<TDateTime> axles;
    for (int ms : axleMs) axles.push_back(start + ms / MsPerDay);
    for (std::size_t a = 0; a < axles.size(); ++a) {
      framesUpTo(run.HandledMs[a]);
      form.BufferFrame(0, axles[a]);
      if (a + 1 < axles.size() && run.HandledMs[a + 1] - run.HandledMs[a] < 250) continue;   // no timer between
      framesUpTo(run.HandledMs[a] + 250);   // the cycle's timer runs meanwhile
      ASSERT_TRUE(PumpUntil([&] { return !form.Cycle().Enabled(); }, 3000));
    }
    framesUpTo(3500);
    std::vector<int> shades;
    for (const TDateTime axle : axles) shades.push_back(VehiclePhotoShade(form, axle));
    EXPECT_EQ(shades, expected);
  }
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
  form.BufferFrame(1, TSystemClock::Instance().Now());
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
  const TTempSetTo temp(folder);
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
}

// Two network cameras read by the real StreamTap and FrameHost, 10 pictures a second of H.264: one
// sending two B-frames (a picture is decoded only once the pictures it needs came, up to three
// pictures after it was taken, so it reaches the channel that late), one without. Each axle is
// handled as it comes, and each photo is, of both cameras alike, the picture taken nearest the
// axle that the window saw; a picture the window did not see (a burst of decoded pictures
// published faster than it read them) leaves it the next nearest.
TEST_F(VideoFormTest, ABFrameCamerasPhotosAreCentredOnTheAxleAsThoseOfACameraWithout) {
  TH264CameraOptions options;
  options.FramesPerSecond = 10;
  options.Pictures = 150;
  options.KeyInterval = 10;
  options.BFrames = 2;
  TH264Camera late(options);
  options.BFrames = 0;
  TH264Camera direct(options);
  ASSERT_TRUE(late.Ready() && direct.Ready()) << "libx264 through libavcodec";
  const TH264Camera* cameras[2] = {&late, &direct};
  const std::string folder = FFolder.Dir();
  fs::copy_file(FRAMEHOST_PATH, folder + "FrameHost");
  fs::copy_file(STREAMTAP_PATH, folder + "StreamTap");
  fs::copy_file(PROCBUS_PATH, folder + fs::path(PROCBUS_PATH).filename().string());
  TTestFolder::Write(folder + "FrameHost.ini", "[Cameras]\r\nCount=2\r\nCamera1=NetCam1\r\nCamera2=NetCam2\r\n"
                                               "[NetCam1]\r\nurl=" + late.Url() + "\r\n[NetCam2]\r\nurl=" +
                                               direct.Url() + "\r\n");
  const TTempSetTo temp(folder);
  TIPCImpl observer;
  ASSERT_TRUE(observer.OpenMap(Channel));
  TVideoForm& form = MakeForm();
  // The picture a camera's frame shows, and when it was taken less the moment `tick`.
  const auto offsetMs = [&](std::size_t i, const TVideoBitmap& frame, std::uint32_t tick) {
    const int k = TH264Camera::NumberOf(frame.Bits(), frame.Width(), frame.Height());
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(cameras[i]->TakenUs(k) / 1000) - tick);
  };
  // two seconds of pictures first: how late each camera's come is seen
  ASSERT_TRUE(PumpUntil(
      [&] {
        return form.CameraCount() == 2 && form.Camera(0).Stamp.Sequence != 0 && form.Camera(1).Stamp.Sequence != 0 &&
               TH264Camera::NumberOf(form.Camera(0).Frame->Bits(), 320, 192) >= 20;
      },
      20000));
  std::vector<TDateTime> axles;
  for (int a = 0; a < TVideoForm::MaxBufferedPhotos - 1; ++a) {
    PumpFor(370);   // not a whole number of pictures: the axles fall anywhere between two
    axles.push_back(TSystemClock::Instance().Now());
    form.BufferFrame(0, axles.back());
  }
  ASSERT_TRUE(PumpUntil([&] {
    return std::none_of(axles.begin(), axles.end(), [&](TDateTime a) { return form.PhotoWaiting(a); });
  }));
  std::vector<std::int32_t> offsets[2];
  for (const auto& photo : form.FrameBuffer()) {
    if (std::find(axles.begin(), axles.end(), photo->TimeStamp) == axles.end()) continue;
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(photo->Slots[i]) << "camera " << i + 1;
      const std::int32_t ms = offsetMs(i, *photo->Slots[i], photo->Tick);
      offsets[i].push_back(ms);
      EXPECT_LE(std::abs(ms), 150) << "camera " << i + 1 << ": the picture taken " << ms << " ms from the axle";
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(offsets[i].size(), axles.size());
    std::vector<std::int32_t> sorted = offsets[i];
    std::sort(sorted.begin(), sorted.end());
    std::string all;
    for (std::int32_t ms : offsets[i]) all += std::to_string(ms) + " ";
    EXPECT_LE(std::abs(sorted[sorted.size() / 2]), 30) << "camera " << i + 1 << ": centred on the axle: " << all;
    std::size_t nearest = 0;   // of a picture within half a period of the axle
    for (std::int32_t ms : offsets[i]) nearest += std::abs(ms) <= 60 ? 1 : 0;
    EXPECT_GE(nearest * 4, offsets[i].size() * 3) << "camera " << i + 1 << ": " << all;
  }
  const pid_t pid = static_cast<pid_t>(observer.Header()->ServiceThreadId);
  FForm.reset();   // the last client leaves: FrameHost quits
  EXPECT_TRUE(PumpUntil([&] { return ProcessGone(pid); }, 10000));
  if (pid > 0 && !ProcessGone(pid)) ::kill(pid, SIGKILL);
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
      FRead = true;
      if (FWindow) FWindow->Post(FMessage);
    }).join();
  }
  void SetNotifyWindow(TOcrNotifyWindow* window, unsigned message) override { FWindow = window, FMessage = message; }
  void GetResult(char* text, int* value) override {
    std::snprintf(text, OcrResultSize, "%s", FRead.exchange(false) ? "К555КК" : "");
    *value = text[0] ? 4000 : 0;
  }

 private:
  TOcrNotifyWindow* FWindow = nullptr;
  unsigned FMessage = 0;
  std::atomic<bool> FRead{false};   // a reading waits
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
  UseManualClock(publisher);
  publisher.Header(0, 1, 5, 3, 3);
  TVideoForm& form = MakeForm();
  publisher.Status(1, 1);
  ASSERT_TRUE(PumpUntil([&] { return form.CameraCount() == 1; }));
  publisher.Frame(0, BottomUp(5, 3, 3, [](int x, int) { return qRgb(x, 0, 0); }));
  ASSERT_TRUE(PumpUntil([&] { return form.Camera(0).Frame->Bits()[2] == 0 && form.Camera(0).Stamp.Sequence != 0; }));
  form.BufferFrame(1, FManual.Now());   // a static fix: its photo's frame goes to the reader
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
  UseManualClock(publisher);
  FManual.Set(FTime);   // frames captured at the photo's moment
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
