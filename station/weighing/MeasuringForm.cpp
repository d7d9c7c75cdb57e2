// The measuring window: scales-server client, regimes, controls and the dynamic axle path.
#include "station/weighing/MeasuringForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/entities/DECondition.h"
#include "database/WriteFailure.h"
#include "database/entities/DESession.h"
#include "journal/record/Journal.h"
#include "platform/PrivateFiles.h"
#include "platform/QtText.h"
#include "platform/WinMsg.h"
#include "scales_server/PeloMessages.h"
#include "station/packets/MeasurementPacket.h"
#include "station/weighing/MeasuringHost.h"
#include "station/weighing/ScalesClient.h"
#include "station/video/SvetoforForm.h"
#include "station/weighing/VehicleSave.h"
#include "station/weighing/VehicleWidgets.h"
#include "station/video/VideoForm.h"
#include "station/weighing/Voice.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"
#include "station/options/WeighingOptionPages.h"
#include "station/packets/PacketExchange.h"

using platform::ToQString;

TMeasuringForm* MeasuringForm = nullptr;

uint32_t RegimeToWire(int regime) { return regime == 2 ? pelo::PELO_REGIME_STATIC : pelo::PELO_REGIME_DYNAMIC; }

int RegimeFromSetting(int scalesRegime) { return scalesRegime == 1 ? 2 : scalesRegime == 2 ? 1 : 0; }

namespace {

int IniInt(const char* section, const char* key, int defaultValue) {
  return IniFile ? IniFile->ReadInteger(section, key, defaultValue) : defaultValue;
}

bool IniBool(const char* section, const char* key, bool defaultValue) {
  return IniFile ? IniFile->ReadBool(section, key, defaultValue) : defaultValue;
}

void SetColors(QWidget* w, const QColor& background, const QColor& text) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, text);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

TMeasuringForm::TMeasuringForm(TMeasuringHost* host) : FHost(host ? *host : DefaultMeasuringHost()) {
  // 1-2: the window and its controls; the hidden tab of the disconnected page
  setObjectName("MeasuringForm");
  setWindowTitle(ToQString("Измерение веса"));
  setMinimumSize(160, 200);
  resize(400, 200);
  FClient = std::make_unique<TScalesClient>(
      this, [this](uint32_t msg, uint32_t w, uint32_t l) { OnServerMessage(msg, w, l); }, FHost.Clock());
  LastWindowHandle = FClient->Handle();
  BuildControls();
  // Wide enough at first for every button's text ("фиксировать" was cut at 400 pixels).
  resize(std::max(width(), layout()->sizeHint().width()), height());
  ConnectStaticControls();
  UnsavedVehicles.Changed = [this] { ShowUnsavedVehicles(); };
  // 4: settings
  ScalesType = IniInt("config", "ScalesType", 0);
  BackStepsLeft = IniInt("config", "ResetAxleEnabled", 1);
  ReadStaticSettings();
  // 5: the detector with the recognition patterns
  AxlePath = std::make_unique<TAxlePath>(FHost.Clock(), Detector::LoadRecognitionPatterns(Options.ExeDir + "patterns.db3"));
  AxlePath->StartTimer = [this](int ms) { VehicleDetectorTimer->start(ms); };
  AxlePath->StopTimer = [this] { VehicleDetectorTimer->stop(); };
  AxlePath->DistanceViolated = [this] {
    DistanceWarning = true;
    WarningTimer->start();
  };
  AxlePath->Warn = [](const std::string& text) { Logger.Warning("%s", text.c_str()); };
  AxlePath->ServerHolding = [this] { return ServerMayHoldAxles(); };
  AxlePath->VehicleClosed = [this](TClosedVehicle& v) { ProcessClosedVehicle(v); };
  AxlePath->AxleQueued = [](const TAxle& axle) {
    if (VideoForm) VideoForm->BufferFrame(0, axle.Time);
  };
  // 6: the option pages
  RegisterWeighingOptionPages(PlayVehicleSound);
  // 7: the poll interval of the static regime
  StaticTimer->setInterval(std::max(IniInt("param", "ScaleQuery", 200), 10));
  // 8: the minimum distance, applied whatever the stored value
  const int position = TAxlePath::ClampDistancePosition(IniInt("param", "VehicleDistance", 10));
  {
    const QSignalBlocker block(DistanceTrackBar);
    DistanceTrackBar->setValue(position);
  }
  DistanceTrackBarChange(position);
  // 9-11: the voice side, the axle history and the packets
  VoiceSide = IniInt("config", "VoiceSide", 0);
  AxleHistoryRegime = IniBool("config", "AxleHistoryRegime", false);
  if (AxleHistoryRegime) OpenAxleHistory();
  NetTransmit = IniBool("config", "NetTransmit", false);
  // 11-12: the exchange of packets with other posts
  PacketExchange = std::make_unique<TPacketExchange>(Options.ExeDir, nullptr);
  PacketExchange->Imported = [this](TDEJournal& record) { ShowImportedVehicle(record); };
  PacketExchange->StatusChanged = [this](const std::string& text) {
    PacketExchangeLabel->setText(ToQString(text));
    PacketExchangeLabel->setToolTip(ToQString(text));
    PacketExchangeLabel->setVisible(!text.empty());
    PacketExchangeArea->setVisible(!text.empty());
    FitExchangeNotice();
  };
  // FormCreate
  Attached = AttachToServer();
  UpdateControls();
}

void TMeasuringForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitExchangeNotice();
}

