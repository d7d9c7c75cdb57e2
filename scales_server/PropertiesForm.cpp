/*
 * Runs the scales' settings window and the scales connection behind it. The constructor builds the
 * tabs, loads "pelosrv.ini" and starts the TScales object. Connect and Disconnect record whether a
 * connection is wanted and start or stop it. The TScales callbacks arrive on the weighing thread
 * and are queued to the window thread. There OnScalesConnected and OnScalesDisconnected choose the
 * next state, and each state change and notice goes to the IServerNotify owner. Settings live in
 * FSettings, except the configured COM port, which FConfiguredCom keeps apart so that a port
 * substituted for one run is never written back.
 */
#include "scales_server/PropertiesForm.h"

#include "platform/QtText.h"
#include "scales_server/PeloMessages.h"
#include "platform/SerialPort.h"
#include "scales_server/Debug.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#ifndef PELO_FILE_VERSION
#define PELO_FILE_VERSION ""
#endif

namespace pelo {

using platform::ToQString;

// An empty PELO_FILE_VERSION (the default when the build defines none) is shown as "No".
std::string GetFileVersionString() {
  std::string v = PELO_FILE_VERSION;
  return v.empty() ? "No" : v;
}

std::string VersionLabel() { return std::string(pelo::kScalesModel) + "  [версия " + GetFileVersionString() + "]"; }

namespace {

// How often a lost scales device is looked for again.
constexpr int kLostLineRetryMs = 1000;

// Reads the port list again each time it drops down: an adapter plugged in after the start
// then shows up.
class TPortComboBox : public QComboBox {
public:
  // Called just before the list opens, so FillPorts can rebuild the items the operator is about to
  // see.
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// Truncates toward zero, so 1234.9 gives 1234 and -0.7 gives 0. NaN and any value outside the int
// range give 0 instead of an undefined conversion.
int FractionCut(double w) {
  if (!(w > -2147483648.0 && w < 2147483647.0)) return 0;
  return static_cast<int>(w);
}

}  // namespace

TPropertiesForm::TPropertiesForm(IServerNotify& notify, const std::string& programFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FNotify(notify), FFolder(programFolder),
      FIni(programFolder + "pelosrv.ini") {
  setObjectName("PropertiesForm");
  setWindowTitle(ToQString("Параметры работы с весами"));
  auto* layout = new QVBoxLayout(this);
  auto* version = new QLabel(ToQString(VersionLabel()), this);
  version->setObjectName("VersionLbl");
  layout->addWidget(version);
  FTabs = new QTabWidget(this);
  FTabs->setObjectName("PageControl");
  layout->addWidget(FTabs);

  auto* scalesTab = new QWidget;
  auto* g = new QGridLayout(scalesTab);
  g->addWidget(new QLabel(ToQString("COM порт:")), 0, 0);
  // The port list is rebuilt each time it drops down, through FillPorts.
  auto* ports = new TPortComboBox;
  ports->OnDropDown = [this] { FillPorts(); };
  FComCmbBox = ports;
  FComCmbBox->setObjectName("COMCmbBox");
  g->addWidget(FComCmbBox, 0, 1);
  FConParamLbl = new QLabel;
  FConParamLbl->setObjectName("ConParamLbl");
  g->addWidget(FConParamLbl, 1, 0, 1, 2);
  FAdjustZeroBtn = new QPushButton(ToQString("коррекция нуля    > >> | << <"));
  FAdjustZeroBtn->setObjectName("AdjustZeroBtn");
  g->addWidget(FAdjustZeroBtn, 2, 0, 1, 2);
  FDebugCheckBox = new QCheckBox(ToQString("диагностический режим"));
  FDebugCheckBox->setObjectName("DebugCheckBox");
  g->addWidget(FDebugCheckBox, 3, 0, 1, 2);
  FTabs->addTab(scalesTab, ToQString("Весы"));

  FParamsTab = new QWidget;
  auto* pg = new QGridLayout(FParamsTab);
  FDoubleAxleCheckBox = new QCheckBox(ToQString("Обработка двойного удара оси (только для экспериментов!)"));
  FDoubleAxleCheckBox->setObjectName("DoubleAxleCheckBox");
  pg->addWidget(FDoubleAxleCheckBox, 0, 0, 1, 2);
  // Both time fields accept 1..5000 ms. Object names are built from the prefix, e.g.
  // "DoubleAxleT1Lbl" and "DoubleAxleT1Edit".
  auto addTime = [pg](int row, const char* caption, const QString& name, QLabel*& label, QSpinBox*& edit) {
    label = new QLabel(ToQString(caption));
    label->setObjectName(name + "Lbl");
    pg->addWidget(label, row, 0);
    edit = new QSpinBox;
    edit->setObjectName(name + "Edit");
    edit->setRange(1, 5000);
    pg->addWidget(edit, row, 1);
  };
  addTime(1, "Минимальное время наезда оси, мс", "DoubleAxleT1", FT1Lbl, FT1Edit);
  addTime(2, "Минимальное время между осями, мс", "DoubleAxleT2", FT2Lbl, FT2Edit);
  FSaveBtn = new QPushButton(ToQString("применить"));
  FSaveBtn->setObjectName("SaveBtn");
  pg->addWidget(FSaveBtn, 3, 1);
  FTabs->addTab(FParamsTab, ToQString("Параметры"));

  FTelemetryTab = new QWidget;
  auto* tg = new QGridLayout(FTelemetryTab);
  tg->addWidget(new QLabel(ToQString("Автомобиль")), 0, 0);
  FVehicleCmbBox = new QComboBox;
  FVehicleCmbBox->setObjectName("VehicleCmbBox");
  FVehicleCmbBox->setEditable(true);
  for (const char* v : {"A", "B", "C", "D", "E"}) FVehicleCmbBox->addItem(v);
  tg->addWidget(FVehicleCmbBox, 0, 1);
  tg->addWidget(new QLabel(ToQString("Направление движения")), 1, 0);
  auto* dir1 = new QRadioButton("1");
  dir1->setChecked(true);
  FDir2 = new QRadioButton("2");
  tg->addWidget(dir1, 1, 1);
  tg->addWidget(FDir2, 1, 2);
  FReverse = new QCheckBox(ToQString("задний ход"));
  tg->addWidget(FReverse, 2, 0);
  FRecBtn = new QPushButton(QString(QChar(0x25CF)));
  FRecBtn->setObjectName("RecBtn");
  FStopBtn = new QPushButton(QString(QChar(0x25A0)));
  FStopBtn->setObjectName("StopBtn");
  FStopBtn->setEnabled(false);
  tg->addWidget(FRecBtn, 3, 0);
  tg->addWidget(FStopBtn, 3, 1);
  FSampleCountLbl = new QLabel("0");
  FSampleCountLbl->setObjectName("SampleCountLbl");
  tg->addWidget(FSampleCountLbl, 3, 2);

  // The TScales object gets FLink and this window as its event sink, so this window must outlive
  // it. The destructor shuts it down before the members go.
  FScales = std::make_unique<TScales>(FLink, *this, CalibrationPath());
  FScales->SetDataFolder(FFolder);

  connect(FAdjustZeroBtn, &QPushButton::clicked, this, [this] { FScales->RequestCorrectZero(); });
  // clicked, not toggled: checking the box for a level read from the file must not change it
  connect(FDebugCheckBox, &QCheckBox::clicked, this, [this](bool on) {
    // Level 100 turns on full program logging and 0 turns it off. The value is saved with the
    // other settings when the window is destroyed or Apply runs.
    FSettings.Level = on ? 100 : 0;
    ProgramLog().SetLevel(FSettings.Level);
  });
  connect(FComCmbBox, &QComboBox::activated, this, [this](int index) {
    // The chosen port takes effect at the next Connect from the disconnected state, which passes
    // FSettings.Scales to the scales.
    FSettings.Scales.COM = static_cast<uint16_t>(FComCmbBox->itemData(index).toInt());
    FConfiguredCom = FSettings.Scales.COM;   // the operator's choice is saved
  });
  connect(FDoubleAxleCheckBox, &QCheckBox::toggled, this, [this] { CheckModified(); });
  connect(FT1Edit, &QSpinBox::valueChanged, this, [this] { CheckModified(); });
  connect(FT2Edit, &QSpinBox::valueChanged, this, [this] { CheckModified(); });
  connect(FTabs, &QTabWidget::currentChanged, this, [this] { CheckModified(); });
  connect(FSaveBtn, &QPushButton::clicked, this, [this] { Apply(); });
  connect(FRecBtn, &QPushButton::clicked, this, [this] {
    // The recording name prefix joins vehicle, direction and travel: vehicle "A", direction 2,
    // reverse checked gives "A2R".
    std::string prefix = platform::FromQString(FVehicleCmbBox->currentText()) + (FDir2->isChecked() ? "2" : "1") +
                         (FReverse->isChecked() ? "R" : "F");
    FScales->SetRecording(true, prefix);
    FRecBtn->setEnabled(false);
    FStopBtn->setEnabled(true);
  });
  connect(FStopBtn, &QPushButton::clicked, this, [this] {
    FScales->SetRecording(false);
    FRecBtn->setEnabled(true);
    FStopBtn->setEnabled(false);
  });
  // Only ShowGUI starts this timer. While the window has never been shown, only SetState and the
  // constructor refresh the status label.
  FUpdateTimer.setInterval(1000);
  connect(&FUpdateTimer, &QTimer::timeout, this, [this] { UpdateStatus(); });
  // One-shot: each lost-line retry is armed again by OnScalesDisconnected. The checks at fire time
  // make a Disconnect or a reconnection in the meantime cancel the try.
  FRetryTimer.setSingleShot(true);
  FRetryTimer.setInterval(kLostLineRetryMs);
  connect(&FRetryTimer, &QTimer::timeout, this, [this] {
    if (FConnectWanted && FLineLost && FState == SCALES_CONNECTING) FScales->StartConnect();
  });

  FConParamLbl->clear();
  // Settings are loaded before the widgets take their values and before FScales->Start.
  // CheckModified then compares equal values, so the Save button starts disabled.
  LoadSettings();
  FDoubleAxleCheckBox->setChecked(FSettings.Scales.DoubleAxle);
  FT1Edit->setValue(FSettings.Scales.DoubleAxleT1);
  FT2Edit->setValue(FSettings.Scales.DoubleAxleT2);
  CheckModified();
  UpdateStatus();
  LogSettings();
  FScales->Start();
}

TPropertiesForm::~TPropertiesForm() {
  // Settings are saved before the weighing thread is shut down, with the configured port rather
  // than any substitute.
  SaveSettings();
  FScales->Shutdown();
}

void TPropertiesForm::LogSettings() {
  ProgramLog().Message("Настройки весов\r\n    DoubleAxle = %d\r\n    DoubleAxleT1 = %d\r\n    DoubleAxleT2 = %d\r\n",
                       FSettings.Scales.DoubleAxle ? 1 : 0, FSettings.Scales.DoubleAxleT1,
                       FSettings.Scales.DoubleAxleT2);
}

void TPropertiesForm::LoadSettings() {
  FSettings = LoadServerSettings(FIni);
  // The port from the file is remembered here, before FillPorts may replace FSettings.Scales.COM
  // with one that is present.
  FConfiguredCom = FSettings.Scales.COM;
  FLink.Protocol().SetPortMap(LoadPortMap(FIni));
  FillPorts();
  ProgramLog().SetLevel(FSettings.Level);
  FDebugCheckBox->setChecked(FSettings.Level != 0);
}

void TPropertiesForm::FillPorts() {
  FComCmbBox->clear();
  auto ports = platform::EnumSerialPorts(LoadPortMap(FIni));
  // Sorted by name as text, so "COM10" comes before "COM2".
  std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.Name < b.Name; });   // as text
  for (auto& p : ports) FComCmbBox->addItem(ToQString(p.Name), p.Number);
  // With no ports, the combo box stays empty and the configured port is left untouched.
  if (ports.empty()) return;
  int index = FComCmbBox->findData(static_cast<int>(FSettings.Scales.COM));
  if (index < 0) {
    // for this run only: the file keeps the configured port (an unplugged adapter comes back)
    index = 0;
    ProgramLog().Message("COM%d is not in the port list: COM%d is used instead", FSettings.Scales.COM,
                         FComCmbBox->itemData(0).toInt());
    // Only FSettings changes, so this run connects to the first listed port while FConfiguredCom
    // still holds the one to save.
    FSettings.Scales.COM = static_cast<uint16_t>(FComCmbBox->itemData(0).toInt());
  }
  FComCmbBox->setCurrentIndex(index);
}

void TPropertiesForm::SaveSettings() {
  TServerSettings s = FSettings;
  // Writes a copy so the in-memory settings keep any port substituted for this run.
  s.Scales.COM = FConfiguredCom;
  SaveServerSettings(FIni, s);
}

void TPropertiesForm::CheckModified() {
  // The time fields and labels are enabled only while double-axle handling is checked.
  bool on = FDoubleAxleCheckBox->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(FT1Edit), static_cast<QWidget*>(FT2Edit), static_cast<QWidget*>(FT1Lbl),
                     static_cast<QWidget*>(FT2Lbl)})
    w->setEnabled(on);
  // Compares against the last applied or loaded values. A tab title ending in "*" and an enabled
  // Save button show unapplied edits.
  bool modified = on != FSettings.Scales.DoubleAxle || FT1Edit->value() != FSettings.Scales.DoubleAxleT1 ||
                  FT2Edit->value() != FSettings.Scales.DoubleAxleT2;
  FSaveBtn->setEnabled(modified);
  int index = FTabs->indexOf(FParamsTab);
  // The params tab may have been removed by ShowGUI, so its index is checked first.
  if (index >= 0) FTabs->setTabText(index, ToQString(modified ? "Параметры*" : "Параметры"));
}

