// The video window.
//
// Cameras follow the server's status: every status notification rebuilds the camera records,
// their buttons and subscriptions; a header notification sizes a camera's frame, a frame
// notification reads the frame into it and repaints when it is the current camera.
//
// Control cycle: idle -> state 1 [BufferFrame of a static fix with a switch or reader, or any
// axle with CameraDelay] -> ... -> idle [its table's stop]; see ControlCycle.h.
//
// A photo's slot: waiting [BufferFrame] -> decided: the camera's frame captured nearest the photo's
// moment, or none within PhotoReachMs [SettlePhoto, once a frame after the moment came or
// FrameWaitMs went by; at the latest FindVehiclePhoto]. Every frame carries the time
// it was captured (its stamp); the frames of the last seconds are kept by the capture server, so
// a photo is the same however late this thread gets to it. While it waits, a slot holds the
// nearest frame before its moment that was in hand, so a stand of the program that outlasts the
// kept frames still leaves it that one. A retake (CameraDelay) decides the slots again for the
// moment CameraDelay later [PutAllFrames, or BufferFrame of the next axle when that came
// CameraDelay or more after it], and is undone when the next axle, reported late, came sooner
// [BufferFrame]: the axles' own times decide, not the order they are handled in. Deciding again
// never empties a slot: its frame goes only for one nearer the new moment than itself (the retake's
// moment, or the axle's for an undone retake). A slot waits for a frame captured after its moment,
// however late the camera's frames come, FrameWaitMs at most; a frame before or after the moment
// further from it than the camera's spacing of frames allows is no photo of it (the moment fell in
// a capture gap, and the frame shows what was there before, or what came since).
// A slot decided without a frame says why in the log, naming a cause only where the evidence
// singles it out: the capture server's frame times, when the axle reached this program, and this
// program's own stands (FStands: messages and timers that came late).
// The plate (built-in reader): not wanted -> wanted [BufferFrame starting a cycle that reads
// plates] -> queued [the plate slot final, and for an axle a vehicle closed with it: HoldPhoto]
// -> reading [ReadNextPlate: the reader, stopped and emptied, has that frame and no other] -> read
// [the first reading it gives, on its notice or at the end of the wait; or none after
// PlateReadWaitMs and then PlateLastLookMs; or its vehicle saved before it began]. The reader is
// stopped and emptied again after each, so a reading it gives between readings (a second answer,
// the late answer of a frame given up) is dropped, never taken for the next. A vehicle's photo
// stays in the buffer while it waits for any of this or for its vehicle [HoldPhoto ..
// FindVehiclePhoto].
// A notice handled late (notices dropped meanwhile) has the status and headers read again.
#include "station/video/VideoForm.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/PaintTools.h"
#include "ipc/Procbus.h"
#include "journal/records/Photo.h"
#include "platform/Clock.h"
#include "platform/Module.h"
#include "platform/QtText.h"
#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"
#include "station/video/CamRouterDLL.h"
#include "station/video/VideoOptionsForm.h"
#include "station/video/VideoOcrModule.h"
#include "station/ocr/OcrDll.h"
#include "station/ocr/RossiPotokOcrImport.h"

TVideoForm* VideoForm = nullptr;

void TFramePhoto::MoveMoment(std::uint32_t pickTick) {
  const std::int32_t movedMs = static_cast<std::int32_t>(pickTick - PickTick);
  PickTick = pickTick;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    Before[i] = {};   // a frame in hand before the old moment is not the new moment's
    if (!Slots[i]) continue;
    OffsetsMs[i] -= movedMs;
    Before[i] = {Slots[i], PickTick + static_cast<std::uint32_t>(OffsetsMs[i])};
  }
}

namespace {

constexpr char NoServerText[] = "сервер видеозахвата отключен";
constexpr char NoCamerasText[] = "устройства видеозахвата не подключены";
constexpr char NoSignalText[] = "видеосигнал отсутствует";
constexpr char NoSwitchText[] = "видеопереключатель отсутствует";
// Why the channel or a camera's frames do not open, by procbus's errno: an object of another user's
// or open to others (EACCES), no room in /dev/shm (ENOSPC), another failed call.
constexpr char RefusedChannelText[] =
    "сервер видеозахвата недоступен: объект обмена с ним принадлежит другому пользователю или открыт для "
    "других (подробности в журнале программы)";
constexpr char RefusedCameraText[] =
    "камера %d: кадры не принимаются, объект обмена кадрами принадлежит другому пользователю или открыт для "
    "других (подробности в журнале программы)";
constexpr char NoRoomChannelText[] = "сервер видеозахвата недоступен: нет места в /dev/shm (подробности в журнале программы)";
constexpr char NoRoomCameraText[] =
    "камера %d: кадры не принимаются, нет места в /dev/shm (подробности в журнале программы)";
constexpr char FailedChannelText[] =
    "сервер видеозахвата недоступен: объект обмена с ним не открывается (подробности в журнале программы)";
constexpr char FailedCameraText[] =
    "камера %d: кадры не принимаются, объект обмена кадрами не открывается (подробности в журнале программы)";
constexpr int WholeChannel = -1;
// Why a photo has no picture of a camera the capture server marked without signal.
constexpr char NoSignalCause[] = "сервер видеозахвата считал камеру без видеосигнала, когда программа дошла до оси";
constexpr TColor clBlue = 0xFF0000, clBlack = 0x000000, clWhite = 0xFFFFFF, clBtnFace = 0xF0F0F0, clGray = 0x808080,
                 clMaroon = 0x000080;

// What the camera's frames around the moment show, with distances from the axle (the moment
// picked is retakeMs after it).
std::string GapCause(std::int32_t beforeMs, std::int32_t afterMs, std::int64_t retakeMs) {
  char text[200];
  const auto seconds = [](std::int64_t ms) { return static_cast<double>(ms) / 1000.0; };
  if (beforeMs >= 0 && afterMs >= 0) {
    std::snprintf(text, sizeof text, "в кадрах сервера видеозахвата перерыв %.1f с: с %.1f с до оси по %.1f с после неё",
                  seconds(beforeMs + afterMs), seconds(beforeMs - retakeMs),
                  seconds(afterMs + retakeMs));
  } else if (beforeMs >= 0) {
    std::snprintf(text, sizeof text, "сервер видеозахвата не давал её кадров с %.1f с до оси",
                  seconds(beforeMs - retakeMs));
  } else if (afterMs >= 0) {
    std::snprintf(text, sizeof text, "сервер видеозахвата не давал её кадров до %.1f с после оси",
                  seconds(afterMs + retakeMs));
  } else {
    std::snprintf(text, sizeof text, "сервер видеозахвата не давал её кадров");
  }
  return text;
}

// What a camera did not have of a moment (`of`, after "от" and "перед"): no frame within its reach,
// or only its last frame before a gap of the capture, which is no `what` of it however near.
std::string NoFrameText(bool beforeGap, std::uint32_t withinMs, const std::string& of, const std::string& before,
                        const char* what) {
  char text[240];
  if (beforeGap)
    std::snprintf(text, sizeof text, "её кадры прервались перед %s, и кадр, снятый до перерыва, не %s", before.c_str(),
                  what);
  else
    std::snprintf(text, sizeof text, "у неё нет кадра, снятого в пределах %.1f с от %s", withinMs / 1000.0, of.c_str());
  return text;
}

TVideoForm::TClientFactory& ClientFactory() {
  static TVideoForm::TClientFactory factory = [] { return std::unique_ptr<TClientIPC>(CreateClientIPC()); };
  return factory;
}

// Why the last reader made gave none, in the operator's words ("" when it is not known).
std::string& OcrLoadProblem() {
  static std::string problem;
  return problem;
}

// The built-in reader: "OCR.dll" of the program folder, loaded until the window goes. Without the
// library or its export there is no reader, and OcrLoadProblem says why.
std::unique_ptr<IVideoOcr> BuiltInOcr(const std::string& exeDir) {
  if (!OCRDLL.Load(exeDir, OcrLibraryName)) {
    OcrLoadProblem() = OCRDLL.Problem();
    return nullptr;
  }
  std::unique_ptr<TOCRModule> module = OCRDLL.Create();
  if (!module) {
    OcrLoadProblem() = "библиотека " + platform::ModuleFileName(OcrLibraryName) + " не создала модуль распознавания";
    return nullptr;
  }
  return std::make_unique<TVideoOcrModule>(std::move(module));
}

TVideoOcrFactory& OcrFactory() {
  static TVideoOcrFactory factory = BuiltInOcr;
  return factory;
}

std::unique_ptr<TRossiPotokOcrImport> SharedAreaReader() { return std::make_unique<TRossiPotokOcrImport>(); }

TVideoForm::TOcrImportFactory& OcrImportFactory() {
  static TVideoForm::TOcrImportFactory factory = SharedAreaReader;
  return factory;
}

void OnProcbusReport(void* form, std::uint16_t, int block, int error, const char* text) {
  static_cast<TVideoForm*>(form)->ProcbusReport(block, error, text);
}

// The paint box: the window draws it.
class TPaintBox : public QWidget {
 public:
  TPaintBox(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), FPaint(std::move(paint)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FPaint(painter);
  }

