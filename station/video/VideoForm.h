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
// next frame.
struct TFramePhoto {
  TDateTime TimeStamp = 0;
  TDateTime TakenAt = 0;   // when the frames were taken (the window thread got to the axle)
  std::array<TConstVideoBitmapPtr, 2> Slots;
};

class TVideoForm : public QWidget, private ICycleHost {
  Q_OBJECT
 public:
  // The message the plate reader posts when it has a reading (WM_USER + 1).
  static constexpr std::uint32_t OcrResultMessage = 1025;
  static constexpr int MaxBufferedPhotos = 21;
  static constexpr double MaxPhotoLatenessMs = 1000;
  static constexpr int MaxReadings = 501;
  // The plate reader starts on the frame in hand only while it is this fresh: a camera whose
  // server stopped leaves an old picture in hand, another truck's plate.
  static constexpr double MaxFrameInHandAgeMs = 500;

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
  // Keeps the cameras' frames for an axle (isStatic 0) or the first fixed axle of a static weighing (1).
  void BufferFrame(unsigned char isStatic, TDateTime time);
  // Fills the photo whose TimeStamp is the time given to BufferFrame, and the plate reading
  // (which comes in empty) with the best reading around that time. A photo whose frames were
  // taken more than MaxPhotoLatenessMs after that time (the thread was held) is kept, and the log
  // says so with the vehicle's time and the lateness.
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
  // What procbus reports once: an object of the channel it refused (written to the log, and shown
  // instead of the camera's picture, or instead of every picture for an object of the whole
  // channel, until a frame of that camera is read), or a channel log it cannot write (logged).
  void ProcbusReport(int block, const std::string& text);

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
    TDateTime FrameTime = 0;   // when the server announced the frame last read (0: none yet)
  };

  void CreateControls();
  void FormCreate();
  void FormDestroy();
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
  TControlCycle FCycle;
  std::shared_ptr<TFramePhoto> FTarget;  // held, so the buffer can drop it during a cycle
  std::uint32_t FPreviousHandle = 0;
  std::map<int, std::string> FRefusals;  // by camera position; -1: the whole channel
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
