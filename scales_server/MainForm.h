// The hidden main window of pelosrv: found by clients under its caption, keeps the client
// table, relays the scales' reports to the connected clients and drives the notice window.
#pragma once

#include "platform/QtWinMsg.h"
#include "platform/WinMsg.h"
#include "scales_server/InformForm.h"
#include "scales_server/PropertiesForm.h"
#include "scales_server/ServerCore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QSystemTrayIcon;
class QTableWidget;

namespace pelo {

class TTestClientForm;

enum class TStartMode { Start, Test, Debug };

class TMainForm : public QWidget, public IServerNotify {
public:
  TMainForm(TStartMode mode, const std::string& programFolder);
  ~TMainForm() override;

  platform::THandle Handle() const { return FWindow->Handle(); }
  // Appends "HH:NN:SS text" to the memo while the window is visible.
  void Log(const std::string& text);
  void UpdateClientsGrid();
  void OpenTestClient();
  // Closing as the tray's "Выключить" does.
  void RequestClose();
  TPeloServerCore& Core() { return *FCore; }
  TInformForm& Inform() { return *FInform; }
  TScalesManager& Manager() { return *FManager; }
  TTestClientForm* TestClient() { return FTestClient.get(); }

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  uint32_t OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam);
  void NotifyAxle(int weight, uint32_t t2, uint32_t t1, uint8_t flags, uint32_t tick) override;
  void NotifyState(int state) override;
  void NotifyNotice(int flags, const std::string& text) override;
  void NotifyVehicleFixed(uint32_t tick) override;

  TStartMode FMode;
  std::string FFolder;
  bool FCloseRequested = false;
  bool FFlushPending = false;   // a flush of the clients' queues is on its way
  platform::TQtMsgDispatcher FDispatcher;
  std::unique_ptr<platform::TMsgWindow> FWindow;
  std::unique_ptr<TInformForm> FInform;
  std::unique_ptr<TScalesManager> FManager;
  std::unique_ptr<TPeloServerCore> FCore;
  std::unique_ptr<TTestClientForm> FTestClient;
  QPlainTextEdit* FLogMemo;
  QTableWidget* FGrid;
  QSystemTrayIcon* FTray = nullptr;
};

}  // namespace pelo