void TPropertiesForm::Apply() {
  FSettings.Scales.DoubleAxle = FDoubleAxleCheckBox->isChecked();
  FSettings.Scales.DoubleAxleT1 = FT1Edit->value();
  FSettings.Scales.DoubleAxleT2 = FT2Edit->value();
  SaveSettings();   // after taking the new values, so the file holds what the window shows
  // New double-axle settings reach the scales immediately, without reconnecting.
  FScales->SetSettings(FSettings.Scales);
  CheckModified();
  LogSettings();
}

void TPropertiesForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 && (e->modifiers() & Qt::ShiftModifier)) {
    // Shift+F1 reveals the telemetry tab. The index check keeps a second press from adding it
    // twice.
    if (FTabs->indexOf(FTelemetryTab) < 0) FTabs->addTab(FTelemetryTab, ToQString("Телеметрия"));
    return;
  }
  QDialog::keyPressEvent(e);   // Esc closes
}

void TPropertiesForm::UpdateStatus() {
  static const char* const kStates[] = {"отключены", "подключены", "подключение..."};
  FConParamLbl->setText(ToQString(kStates[FState]));
  FAdjustZeroBtn->setEnabled(FState == SCALES_CONNECTED);
  FSampleCountLbl->setText(QString::number(FScales->RecordCount()));
}

