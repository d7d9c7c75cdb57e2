// The video window: shows the cameras FrameHost publishes on the video channel, keeps a photo for
// each axle of the weighing (21 at most, besides those a vehicle still waits for) made of the
// frames captured nearest the axle, hands the measuring window each vehicle's photo and the plate
// read from it, and runs the control cycle that drives the video switch and the plate reader
// around a weighing.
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
#include "station/video/FramePick.h"
#include "station/video/PhotoLateness.h"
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

// A buffered photo: the frames of cameras 0 and 1 nearest a moment (an axle, a static fix) by the
// frames' own capture times, taken from what the capture server still keeps; a slot without a
// frame within reach of the moment stays empty rather than show another moment. With a plate
// reader, the plate read from the plate camera's slot, that frame and no other.
struct TFramePhoto {
  enum class TPlate { NotWanted, Wanted, Queued, Reading, Read };
  struct TFrameBefore {
    TConstVideoBitmapPtr Frame;
    std::uint32_t CaptureTick = 0;
  };
  TDateTime TimeStamp = 0;        // the moment as the measuring window gave it: the photo's key
  std::uint32_t Tick = 0;         // the same moment on the monotonic tick
  std::uint32_t PickTick = 0;     // the moment the slots' frames are nearest to (a retake's is later)
  std::array<TConstVideoBitmapPtr, 2> Slots;
  std::array<std::int32_t, 2> OffsetsMs{};  // each slot's frame: captured this much after PickTick
  std::array<bool, 2> Waiting{};  // the slot's frame is not decided yet
  std::array<bool, 2> Missed{};   // no frame within reach of the moment: the slot stays empty
  std::array<std::string, 2> MissedWhy;   // what was seen of the missed slot's camera, for the log
  std::array<std::uint32_t, 2> MissedWithinMs{};   // no frame of its camera was taken this near the moment
  // or its last frame before a gap of the capture was, and was left out
  std::array<bool, 2> MissedBeforeGap{};
  std::array<std::int32_t, 2> MissedRetakeMs{};   // the moment looked at was this long after the axle
  std::array<bool, 2> NoSignal{}; // the capture server said the camera had no signal when the moment was handled
  // While a slot waits for a nearer frame after its moment: the nearest before it that was in
  // hand. Should the program stand until the frames after the moment are no longer kept, the
  // slot still has this one rather than none. A retake, and a retake undone, put the frame the
  // slot holds here: only a frame nearer the new moment replaces it.
  std::array<TFrameBefore, 2> Before;
  std::uint32_t HandledTick = 0;  // when this thread got to the moment
  std::uint32_t WindowLateMs = 0; // how long the message that brought it waited for this thread
  bool Held = false;              // a vehicle closed with this photo has not taken it yet
  bool RetakeDue = false;         // the control cycle retakes it CameraDelay after the moment
  TPlate Plate = TPlate::NotWanted;
  // An axle's plate is read only once a vehicle was closed with it (most axles are no vehicle's
  // first); a static fix's at once.
  bool PlateWhenHeld = false;
  int PlateSlot = 0;              // the plate camera's slot, as it was when the plate was queued
  TOcrResult Reading;             // what the reader read from the plate camera's slot
  bool IsWaiting() const { return Waiting[0] || Waiting[1]; }
  // The slot's frame was captured this long after the photo's own moment (the axle, the fix): the
  // one reference every line about the frame gives.
  std::int32_t FromMomentMs(std::size_t slot) const {
    return static_cast<std::int32_t>(PickTick - Tick) + OffsetsMs[slot];
  }
  // The slots are to be decided again for the moment `pickTick`: each frame held is given by its
  // time from that moment and is a candidate of it (Before), the frame any other must be nearer than.
  void MoveMoment(std::uint32_t pickTick);
  // Its plate is still to be read for someone: a vehicle closed with it, or a static fix.
  bool PlatePending() const {
    return Plate == TPlate::Queued || Plate == TPlate::Reading || (Plate == TPlate::Wanted && (Held || !PlateWhenHeld));
  }
};

