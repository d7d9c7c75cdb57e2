// FrameHost's hidden main window: the channel's server registration, the window that takes
// the clients' commands and the quit request, the tray icon with its menu, and the settings
// window that owns the cameras.
#pragma once

#include "capture_server/CameraDialogs.h"
#include "capture_server/CaptureThreadFactory.h"
#include "capture_server/CommandLine.h"
#include "capture_server/ServerSettingsForm.h"
#include "ipc/video/VideoChannel.h"
#include "ipc/ServerIPC.h"
#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"

#include <QObject>

#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

class TMainForm : public QObject {
public:
  // The catalog must outlive the form.
  // streamTapPath: the network cameras' helper in the program folder.
  TMainForm(TFrameHostOptions options, IDeviceCatalog& catalog, bool streamTapPresent, std::string streamTapPath = "");
  ~TMainForm() override;

  // Registers as the channel's only server and starts the cameras. False when another
  // server already serves the channel (or it cannot be opened): nothing else was made.
  bool Serve();
  // Why the channel itself could not be opened, as procbus said it ("" when it could).
  const std::string& ChannelProblem() const { return FChannelProblem; }

  void HandleServerCommand(std::uint16_t command, std::uint32_t value);
  void ShowSettingsWindow();
  TServerSettingsForm* SettingsWindow() { return FSettings.get(); }

private:
  std::uint32_t OnMessage(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);
  void MakeTrayIcon(const std::string& title);

  const TFrameHostOptions FOptions;
  const TVideoChannelLayout FLayout;
  IDeviceCatalog& FCatalog;
  const bool FStreamTapPresent;
  TCaptureThreadFactory FFactory;
  TCameraDialogs FDialogs;
  platform::TQtMsgDispatcher FDispatcher;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::unique_ptr<TServerIPC> FServer;                // freed after the settings window
  std::unique_ptr<TServerSettingsForm> FSettings;     // owns the cameras
  std::unique_ptr<QMenu> FPopupMenu;
  std::unique_ptr<QSystemTrayIcon> FTrayIcon;
  std::string FChannelProblem;
};