void TPropertiesForm::ShowGUI(int hideParams) {
  // A nonzero hideParams removes the params tab for the rest of the window's life. Nothing shown
  // here brings it back, and later calls with 0 leave it hidden.
  if (hideParams && !FParamsHidden) {
    FParamsHidden = true;
    int index = FTabs->indexOf(FParamsTab);
    if (index >= 0) FTabs->removeTab(index);
  }
  show();
  raise();
  FUpdateTimer.start();
}

void TPropertiesForm::Connect() {
  // While connecting or connected, a call only restores the wish to be connected. A second Connect
  // with the wish already set does nothing.
  if (FState != SCALES_DISCONNECTED) {
    // a disconnect still under way is taken back: else the line ends while a client waits on it
    if (!FConnectWanted) {
      FConnectWanted = true;
      FScales->StartConnect();
    }
    return;
  }
  // From the disconnected state, the current settings, port included, are pushed to the scales
  // before the connection starts.
  SetState(SCALES_CONNECTING);
  FConnectWanted = true;
  FScales->SetSettings(FSettings.Scales);
  FScales->StartConnect();
  PostNotice(NOTICE_CLEAR | NOTICE_FADE_IN | NOTICE_SHOW, "Подключение к весам...");
}

void TPropertiesForm::Disconnect() {
  // The state is not changed here: it becomes SCALES_DISCONNECTED only when the weighing thread
  // reports the disconnect and OnScalesDisconnected sees FConnectWanted cleared.
  if (FState == SCALES_DISCONNECTED) return;
  FConnectWanted = false;
  FScales->StopConnect();
  if (FRetryTimer.isActive()) {
    // between two tries the weighing thread is idle: nothing else would answer the disconnect
    FRetryTimer.stop();
    // The brief start and stop wakes the thread so that it reports a disconnect, which sends the
    // state to disconnected.
    FScales->StartConnect();
    FScales->StopConnect();
  }
}