// The notice takes only the height the indicator's least height, the scales line and the pages
// leave, at least one line; a longer text shows whole lines and scrolls by lines.
void TMeasuringForm::FitExchangeNotice() {
  if (!PacketExchangeArea || PacketExchangeArea->isHidden()) return;
  const int pages = PageControl->minimumSizeHint().height();
  const int info = (ScalesInfoPanel->isHidden()               ? 0
                    : ScalesInfoPanel->hasHeightForWidth() ? ScalesInfoPanel->heightForWidth(width())
                                                           : ScalesInfoPanel->sizeHint().height()) +
                   (UnsavedVehiclesLabel->isHidden() ? 0 : UnsavedVehiclesLabel->heightForWidth(width()));
  const int room = height() - IndicatorMinHeight - info - 2 - pages;
  const int line = PacketExchangeLabel->fontMetrics().lineSpacing();
  const int top = PacketExchangeLabel->margin();
  const int lines = std::max(1, (room - top) / line);
  const int whole = PacketExchangeLabel->heightForWidth(width());
  // a longer text shows its first lines whole and none of the next one
  const int shown = whole <= std::max(room, top + line) ? whole : top + lines * line;
  PacketExchangeArea->verticalScrollBar()->setSingleStep(line);
  PacketExchangeArea->setFixedHeight(std::max(shown, 1));
}

TMeasuringForm::~TMeasuringForm() {
  try {
    SaveVehicle();
  } catch (...) {
    // the lost vehicle is in the log already; the shutdown goes on
  }
  while (!FWaitingForPhotos.empty()) {
    try {
      SaveVehiclesWithPhotos(true);
    } catch (...) {
      // the same: logged, and the ones behind it are saved still
    }
  }
  // a last try for the kept vehicles and events; what the storage still refuses goes into the log
  UnsavedVehicles.Retry();
  while (UnsavedVehicles.Count() > 0 && UnsavedVehicles.Retry() > 0) {
  }
  UnsavedVehicles.LogLost();
  UnsavedVehicles.Changed = nullptr;
  UnsavedRetryTimer->stop();
  try {
    DetachFromServer();   // writes the disconnection into the event log
  } catch (const std::exception& e) {
    Logger.Error("Отключение от сервера весов при закрытии окна: %s", e.what());
  } catch (...) {
    Logger.Error("Отключение от сервера весов при закрытии окна: неизвестная ошибка");
  }
  VehicleDetectorTimer->stop();
  StaticTimer->stop();
  WarningTimer->stop();
  HistoryFile.reset();
  PacketExchange.reset();  // the mover is terminated and waited for
}

void TMeasuringForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  IndicatorPaintBox = new TIndicatorPaintBox([this] { return IndicatorView(); }, this);
  IndicatorPaintBox->setMinimumHeight(IndicatorMinHeight);
  layout->addWidget(IndicatorPaintBox, 1);

  ScalesInfoPanel = new QWidget(this);
  ScalesInfoPanel->setObjectName("ScalesInfoPanel");
  auto* infoLayout = new QHBoxLayout(ScalesInfoPanel);
  infoLayout->setContentsMargins(2, 1, 2, 1);
  ScalesInfoLabel = new QLabel(ScalesInfoPanel);
  ScalesInfoLabel->setObjectName("ScalesInfoLabel");
  ScalesInfoLabel->setAlignment(Qt::AlignCenter);
  ScalesInfoLabel->setWordWrap(true);
  infoLayout->addWidget(ScalesInfoLabel);
  layout->addWidget(ScalesInfoPanel);
  UnsavedVehiclesLabel = new QLabel(this);
  UnsavedVehiclesLabel->setObjectName("UnsavedVehiclesLabel");
  UnsavedVehiclesLabel->setWordWrap(true);
  UnsavedVehiclesLabel->setMargin(2);
  SetColors(UnsavedVehiclesLabel, QColor(0xC0, 0x00, 0x00), Qt::white);
  UnsavedVehiclesLabel->hide();
  layout->addWidget(UnsavedVehiclesLabel);
  // What the exchange with other posts holds back or disputes, while it lasts: never at the cost of
  // the reading or of a measuring control (FitExchangeNotice).
  PacketExchangeArea = new QScrollArea(this);
  PacketExchangeArea->setObjectName("PacketExchangeArea");
  PacketExchangeArea->setFrameShape(QFrame::NoFrame);
  PacketExchangeArea->setWidgetResizable(true);
  PacketExchangeArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PacketExchangeArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  PacketExchangeLabel = new QLabel;
  PacketExchangeLabel->setObjectName("PacketExchangeLabel");
  PacketExchangeLabel->setWordWrap(true);
  PacketExchangeLabel->setMargin(2);
  PacketExchangeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetColors(PacketExchangeLabel, QColor(0xC0, 0x00, 0x00), Qt::white);
  PacketExchangeArea->setWidget(PacketExchangeLabel);  // which shows it
  PacketExchangeLabel->hide();
  SetColors(PacketExchangeArea->viewport(), QColor(0xC0, 0x00, 0x00), Qt::white);
  PacketExchangeArea->hide();
  layout->addWidget(PacketExchangeArea);
  auto* separator = new QWidget(this);
  separator->setObjectName("SeparatorPanel");
  separator->setFixedHeight(2);
  layout->addWidget(separator);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->setDocumentMode(true);
  DynamicTabSheet = new QWidget;
  DynamicTabSheet->setObjectName("DynamicTabSheet");
  {
    auto* l = new QVBoxLayout(DynamicTabSheet);
    DistanceLbl = new QLabel(DynamicTabSheet);
    DistanceLbl->setObjectName("DistanceLbl");
    DistanceTrackBar = new QSlider(Qt::Horizontal, DynamicTabSheet);
    DistanceTrackBar->setObjectName("DistanceTrackBar");
    DistanceTrackBar->setRange(1, 50);
    DynamicSaveButton = new QPushButton(ToQString("сохранить"), DynamicTabSheet);
    DynamicSaveButton->setObjectName("DynamicSaveButton");
    l->addWidget(DistanceLbl);
    l->addWidget(DistanceTrackBar);
    l->addWidget(DynamicSaveButton);
  }
  StaticTabSheet = new QWidget;
  StaticTabSheet->setObjectName("StaticTabSheet");
  {
    auto* l = new QHBoxLayout(StaticTabSheet);
    auto button = [&](QPushButton*& b, const char* text, const char* name) {
      b = new QPushButton(ToQString(text), StaticTabSheet);
      b->setObjectName(name);
      l->addWidget(b);
    };
    button(FixButton, "фиксировать", "FixButton");
    button(StaticBackButton, "назад", "StaticBackButton");
    button(StaticCancelButton, "отмена", "StaticCancelButton");
    button(StaticSaveButton, "сохранить", "StaticSaveButton");
  }
  DisconnectedTabSheet = new QWidget;
  DisconnectedTabSheet->setObjectName("DisconnectedTabSheet");
  PageControl->addTab(DynamicTabSheet, ToQString("ДИНАМИКА"));
  PageControl->addTab(StaticTabSheet, ToQString("СТАТИКА"));
  PageControl->addTab(DisconnectedTabSheet, QString());
  PageControl->tabBar()->setTabVisible(2, false);
  PageControl->setCurrentIndex(2);
  FShownPage = 2;
  layout->addWidget(PageControl);

  VehicleDetectorTimer = new QTimer(this);
  VehicleDetectorTimer->setObjectName("VehicleDetectorTimer");
  VehicleDetectorTimer->setSingleShot(true);
  VehicleDetectorTimer->setInterval(500);
  StaticTimer = new QTimer(this);
  StaticTimer->setObjectName("StaticTimer");
  WarningTimer = new QTimer(this);
  WarningTimer->setObjectName("WarningTimer");
  WarningTimer->setInterval(5000);
  PhotoWaitTimer = new QTimer(this);
  PhotoWaitTimer->setObjectName("PhotoWaitTimer");
  PhotoWaitTimer->setSingleShot(true);
  PhotoWaitTimer->setInterval(20);
  UnsavedRetryTimer = new QTimer(this);
  UnsavedRetryTimer->setObjectName("UnsavedRetryTimer");
  UnsavedRetryTimer->setInterval(UnsavedRetryMs);

  connect(VehicleDetectorTimer, &QTimer::timeout, this, [this] {
    // Behind the axle reports already waiting for this thread: each of them closes the pending
    // vehicle first when it came after the wait, so a busy thread changes nothing that is stored.
    QMetaObject::invokeMethod(
        this,
        [this] {
          ReadAxleSettings();
          AxlePath->DetectorTimerDue();
        },
        Qt::QueuedConnection);
  });
  connect(WarningTimer, &QTimer::timeout, this, [this] { WarningTimerTimer(); });
  connect(PhotoWaitTimer, &QTimer::timeout, this, [this] { SaveVehiclesWithPhotos(false); });
  connect(UnsavedRetryTimer, &QTimer::timeout, this, [this] {
    UnsavedVehicles.Retry();
    SaveVehiclesWithPhotos(false);
    if (UnsavedVehicles.Count() == 0 && UnsavedVehicles.EventsWaiting() == 0 && FWaitingForPhotos.empty())
      UnsavedRetryTimer->stop();
  });
  connect(DistanceTrackBar, &QSlider::valueChanged, this, [this](int p) { DistanceTrackBarChange(p); });
  connect(DynamicSaveButton, &QPushButton::clicked, this, [this] { SaveVehicle(); });
  connect(StaticSaveButton, &QPushButton::clicked, this, [this] { SaveVehicle(); });
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

// ---- server ----

bool TMeasuringForm::AttachToServer() {
  std::string commandLine;
  if (const TScalesClient::TFind found = FClient->FindOrStart(Options.ExeDir, commandLine); found != TScalesClient::TFind::Found) {
    StartupError = found == TScalesClient::TFind::NotAnswering ? FClient->NotAnswering
                                                                 : "Не удаётся запустить модуль работы с весами: \n" + commandLine;
    return false;
  }
  // a server just started may take a moment: these queries wait longer than those of the weighing
  const uint32_t version =
      static_cast<uint32_t>(FClient->QueryParam(pelo::PARAM_PROTOCOL_VERSION, 0, FClient->AttachTimeoutMs)) & 0xFFFFu;
  const bool matched = version == static_cast<uint32_t>(pelo::kProtocolVersion);
  if (!matched)
    StartupError = "Версии протоколов PELO не совпадают. \nверсия программы: " + std::to_string(pelo::kProtocolVersion) +
                   "\nверсия сервера PELO: " + std::to_string(version) + "\nРабота с весами будет недоступна.";
  // asked whatever the version, so that the tabs show what the server offers
  AskCapabilities(FClient->AttachTimeoutMs);
  Regime = PreviousRegime = ChooseRegime();
  if (!matched) return false;
  FClient->Post(pelo::WM_PELO_LOGIN, FClient->Handle(), 0);
  return true;
}

