// The video window: shows the cameras FrameHost publishes on the video channel, keeps the last
// frames as photos for the weighing (one per axle, 21 at most), hands the measuring window each
// vehicle's photo and plate reading, and runs the control cycle that drives the video switch and
// the plate reader around a weighing.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "station/ocr/OcrResult.h"
#include "station/ocr/RossiPotok6.h"
#include "station/video/ControlCycle.h"
#include "station/video/VideoFrameReader.h"
#include "station/video/VideoOcr.h"

class QLabel;
class QMenu;
class QAction;
class QTimer;
class QToolButton;
class QButtonGroup;
class TRossiPotokOcrImport;
class TCamRouter;
class TPhoto;
namespace platform {
class TMsgWindow;
class TQtMsgDispatcher;
}  // namespace platform

// A buffered photo: the frames of cameras 0 and 1 at an axle, shared with the camera until its
// next frame. A slot whose frame is older than the axle waits for the first frame at or after it
// (a window thread that was held handles the axle before the frames that followed it).
struct TFramePhoto {
  TDateTime TimeStamp = 0;
  std::array<TConstVideoBitmapPtr, 2> Slots;
  std::array<TDateTime, 2> FrameTimes{};   // when each slot's frame was announced, at the earliest
  std::array<TDateTime, 2> ShotTimes{};    // and its likeliest time, which the log tells
  std::array<bool, 2> Waiting{};           // the slot waits for a frame of TimeStamp or later
  bool IsWaiting() const { return Waiting[0] || Waiting[1]; }
};

class TVideoForm : public QWidget, private ICycleHost {
  Q_OBJECT
 public:
  // The message the plate reader posts when it has a reading (WM_USER + 1).
  static constexpr std::uint32_t OcrResultMessage = 1025;
  static constexpr int MaxBufferedPhotos = 21;
  // A photo's reach: a frame further from its vehicle's first axle than this, earlier or later,
  // may show another moment; it is taken only for want of a nearer one, and the log says so.
  static constexpr double MaxPhotoLatenessMs = 1000;
  // A frame this close before the axle shows the axle's own moment: a photo keeps it rather than
  // take the next frame when that one comes only out of reach.
  static constexpr double SameMomentMs = 100;
  static constexpr int MaxReadings = 501;
  // The plate reader starts on the frame in hand only while it is this fresh: a camera whose
  // server stopped leaves an old picture in hand, another truck's plate.
  static constexpr std::uint32_t MaxFrameInHandAgeMs = 500;
  // A frame notice handled later than this announced a frame that has been replaced since: the
  // channel holds a later one of unknown time. The notice of that one follows, and is read; a
  // photo waiting for a frame of the late notice's time or earlier reads it at once.
  static constexpr std::int64_t MaxFrameNoticeAgeMs = 250;

  using TClientFactory = std::function<std::unique_ptr<TClientIPC>()>;
  // How the window reaches the channel and the built-in plate reader; set before construction.
  // The defaults (also what none restores): procbus's own client, and the built-in reader of the
  // program folder.
  static void SetClientFactory(TClientFactory factory);
  static void SetOcrFactory(TVideoOcrFactory factory);
  // The reader of the "ПОТОК" shared area (unit 1); the default (also what none restores) opens
  // the area by its own names.
  using TOcrImportFactory = std::function<std::unique_ptr<TRossiPotokOcrImport>()>;
  static void SetOcrImportFactory(TOcrImportFactory factory);

  explicit TVideoForm(QWidget* owner = nullptr, const IClock& clock = TSystemClock::Instance());
  ~TVideoForm() override;

  // The window moved into its container: the subscriptions and the plate reader follow its handle.
  void UpdateWindowHandle();
  // Keeps the cameras' frames for an axle (isStatic 0) or the first fixed axle of a static
  // weighing (1): each camera's first frame announced at or after `time`, the frame in hand when
  // it is one, else the next one to come, however late (a frame in hand of the axle's own moment,
  // SameMomentMs before it, is kept over one out of reach).
  void BufferFrame(unsigned char isStatic, TDateTime time);
  // Whether the photo buffered for `time` still waits for a frame of its time.
  bool PhotoWaiting(TDateTime time) const;
  // Fills the photo whose TimeStamp is the time given to BufferFrame, and the plate reading
  // (which comes in empty) with the best reading around that time. A slot still waiting keeps the
  // frame that was in hand. A photo whose frame is more than MaxPhotoLatenessMs from that time
  // is kept, and the log says so with the vehicle's time and how much earlier or later it is.
  void FindVehiclePhoto(unsigned char isStatic, TPhoto* photo, TOcrResult* reading);
  // Writes one JPEG per active camera: base + "_" + position + ".jpg".
  void SaveSnapshot(const std::string& base);
  void LoadSettings();
  // Asks FrameHost to show its settings window.
  void ShowServerSettings();

  void AddOcrResult(TDateTime time, const std::string& text, int confidence);
  void SelectChannel(int channel) override;
  void UpdateSwitchButtons();

  // Handlers of the window's messages and timers.
  void OnIpcNotify(std::uint32_t wParam, std::uint32_t lParam);
  void OnOcrResult();
  void ControlTimerTimer();
  // Reads every waiting message of "RossiPotok6.dll" and acts on each.
  void RossiPotokTimerTimer();