int TPropertiesForm::GetWeight() const { return FractionCut(FScales->GetTotalWeight()); }

void TPropertiesForm::SetRegime(int regime) {
  // Values 0 and 1 match PELO_REGIME_STATIC and PELO_REGIME_DYNAMIC. Any other regime is ignored.
  if (regime == 0) FScales->SetRegime(kRegimeStatic);
  else if (regime == 1) FScales->SetRegime(kRegimeDynamic);
}

int TPropertiesForm::GetParam(int id) {
  // The capability ids always answer 1. The two command ids start an action on the scales and
  // answer 0, and any other id answers 0. Weights are truncated to whole kg by FractionCut.
  switch (id) {
    case PARAM_CAN_STATIC:
    case PARAM_CAN_DYNAMIC:
    case PARAM_CAN_PLATFORMS: return 1;
    case PARAM_TOTAL_WEIGHT: return FractionCut(FScales->GetTotalWeight());
    case PARAM_PLATFORM1_WEIGHT: return FractionCut(FScales->Platform1Weight());
    case PARAM_PLATFORM2_WEIGHT: return FractionCut(FScales->Platform2Weight());
    case PARAM_CMD_FIX_WEIGHT: FScales->RequestFixWeight(); return 0;
    case PARAM_CMD_AUX: FScales->RequestAux(); return 0;
  }
  return 0;
}