 private:
  std::function<void(QPainter&)> FPaint;
};

// The camera glyph of the camera buttons: a body with a lens.
QIcon CameraGlyph() {
  QPixmap glyph(16, 12);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(40, 40, 40));
  painter.setBrush(QColor(90, 90, 90));
  painter.drawRoundedRect(QRectF(0.5, 2.5, 11, 8), 1.5, 1.5);
  painter.drawPolygon(QPolygonF({QPointF(11.5, 5), QPointF(15.5, 3), QPointF(15.5, 10), QPointF(11.5, 8)}));
  painter.setBrush(QColor(170, 200, 230));
  painter.drawEllipse(QRectF(3.5, 4, 5, 5));
  return QIcon(glyph);
}

QToolButton* MakeButton(QWidget* parent, const char* name, int left, const std::string& caption) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setGeometry(left, 2, 30, 30);
  button->setAutoRaise(true);  // flat
  button->setCheckable(true);
  button->setText(platform::ToQString(caption));
  return button;
}

// A photo's moment in the log.
std::string PhotoName(const TFramePhoto& photo) { return FormatDateTime("hh:nn:ss.zzz", photo.TimeStamp); }

// The plate reader's quality as a percentage: ceil(value * 0.02), in whole numbers so that
// 4000 gives exactly 80.
int QualityPercent(int value) { return value > 0 ? (value + 49) / 50 : -(-value / 50); }

}  // namespace

void TVideoForm::SetClientFactory(TClientFactory factory) { ClientFactory() = std::move(factory); }
void TVideoForm::SetOcrFactory(TVideoOcrFactory factory) {
  OcrFactory() = factory ? std::move(factory) : BuiltInOcr;
}
void TVideoForm::SetOcrImportFactory(TOcrImportFactory factory) {
  OcrImportFactory() = factory ? std::move(factory) : SharedAreaReader;
}

TVideoForm::TVideoForm(QWidget* owner, const IClock& clock) : QWidget(owner), FClock(clock), FCycle(*this) {
  setObjectName("VideoForm");
  setWindowTitle(platform::ToQString("Видеокамера"));
  resize(352, 288);
  CreateControls();
  FDispatcher = std::make_unique<platform::TQtMsgDispatcher>(this);
  FWindow = std::make_unique<platform::TMsgWindow>(*FDispatcher, [this](std::uint32_t msg, std::uint32_t w, std::uint32_t l) {
    if (msg == WM_IPC_NOTIFY) OnIpcNotify(w, l);
    else if (msg == OcrResultMessage) OnOcrResult();
    return 0u;
  });
  FPreviousHandle = FWindow->Handle();
  LoadSettings();
  FUnscaled = false;
  if (IniFile && IniFile->ReadBool("video", "UseCamRouter", false)) {
    FSwitchLibraryLoaded = CamRouterDLL.Load(Options.ExeDir, "CamRouter.dll");
    if (FSwitchLibraryLoaded) FSwitch = CamRouterDLL.Create();
  }
  if (IniFile && IniFile->ReadBool("Ocr", "Enabled", false)) {
    const int unit = IniFile->ReadInteger("Ocr", "Unit", 0);
    if (unit == 0) {
      OcrLoadProblem().clear();
      if (OcrFactory()) FOcr = OcrFactory()(Options.ExeDir);
      if (FOcr) FOcr->SetNotifyWindow(FWindow->Handle(), OcrResultMessage);
      else SayReaderProblem(OcrLibraryName, OcrLoadProblem().empty() ? "модуль распознавания не создан" : OcrLoadProblem());
    } else if (unit == 1) {
      FOcrImport = OcrImportFactory()();
      if (FOcrImport && !FOcrImport->Mapped())   // the reader has logged the cause
        FReaderProblem = "распознавание номеров не работает: " + FOcrImport->Problem() + " (подробности в журнале программы)";
    } else if (unit == 2) {
      std::string problem;
      if (FRossiPotok6.Load(Options.ExeDir, &problem)) {
        FRossiPotok6.OpenChannel();
        RossiPotokTimer->start();
      } else {
        SayReaderProblem(RossiPotok6LibraryName, problem);
      }
    }
  }
  FormCreate();
}

TVideoForm::~TVideoForm() { FormDestroy(); }

void TVideoForm::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  VideoPanel = new QWidget(this);
  VideoPanel->setObjectName("VideoPanel");
  auto* panelLayout = new QVBoxLayout(VideoPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  VideoPaintBox = new TPaintBox(VideoPanel, [this](QPainter& painter) { PaintVideo(painter); });
  VideoPaintBox->setObjectName("VideoPaintBox");
  VideoPaintBox->setContextMenuPolicy(Qt::CustomContextMenu);
  panelLayout->addWidget(VideoPaintBox);
  layout->addWidget(VideoPanel, 1);

  ToolPanel = new QWidget(this);
  ToolPanel->setObjectName("ToolPanel");
  ToolPanel->setFixedHeight(32);
  ToolPanel->setAutoFillBackground(true);
  QPalette palette = ToolPanel->palette();
  palette.setColor(QPalette::Window, ToQColor(clBtnFace));
  ToolPanel->setPalette(palette);
  auto* strip = new QHBoxLayout(ToolPanel);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);
  CamPanel = new QWidget(ToolPanel);
  CamPanel->setObjectName("CamPanel");
  CamPanel->setFixedWidth(0);
  strip->addWidget(CamPanel);
  StatusLbl = new QLabel(ToolPanel);
  StatusLbl->setObjectName("StatusLbl");
  // a long status wraps within the strip and never widens the window (the tooltip holds it whole)
  StatusLbl->setWordWrap(true);
  StatusLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  strip->addWidget(StatusLbl, 1);
  OptionsPanel = new QWidget(ToolPanel);
  OptionsPanel->setObjectName("OptionsPanel");
  OptionsPanel->setFixedWidth(34);
  CameraOptionsButton = new QToolButton(OptionsPanel);
  CameraOptionsButton->setObjectName("CameraOptionsButton");
  CameraOptionsButton->setGeometry(2, 2, 30, 30);
  CameraOptionsButton->setAutoRaise(true);
  CameraOptionsButton->setText("...");
  CameraOptionsButton->setToolTip(platform::ToQString("настройка изображения"));
  strip->addWidget(OptionsPanel);
  layout->addWidget(ToolPanel);

  FCameraGroup = new QButtonGroup(this);
  FCameraGroup->setExclusive(true);
  auto* switchGroup = new QButtonGroup(this);
  Cam1Btn = MakeButton(CamPanel, "Cam1Btn", 4, "1");
  Cam2Btn = MakeButton(CamPanel, "Cam2Btn", 38, "2");
  switchGroup->addButton(Cam1Btn);
  switchGroup->addButton(Cam2Btn);
  CheckCamRouterBtn = MakeButton(CamPanel, "CheckCamRouterBtn", 0, "?");
  CheckCamRouterBtn->setCheckable(false);
  CheckCamRouterBtn->setToolTip(platform::ToQString("проверка видеопереключателя"));
  for (QToolButton* button : {Cam1Btn, Cam2Btn, CheckCamRouterBtn}) button->hide();

  ControlTimer = new QTimer(this);
  ControlTimer->setObjectName("ControlTimer");
  RossiPotokTimer = new QTimer(this);
  RossiPotokTimer->setObjectName("RossiPotokTimer");
  RossiPotokTimer->setInterval(1000);
  PlateTimer = new QTimer(this);
  PlateTimer->setObjectName("PlateTimer");
  PlateTimer->setSingleShot(true);
  SettleTimer = new QTimer(this);
  SettleTimer->setObjectName("SettleTimer");
  SettleTimer->setSingleShot(true);
  SettleTimer->setInterval(100);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  VideoCaptureOptionsMI = PopupMenu->addAction(platform::ToQString("Настройка сервера видеозахвата..."));
  VideoCaptureOptionsMI->setObjectName("VideoCaptureOptionsMI");
  ShowOriginalSizeMI = PopupMenu->addAction(platform::ToQString("Исходный размер изображения"));
  ShowOriginalSizeMI->setObjectName("ShowOriginalSizeMI");
  ShowOriginalSizeMI->setCheckable(true);
  SaveVideoRatioMenuItem = PopupMenu->addAction(platform::ToQString("Сохранять пропорции"));
  SaveVideoRatioMenuItem->setObjectName("SaveVideoRatioMenuItem");
  SaveVideoRatioMenuItem->setCheckable(true);

  connect(VideoPaintBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(VideoPaintBox->mapToGlobal(at)); });
  connect(CameraOptionsButton, &QToolButton::clicked, this, [this] { CameraOptionsButtonClick(); });
  connect(Cam1Btn, &QToolButton::clicked, this, [this] { SelectChannel(0); });
  connect(Cam2Btn, &QToolButton::clicked, this, [this] { SelectChannel(1); });
  connect(CheckCamRouterBtn, &QToolButton::clicked, this, [this] { SelectChannel(0); });  // checking = channel 0
  connect(ControlTimer, &QTimer::timeout, this, [this] { ControlTimerTimer(); });
  connect(RossiPotokTimer, &QTimer::timeout, this, [this] { RossiPotokTimerTimer(); });
  connect(PlateTimer, &QTimer::timeout, this, [this] { PlateTimerTimer(); });
  connect(SettleTimer, &QTimer::timeout, this, [this] {
    // a timer this late says the window stood meanwhile
    const std::int64_t armedMs = (platform::MonotonicClockUs() - FSettleArmedUs) / 1000;
    NoteStand(static_cast<std::uint32_t>(std::max<std::int64_t>(armedMs - SettleTimer->interval(), 0)));
    SettleWaitingPhotos();
  });
  connect(VideoCaptureOptionsMI, &QAction::triggered, this, [this] { ShowServerSettings(); });
  connect(ShowOriginalSizeMI, &QAction::triggered, this, [this] { ShowOriginalSizeMIClick(); });
  connect(SaveVideoRatioMenuItem, &QAction::triggered, this, [this] { SaveVideoRatioMenuItemClick(); });
}