int TMeasuringForm::QueryServer(int id, int argument) { return FClient->QueryParam(id, argument); }

bool TMeasuringForm::AskCapabilities(int timeoutMs) {
  // Once the server is silent it is only probed, as the static poll does, so that a hiccup holds
  // this thread for one query's wait at most.
  auto ask = [this, timeoutMs](int id) -> std::optional<uint32_t> {
    if (FClient->Silent()) {
      if (!FClient->ProbeDue()) return std::nullopt;
      return FClient->Probe(pelo::WM_PELO_GET_PARAM, static_cast<uint32_t>(id), 0);
    }
    return FClient->Query(pelo::WM_PELO_GET_PARAM, static_cast<uint32_t>(id), 0, timeoutMs);
  };
  std::optional<uint32_t> canStatic, canDynamic, canPlatforms;
  if (!(canStatic = ask(pelo::PARAM_CAN_STATIC)) || !(canDynamic = ask(pelo::PARAM_CAN_DYNAMIC)) ||
      !(canPlatforms = ask(pelo::PARAM_CAN_PLATFORMS))) {
    CapabilitiesUnknown = true;
    return false;
  }
  CanStatic = *canStatic != 0;
  CanDynamic = *canDynamic != 0;
  CanPlatforms = *canPlatforms != 0;
  CapabilitiesUnknown = false;
  return true;
}

void TMeasuringForm::AskCapabilitiesAgain() {
  if (!CapabilitiesUnknown || !Connected || !Attached) return;
  if (FClient->Silent() && !FClient->ProbeDue()) return;
  if (AskCapabilities()) RefreshRegime();
}

bool TMeasuringForm::ServerMayHoldAxles() {
  if (!Attached || !Connected || FClient->Server() == 0) return false;
  // while silent the server is asked only when a probe is due, as the static poll asks it
  if (FClient->Silent() && !FClient->ProbeDue()) return true;
  if (!FClient->Probe(pelo::WM_PELO_GET_PARAM, pelo::PARAM_PROTOCOL_VERSION, 0)) return true;
  // it goes on: what waited in the line comes now
  return static_cast<uint32_t>(FHost.Clock().TickMs() - FClient->AnsweredAgainTick()) <
         static_cast<uint32_t>(TAxlePath::QuietAfterAxleMs);
}

void TMeasuringForm::OnServerMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (!Attached) return;
  if (msg == pelo::WM_PELO_AXLE) OnAxle(wParam, lParam);
  else if (msg == pelo::WM_PELO_STATE) OnScalesState(static_cast<int>(wParam));
  // the server speaks again: what it offers is asked for once more, after the message
  if (CapabilitiesUnknown)
    QMetaObject::invokeMethod(this, [this] { AskCapabilitiesAgain(); }, Qt::QueuedConnection);
}

void TMeasuringForm::OnScalesState(int state) {
  TDESession* session = FHost.Session();
  if (state == pelo::SCALES_DISCONNECTED) {
    Connected = Connecting = ConnectionLost = false;
    StaticWeight = Platform1Weight = Platform2Weight = 0;
    WeightPresent = false;
    StaticTimer->stop();
    if (session) session->LogScalesDisconnect();
  } else if (state == pelo::SCALES_CONNECTED) {
    Connected = true;
    Connecting = ConnectionLost = false;
    StaticWeight = Platform1Weight = Platform2Weight = 0;
    WeightPresent = false;
    if (session) session->LogScalesConnect();
    // The post's scales entries in the verification journal follow the scales connected; the
    // scales server reports no serial numbers, so its scales are known by their model.
    if (TDECondition* condition = FHost.Condition()) condition->SetConnectedScales(pelo::kScalesModel, 0, 0);
    // a server that does not answer now has not said "no": the regime known before stays
    AskCapabilities();
    SetRegime(ChooseRegime());
  } else if (state == pelo::SCALES_CONNECTING) {
    if (Connected) {
      ConnectionLost = true;
      if (session) session->LogConnectionLost();
    }
    Connected = false;
    Connecting = true;
  }
  NotifySubscribers(0);
  UpdateControls();
}

void TMeasuringForm::ConnectScales() { FClient->Post(pelo::WM_PELO_CONNECT, FClient->Handle(), 0); }

void TMeasuringForm::DisconnectScales() { FClient->Post(pelo::WM_PELO_DISCONNECT, FClient->Handle(), 0); }

void TMeasuringForm::ShowScalesSettings() {
  FClient->Post(pelo::WM_PELO_OPEN_GUI, FHost.HasRight(4) ? 0 : 1, 0);
}

void TMeasuringForm::UpdateServerWindow() {
  // the message window's handle never changes when Qt moves the widget, so old == new
  FClient->Post(pelo::WM_PELO_CHANGE_HWND, LastWindowHandle, FClient->Handle());
  LastWindowHandle = FClient->Handle();
}