void TPropertiesForm::ReloadCalibration(uint32_t guard) {
  // The calibration is reloaded only when the caller passes kReloadCalibrationGuard. Any other
  // value is ignored.
  if (guard == kReloadCalibrationGuard) FScales->ReloadCalibration();
}

void TPropertiesForm::SetState(int state) {
  // The state is stored before the owner is told, so a GetState from inside NotifyState already
  // sees the new value.
  FState = state;
  FNotify.NotifyState(state);
  UpdateStatus();
}

void TPropertiesForm::PostNotice(int flags, const std::string& text) {
  // NOTICE_TEXT is added only when there is text. The text is cut to its first 255 bytes, so a
  // 300-byte status arrives as 255.
  if (!text.empty()) flags |= NOTICE_TEXT;
  FNotify.NotifyNotice(flags, text.substr(0, 255));
}

// The weighing thread's reports, handed over to the window thread.
void TPropertiesForm::ScalesConnected() {
  // The weighing thread must not touch the window, so each report is queued and runs later on the
  // window thread.
  QMetaObject::invokeMethod(this, [this] { OnScalesConnected(); }, Qt::QueuedConnection);
}

void TPropertiesForm::ScalesDisconnected() {
  QMetaObject::invokeMethod(this, [this] { OnScalesDisconnected(); }, Qt::QueuedConnection);
}

