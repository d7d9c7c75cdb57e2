// The measuring window: scales-server client, regimes, controls and the dynamic axle path.
#include "station/MeasuringForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/entities/DECondition.h"
#include "database/entities/DESession.h"
#include "journal/record/Journal.h"
#include "platform/QtText.h"
#include "scales_server/PeloMessages.h"
#include "station/MeasuringHost.h"
#include "station/ScalesClient.h"
#include "station/Voice.h"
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
  // 4: settings
  ScalesType = IniInt("config", "ScalesType", 0);
  BackStepsLeft = IniInt("config", "ResetAxleEnabled", 1);
  // 5: the detector with the recognition patterns
  AxlePath = std::make_unique<TAxlePath>(FHost.Clock(), Detector::LoadRecognitionPatterns(Options.ExeDir + "patterns.db3"));
  AxlePath->StartTimer = [this](int ms) { VehicleDetectorTimer->start(ms); };
  AxlePath->StopTimer = [this] { VehicleDetectorTimer->stop(); };
  AxlePath->DistanceViolated = [this] {
    DistanceWarning = true;
    WarningTimer->start();
  };
  AxlePath->Warn = [](const std::string& text) { Logger.Warning("%s", text.c_str()); };
  AxlePath->VehicleClosed = [this](TClosedVehicle& v) { ProcessClosedVehicle(v); };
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
  // 11-12: the exchange of packets with other posts
  PacketExchange = std::make_unique<TPacketExchange>(Options.ExeDir, nullptr);
  PacketExchange->Imported = [this](TDEJournal& record) { NotifySubscribers(1, record.Id); };
  // FormCreate
  Attached = AttachToServer();
  UpdateControls();
}

TMeasuringForm::~TMeasuringForm() {
  SaveVehicle();
  DetachFromServer();
  VehicleDetectorTimer->stop();
  StaticTimer->stop();
  WarningTimer->stop();
  PacketExchange.reset();  // the mover is terminated and waited for
}

void TMeasuringForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  IndicatorPaintBox = new QWidget(this);
  IndicatorPaintBox->setObjectName("IndicatorPaintBox");
  SetColors(IndicatorPaintBox, QColor(0x80, 0x80, 0x80), Qt::white);
  layout->addWidget(IndicatorPaintBox, 1);

  ScalesInfoPanel = new QWidget(this);
  ScalesInfoPanel->setObjectName("ScalesInfoPanel");
  auto* infoLayout = new QHBoxLayout(ScalesInfoPanel);
  infoLayout->setContentsMargins(2, 1, 2, 1);
  ScalesInfoLabel = new QLabel(ScalesInfoPanel);
  ScalesInfoLabel->setObjectName("ScalesInfoLabel");
  ScalesInfoLabel->setAlignment(Qt::AlignCenter);
  infoLayout->addWidget(ScalesInfoLabel);
  layout->addWidget(ScalesInfoPanel);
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

  connect(VehicleDetectorTimer, &QTimer::timeout, this, [this] {
    ReadAxleSettings();
    AxlePath->DetectorTimerTick();
  });
  connect(WarningTimer, &QTimer::timeout, this, [this] { WarningTimerTimer(); });
  connect(DistanceTrackBar, &QSlider::valueChanged, this, [this](int p) { DistanceTrackBarChange(p); });
  connect(DynamicSaveButton, &QPushButton::clicked, this, [this] { SaveVehicle(); });
  connect(StaticSaveButton, &QPushButton::clicked, this, [this] { SaveVehicle(); });
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

// ---- server ----