void TVideoForm::FormCreate() {
  RegisterVideoOptionsPages();
  FStatus = {0, 0};
  FBackBuffer = QImage();
  FReader = std::make_unique<TVideoFrameReader>(ClientFactory() ? ClientFactory()() : nullptr);
  if (TClientIPC* client = FReader->Client()) {
    SetIPCClientReportHandler(client, OnProcbusReport, this);
    // Not examined: without a server the window shows so until a server publishes a status.
    client->Connect(FReader->Layout().ServerId, "FrameHost -s");
    client->Subscribe(Handle(), FReader->Layout().StatusEvent);
  }
  ReadStatus();
  ShowIdleStatus();
  UpdateSwitchButtons();
}

void TVideoForm::SayReaderProblem(const std::string& windowsName, const std::string& problem) {
  Logger.Error("Сбой подключения %s%s: %s", Options.ExeDir.c_str(), platform::ModuleFileName(windowsName).c_str(),
               problem.c_str());
  FReaderProblem = "распознавание номеров не работает: " + problem;
}

void TVideoForm::ShowIdleStatus() {
  StatusLbl->setText(platform::ToQString(FReaderProblem));
  StatusLbl->setToolTip(platform::ToQString(FReaderProblem));
}

void TVideoForm::FormDestroy() {
  ControlTimer->stop();
  SettleTimer->stop();
  SettleSnapshots(true);   // the axles' snapshots with the frames there are
  if (TClientIPC* client = FReader ? FReader->Client() : nullptr) SetIPCClientReportHandler(client, nullptr, nullptr);
  if (FReader) FReader->Disconnect(Handle());  // the last client makes FrameHost quit
  FWindow.reset();                             // no message reaches the window from here on
  ClearCameras();
  FBackBuffer = QImage();
  FFrameBuffer.clear();
  FSnapshots.clear();
  FKeptCopies.clear();
  FTarget.reset();
  FRetaken.reset();
  PlateTimer->stop();
  FPlateQueue.clear();
  FPlateReading.reset();
  delete FSwitch;  // its code lives in the library
  FSwitch = nullptr;
  if (FSwitchLibraryLoaded) CamRouterDLL.Unload();
  RossiPotokTimer->stop();
  if (FRossiPotok6.Loaded()) {
    FRossiPotok6.CloseChannel();
    RossiPotokTimerTimer();  // what the module still has to say
    FRossiPotok6.Unload();
  }
  FOcrImport.reset();
  FOcr.reset();  // the module object goes before its library
  OCRDLL.Unload();
}

std::uint32_t TVideoForm::Handle() const { return FWindow ? FWindow->Handle() : 0; }

int TVideoForm::CurrentCamera() const {
  for (std::size_t i = 0; i < FCameras.size(); ++i)
    if (FCameras[i].get() == FCurrentCamera) return static_cast<int>(i);
  return -1;
}

void TVideoForm::UpdateWindowHandle() {
  const std::uint32_t handle = Handle();
  if (TClientIPC* client = FReader ? FReader->Client() : nullptr) client->ReplaceSubscriber(FPreviousHandle, handle);
  if (FOcr) FOcr->SetNotifyWindow(handle, OcrResultMessage);
  FPreviousHandle = handle;
}

void TVideoForm::LoadSettings() {
  if (IniFile) {
    FToolbar = IniFile->ReadBool("video", "Toolbar", true);
    FKeepAspect = IniFile->ReadBool("video", "SaveVideoRatio", true);
    FSwitchDelay = IniFile->ReadInteger("video", "SwitchDelay", 500);
    FCameraDelay = IniFile->ReadInteger("video", "CameraDelay", 0);
    FOcrTime = IniFile->ReadInteger("Ocr", "OcrTime", 250);
    FOcrCamera = IniFile->ReadInteger("Ocr", "Camera", 1);
    FDynamicBegin = IniFile->ReadInteger("Ocr", "DynamicTimespanBegin", -1000);
    FDynamicEnd = IniFile->ReadInteger("Ocr", "DynamicTimespanEnd", 1000);
    FStaticBegin = IniFile->ReadInteger("Ocr", "StaticTimespanBegin", -1000);
    FStaticEnd = IniFile->ReadInteger("Ocr", "StaticTimespanEnd", 3000);
  }
  ToolPanel->setVisible(FToolbar);
  SaveVideoRatioMenuItem->setChecked(FKeepAspect);
}

void TVideoForm::ShowServerSettings() {
  if (TClientIPC* client = FReader ? FReader->Client() : nullptr)
    client->PostToServer(FReader->Layout().CmdShowSettings, 0);
}

void TVideoForm::OnIpcNotify(std::uint32_t wParam, std::uint32_t) {
  const TVideoChannelLayout& layout = FReader->Layout();
  if ((wParam >> 16) != layout.ServerId) return;
  NoteStand(static_cast<std::uint32_t>(platform::CurrentMessageQueuedUs() / 1000));
  // A notice handled late: this thread or the whole program stood, and notices that its full
  // queue could not take were dropped meanwhile; what they announced is read again.
  if (platform::CurrentMessageAgeUs() / 1000 >= NoticeGapMs &&
      static_cast<std::uint32_t>(FClock.TickMs() - FCaughtUpTick) >= NoticeGapMs)
    CatchUp();
  const std::uint32_t e = wParam & 0xFFFF, n = FStatus.CameraCount;
  if (e >= layout.FrameEventBase && e < layout.FrameEventBase + n) ReadFrame(e - layout.FrameEventBase);
  else if (e >= layout.HeaderEventBase && e < layout.HeaderEventBase + n) ReadHeader(e - layout.HeaderEventBase);
  else if (e == layout.StatusEvent) ReadStatus();
}

void TVideoForm::CatchUp() {
  FCaughtUpTick = FClock.TickMs();
  const std::optional<TVideoServerStatus> status = FReader->ReadStatus();
  if (status && (status->Running != FStatus.Running || status->CameraCount != FStatus.CameraCount)) {
    Logger.Trace("Видео: после перерыва состояние сервера видеозахвата прочитано заново: %u камер",
                 static_cast<unsigned>(status->CameraCount));
    ReadStatus();
    return;
  }
  for (std::uint32_t i = 0; i < FCameras.size(); ++i) {
    const TVideoFrameHeader before = FCameras[i]->Header;
    ReadHeader(i);
    if (!(FCameras[i]->Header == before))
      Logger.Trace("Видео: после перерыва заголовок камеры %u прочитан заново", i + 1);
  }
}

