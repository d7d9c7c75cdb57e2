// The capture server's settings window over its camera list: shows the cameras with their
// frame rates, lets the operator add, remove, reorder, restart and configure them, and
// updates the frame statistics every 1500 ms. Closing it only hides it; it lives until the
// program ends, and its destructor stops the cameras and leaves the channel.
#pragma once

#include "capture_server/CameraList.h"

#include <QDialog>

#include <memory>
#include <string>

class ICameraDialogs;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

constexpr const char* FrameHostTitle = "Сервер видеозахвата";

class TServerSettingsForm : public QDialog {
public:
  static constexpr int StateUpdatePeriodMs = 1500;

  // Loads the camera list from configFolder's "FrameHost.ini" and starts the cameras. Server,
  // catalog, factory and dialogs must outlive the window. streamTapPresent: whether network
  // cameras can run on this machine.
  TServerSettingsForm(TServerIPC& server, const std::string& configFolder, IDeviceCatalog& catalog,
                      ICaptureThreadFactory& factory, ICameraDialogs& dialogs, bool streamTapPresent,
                      QWidget* parent = nullptr);
  ~TServerSettingsForm() override;

  TCameraList& Cameras() { return *FCameras; }
  const TCameraList& Cameras() const { return *FCameras; }
  // Client command: the settings of camera n; nothing for n outside the list.
  void ShowCameraSettings(int n);

  struct TRowTexts {
    std::string Left;   // the camera's caption
    std::string Right;  // frame count with diagnostics, else "<fps> к/с" or nothing at 0
    bool Grey = false;  // a network camera that cannot run here
  };
  TRowTexts RowTexts(int row) const;
  int SelectedRow() const;

  void PublishStatus();
  void SaveCameraList();
  void ApplyDiagnostics();
  void UpdateGrid();
  void UpdateButtons(int row);

  void AddDsCameraButtonClick();
  void AddNetCameraButtonClick();
  void SettingsButtonClick();
  void RemoveCameraButtonClick();
  void RestartButtonClick();
  void UpButtonClick();
  void DownButtonClick();
  void DeviceDrawGridDblClick();
  void StateUpdateTimerTimer();

protected:
  void showEvent(QShowEvent* event) override;  // FormActivate

private:
  void BuildControls();
  void MoveSelected(int step);
  void AfterListChange(int rowToShow);
  bool RefuseWhenFull();
  bool IsUnavailable(int row) const;
  void SelectRow(int row);

  ICameraDialogs& FDialogs;
  const bool FStreamTapPresent;
  bool FDialogShowing = false;  // a camera's settings dialog opened by a client command is up
  std::unique_ptr<TCameraList> FCameras;

  QLabel* ListTitleLbl;
  QLabel* FrameCountLabel;
  QListWidget* DeviceDrawGrid;
  QPushButton* AddDsCameraButton;
  QPushButton* AddNetCameraButton;
  QPushButton* SettingsButton;
  QPushButton* RemoveCameraButton;
  QPushButton* RestartButton;
  QPushButton* UpButton;
  QPushButton* DownButton;
  QCheckBox* DiagnosticsCheckBox;
  QTimer* StateUpdateTimer;
};