bool TMeasuringForm::AttachToServer() {
  std::string commandLine;
  if (FClient->FindOrStart(Options.ExeDir, commandLine) != TScalesClient::TFind::Found) {
    StartupError = "Не удаётся запустить модуль работы с весами: \n" + commandLine;
    return false;
  }
  const uint32_t version = static_cast<uint32_t>(QueryServer(pelo::PARAM_PROTOCOL_VERSION, 0)) & 0xFFFFu;
  const bool matched = version == static_cast<uint32_t>(pelo::kProtocolVersion);
  if (!matched)
    StartupError = "Версии протоколов PELO не совпадают. \nверсия программы: " + std::to_string(pelo::kProtocolVersion) +
                   "\nверсия сервера PELO: " + std::to_string(version) + "\nРабота с весами будет недоступна.";
  // asked whatever the version, so that the tabs show what the server offers
  CanStatic = QueryServer(pelo::PARAM_CAN_STATIC, 0) != 0;
  CanDynamic = QueryServer(pelo::PARAM_CAN_DYNAMIC, 0) != 0;
  CanPlatforms = QueryServer(pelo::PARAM_CAN_PLATFORMS, 0) != 0;
  Regime = PreviousRegime = ChooseRegime();
  if (!matched) return false;
  FClient->Post(pelo::WM_PELO_LOGIN, FClient->Handle(), 0);
  return true;
}

int TMeasuringForm::QueryServer(int id, int argument) { return FClient->QueryParam(id, argument); }

void TMeasuringForm::OnServerMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (!Attached) return;
  if (msg == pelo::WM_PELO_AXLE) OnAxle(wParam, lParam);
  else if (msg == pelo::WM_PELO_STATE) OnScalesState(static_cast<int>(wParam));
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
    CanStatic = QueryServer(pelo::PARAM_CAN_STATIC, 0) != 0;
    CanDynamic = QueryServer(pelo::PARAM_CAN_DYNAMIC, 0) != 0;
    CanPlatforms = QueryServer(pelo::PARAM_CAN_PLATFORMS, 0) != 0;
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
  if (Connected) {
    DisconnectScales();
    OnScalesState(pelo::SCALES_DISCONNECTED);
  }
  if (Attached) {
    FClient->Post(pelo::WM_PELO_LOGOUT, FClient->Handle(), 0);
    Attached = false;
  }
  if (PacketExchange) PacketExchange->StopReceiving();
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
  PreviousRegime = Regime;
  Regime = regime;
  WeightSeen = WeightPresent = false;
  VehicleDetectorTimer->stop();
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
    StaticTimer->start();
    if (session) session->LogStaticRegime();
  }
  NotifySubscribers(0);
  UpdateControls();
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
    ScalesInfoLabel->setText(ToQString(StringTools::Trim(condition->GetScalesText())));
    if (condition->IsScalesInfoComplete()) {
      SetColors(ScalesInfoPanel, QColor(0x80, 0x80, 0x80), QColor(0xC0, 0xC0, 0xC0));
      ScalesInfoLabel->setToolTip(ToQString("Информация о поверке весов"));
    } else {
      SetColors(ScalesInfoPanel, Qt::red, Qt::white);
      ScalesInfoLabel->setToolTip(
          ToQString("В журнал поверки весов необходимо внести\r\nполную информацию о поверке весов."));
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

void TMeasuringForm::NotifySubscribers(int code, int journalId) {
  for (const QPointer<QWidget>& window : FSubscribers)
    if (window) QCoreApplication::postEvent(window, new TMeasuringNotifyEvent(code, journalId));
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
  if (session) session->LogDynamicAxle(report.Weight);
  ReadAxleSettings();
  AxlePath->OnAxle(wParam, lParam);
  NotifySubscribers(3);
  UpdateControls();
}

void TMeasuringForm::SaveVehicle() {
  if (Regime == 1 && Connected && GetAxleCount() > 1) {
    ReadAxleSettings();
    AxlePath->SaveVehicle();
  }
  // the static regime's save belongs to static weighing
}

void TMeasuringForm::ProcessClosedVehicle(TClosedVehicle& vehicle) {
  if (SaveClosedVehicle) {
    SaveClosedVehicle(vehicle);
  } else {
    std::string weights;
    for (const TAxle& a : vehicle.Axles) weights += (weights.empty() ? "" : " ") + std::to_string(a.Weight);
    Logger.Info("ТС %s, осей %d, %d кг (%s), %d км/ч: не записано в журнал", vehicle.TypeCode.c_str(), vehicle.AxleCount,
                vehicle.TotalWeight, weights.c_str(), vehicle.SpeedKmh);
    NotifySubscribers(1, 0);
  }
  IndicatorPaintBox->update();
  UpdateControls();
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