void TVideoForm::ReadStatus() {
  ClearCameras();
  if (std::optional<TVideoServerStatus> status = FReader->ReadStatus()) FStatus = *status;
  const TVideoChannelLayout& layout = FReader->Layout();
  for (std::uint32_t i = 0; i < FStatus.CameraCount; ++i) {
    auto record = std::make_unique<TCameraRecord>();
    if (!FSwitch) {
      QToolButton* button = MakeButton(CamPanel, "", static_cast<int>(i) * 31, std::to_string(i + 1));
      button->setObjectName(QString("CameraButton%1").arg(i + 1));
      button->setToolTip(platform::ToQString("камера " + std::to_string(i + 1)));
      button->setIcon(CameraGlyph());
      button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      QFont font = button->font();
      font.setBold(true);
      button->setFont(font);
      FCameraGroup->addButton(button);
      TCameraRecord* target = record.get();
      connect(button, &QToolButton::clicked, this, [this, target] { CameraButtonClick(target); });
      button->show();
      record->Button = button;
      CamPanel->setFixedWidth(static_cast<int>(i) * 31 + 39);
    }
    FCameras.push_back(std::move(record));
    if (TClientIPC* client = FReader->Client()) {
      client->Subscribe(Handle(), layout.FrameEvent(i));
      client->Subscribe(Handle(), layout.HeaderEvent(i));
    }
    if (i == 0) {
      FCurrentCamera = FCameras[0].get();
      if (FCurrentCamera->Button) FCurrentCamera->Button->setChecked(true);
    }
    ReadHeader(i);
  }
  Repaint();
  CameraOptionsButton->setEnabled(FStatus.CameraCount != 0);
}

void TVideoForm::ClearCameras() {
  FCurrentCamera = nullptr;
  TClientIPC* client = FReader ? FReader->Client() : nullptr;
  const TVideoChannelLayout layout;
  for (std::size_t i = 0; i < FCameras.size(); ++i) {
    if (QToolButton* button = FCameras[i]->Button) {
      FCameraGroup->removeButton(button);
      delete button;
    }
    if (client) {
      client->Unsubscribe(Handle(), layout.FrameEvent(static_cast<std::uint32_t>(i)));
      client->Unsubscribe(Handle(), layout.HeaderEvent(static_cast<std::uint32_t>(i)));
    }
  }
  FCameras.clear();
}

void TVideoForm::ReadHeader(std::uint32_t i) {
  if (i >= FCameras.size()) return;
  TCameraRecord& camera = *FCameras[i];
  if (FReader->ReadHeader(i, camera) && &camera == FCurrentCamera) Repaint();
}

void TVideoForm::ReadFrame(std::uint32_t i) {
  if (i >= FCameras.size()) return;
  TCameraRecord& camera = *FCameras[i];
  // A notice handled late finds the newest frame read already: its stamp says so, and the frame is
  // not read again.
  if (!FReader->ReadFrame(i, camera, true)) return;
  camera.HasFrame = true;
  if (camera.Stamp.Sequence != 0 && (camera.Seen.empty() || !(camera.Seen.back() == camera.Stamp))) {
    camera.Seen.push_back(camera.Stamp);
    if (camera.Seen.size() > MaxSeenStamps) camera.Seen.pop_front();
  }
  FRefusals.erase(static_cast<int>(i));  // its objects are sound again
  SettleWaitingPhotos();
  if (&camera == FCurrentCamera) Repaint();
  const bool plateCamera = static_cast<int>(i) == FOcrCamera || (i == 0 && FSwitch);
  if (plateCamera && FRossiPotok6.Loaded())
    FRossiPotok6.AddFrame(camera.Frame->Width(), camera.Frame->Height(), camera.Frame->Bits());
}

void TVideoForm::CameraButtonClick(TCameraRecord* camera) {
  FCurrentCamera = camera;
  if (camera->Button) camera->Button->setChecked(true);
  Repaint();
}

void TVideoForm::CameraOptionsButtonClick() {
  const int current = CurrentCamera();
  if (current < 0) return;
  if (TClientIPC* client = FReader->Client())
    client->PostToServer(FReader->Layout().CmdCameraSettings, static_cast<std::uint32_t>(current));
}

void TVideoForm::ShowOriginalSizeMIClick() {
  FUnscaled = !FUnscaled;
  ShowOriginalSizeMI->setChecked(FUnscaled);
  Repaint();
}

void TVideoForm::SaveVideoRatioMenuItemClick() {
  FKeepAspect = !FKeepAspect;
  SaveVideoRatioMenuItem->setChecked(FKeepAspect);
  if (IniFile) IniFile->WriteBool("video", "SaveVideoRatio", FKeepAspect);
  Repaint();
}

void TVideoForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  VideoPanelResize();
}

void TVideoForm::VideoPanelResize() { FBackBuffer = QImage(); }

void TVideoForm::ProcbusReport(int block, int error, const std::string& text) {
  Logger.Error("Видео: %s", text.c_str());
  if (block == IPCReportLog) return;
  const TVideoChannelLayout& layout = FReader->Layout();
  int camera = WholeChannel;
  if (block >= layout.FrameBlockBase && block < layout.FrameBlockBase + MaxVideoCameras)
    camera = block - layout.FrameBlockBase;
  else if (block >= layout.HeaderBlockBase && block < layout.HeaderBlockBase + MaxVideoCameras)
    camera = block - layout.HeaderBlockBase;
  FRefusals[camera] = error;
  Repaint();
}

const char* TVideoForm::ShownMessage() const {
  if (const auto channel = FRefusals.find(WholeChannel); channel != FRefusals.end()) {
    const int error = channel->second;
    FRefusalText = error == EACCES ? RefusedChannelText : error == ENOSPC ? NoRoomChannelText : FailedChannelText;
    return FRefusalText.c_str();
  }
  if (!FStatus.Running) return NoServerText;
  if (!FCurrentCamera) return NoCamerasText;
  if (const auto camera = FRefusals.find(CurrentCamera()); camera != FRefusals.end()) {
    const char* format = camera->second == EACCES ? RefusedCameraText : camera->second == ENOSPC ? NoRoomCameraText : FailedCameraText;
    char text[sizeof RefusedCameraText + 16];
    std::snprintf(text, sizeof text, format, camera->first + 1);
    FRefusalText = text;
    return FRefusalText.c_str();
  }
  if (!FCurrentCamera->Header.Active) return NoSignalText;
  return nullptr;
}

bool TVideoForm::GivesPictures(std::size_t i) const {
  return i < FCameras.size() && FCameras[i]->Header.Active && !FRefusals.count(static_cast<int>(i)) &&
         !FRefusals.count(WholeChannel);
}

void TVideoForm::Repaint() { VideoPaintBox->update(); }

void TVideoForm::PaintVideo(QPainter& target) {
  const QSize size = VideoPaintBox->size();
  if (FBackBuffer.size() != size) FBackBuffer = QImage(size, QImage::Format_RGB32);
  if (FBackBuffer.isNull()) return;
  QPainter painter(&FBackBuffer);
  painter.setPen(ToQColor(clGray));
  painter.setFont(font());
  const QRect r(QPoint(0, 0), size);
  const char* message = ShownMessage();
  const bool noSignal = message == NoSignalText;
  const bool refused = message == FRefusalText.c_str();
  const TColor fill = noSignal ? clBlue : refused ? clMaroon : clBtnFace, ink = noSignal || refused ? clWhite : clBlack;
  static const TVideoBitmap NoFrame(0, 0, 3);
  const TVideoBitmap& frame = FCurrentCamera ? *FCurrentCamera->Frame : NoFrame;
  if (message) {
    painter.fillRect(r, ToQColor(fill));
    painter.setPen(ToQColor(ink));
    DrawTextCentered(painter, r.left(), r.top(), r.right() + 1, r.bottom() + 1, message);
    painter.end();
  } else if (FUnscaled) {
    painter.fillRect(r, ToQColor(clBlue));
    painter.end();
    frame.StretchInto(FBackBuffer, QRect(0, 0, frame.Width(), frame.Height()));
  } else if (FKeepAspect) {
    painter.fillRect(r, ToQColor(clBlack));
    painter.end();
    const TRect fit = FitRect(TRect{0, 0, r.width(), r.height()}, TRect{0, 0, frame.Width(), frame.Height()});
    frame.StretchInto(FBackBuffer, QRect(fit.Left, fit.Top, fit.Width(), fit.Height()));
  } else {
    painter.end();
    frame.StretchInto(FBackBuffer, r);
  }
  target.drawImage(0, 0, FBackBuffer);
}

// --- photos and readings ---

void TVideoForm::NoteStand(std::uint32_t waitedMs) {
  if (waitedMs < NoticeGapMs) return;
  const std::uint32_t now = FClock.TickMs();
  FStands.Note(now - waitedMs, now);
}

std::uint32_t TVideoForm::TickOf(TDateTime time) const {
  const double agoMs = (FClock.Now() - time) * MsPerDay;
  return FClock.TickMs() - static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(agoMs)));
}