void TMeasuringForm::DetachFromServer() {
  // the server hears the logout even when the event log cannot take the disconnection
  std::exception_ptr failure;
  try {
    SaveVehiclesWithPhotos(true);   // into the database they were weighed for
  } catch (...) {
    failure = std::current_exception();
  }
  if (Connected) {
    DisconnectScales();
    try {
      OnScalesState(pelo::SCALES_DISCONNECTED);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (Attached) {
    FClient->Post(pelo::WM_PELO_LOGOUT, FClient->Handle(), 0);
    Attached = false;
  }
  if (PacketExchange) PacketExchange->StopReceiving();
  if (failure) std::rethrow_exception(failure);
}

// ---- regimes ----

bool TMeasuringForm::IsRegimeAvailable(int regime) const {
  if (regime == 1) return CanDynamic && FHost.HasRight(7);
  if (regime == 2) return CanStatic && FHost.HasRight(6);
  return false;
}

int TMeasuringForm::ChooseRegime() const {
  if (IsRegimeAvailable(Regime)) return Regime;
  const int asked = RegimeFromSetting(IniInt("config", "ScalesRegime", 1));
  if (IsRegimeAvailable(asked)) return asked;
  if (IsRegimeAvailable(2)) return 2;
  if (IsRegimeAvailable(1)) return 1;
  return 0;
}

bool TMeasuringForm::CanSetRegime(int regime) const {
  return Connected && IsRegimeAvailable(regime) && AxlePath->Queue().empty() && ControlAxleCount == 0;
}

void TMeasuringForm::RequestRegime(int regime) {
  if (CanSetRegime(regime)) SetRegime(regime);
}

void TMeasuringForm::RefreshRegime() {
  const int r = ChooseRegime();
  if (r != Regime) SetRegime(r);
  UpdateControls();
}

void TMeasuringForm::SetRegime(int regime) {
  const std::exception_ptr failure = regime != Regime ? LeaveRegime() : nullptr;
  PreviousRegime = Regime;
  Regime = regime;
  WeightSeen = WeightPresent = false;
  // pending dynamic axles (the same regime set again after a reconnection) keep their wait
  if (AxlePath->Queue().empty()) VehicleDetectorTimer->stop();
  TDESession* session = FHost.Session();
  if (regime == 0) {
    DisconnectScales();
  } else if (regime == 1) {
    FClient->Post(pelo::WM_PELO_CHANGE_REGIME, FClient->Handle(), RegimeToWire(1));
    // the indicator can still show whether a vehicle stands on the scales
    if (Options.AlwaysShowIsTC) StaticTimer->start();
    else StaticTimer->stop();
    if (session) session->LogDynamicRegime();
  } else if (regime == 2) {
    FClient->Post(pelo::WM_PELO_CHANGE_REGIME, FClient->Handle(), RegimeToWire(2));
    WeightSamples.clear();
    StaticTimer->start();
    if (session) session->LogStaticRegime();
  }
  NotifySubscribers(0);
  UpdateControls();
  if (failure) std::rethrow_exception(failure);   // the pending vehicle's save, after the change
}

std::exception_ptr TMeasuringForm::LeaveRegime() {
  std::exception_ptr failure;
  try {
    SaveVehiclesWithPhotos(true);
  } catch (...) {
    failure = std::current_exception();
  }
  const bool hadAxles = !AxlePath->Queue().empty();
  // a lone axle is no vehicle yet: dropped into the log, as the shutdown and the manual save do
  if (hadAxles && Regime == 1 && AxlePath->Queue().size() > 1) {
    try {
      ReadAxleSettings();
      AxlePath->DetectorTimerTick();   // the pending axles close as their own vehicle
      SaveVehiclesWithPhotos(true);
    } catch (...) {
      if (!failure) failure = std::current_exception();   // the lost vehicle is in the log
    }
  }
  if (!AxlePath->Queue().empty()) {
    const std::vector<TAxle> axles(AxlePath->Queue().begin(), AxlePath->Queue().end());
    const std::string type = ControlVehicleType.empty() ? "?" + std::to_string(axles.size()) : ControlVehicleType;
    Logger.Error("ТС не записано в журнал (смена режима взвешивания): %s",
                 DescribeWeighedAxles(axles.front().Time, type, axles).c_str());
    AxlePath->DropAll();
  }
  if (hadAxles) NotifySubscribers(3);
  if (ControlAxleCount != 0) {
    // the guided weighing ends as cancelled; its page closes
    ControlAxleCount = 0;
    ControlJournalId = 0;
    ControlVehicleType.clear();
    ControlNumber.clear();
    NotifySubscribers(4);
  }
  return failure;
}

// ---- controls ----

void TMeasuringForm::UpdateControls() {
  const int n = GetAxleCount();
  const bool dyn = Regime == 1 && Connected;
  const bool stat = Regime == 2 && Connected;
  DynamicSaveButton->setEnabled(dyn && n > 1);
  DistanceTrackBar->setEnabled(dyn);
  DistanceLbl->setEnabled(dyn);
  FixButton->setEnabled(stat && FixAllowed && (ControlAxleCount == 0 || n < ControlAxleCount) && n < 9);
  StaticBackButton->setEnabled(stat && BackStepsLeft > 0 && n > 0);
  StaticSaveButton->setEnabled(stat && (ControlAxleCount > 0 ? n == ControlAxleCount : n > 1));
  StaticCancelButton->setEnabled(stat && ControlAxleCount > 0);
  {
    FTurningPage = true;
    PageControl->tabBar()->setTabVisible(0, IsRegimeAvailable(1));
    PageControl->tabBar()->setTabVisible(1, IsRegimeAvailable(2));
    const int page = Regime == 1 ? 0 : Regime == 2 ? 1 : 2;
    PageControl->setCurrentIndex(page);
    FShownPage = page;
    FTurningPage = false;
  }
  IndicatorPaintBox->update();
  TDECondition* condition = Connected ? FHost.Condition() : nullptr;
  if (condition) {
    const std::string lines = condition->GetScalesText();
    const std::string scales(StringTools::Trim(lines));
    if (condition->IsScalesInfoComplete()) {
      ScalesInfoLabel->setText(ToQString(scales));
      SetColors(ScalesInfoPanel, QColor(0x80, 0x80, 0x80), QColor(0xC0, 0xC0, 0xC0));
      ScalesInfoLabel->setToolTip(ToQString("Информация о поверке весов"));
    } else {
      // The red strip says in words what it asks for, not only in its hint.
      const std::string missing = "В журнал поверки весов необходимо внести\r\nполную информацию о поверке весов.";
      ScalesInfoLabel->setText(ToQString(scales.empty() ? missing : scales + "\n" + missing));
      SetColors(ScalesInfoPanel, Qt::red, Qt::white);
      ScalesInfoLabel->setToolTip(ToQString(missing));
    }
  } else {
    ScalesInfoLabel->clear();
    ScalesInfoLabel->setToolTip(QString());
    SetColors(ScalesInfoPanel, QColor(0x80, 0x80, 0x80), Qt::white);
  }
  ScalesInfoLabel->setPalette(ScalesInfoPanel->palette());
}

void TMeasuringForm::PageChanged(int index) {
  if (FTurningPage) return;
  if (!AxlePath->Queue().empty() || ControlAxleCount > 0) {
    // refused: the page in force stays
    FTurningPage = true;
    PageControl->setCurrentIndex(FShownPage);
    FTurningPage = false;
    return;
  }
  FShownPage = index;
  if (index == 1) RequestRegime(2);
  else if (index == 0) RequestRegime(1);
  UpdateControls();   // a refused request turns the page back to the regime in force
}

// ---- subscribers ----

void TMeasuringForm::Subscribe(QWidget* window) { FSubscribers.emplace_back(window); }

void TMeasuringForm::Unsubscribe(QWidget* window) {
  std::erase_if(FSubscribers, [window](const QPointer<QWidget>& w) { return w == window || !w; });
}

void TMeasuringForm::NotifySubscribers(int code, int journalId, bool staticSave) {
  for (const QPointer<QWidget>& window : FSubscribers)
    if (window) QCoreApplication::postEvent(window, new TMeasuringNotifyEvent(code, journalId, staticSave));
}

// ---- dynamic axles ----

void TMeasuringForm::ReadAxleSettings() {
  TAxleSettings& s = AxlePath->Settings;
  s.PlatformWidth = Options.PlatformWidth;
  s.ScalesType = ScalesType;
  s.MinTotalWeight = IniInt("param", "MinTotalWeight", 0);
  s.MinAxleWeight = IniInt("param", "MinAxleWeight", 0);
  s.SingleAxle = IniBool("journal", "SingleAxle", true);
}

void TMeasuringForm::OnAxle(uint32_t wParam, uint32_t lParam) {
  const pelo::TAxleReport report = pelo::UnpackAxle(wParam, lParam);
  TDESession* session = FHost.Session();
  if (Regime != 1) {
    if (session) session->LogIgnoredAxle(report.Weight);
    return;
  }
  // when the server sent the report (the kernel's stamp), not when this process got round to it
  const int64_t ageUs = platform::CurrentMessageAgeUs();
  const TDateTime now = FHost.Clock().Now() - static_cast<double>(ageUs) / (1000.0 * MsPerDay);
  const uint32_t nowTick = FHost.Clock().TickMs() - static_cast<uint32_t>((ageUs + 500) / 1000);
  if (AxleHistoryRegime) WriteAxleHistory(now, wParam, lParam);
  // An axle of the vehicle still on the scales (its wait not over) is of that vehicle's shift, its
  // first axle's: a change of operator between its axles split them over two shifts.
  int shift = session ? session->ShiftOfWeighing() : 0;
  if (!AxlePath->Queue().empty() && AxlePath->TimerArmed() && static_cast<int32_t>(nowTick - AxlePath->TimerDueTick()) < 0)
    shift = AxlePath->Queue().back().ShiftId;
  // the axle counts more than its event: a disk that cannot take the event still weighs it
  try {
    if (session) session->LogDynamicAxleIn(shift, report.Weight);
  } catch (const std::exception& e) {
    Logger.Error("Событие оси %d кг не записано в журнал смены: %s", report.Weight, e.what());
  }
  ReadAxleSettings();
  // a save that fails on the way still leaves the subscribers and the buttons up to date
  struct TAfter {
    TMeasuringForm& Form;
    ~TAfter() {
      Form.NotifySubscribers(3);
      Form.UpdateControls();
    }
  } after{*this};
  AxlePath->OnAxle(wParam, lParam, now, nowTick, shift);
}

void TMeasuringForm::OpenAxleHistory() {
  // plates and weights: the folder and its files are the user's alone
  const std::string folder = Options.ExeDir + "AxleHistory";
  const std::string file = folder + "/history.txt";
  std::string error;
  if (!platform::TightenPrivateFolder(folder, error)) {
    Logger.Error("Не удаётся открыть файл истории осей %s: %s", file.c_str(), error.c_str());
    return;
  }
  HistoryFile.reset(platform::OpenPrivateAppendStream(file));
  if (!HistoryFile) Logger.Error("Не удаётся открыть файл истории осей %s", file.c_str());
}

void TMeasuringForm::WriteAxleHistory(TDateTime now, uint32_t wParam, uint32_t lParam) {
  const pelo::TAxleReport report = pelo::UnpackAxle(wParam, lParam);
  // the lines keep the axles' order even where the clock would go back a little
  now = std::max(now, LastHistoryTime);
  LastHistoryTime = now;
  const std::string time = FormatDateTime("yyyy.mm.dd_hh.nn.ss.zzz", now);
  // axles of the same millisecond get snapshots of their own: "-2", "-3" and on after the first
  SnapshotsOfStamp = time == LastSnapshotStamp ? SnapshotsOfStamp + 1 : 1;
  LastSnapshotStamp = time;
  const std::string name = SnapshotsOfStamp > 1 ? time + "-" + std::to_string(SnapshotsOfStamp) : time;
  const std::string base = Options.ExeDir + "AxleHistory/p" + name;
  if (SaveAxleSnapshot) SaveAxleSnapshot(base);
  else if (VideoForm) VideoForm->SaveSnapshot(base, now);
  if (!HistoryFile) return;
  // the day number with a point whatever the desktop's locale
  char day[64];
  const auto end = std::to_chars(day, day + sizeof day - 1, now, std::chars_format::fixed, 10).ptr;
  *end = '\0';
  std::fprintf(HistoryFile.get(), "%s\t%s\t%d\t%d\t%d\t%d\n", time.c_str(), day, report.Weight, report.Direction,
               report.T2, report.T1);
  std::fflush(HistoryFile.get());
}

void TMeasuringForm::SaveVehicle() {
  if (Regime == 1 && Connected && GetAxleCount() > 1) {
    ReadAxleSettings();
    AxlePath->SaveVehicle();
  } else if (Regime == 2 && StaticSaveButton->isEnabled()) {
    SaveStaticVehicle();
  }
}

void TMeasuringForm::ProcessClosedVehicle(TClosedVehicle& vehicle) {
  if (SaveClosedVehicle) {
    SaveClosedVehicle(vehicle);
    return;
  }
  // its photo stays until it is saved, and its plate is read first
  if (VideoForm) VideoForm->HoldPhoto(vehicle.Time);
  FWaitingForPhotos.push_back({vehicle, FHost.Clock().TickMs()});
  SaveVehiclesWithPhotos(false);
}

void TMeasuringForm::SaveVehiclesWithPhotos(bool now) {
  while (!FWaitingForPhotos.empty()) {
    TWaitingForPhoto& front = FWaitingForPhotos.front();
    // The frame of the vehicle's first axle may still be to come (it closed a moment after the
    // axle), or the plate of its photo still be read.
    const std::uint32_t tick = FHost.Clock().TickMs();
    bool waits = VideoForm && VideoForm->PhotoWaiting(front.Vehicle.Time);
    if (waits && static_cast<std::uint32_t>(tick - front.ClosedTick) >= PhotoWaitMs) {
      if (!front.OverTick) front.OverTick = tick;
      waits = static_cast<std::uint32_t>(tick - *front.OverTick) < PhotoLastLookMs;
    }
    if (!now && waits) {
      PhotoWaitTimer->start();
      return;
    }
    TWaitingForPhoto taken = std::move(FWaitingForPhotos.front());
    FWaitingForPhotos.pop_front();
    try {
      ProcessVehicle(taken.Vehicle);
    } catch (...) {
      if (!FWaitingForPhotos.empty()) PhotoWaitTimer->start();
      throw;
    }
  }
}

std::shared_ptr<TDEJournal> TMeasuringForm::MakeVehicleRecord(const TClosedVehicle& vehicle) {
  auto record = std::make_shared<TDEJournal>();   // it reads the database
  FillDynamicRecord(*record, vehicle);
  TakeVehiclePhoto(*record, 0);
  if (!vehicle.Save) {
    record->Type = 2;   // norm: shown in the strip, never stored
    return record;
  }
  // judged now, whether or not it can be stored now
  try {
    record->PrepareMeasured();
  } catch (const std::exception& e) {
    if (!IsPassingWriteFailure(e)) {
      Logger.Error("ТС не записано в журнал (%s): %s", e.what(), DescribeWeighedVehicle(*record).c_str());
      throw;
    }
    // a read the database refused: calculated when it is stored
  }
  if (vehicle.AxleCount > 1) ShowSavedVehicle(*record, vehicle.AxleCount);
  return record;
}

void TMeasuringForm::ProcessVehicle(const TClosedVehicle& vehicle) {
  const int n = vehicle.AxleCount;
  // a vehicle the storage refuses is kept, shown as weighed, and announced again once stored
  auto after = [this](TDEJournal& r) {
    if (NetTransmit) TransmitPacket(r);
    NotifySubscribers(1, r.Id);
  };
  std::shared_ptr<TDEJournal> record;
  try {
    record = MakeVehicleRecord(vehicle);
  } catch (const std::exception& e) {
    if (!vehicle.Save || !IsPassingWriteFailure(e)) throw;
    // the database refuses even the reads of making it (a full disk keeps it from putting its file
    // back): kept with the others, made, shown and judged in its turn once the database answers
    UnsavedVehicles.KeepUnmade([this, vehicle] { return MakeVehicleRecord(vehicle); },
                               DescribeWeighedAxles(vehicle.Time, vehicle.TypeCode, vehicle.Axles), e, {}, after);
  }
  bool stored = false;
  if (record && vehicle.Save) {
    stored = UnsavedVehicles.Store(record, {}, after);
    if (NetTransmit && stored) TransmitPacket(*record);
  }
  if (vehicle.Save && vehicle.Announce && IniInt("config", "Voice", 0) == 2) PlayVehicleSound(VoiceSide, n);
  if (vehicle.Announce && Widgets && Widgets->Monitoring()) {
    TMonitoringForm::TVehicle shown;
    shown.VehicleType = vehicle.TypeCode;
    shown.JournalType = record ? record->Type : 1;
    shown.AxleCount = n;
    for (const TAxle& a : vehicle.Axles) shown.AxleWeights.push_back(a.Weight);
    Widgets->Monitoring()->AddVehicle(shown);
  }
  NotifySubscribers(1, stored ? record->Id : 0);
  IndicatorPaintBox->update();
  UpdateControls();
}

void TMeasuringForm::ShowUnsavedVehicles() {
  const int count = UnsavedVehicles.Count();
  if (count == 0) {
    if (UnsavedVehicles.EventsWaiting() > 0) {
      if (!UnsavedRetryTimer->isActive()) UnsavedRetryTimer->start();   // the events of stored vehicles
    } else if (FWaitingForPhotos.empty()) {
      UnsavedRetryTimer->stop();
    }
    UnsavedVehiclesLabel->clear();
    UnsavedVehiclesLabel->hide();
  } else {
    if (!UnsavedRetryTimer->isActive()) UnsavedRetryTimer->start();
    const std::string text = "Не записано в журнал ТС: " + std::to_string(count) + " (" + UnsavedVehicles.Reason() +
                             "). Они хранятся в памяти и будут записаны, как только запись станет возможна; "
                             "не закрывайте программу.";
    UnsavedVehiclesLabel->setText(ToQString(text));
    UnsavedVehiclesLabel->setToolTip(ToQString(text));
    UnsavedVehiclesLabel->show();
  }
  FitExchangeNotice();
}

// The last vehicle's widgets, and for an overloaded one the violation widgets, the traffic
// light and the voice for overloaded vehicles.
void TMeasuringForm::ShowSavedVehicle(const TDEJournal& record, int axleCount) {
  TVehicleSchema schema;
  record.GetVehicleSchema(schema);
  int slot = 0;
  const QImage* picture = record.Photos.GetFirstBitmap(slot);
  if (Widgets) {
    if (TVehicleSchemaForm* w = Widgets->LastVehicleSchema()) w->SetSchema(schema);
    if (TPhotoForm* w = Widgets->LastVehiclePhoto()) w->SetPhoto(picture, record.TimeStamp);
  }
  if (record.ViolationScore < IniInt("config", "ViolationScore", 100)) return;
  if (Widgets) {
    if (TVehicleSchemaForm* w = Widgets->LastViolationSchema()) w->SetSchema(schema);
    if (TPhotoForm* w = Widgets->LastViolationPhoto()) w->SetPhoto(picture, record.TimeStamp);
    if (TSvetoforForm* w = Widgets->Svetofor()) w->AutoTurnOn(record.TimeStamp);
  }
  if (IniInt("config", "Voice", 0) == 1) PlayVehicleSound(VoiceSide, axleCount);
}

// A record received from another post: announced and shown, with no event, voice, traffic light
// or re-sending.
void TMeasuringForm::ShowImportedVehicle(const TDEJournal& record) {
  NotifySubscribers(1, record.Id);
  TVehicleSchema schema;
  record.GetVehicleSchema(schema);
  int slot = 0;
  const QImage* picture = record.Photos.GetFirstBitmap(slot);
  if (!Widgets) return;
  if (TPhotoForm* w = Widgets->LastVehiclePhoto()) w->SetPhoto(picture, record.TimeStamp);
  if (TVehicleSchemaForm* w = Widgets->LastVehicleSchema()) w->SetSchema(schema);
  // The windows "с перегрузом" show only an overloaded vehicle: a received one counts from the
  // same score as one weighed here, not from any score above 0.
  if (record.ViolationScore >= IniInt("config", "ViolationScore", 100)) {
    if (TVehicleSchemaForm* w = Widgets->LastViolationSchema()) w->SetSchema(schema);
    if (TPhotoForm* w = Widgets->LastViolationPhoto()) w->SetPhoto(picture, record.TimeStamp);
  }
  if (TMonitoringForm* strip = Widgets->Monitoring()) {
    TMonitoringForm::TVehicle shown;
    shown.VehicleType = record.VehicleTypeCode;
    shown.JournalType = record.Type;
    shown.AxleCount = record.AxleCount;
    for (const TAxle& a : record.FirstMeasurement.Axles) shown.AxleWeights.push_back(a.Weight);
    strip->AddVehicle(shown);
  }
}

void TMeasuringForm::DistanceTrackBarChange(int position) {
  const int p = TAxlePath::ClampDistancePosition(position);
  char text[96];
  if (Options.PlatformWidth >= 1) std::snprintf(text, sizeof text, "мин. дистанция между ТС: %d м     ", p);
  else std::snprintf(text, sizeof text, "мин. интервал между ТС: %d с     ", p);
  DistanceLbl->setText(ToQString(text));
  Options.VehicleDistance = p * 1000;
  AxlePath->SetMinDistance(p * 1000);
  if (IniFile) IniFile->WriteInteger("param", "VehicleDistance", p);
}

void TMeasuringForm::WarningTimerTimer() {
  WarningTimer->stop();
  DistanceWarning = false;
  IndicatorPaintBox->update();
}