class TVideoForm : public QWidget, private ICycleHost {
  Q_OBJECT
 public:
  // The message the plate reader posts when it has a reading (WM_USER + 1).
  static constexpr std::uint32_t OcrResultMessage = 1025;
  // Photos kept besides those still waited for (a frame not decided, a plate not read, a vehicle
  // closed and not saved), which are never dropped.
  static constexpr int MaxBufferedPhotos = 21;
  // A photo's reach: a frame captured further from its moment than this, earlier or later, may
  // show another vehicle; the photo is then saved without it, and the log says so. Nearer, twice
  // the camera's spacing of frames, where its frames tell it (FramePick.h).
  static constexpr std::uint32_t PhotoReachMs = 1000;
  // How long after its moment a photo waits for a frame captured after it: a camera may begin to
  // come late at any moment (a network hold, a relay restarted), and only such a frame shows that
  // none nearer can still come. A camera that stops holds its photo (and its vehicle's save) this
  // long, then the frames there are decide.
  static constexpr std::uint32_t FrameWaitMs = 3000;
  // A notice handled this late says its queue may have dropped others: the blocks' state is read
  // again (at most once in this time).
  static constexpr std::uint32_t NoticeGapMs = 250;
  static constexpr int MaxReadings = 501;
  // How long the plate reader may take over one photo's frame before it is given up, and the last
  // look it is given from when that is seen over: a stop of the whole program ends the wait and
  // the reader's work at the same instant, and the reader needs its moment to finish. The end of
  // each asks the reader once more, notice or not (a notice may be lost on the way).
  static constexpr int PlateReadWaitMs = 3000;
  static constexpr int PlateLastLookMs = 500;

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
  // weighing (1) at `time`: each camera's frame captured nearest it, within PhotoReachMs, from
  // the frames the capture server keeps; decided at once, or when a nearer frame can no longer
  // come.
  void BufferFrame(unsigned char isStatic, TDateTime time);
  // Whether the photo buffered for `time` still waits: for the frame of its moment, or for the
  // plate read from it.
  bool PhotoWaiting(TDateTime time);
  // A vehicle whose photo is the one buffered for `time` was closed: the photo stays until the
  // vehicle takes it, and its plate is read now (an axle's plate is read only for a vehicle).
  void HoldPhoto(TDateTime time);
  // Fills the photo whose TimeStamp is the time given to BufferFrame, and the plate reading
  // (which comes in empty): with the built-in reader, the plate read from that photo's plate
  // camera frame; with the other readers, the best reading around that time. A slot whose
  // camera has no frame within PhotoReachMs of that time stays empty, and the log says so.
  void FindVehiclePhoto(unsigned char isStatic, TPhoto* photo, TOcrResult* reading);
  // Writes one JPEG per active camera, base + "_" + position + ".jpg", of the frame captured
  // nearest `time` (within PhotoReachMs; a camera without one writes none, and the log says so),
  // once that frame is decided.
  void SaveSnapshot(const std::string& base, TDateTime time);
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
  // The plate reader took too long over a photo's frame.
  void PlateTimerTimer();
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
  QTimer* PlateTimer;
  // Looks again at the photos and snapshots that wait, while any does (no frame may come to do it).
  QTimer* SettleTimer;
  QMenu* PopupMenu;
  QAction* VideoCaptureOptionsMI;
  QAction* ShowOriginalSizeMI;
  QAction* SaveVideoRatioMenuItem;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TCameraRecord : TVideoFrameReader::TCamera {
    QToolButton* Button = nullptr;
    bool HasFrame = false;
    // The stamps of the frames read in hand lately, oldest first: their times and numbers tell
    // whether the camera captured across a moment after the frames themselves are gone.
    std::deque<TVideoFrameStamp> Seen;
  };
  static constexpr std::size_t MaxSeenStamps = 128;
  // An axle's snapshots still to be written: the frame of each active camera nearest its moment.
  struct TPendingSnapshot {
    std::string Base;
    TDateTime Time = 0;
    std::uint32_t Tick = 0;
    std::vector<int> Cameras;   // still undecided
  };
  // What a camera still has of a moment: its frame nearest it, or none within reach, or not yet
  // decided.
  struct TMomentFrame {
    TFramePickResult Result = TFramePickResult::Wait;
    TConstVideoBitmapPtr Frame;
    std::int32_t OffsetMs = 0;
    // With None, what the camera had around the moment: its nearest frames before and after
    // (ms away; -1 none), and whether the server's kept frames were all in use (older ones gone).
    std::int32_t BeforeMs = -1, AfterMs = -1;
    bool KeptFull = false;
    // With None: no frame nearer the moment than this was there (PhotoReachMs, or less where a
    // frame within it was left out as the last before or the first after a gap of the capture).
    std::uint32_t WithinMs = PhotoReachMs;
    // Of the kept frames alone: whether one was captured at or before the moment, and how long
    // after it the nearest later one was (-1 none).
    bool KeptBefore = false;
    std::int32_t KeptAfterMs = -1;
    // With None: a frame before the moment, as near as a frame may be, was left out as the last
    // before a gap of the capture (BeforeMs away).
    bool LastBeforeGap = false;
    // With Wait: the frame in hand when it was captured at or before the moment.
    TFramePhoto::TFrameBefore InHandBefore{};
  };
  // Why the photo has no frame of camera slot i's moment, as seen from the frames, from when the
  // axle reached this program and from this program's own stands.
  std::string MissedCause(const TFramePhoto& photo, const TMomentFrame& frame) const;
  // A message or a timer of this window came waitedMs late: the window (its thread, or the whole
  // program) stood that long.
  void NoteStand(std::uint32_t waitedMs);

