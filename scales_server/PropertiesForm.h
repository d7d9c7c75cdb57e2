// The settings window of the scales: owns the weighing thread, keeps the scales state and
// the wish to be connected (reconnecting after a silent line), turns the thread's reports
// into notices for the main window, and holds the settings of "pelosrv.ini".
#pragma once

#include "core/IniFile.h"
#include "scales_server/Scales.h"
#include "scales_server/ServerCore.h"
#include "scales_server/Settings.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace pelo {

// What the settings window tells the main window (each call on the window thread). tick: when
// the scales reported it, on the weighing thread's clock (platform::TickCountMs).
class IServerNotify {
public:
  virtual ~IServerNotify() = default;
  virtual void NotifyAxle(int weight, uint32_t t2, uint32_t t1, uint8_t flags, uint32_t tick) = 0;
  virtual void NotifyState(int state) = 0;
  virtual void NotifyNotice(int flags, const std::string& text1251) = 0;
  virtual void NotifyVehicleFixed(uint32_t tick) = 0;
};

class TPropertiesForm : public QDialog, public IScalesEvents {
public:
  // programFolder ends with '/'; the settings file is "pelosrv.ini" there.
  TPropertiesForm(IServerNotify& notify, const std::string& programFolder, QWidget* parent = nullptr);
  ~TPropertiesForm() override;

  void Connect();
  void Disconnect();
  void ShowGUI(int hideParams);
  int GetWeight() const;
  int GetState() const { return FState; }
  void SetRegime(int regime);
  int GetParam(int id);
  void ReloadCalibration(uint32_t guard);

  void LoadSettings();
  void SaveSettings();
  const TServerSettings& Settings() const { return FSettings; }
  TScales& Scales() { return *FScales; }
  // The window's timer work (status label, record count).
  void UpdateStatus();

private:
  void ScalesConnected() override;
  void ScalesDisconnected() override;
  void ScalesAxle(const TScalesAxle& axle) override;
  void ScalesVehicleFixed(uint32_t tick) override;
  void OnScalesConnected();
  void OnScalesDisconnected();
  void SetState(int state);
  void PostNotice(int flags, const std::string& text);
  void FillPorts();
  void CheckModified();
  void Apply();
  void LogSettings();
  void keyPressEvent(QKeyEvent* e) override;

  IServerNotify& FNotify;
  std::string FFolder;
  TIniFile FIni;
  TServerSettings FSettings;
  uint16_t FConfiguredCom = 0;   // the port of the file; a substitute for this run is not saved
  bool FConnectWanted = false;
  // The line was lost while connected and is sought again until it answers or the clients
  // disconnect: a device that cannot be opened meanwhile is tried again, not given up.
  bool FLineLost = false;
  std::string FLastStatus;   // said once while it stays the same
  QTimer FRetryTimer;
  int FState = SCALES_DISCONNECTED;
  TProtocolLink FLink;
  std::unique_ptr<TScales> FScales;
  QTimer FUpdateTimer;

  QTabWidget* FTabs;
  QWidget* FParamsTab;
  QWidget* FTelemetryTab;
  QComboBox* FComCmbBox;
  QLabel* FConParamLbl;
  QPushButton* FAdjustZeroBtn;
  QCheckBox* FDebugCheckBox;
  QCheckBox* FDoubleAxleCheckBox;
  QLabel* FT1Lbl;
  QLabel* FT2Lbl;
  QSpinBox* FT1Edit;
  QSpinBox* FT2Edit;
  QPushButton* FSaveBtn;
  QComboBox* FVehicleCmbBox;
  QRadioButton* FDir2;
  QCheckBox* FReverse;
  QPushButton* FRecBtn;
  QPushButton* FStopBtn;
  QLabel* FSampleCountLbl;
  bool FParamsHidden = false;
};

// The manager the main window uses: forwards everything to the settings window.
class TScalesManager : public TAbstractScalesManager {
public:
  TScalesManager(IServerNotify& notify, const std::string& programFolder);
  ~TScalesManager() override;
  void Connect() override { FForm->Connect(); }
  void Disconnect() override { FForm->Disconnect(); }
  void ShowGUI(int hide) override { FForm->ShowGUI(hide); }
  int GetWeight() override { return FForm->GetWeight(); }
  int GetState() override { return FForm->GetState(); }
  void SetRegime(int regime) override { FForm->SetRegime(regime); }
  int GetParam(int id) override { return FForm->GetParam(id); }
  TPropertiesForm& Form() { return *FForm; }

private:
  std::unique_ptr<TPropertiesForm> FForm;
};

std::unique_ptr<TAbstractScalesManager> CreateScalesManager(IServerNotify& notify, const std::string& programFolder);

// "ЗЕБ-7  [версия <version>]"
std::string VersionLabel();
std::string GetFileVersionString();

}  // namespace pelo