  // What the window holds, for the program and its tests.
  std::uint32_t Handle() const;
  const TVideoServerStatus& Status() const { return FStatus; }
  int CameraCount() const { return static_cast<int>(FCameras.size()); }
  const TVideoFrameReader::TCamera& Camera(int i) const { return *FCameras[i]; }
  int CurrentCamera() const;  // list position, -1 when none
  const std::deque<std::shared_ptr<TFramePhoto>>& FrameBuffer() const { return FFrameBuffer; }
  const std::deque<TOcrResult>& Readings() const { return FReadings; }
  TCamRouter* VideoSwitch() const { return FSwitch; }
  const TRossiPotok6Helper& RossiPotok6() const { return FRossiPotok6; }
  TRossiPotokOcrImport* OcrImport() const { return FOcrImport.get(); }
  const TControlCycle& Cycle() const { return FCycle; }
  bool KeepAspect() const { return FKeepAspect; }
  // The message drawn in place of the picture (1251), or null while the picture is drawn.
  const char* ShownMessage() const;
  // What procbus reports once: an object of the channel that does not open, with its cause (written
  // to the log, and said by its errno, refused or no room in /dev/shm, instead of the camera's
  // picture, or instead of every picture for an object of the whole channel, until a frame of that
  // camera is read), or a channel log it cannot write (logged).
  void ProcbusReport(int block, int error, const std::string& text);

  QWidget* VideoPanel;
  QWidget* VideoPaintBox;
  QWidget* ToolPanel;
  QWidget* CamPanel;
  QLabel* StatusLbl;
  QWidget* OptionsPanel;
  QToolButton* CameraOptionsButton;
  QToolButton* Cam1Btn;
  QToolButton* Cam2Btn;
  QToolButton* CheckCamRouterBtn;
  QTimer* ControlTimer;
  QTimer* RossiPotokTimer;
  QMenu* PopupMenu;
  QAction* VideoCaptureOptionsMI;
  QAction* ShowOriginalSizeMI;
  QAction* SaveVideoRatioMenuItem;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TCameraRecord : TVideoFrameReader::TCamera {
    QToolButton* Button = nullptr;
    TDateTime FrameTime = 0;      // when the server announced the frame last read (0: none yet)
    // Its likeliest time: the same, or for a notice handled late the moment it was read, since
    // the channel then held the newest frame. FrameTime, the earliest, orders it after an axle.
    TDateTime ShotTime = 0;
    std::uint32_t FrameTick = 0;  // the same on the clock's monotonic tick
    bool HasFrame = false;
  };

  void CreateControls();
  void FormCreate();
  void FormDestroy();
  // A plate reader (by its library's Windows name) that gives no readings: logged with its Linux
  // name and the reason, and said on the status line whenever no reading is shown there.
  void SayReaderProblem(const std::string& windowsName, const std::string& problem);
  // The status line with no reading on it: empty, or what keeps the plate reader from working.
  void ShowIdleStatus();
  void ReadStatus();
  void ClearCameras();
  void ReadHeader(std::uint32_t i);
  void ReadFrame(std::uint32_t i);
  void CameraButtonClick(TCameraRecord* camera);
  void CameraOptionsButtonClick();
  void ShowOriginalSizeMIClick();
  void SaveVideoRatioMenuItemClick();
  void VideoPanelResize();
  void PaintVideo(QPainter& painter);
  void Repaint();
  // Whether camera i's frame is a picture that photos and snapshots may take.
  bool GivesPictures(std::size_t i) const;
  TCycleConfig CycleConfig() const;
  // Camera i's frame just read goes to the photos that wait for one of its time.
  void SettleWaitingPhotos(std::size_t i);
  // Whether a photo's slot of camera i waits for a frame, and a frame of `frameTime` would do.
  bool PhotoWaitsFor(std::size_t i, TDateTime frameTime) const;
  // Puts camera i's frame in hand into the photo's slot when it is of the photo's time or later,
  // or the slot has no picture yet.
  void PutFrameInHand(TFramePhoto& photo, std::size_t i, int slot);

  // ICycleHost
  void PutCurrentFrame(int slot) override;
  void PutAllFrames() override;
  void OcrStart() override;
  void OcrStop() override;

  const IClock& FClock;
  std::unique_ptr<platform::TQtMsgDispatcher> FDispatcher;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::unique_ptr<TVideoFrameReader> FReader;
  TVideoServerStatus FStatus{0, 0};
  std::vector<std::unique_ptr<TCameraRecord>> FCameras;
  TCameraRecord* FCurrentCamera = nullptr;
  QButtonGroup* FCameraGroup;
  QImage FBackBuffer;
  std::deque<std::shared_ptr<TFramePhoto>> FFrameBuffer;
  std::deque<TOcrResult> FReadings;
  TCamRouter* FSwitch = nullptr;  // owned; deleted before its library is unloaded
  bool FSwitchLibraryLoaded = false;
  std::unique_ptr<IVideoOcr> FOcr;
  TRossiPotok6Helper FRossiPotok6;                    // unit 2, loaded while the window lives
  std::unique_ptr<TRossiPotokOcrImport> FOcrImport;   // unit 1
  std::string FReaderProblem;                          // why the chosen reader gives nothing; "" when it works
  TControlCycle FCycle;
  std::shared_ptr<TFramePhoto> FTarget;  // held, so the buffer can drop it during a cycle
  std::uint32_t FPreviousHandle = 0;
  std::map<int, int> FRefusals;          // the errno by camera position; -1: the whole channel
  mutable std::string FRefusalText;      // the refusal message last shown
  bool FKeepAspect = true;
  bool FUnscaled = false;
  bool FToolbar = true;
  int FSwitchDelay = 500;
  int FCameraDelay = 0;
  int FOcrTime = 250;
  int FOcrCamera = 1;
  int FDynamicBegin = -1000, FDynamicEnd = 1000;
  int FStaticBegin = -1000, FStaticEnd = 3000;
};

extern TVideoForm* VideoForm;