void TPropertiesForm::ScalesAxle(const TScalesAxle& axle) {
  // The axle is captured by value, so the queued call does not depend on the thread's copy. The
  // weight is converted to whole kg there.
  QMetaObject::invokeMethod(
      this, [this, axle] { FNotify.NotifyAxle(FractionCut(axle.Weight), axle.T2, axle.T1, axle.Flags, axle.Tick); },
      Qt::QueuedConnection);
}

void TPropertiesForm::ScalesVehicleFixed(uint32_t tick) {
  QMetaObject::invokeMethod(this, [this, tick] { FNotify.NotifyVehicleFixed(tick); }, Qt::QueuedConnection);
}

void TPropertiesForm::OnScalesConnected() {
  FLineLost = false;
  // Clearing the remembered status lets the next disconnect reason be shown even if it repeats the
  // last one.
  FLastStatus.clear();
  SetState(SCALES_CONNECTED);
  PostNotice(NOTICE_FADE_OUT | NOTICE_HIDE, "Весы подключены");
}

void TPropertiesForm::OnScalesDisconnected() {
  // read before connecting again: the next connection clears the weighing thread's reason
  std::string status = FScales->StatusText();
  // A disconnect arriving while connected and still wanted was not asked for, so the line counts
  // as lost.
  if (FConnectWanted && FState == SCALES_CONNECTED) FLineLost = true;   // not asked to end
  // Three outcomes. A lost line whose port cannot reopen waits for the retry timer. A wanted
  // connection whose port opened, e.g. a silent line, reconnects at once. Anything else ends as
  // disconnected, including a first connect whose port fails to open, since FLineLost is still
  // false then.
  if (FConnectWanted && FLineLost && FScales->PortOpenFailed()) {
    // the lost device is not back yet: the clients keep "connecting" (a loss, not a switch-off)
    SetState(SCALES_CONNECTING);
    FRetryTimer.start();
  } else if (FConnectWanted && !FScales->PortOpenFailed()) {
    SetState(SCALES_CONNECTING);
    FScales->StartConnect();
    PostNotice(NOTICE_CLEAR | NOTICE_FADE_IN | NOTICE_SHOW, "Подключение к весам...");
  } else {
    FConnectWanted = false;
    FLineLost = false;
    SetState(SCALES_DISCONNECTED);
    PostNotice(NOTICE_CLEAR | NOTICE_FADE_OUT | NOTICE_HIDE, "");
  }
  // A status is posted once while it stays the same. After a final disconnect the memory is
  // cleared, so the next session reports it again.
  if (!status.empty() && status != FLastStatus) PostNotice(NOTICE_SHOW, status);
  FLastStatus = FState == SCALES_DISCONNECTED ? std::string() : status;
}

TScalesManager::TScalesManager(IServerNotify& notify, const std::string& programFolder)
    : FForm(std::make_unique<TPropertiesForm>(notify, programFolder)) {}

TScalesManager::~TScalesManager() = default;

std::unique_ptr<TAbstractScalesManager> CreateScalesManager(IServerNotify& notify, const std::string& programFolder) {
  return std::make_unique<TScalesManager>(notify, programFolder);
}

}  // namespace pelo