TVideoForm::TMomentFrame TVideoForm::FrameOfMoment(std::size_t i, std::uint32_t tick, bool decideNow,
                                                   const TFramePhoto::TFrameBefore* before) {
  if (i >= FCameras.size()) return {TFramePickResult::None, nullptr, 0};
  TCameraRecord& camera = *FCameras[i];
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The frames of the camera's present run: the one in hand when its time is known, and the
    // ones the server keeps (another run's, a camera that had this place before, are not it).
    int filled = 0;
    const std::vector<TVideoFrameReader::TKeptFrame> kept = FReader->ReadKeptHeads(static_cast<std::uint32_t>(i), &filled);
    std::uint32_t source = camera.Stamp.Sequence != 0 ? camera.Stamp.Source : 0;
    std::int64_t newest = 0;
    for (const auto& k : kept)
      if (source == 0 && k.Head.CaptureUs >= newest) newest = k.Head.CaptureUs, source = k.Head.Source;
    std::vector<TFrameCandidate> candidates;
    constexpr int InHand = -1, Before = -2;
    const bool inHandKnown = camera.HasFrame && camera.Stamp.Sequence != 0;
    const std::uint32_t inHandTick = static_cast<std::uint32_t>(camera.Stamp.CaptureUs / 1000);
    if (inHandKnown) candidates.push_back({inHandTick, InHand, camera.Stamp.Sequence});
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (kept[k].Head.Source == source && !(camera.Stamp.Sequence == kept[k].Head.Sequence && camera.HasFrame))
        candidates.push_back(
            {static_cast<std::uint32_t>(kept[k].Head.CaptureUs / 1000), static_cast<int>(k), kept[k].Head.Sequence});
    // what the frames seen in hand tell of the capture, after the takeable ones
    for (const TVideoFrameStamp& seen : camera.Seen)
      if (seen.Source == source)
        candidates.push_back({static_cast<std::uint32_t>(seen.CaptureUs / 1000), InHand, seen.Sequence, true});
    // last, so that the same frame in hand or kept is taken as such
    if (before && before->Frame)
      candidates.push_back({before->CaptureTick, Before});
    // Decided by the frames' own times, never by the camera's state: a capture server that stood
    // longer than its signal timeout says "no signal" as it goes on, and its next frame may still
    // be of the moment's second.
    const bool moreMayCome = !decideNow;
    const TFramePick pick = PickFrame(candidates, tick, FClock.TickMs(), PhotoReachMs, FrameWaitMs, moreMayCome);
    if (pick.Result == TFramePickResult::None) {
      TMomentFrame none{TFramePickResult::None, nullptr, 0};
      none.WithinMs = PhotoReachMs;
      none.LastBeforeGap = pick.LastBeforeGap;
      for (const TFrameCandidate& c : candidates) {
        const std::int32_t offset = static_cast<std::int32_t>(c.CaptureTick - tick);
        if (offset <= 0 && (none.BeforeMs < 0 || -offset < none.BeforeMs)) none.BeforeMs = -offset;
        if (offset > 0 && (none.AfterMs < 0 || offset < none.AfterMs)) none.AfterMs = offset;
        if (c.Index < 0) continue;
        none.KeptBefore = none.KeptBefore || offset <= 0;
        if (offset > 0 && (none.KeptAfterMs < 0 || offset < none.KeptAfterMs)) none.KeptAfterMs = offset;
      }
      // the slot the server is copying into counts: a ring that keeps copying is full
      none.KeptFull = filled >= KeptFrameSlots;
      // a frame within reach left out, before or after: the moment fell in a gap of the camera's capture
      const auto withinReach = [](std::int32_t ms) { return ms >= 0 && ms <= static_cast<std::int32_t>(PhotoReachMs); };
      if (withinReach(none.BeforeMs) || withinReach(none.AfterMs))
        if (const std::uint32_t spacing = UsualSpacingMs(candidates, tick); spacing != 0)
          none.WithinMs = std::min(PhotoReachMs, 2 * spacing);
      return none;
    }
    if (pick.Result == TFramePickResult::Wait) {
      TMomentFrame wait{TFramePickResult::Wait, nullptr, 0};
      if (inHandKnown && static_cast<std::int32_t>(inHandTick - tick) <= 0) wait.InHandBefore = {camera.Frame, inHandTick};
      return wait;
    }
    if (pick.Index == InHand) return {TFramePickResult::Take, camera.Frame, pick.OffsetMs};
    if (pick.Index == Before) return {TFramePickResult::Take, before->Frame, pick.OffsetMs};
    const TVideoFrameReader::TKeptFrame& chosen = kept[static_cast<std::size_t>(pick.Index)];
    for (const TKeptCopy& copy : FKeptCopies)
      if (copy.Camera == i && copy.Head == chosen.Head) return {TFramePickResult::Take, copy.Frame, pick.OffsetMs};
    if (TVideoBitmapPtr frame = FReader->ReadKeptFrame(static_cast<std::uint32_t>(i), chosen)) {
      FKeptCopies.push_back({i, chosen.Head, frame});
      while (FKeptCopies.size() > 2 * KeptFrameCameras) FKeptCopies.pop_front();
      return {TFramePickResult::Take, frame, pick.OffsetMs};
    }
    // replaced since its head was read: the server moved on; look again
  }
  return {decideNow ? TFramePickResult::None : TFramePickResult::Wait, nullptr, 0};
}

std::string TVideoForm::MissedCause(const TFramePhoto& photo, const TMomentFrame& frame) const {
  char text[320];
  const auto seconds = [](std::int64_t ms) { return static_cast<double>(ms) / 1000.0; };
  // the frames' distances are from the moment picked (a retake's is later), the line's from the axle
  const std::int64_t retakeMs = static_cast<std::int32_t>(photo.PickTick - photo.Tick);
  if (frame.KeptFull && !frame.KeptBefore && frame.KeptAfterMs >= 0 && !frame.LastBeforeGap) {
    // Every kept frame is younger than the moment: its frames were overwritten before the photo
    // was decided (whatever was in hand before the moment, the frames between are gone). Late,
    // and whose the delay was, this program's own or the scales server's, when one of them alone
    // explains it.
    const std::uint32_t decidedTick = FClock.TickMs();
    const TLateness late = WhyNotKept(photo.Tick, photo.HandledTick - photo.WindowLateMs, decidedTick,
                                      static_cast<std::uint32_t>(frame.KeptAfterMs), FStands);
    switch (late.Cause) {
      case TLateCause::Program:
        std::snprintf(text, sizeof text, "программа стояла %.1f с и дошла до оси, когда её кадров уже не хранилось",
                      seconds(late.ProgramMs));
        break;
      case TLateCause::ScalesServer:
        std::snprintf(text, sizeof text,
                      "ось пришла от сервера весов с опозданием %.1f с, когда её кадров уже не хранилось",
                      seconds(late.ScalesMs));
        break;
      case TLateCause::NotSingledOut:
        std::snprintf(text, sizeof text,
                      "её кадров уже не хранилось, и причина не выделяется: ось пришла в программу через %.1f с, "
                      "программа стояла %.1f с, кадр выбирался через %.1f с после оси, а старейший хранимый кадр "
                      "снят через %.1f с после неё",
                      seconds(static_cast<std::int32_t>(photo.HandledTick - photo.WindowLateMs - photo.Tick)),
                      seconds(late.ProgramMs), seconds(static_cast<std::int32_t>(decidedTick - photo.Tick)),
                      seconds(frame.KeptAfterMs + retakeMs));
        break;
    }
  } else {
    return GapCause(frame.BeforeMs, frame.AfterMs, retakeMs);
  }
  return text;
}

void TVideoForm::SettlePhoto(const std::shared_ptr<TFramePhoto>& photo, bool decideNow) {
  bool decided = false;
  for (std::size_t i = 0; i < photo->Slots.size(); ++i) {
    if (!photo->Waiting[i]) continue;
    TFramePhoto::TFrameBefore& before = photo->Before[i];
    const TMomentFrame frame = FrameOfMoment(i, photo->PickTick, decideNow, &before);
    if (frame.Result == TFramePickResult::Wait) {
      if (frame.InHandBefore.Frame &&
          (!before.Frame || static_cast<std::int32_t>(frame.InHandBefore.CaptureTick - before.CaptureTick) > 0))
        before = frame.InHandBefore;
      continue;
    }
    before = {};
    photo->Waiting[i] = false;
    decided = true;
    if (frame.Result == TFramePickResult::Take) {
      photo->Slots[i] = frame.Frame;
      photo->OffsetsMs[i] = frame.OffsetMs;
      Logger.Trace("Видео: фото %s, камера %d: кадр, снятый %+d мс от %+d мс после оси", PhotoName(*photo).c_str(),
                   static_cast<int>(i) + 1, frame.OffsetMs, static_cast<std::int32_t>(photo->PickTick - photo->Tick));
    } else if (!photo->Slots[i]) {
      photo->Missed[i] = true;   // a retake that finds nothing keeps the frame it had
      photo->MissedWhy[i] = MissedCause(*photo, frame);
      photo->MissedWithinMs[i] = frame.WithinMs;
      photo->MissedBeforeGap[i] = frame.LastBeforeGap;
      photo->MissedRetakeMs[i] = static_cast<std::int32_t>(photo->PickTick - photo->Tick);
      if (photo->NoSignal[i]) photo->MissedWhy[i] = NoSignalCause + ("; " + photo->MissedWhy[i]);
    }
  }
  if (decided || !photo->IsWaiting()) QueuePlateRead(photo);
}