  void CreateControls();
  void FormCreate();
  void FormDestroy();
  // A plate reader (by its library's Windows name) that gives no readings: logged with its Linux
  // name and the reason, and said on the status line whenever no reading is shown there.
  void SayReaderProblem(const std::string& windowsName, const std::string& problem);
  // The status line with no reading on it: empty, or what keeps the plate reader from working.
  void ShowIdleStatus();
  void ReadStatus();
  // The status and the headers read again after a gap in the notices.
  void CatchUp();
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
  // The tick of a local time given by the measuring window, by the window's clock now.
  std::uint32_t TickOf(TDateTime time) const;
  // Camera i's frame of the moment `tick`, from the frames the server keeps, the one in hand and
  // the one the photo held from before it (`before`, may be null); with `decideNow`, what there
  // is (a nearer frame is no longer waited for).
  TMomentFrame FrameOfMoment(std::size_t i, std::uint32_t tick, bool decideNow,
                             const TFramePhoto::TFrameBefore* before = nullptr);
  // Decides the slots of the photo that still wait, as far as the frames there are allow.
  void SettlePhoto(const std::shared_ptr<TFramePhoto>& photo, bool decideNow);
  // Every photo and snapshot that waits, after a frame came or time went by.
  void SettleWaitingPhotos();
  void SettleSnapshots(bool decideNow);
  // SettleTimer runs while a photo or a snapshot waits.
  void ArmSettleTimer();
  // The photos beyond MaxBufferedPhotos that nothing waits for, oldest first.
  void DropSparePhotos();
  // The photo's empty slots as a moment begins: waiting for the cameras whose frames are not
  // refused, each noting whether the capture server marks it without signal. A slot that holds a
  // frame waits too, keeping its frame unless one of the new moment is found.
  void StartSlots(TFramePhoto& photo) const;
  std::shared_ptr<TFramePhoto> BufferedPhoto(TDateTime time) const;
  // Puts camera i's frame in hand into the photo's slot when it was captured at or after the
  // photo's moment, or the slot has no picture yet.
  void PutFrameInHand(TFramePhoto& photo, std::size_t i, int slot);
  // The plate of a photo: queued once its plate slot is final; read one at a time.
  void QueuePlateRead(const std::shared_ptr<TFramePhoto>& photo);
  void ReadNextPlate();
  // The photo's plate camera frame to read, or null when it has none worth reading.
  TConstVideoBitmapPtr PlateFrame(const TFramePhoto& photo) const;
  // Fetches one reading for the photo asked; false when the reader has none waiting. `noticed`:
  // the reader said it had one (else the line says no notice was handled, and names a lost one
  // only when this program did not stand meanwhile).
  bool TakePlateAnswer(bool noticed);
  // Stops the reader and drops every reading it still has (each logged), so that nothing it says
  // of a frame given before reaches the photo asked next.
  void EmptyReader();
  // PlateTimer runs for waitMs.
  void StartPlateTimer(int waitMs);
  // The photo's retake: its slots decided again for the moment CameraDelay after its own.
  void Retake(const std::shared_ptr<TFramePhoto>& photo);
  // A retake undone: the slots decided again for the photo's own moment.
  void UndoRetake(const std::shared_ptr<TFramePhoto>& photo);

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
  std::deque<TPendingSnapshot> FSnapshots;
  // Kept frames read lately, shared by the photos of the same frame.
  struct TKeptCopy {
    std::size_t Camera;
    TVideoKeptFrameHead Head;
    TConstVideoBitmapPtr Frame;
  };
  std::deque<TKeptCopy> FKeptCopies;
  std::deque<std::shared_ptr<TFramePhoto>> FPlateQueue;  // photos whose plate is to be read, in order
  // The one photo whose reading is asked: the reader has its frame and no other, so the first
  // reading it gives is that frame's. Null between readings, when whatever the reader says is
  // dropped.
  std::shared_ptr<TFramePhoto> FPlateReading;
  bool FPlateLastLook = false;                            // its wait is over: the last look runs
  std::uint32_t FPlateAskedTick = 0;                      // when its frame went in
  std::int64_t FPlateDueUs = 0;                           // when PlateTimer is due (the monotonic clock)
  // The photo whose frame the reader was given last, once its reading is over: a reading the
  // reader gives after that can only be of that frame (or of none).
  struct TPlateLast {
    bool Given = false;       // a frame was given at all
    TDateTime Time = 0;       // its photo's moment, for the log
    bool GivenUp = false;     // no answer came in time: the photo has no plate
  } FPlateLast;
  bool FPlateDropSaid = false;   // a reading dropped since the last frame was given was warned of
  std::deque<TOcrResult> FReadings;
  TCamRouter* FSwitch = nullptr;  // owned; deleted before its library is unloaded
  bool FSwitchLibraryLoaded = false;
  std::unique_ptr<IVideoOcr> FOcr;
  TRossiPotok6Helper FRossiPotok6;                    // unit 2, loaded while the window lives
  std::unique_ptr<TRossiPotokOcrImport> FOcrImport;   // unit 1
  std::string FReaderProblem;                          // why the chosen reader gives nothing; "" when it works
  TControlCycle FCycle;
  std::shared_ptr<TFramePhoto> FTarget;  // held, so the buffer can drop it during a cycle
  std::shared_ptr<TFramePhoto> FRetaken; // the photo the cycle retook last, until the next axle
  std::uint32_t FPreviousHandle = 0;
  std::uint32_t FCaughtUpTick = 0;       // the last CatchUp
  TStandLog FStands;                     // when this window did not run, seen afterwards
  std::int64_t FSettleArmedUs = 0;       // when SettleTimer was started (the monotonic clock)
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