void TVideoForm::SettleWaitingPhotos() {
  for (const std::shared_ptr<TFramePhoto>& photo : FFrameBuffer)
    if (photo->IsWaiting()) SettlePhoto(photo, false);
  if (FTarget && FTarget->IsWaiting()) SettlePhoto(FTarget, false);   // dropped from the buffer during its cycle
  SettleSnapshots(false);
  ArmSettleTimer();
}

void TVideoForm::ArmSettleTimer() {
  bool waiting = !FSnapshots.empty() || (FTarget && FTarget->IsWaiting());
  for (const std::shared_ptr<TFramePhoto>& photo : FFrameBuffer) waiting = waiting || photo->IsWaiting();
  if (waiting && !SettleTimer->isActive()) {
    FSettleArmedUs = platform::MonotonicClockUs();
    SettleTimer->start();
  }
}

std::shared_ptr<TFramePhoto> TVideoForm::BufferedPhoto(TDateTime time) const {
  for (const std::shared_ptr<TFramePhoto>& photo : FFrameBuffer)
    if (photo->TimeStamp == time) return photo;
  return nullptr;
}

void TVideoForm::StartSlots(TFramePhoto& photo) const {
  for (std::size_t i = 0; i < photo.Slots.size(); ++i) {
    // A camera the capture server says has no signal is still looked for in the frames of the
    // moment: a server that stood longer than its signal timeout says so as it goes on, though it
    // kept the frames of the moment or captures one within its second. When none comes, the
    // record's line says what the server said.
    photo.Before[i] = {};
    photo.Missed[i] = false;
    photo.MissedBeforeGap[i] = false;
    photo.MissedWhy[i].clear();
    if (photo.Slots[i]) {
      photo.Waiting[i] = true;
      photo.NoSignal[i] = false;
      continue;
    }
    const bool refused = FRefusals.count(static_cast<int>(i)) || FRefusals.count(WholeChannel);
    photo.Waiting[i] = i < FCameras.size() && !refused;
    photo.NoSignal[i] = photo.Waiting[i] && !FCameras[i]->Header.Active;
  }
}

void TVideoForm::DropSparePhotos() {
  // Oldest first, and never one that something still waits for: its vehicle would be saved
  // without the photo that was taken for it.
  for (auto it = FFrameBuffer.begin(); it != FFrameBuffer.end() && FFrameBuffer.size() > MaxBufferedPhotos;) {
    const TFramePhoto& photo = **it;
    if (photo.IsWaiting() || photo.Held || photo.PlatePending()) ++it;
    else it = FFrameBuffer.erase(it);
  }
}

void TVideoForm::BufferFrame(unsigned char isStatic, TDateTime time) {
  auto photo = std::make_shared<TFramePhoto>();
  photo->TimeStamp = time;
  photo->Tick = photo->PickTick = TickOf(time);
  photo->HandledTick = FClock.TickMs();
  // how long the axle's message waited here, not counting the time the scales server held it
  photo->WindowLateMs = static_cast<std::uint32_t>(platform::CurrentMessageQueuedUs() / 1000);
  NoteStand(photo->WindowLateMs);
  StartSlots(*photo);
  FFrameBuffer.push_back(photo);
  SettleWaitingPhotos();   // this one, and the ones whose frames could no longer come nearer
  DropSparePhotos();
  if ((isStatic == 1 && (FSwitch || FOcr)) || FCameraDelay != 0) {
    // The photo whose cycle this axle restarts: its retake follows the axles' own times, not the
    // order this thread gets to them. The cycle would have retaken it by now when this axle came
    // CameraDelay or more after it (a burst of axles handled after a hold); it is retaken from
    // the kept frames of that moment. An axle nearer than that leaves it as it is, its plate read
    // as it stands.
    if (FTarget && FTarget != photo && FTarget->RetakeDue) {
      if (static_cast<std::int32_t>(photo->Tick - FTarget->Tick) >= FCameraDelay) {
        Retake(FTarget);
      } else {
        FTarget->RetakeDue = false;
        QueuePlateRead(FTarget);
      }
    }
    // The other way round: the cycle retook the photo before it, and this axle, reported late,
    // came within CameraDelay of it; on time it would have restarted the cycle first.
    if (FRetaken && FRetaken != photo && static_cast<std::int32_t>(photo->Tick - FRetaken->Tick) < FCameraDelay)
      UndoRetake(FRetaken);
    FRetaken.reset();
    FTarget = photo;
    photo->RetakeDue = FCameraDelay != 0 && !FSwitch;
    // its plate is read, even when the next axle restarts the cycle before its OCR start step runs
    // (axles handled one right after another after a stall)
    if (FOcr) photo->Plate = TFramePhoto::TPlate::Wanted;
    photo->PlateWhenHeld = isStatic == 0;
    FCycle.Start();
    ControlTimer->start(FCycle.IntervalMs());
  }
}

bool TVideoForm::PhotoWaiting(TDateTime time) {
  const std::shared_ptr<TFramePhoto> photo = BufferedPhoto(time);
  if (!photo) return false;
  if (photo->IsWaiting()) SettlePhoto(photo, false);
  return photo->IsWaiting() || photo->PlatePending();
}

void TVideoForm::HoldPhoto(TDateTime time) {
  const std::shared_ptr<TFramePhoto> photo = BufferedPhoto(time);
  if (!photo) return;
  photo->Held = true;
  QueuePlateRead(photo);   // once its plate slot is final
}

void TVideoForm::FindVehiclePhoto(unsigned char isStatic, TPhoto* photo, TOcrResult* reading) {
  const TDateTime t = photo->TimeStamp;
  const int b = isStatic ? FStaticBegin : FDynamicBegin;
  const int e = isStatic ? FStaticEnd : FDynamicEnd;
  if (const std::shared_ptr<TFramePhoto> buffered = BufferedPhoto(t)) {
    SettlePhoto(buffered, true);   // taken now: a frame not there yet will not be in it
    buffered->Held = false;
    photo->Clear();
    for (int slot = 0; slot < TPhoto::SlotCount && slot < static_cast<int>(buffered->Slots.size()); ++slot) {
      if (buffered->Slots[slot]) {
        const QImage picture = buffered->Slots[slot]->ToImage();
        photo->SetBitmap(slot, &picture);
      } else if (buffered->Missed[slot]) {
        const auto s = static_cast<std::size_t>(slot);
        // a retake's frames were looked for at its own moment, after the axle
        const std::int32_t retakeMs = buffered->MissedRetakeMs[s];
        char moment[64] = "первой оси", momentBefore[64] = "первой осью";
        if (retakeMs != 0) {
          std::snprintf(moment, sizeof moment, "момента %.1f с после первой оси", retakeMs / 1000.0);
          std::snprintf(momentBefore, sizeof momentBefore, "моментом %.1f с после первой оси", retakeMs / 1000.0);
        }
        Logger.Warning("Видео: ТС %s записано без фото камеры %d: %s (%s)",
                       FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", t).c_str(), slot + 1,
                       NoFrameText(buffered->MissedBeforeGap[s], buffered->MissedWithinMs[s], moment, momentBefore,
                                   "её фото")
                           .c_str(),
                       buffered->MissedWhy[s].c_str());
      }
    }
    photo->TimeStamp = t;
    if (FOcr && buffered->Plate == TFramePhoto::TPlate::Read && buffered->Reading.Confidence > 0) *reading = buffered->Reading;
    if (FOcr && buffered->PlatePending()) {
      Logger.Warning("Видео: номер ТС %s не прочитан: распознавание его фото не закончилось к записи",
                     FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", t).c_str());
      // nobody waits for it any more: a reading under way ends with its answer, one still to
      // begin is not begun
      if (buffered->Plate != TFramePhoto::TPlate::Reading) {
        buffered->Plate = TFramePhoto::TPlate::Read;
        std::erase(FPlateQueue, buffered);
      }
    }
    DropSparePhotos();
  } else if (!FCameras.empty()) {
    Logger.Warning("Видео: ТС %s записано без фото: для его первой оси фото не снималось",
                   FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", t).c_str());
  }
  if (!FOcr) {
    // the outside readers time their readings themselves: the best one around the vehicle
    const TDateTime lo = t + b / 86400000.0, hi = t + e / 86400000.0;
    reading->Confidence = 0;
    for (const TOcrResult& r : FReadings) {
      if (lo < r.Time && r.Time < hi && r.Confidence > reading->Confidence) *reading = r;
    }
  }
  if (FOcrImport) {
    FOcrImport->WindowBegin = b;
    FOcrImport->WindowEnd = e;
    FOcrImport->CameraPosition = FOcrCamera;
    FOcrImport->FindPlate(photo, reading);
  }
  ShowIdleStatus();
}

void TVideoForm::SaveSnapshot(const std::string& base, TDateTime time) {
  TPendingSnapshot snapshot{base, time, TickOf(time), {}};
  for (std::size_t i = 0; i < FCameras.size(); ++i)
    if (GivesPictures(i)) snapshot.Cameras.push_back(static_cast<int>(i));
  if (snapshot.Cameras.empty()) return;
  FSnapshots.push_back(std::move(snapshot));
  SettleSnapshots(false);
  ArmSettleTimer();
}

void TVideoForm::SettleSnapshots(bool decideNow) {
  for (auto it = FSnapshots.begin(); it != FSnapshots.end();) {
    TPendingSnapshot& snapshot = *it;
    std::erase_if(snapshot.Cameras, [&](int i) {
      const TMomentFrame frame = FrameOfMoment(static_cast<std::size_t>(i), snapshot.Tick, decideNow);
      if (frame.Result == TFramePickResult::Take) {
        SaveGraphicAsJpeg(snapshot.Base + "_" + std::to_string(i) + ".jpg", frame.Frame->ToImage());
      } else if (frame.Result == TFramePickResult::None) {
        Logger.Warning("Видео: снимок оси %s камеры %d не записан: %s (%s)",
                       FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", snapshot.Time).c_str(), i + 1,
                       NoFrameText(frame.LastBeforeGap, frame.WithinMs, "оси", "осью", "её снимок").c_str(),
                       (frame.KeptFull && !frame.KeptBefore && frame.KeptAfterMs >= 0
                            ? std::string("её кадров уже не хранилось")
                            : GapCause(frame.BeforeMs, frame.AfterMs, 0))
                           .c_str());
      }
      return frame.Result != TFramePickResult::Wait;
    });
    it = snapshot.Cameras.empty() ? FSnapshots.erase(it) : std::next(it);
  }
}

void TVideoForm::OnOcrResult() {
  if (!FOcr) return;
  // A notice while a reading is asked fetches that frame's answer (or finds it taken already: a
  // notice of a reading fetched at the end of a wait, or emptied); between readings whatever the
  // reader has is of no photo that waits, and is dropped.
  if (FPlateReading) TakePlateAnswer(true);
  else EmptyReader();
}

bool TVideoForm::TakePlateAnswer(bool noticed) {
  char text[OcrResultSize] = {};
  int value = 0;
  FOcr->GetResult(text, &value);
  const std::string plate(text, strnlen(text, sizeof text));
  if (plate.empty() && value == 0) return false;   // nothing waiting
  const std::shared_ptr<TFramePhoto> photo = std::exchange(FPlateReading, nullptr);
  PlateTimer->stop();
  photo->Plate = TFramePhoto::TPlate::Read;
  if (!noticed) {
    // A lost notice is named only where this program ran throughout the wait: one that stood may
    // not have handled yet a notice waiting in its queue.
    const std::string moment = FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", photo->TimeStamp);
    const std::uint32_t now = FClock.TickMs();
    const std::uint32_t stoodMs = FStands.StoodMs(FPlateAskedTick, now);
    // a program that stood came to the end of the wait that much late: the wait it tells of holds the stand
    const int waitedMs = std::max(PlateReadWaitMs + (FPlateLastLook ? PlateLastLookMs : 0),
                                  stoodMs == 0 ? 0 : static_cast<std::int32_t>(now - FPlateAskedTick));
    if (stoodMs == 0)
      Logger.Warning("Видео: номер фото ТС %s взят по истечении %d мс ожидания: извещения распознавания о нём к тому "
                     "времени не было",
                     moment.c_str(), waitedMs);
    else
      Logger.Info("Видео: номер фото ТС %s взят по истечении %d мс ожидания, из которых программа стояла %.1f с: "
                  "извещения распознавания о нём она к тому времени не обработала",
                  moment.c_str(), waitedMs, stoodMs / 1000.0);
  }
  // read from the photo's own frame: its time is the frame's
  const std::size_t slot = static_cast<std::size_t>(photo->PlateSlot);
  const std::int32_t frameMs = photo->FromMomentMs(slot);
  if (plate.empty()) {
    // the vehicle goes without a plate: the installer looks at that photo's frame
    Logger.Warning("Видео: номер ТС %s не прочитан: на кадре камеры %d его фото (%+d мс от оси) распознавание номер "
                   "не нашло",
                   FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", photo->TimeStamp).c_str(), photo->PlateSlot + 1, frameMs);
  } else {
    Logger.Trace("Видео: номер фото %s прочитан: \"%s\" (%d %%)", PhotoName(*photo).c_str(), plate.c_str(),
                 QualityPercent(value));
  }
  const TDateTime frameTime = photo->TimeStamp + frameMs / MsPerDay;
  if (!plate.empty()) photo->Reading = {frameTime, plate, QualityPercent(value)};
  AddOcrResult(frameTime, plate, QualityPercent(value));
  // a second answer of the same frame goes with the rest
  EmptyReader();
  ReadNextPlate();
  return true;
}

void TVideoForm::EmptyReader() {
  // Bounded: a reader that never says it has nothing more keeps the rest.
  constexpr int MaxDropped = 100;
  FOcr->Stop();
  for (int dropped = 0; dropped < MaxDropped; ++dropped) {
    char text[OcrResultSize] = {};
    int value = 0;
    FOcr->GetResult(text, &value);
    const std::string plate(text, strnlen(text, sizeof text));
    if (plate.empty() && value == 0) return;
    if (plate.empty()) continue;   // a frame read without a plate: nothing is lost
    // What it can be: a late answer of the frame given last, given up; a second answer of it; a
    // reading of no frame at all. Warned of once a frame, so a reader that floods is no flood.
    const std::string last = FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", FPlateLast.Time);
    char line[256];
    if (FPlateLast.Given && FPlateLast.GivenUp)
      std::snprintf(line, sizeof line,
                    "Видео: номер \"%s\" (%d %%) прочитан поздно, с кадра фото ТС %s, которое уже осталось без номера: "
                    "отброшен",
                    plate.c_str(), QualityPercent(value), last.c_str());
    else if (FPlateLast.Given)
      std::snprintf(line, sizeof line, "Видео: номер \"%s\" (%d %%) дан распознаванием ещё раз, после номера фото ТС %s: "
                    "отброшен",
                    plate.c_str(), QualityPercent(value), last.c_str());
    else
      std::snprintf(line, sizeof line, "Видео: номер \"%s\" (%d %%) дан распознаванием, когда ему не давали кадра: отброшен",
                    plate.c_str(), QualityPercent(value));
    if (FPlateDropSaid) {
      Logger.Trace("%s", line);
    } else {
      Logger.Warning("%s", line);
      FPlateDropSaid = true;
    }
  }
  Logger.Warning("Видео: распознавание номера отдало %d номеров подряд, когда ни одного не ждали: остальные оставлены в "
                 "нём",
                 MaxDropped);
}

TConstVideoBitmapPtr TVideoForm::PlateFrame(const TFramePhoto& photo) const {
  const int slot = FOcrCamera;
  if (slot < 0 || slot >= static_cast<int>(photo.Slots.size())) return nullptr;
  const TConstVideoBitmapPtr& frame = photo.Slots[static_cast<std::size_t>(slot)];
  return frame && !frame->IsEmpty() ? frame : nullptr;   // the reader is never given an empty frame
}

void TVideoForm::QueuePlateRead(const std::shared_ptr<TFramePhoto>& photo) {
  if (!FOcr || photo->Plate != TFramePhoto::TPlate::Wanted || photo->IsWaiting() || photo->RetakeDue) return;
  if (photo->PlateWhenHeld && !photo->Held) return;
  if (!PlateFrame(*photo)) {
    photo->Plate = TFramePhoto::TPlate::Read;   // no frame of its moment: no plate either
    return;
  }
  photo->Plate = TFramePhoto::TPlate::Queued;
  photo->PlateSlot = FOcrCamera;
  FPlateQueue.push_back(photo);
  ReadNextPlate();
}

void TVideoForm::ReadNextPlate() {
  if (!FOcr || FPlateReading) return;
  while (!FPlateQueue.empty()) {
    const std::shared_ptr<TFramePhoto> photo = FPlateQueue.front();
    FPlateQueue.pop_front();
    const TConstVideoBitmapPtr frame = PlateFrame(*photo);
    if (!frame) {
      photo->Plate = TFramePhoto::TPlate::Read;
      continue;
    }
    // One frame at a time, the reader emptied first: the first reading it gives from here on is
    // this frame's.
    EmptyReader();
    FPlateReading = photo;
    photo->Plate = TFramePhoto::TPlate::Reading;
    FPlateLastLook = false;
    FPlateLast = {true, photo->TimeStamp, false};
    FPlateDropSaid = false;
    Logger.Trace("Видео: номер фото %s читается с кадра камеры %d (%+d мс от оси)", PhotoName(*photo).c_str(),
                 photo->PlateSlot + 1, photo->FromMomentMs(static_cast<std::size_t>(photo->PlateSlot)));
    FPlateAskedTick = FClock.TickMs();
    FOcr->Start();
    FOcr->AddFrame(frame);
    StartPlateTimer(PlateReadWaitMs);
    return;
  }
}

void TVideoForm::StartPlateTimer(int waitMs) {
  FPlateDueUs = platform::MonotonicClockUs() + std::int64_t{waitMs} * 1000;
  PlateTimer->start(waitMs);
}

void TVideoForm::PlateTimerTimer() {
  // a timer this late says the window stood meanwhile
  NoteStand(static_cast<std::uint32_t>(std::max<std::int64_t>(platform::MonotonicClockUs() - FPlateDueUs, 0) / 1000));
  if (!FPlateReading) return;
  if (TakePlateAnswer(false)) return;   // there all the same: its notice did not come
  if (!FPlateLastLook) {
    FPlateLastLook = true;
    StartPlateTimer(PlateLastLookMs);
    return;
  }
  Logger.Warning("Видео: распознавание номера не ответило за %d мс на фото ТС %s: номер этого фото не прочитан",
                 PlateReadWaitMs, FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", FPlateReading->TimeStamp).c_str());
  FPlateReading->Plate = TFramePhoto::TPlate::Read;
  FPlateReading.reset();
  FPlateLast.GivenUp = true;
  // what it says of that frame from here on is dropped
  EmptyReader();
  ReadNextPlate();
}

void TVideoForm::AddOcrResult(TDateTime time, const std::string& text, int confidence) {
  if (text.empty()) {
    ShowIdleStatus();
    return;
  }
  char line[128];
  std::snprintf(line, sizeof line, "%s (%d %%)", text.c_str(), confidence);
  StatusLbl->setText(platform::ToQString(line));
  while (FReadings.size() > MaxReadings - 1) FReadings.pop_front();
  FReadings.push_back({time, text, confidence});
}

void TVideoForm::RossiPotokTimerTimer() {
  while (FRossiPotok6.Poll()) {
    const std::string& type = FRossiPotok6.MessageType();
    const char* raw = FRossiPotok6.RawMessage().c_str();
    if (type == "CarID") {
      if (FRossiPotok6.Value("Final") == "true") {
        const TOcrResult& result = FRossiPotok6.Result();
        AddOcrResult(result.Time, result.Text, result.Confidence);
      }
    } else if (type == "Warning") {
      StatusLbl->setText(platform::ToQString(FRossiPotok6.WarningText()));
      Logger.Warning("RP6 %s", raw);
    } else if (type == "Error") {
      StatusLbl->setText(platform::ToQString("Сбой в модуле распознавания!"));
      Logger.Error("RP6 %s", raw);
    } else if (type != "Info" && type != "Screenshot" && type != "StopLight") {
      Logger.Trace("RP6 %s", raw);
    }
  }
}

// --- video switch and control cycle ---

void TVideoForm::SelectChannel(int channel) {
  if (FSwitch) FSwitch->SetChannel(static_cast<unsigned char>(channel));
  UpdateSwitchButtons();
}

void TVideoForm::UpdateSwitchButtons() {
  if (!FSwitch) {
    for (QToolButton* button : {Cam1Btn, Cam2Btn, CheckCamRouterBtn}) button->hide();
    return;
  }
  if (FSwitch->IsOpen()) {
    Cam1Btn->show();
    Cam2Btn->show();
    CheckCamRouterBtn->hide();
    const unsigned char channel = FSwitch->GetChannel();
    Cam1Btn->setChecked(channel == 0);
    Cam2Btn->setChecked(channel == 1);
    CamPanel->setFixedWidth(72);
    if (StatusLbl->text() == platform::ToQString(NoSwitchText)) ShowIdleStatus();
  } else {
    Cam1Btn->hide();
    Cam2Btn->hide();
    CheckCamRouterBtn->show();
    CamPanel->setFixedWidth(34);
    StatusLbl->setText(platform::ToQString(NoSwitchText));
  }
}

TCycleConfig TVideoForm::CycleConfig() const {
  return {FSwitch != nullptr, FOcr != nullptr, FOcrCamera, FSwitchDelay, FOcrTime, FCameraDelay};
}

void TVideoForm::ControlTimerTimer() {
  FCycle.Tick(CycleConfig());
  if (!FCycle.Enabled()) {
    ControlTimer->stop();
    FTarget.reset();
  } else {
    ControlTimer->start(FCycle.IntervalMs());
  }
}

void TVideoForm::PutFrameInHand(TFramePhoto& photo, std::size_t i, int slot) {
  if (!GivesPictures(i) || slot < 0 || slot >= static_cast<int>(photo.Slots.size())) return;
  const TCameraRecord& camera = *FCameras[i];
  if (!camera.HasFrame) return;
  // A frame captured before the photo's moment (the switch had not turned yet) replaces none of
  // its pictures; a slot without one still takes it.
  const std::int32_t offsetMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(camera.Stamp.CaptureUs / 1000) - photo.PickTick);
  const bool older = camera.Stamp.Sequence == 0 || offsetMs < 0;
  if (older && photo.Slots[slot]) return;
  photo.Slots[slot] = camera.Frame;
  photo.OffsetsMs[slot] = camera.Stamp.Sequence != 0 ? offsetMs : 0;
  photo.Waiting[slot] = photo.Missed[slot] = false;
  photo.Before[static_cast<std::size_t>(slot)] = {};
}

void TVideoForm::PutCurrentFrame(int slot) {
  if (!FTarget || !FCurrentCamera) return;
  PutFrameInHand(*FTarget, static_cast<std::size_t>(CurrentCamera()), slot);
}

void TVideoForm::PutAllFrames() {
  if (!FTarget) return;
  Retake(FTarget);
  FRetaken = FTarget;
}

void TVideoForm::UndoRetake(const std::shared_ptr<TFramePhoto>& target) {
  TFramePhoto& photo = *target;
  // a plate read from the retake's frame keeps it
  if (photo.Plate == TFramePhoto::TPlate::Queued || photo.Plate == TFramePhoto::TPlate::Reading ||
      photo.Plate == TFramePhoto::TPlate::Read || photo.PickTick == photo.Tick)
    return;
  Logger.Trace("Видео: фото %s снова снимается на миг оси: следующая ось была раньше, чем через %d мс",
               PhotoName(photo).c_str(), FCameraDelay);
  // The retake's frames stay until a frame nearer the axle's own moment replaces them: after a
  // late axle the frames of that moment may be kept no longer, the oldest still kept further from
  // it than the retake's, and a photo never gives up a frame for none or for a further one.
  StartSlots(photo);
  photo.MoveMoment(photo.Tick);
  SettlePhoto(target, false);
  ArmSettleTimer();
}

void TVideoForm::Retake(const std::shared_ptr<TFramePhoto>& target) {
  // Each camera's frame nearest the moment CameraDelay after the photo's. The frame a slot holds
  // stays unless a nearer one is found: a retake the program got to late may find kept only
  // frames further from its moment than the one of the axle.
  TFramePhoto& photo = *target;
  photo.MoveMoment(photo.Tick + static_cast<std::uint32_t>(std::max(FCameraDelay, 0)));
  for (std::size_t i = 0; i < FCameras.size() && i < photo.Slots.size(); ++i)
    if (photo.Slots[i] || GivesPictures(i)) photo.Waiting[i] = true;
  photo.RetakeDue = false;
  SettlePhoto(target, false);
}

void TVideoForm::OcrStart() {
  // The plate is read from the photo's own plate camera frame once it is final (BufferFrame wanted
  // it as the cycle started).
  if (FOcr && FTarget) QueuePlateRead(FTarget);
}

// The reading of a photo's frame, once begun, ends with its answer or its wait: nothing to stop.
void TVideoForm::OcrStop() {}
