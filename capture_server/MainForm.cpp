/*
 * Runs FrameHost's server side. The constructor creates a message window whose messages reach
 * OnMessage. Serve then creates the IPC server, routes procbus reports into the log, and registers
 * on the channel with that window. Only after that does it build the settings window and the tray
 * icon. Channel notifications meant for this server id are passed on as commands to the settings
 * window, and a quit message ends the application.
 */
#include "capture_server/MainForm.h"

#include "core/Logger.h"
#include "core/SystemTools.h"
#include "ipc/Procbus.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/QtText.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

using platform::ToQString;

namespace {

constexpr std::uint32_t WM_QUIT = 0x0012;

// procbus's word on an object of the channel that does not open, or on its log: once, into our
// log; what keeps the channel itself shut is kept for the word on why FrameHost cannot start.
void LogProcbusReport(void* context, std::uint16_t channel, int block, int, const char* text) {
  // A negative block means the report is about the channel or its log rather than one block.
  if (block >= 0)
    Logger.Error("procbus channel %u, block %d: %s; the block is not published", unsigned{channel}, block, text);
  else
    Logger.Error("procbus channel %u: %s", unsigned{channel}, text);
  // Only the channel's own report is kept, in the string Serve passed as context
  // (FChannelProblem); a later report overwrites an earlier one.
  if (block == IPCReportChannel) *static_cast<std::string*>(context) = text;
}

QIcon TrayImage() {
  QPixmap pixmap(16, 16);
  pixmap.fill(QColor(0, 96, 160));
  return QIcon(pixmap);
}

}  // namespace

TMainForm::TMainForm(TFrameHostOptions options, IDeviceCatalog& catalog, bool streamTapPresent,
                     std::string streamTapPath)
    : FOptions(std::move(options)),
      FCatalog(catalog),
      FStreamTapPresent(streamTapPresent),
      FFactory(catalog, std::move(streamTapPath), MakeCaptureDialogs()) {
  setObjectName("MainForm");
  FWindow = std::make_unique<platform::TMsgWindow>(
      FDispatcher, [this](std::uint32_t m, std::uint32_t w, std::uint32_t l) { return OnMessage(m, w, l); });
  // procbus asks a program that a client started to quit through this caption
  FWindow->SetCaption(platform::ThreadQueueCaption(platform::ProcessId()));
}

TMainForm::~TMainForm() {
  // Explicit resets fix the teardown order: first the tray icon with its menu detached, then the
  // settings window, which was built on *FServer, and last the server.
  if (FTrayIcon) FTrayIcon->setContextMenu(nullptr);
  FTrayIcon.reset();
  FSettings.reset();
  FServer.reset();
}

bool TMainForm::Serve() {
  const std::string title =
      std::string(FrameHostTitle) + " [версия " + GetFileVersion(platform::ProgramFilePath()) + "]";
  FServer.reset(CreateServerIPC());
  // The handler is set before StartServer, so reports made while starting already land in
  // FChannelProblem.
  if (FServer) SetIPCServerReportHandler(FServer.get(), LogProcbusReport, &FChannelProblem);
  // On failure this returns before the settings window exists, so HandleServerCommand and
  // ShowSettingsWindow stay no-ops.
  if (!FServer || !FServer->StartServer(FLayout.ServerId, FWindow->Handle())) return false;
  FSettings = std::make_unique<TServerSettingsForm>(*FServer, FOptions.ConfigFolder, FCatalog, FFactory, FDialogs,
                                                    FStreamTapPresent);
  FSettings->setWindowTitle(ToQString(title));
  MakeTrayIcon(title);
  return true;
}

void TMainForm::MakeTrayIcon(const std::string& title) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    Logger.Info("no notification area: FrameHost runs without its tray icon");
    return;
  }
  FTrayIcon = std::make_unique<QSystemTrayIcon>(TrayImage());
  FTrayIcon->setToolTip(ToQString(title));
  // When a client started FrameHost, the tray icon has only its tooltip, with no Settings or Exit
  // menu.
  if (!FOptions.StartedByClient) {
    FPopupMenu = std::make_unique<QMenu>();
    QAction* options = FPopupMenu->addAction(ToQString("Настройка"));
    options->setObjectName("OptionsMI");
    QAction* exit = FPopupMenu->addAction(ToQString("Завершить работу"));
    exit->setObjectName("ExitMI");
    connect(options, &QAction::triggered, this, [this] { ShowSettingsWindow(); });
    connect(exit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    FTrayIcon->setContextMenu(FPopupMenu.get());
  }
  FTrayIcon->show();
}

std::uint32_t TMainForm::OnMessage(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
  // This is not exclusive with the check below: both tests run for every message.
  if (msg == WM_QUIT) QCoreApplication::quit();
  // wParam packs the server id in its high 16 bits and the command in its low 16; e.g. 0x00050002
  // with ServerId 5 gives command 2, and lParam is passed on as the value, such as the camera
  // index.
  if (msg == WM_IPC_NOTIFY && (wParam >> 16) == FLayout.ServerId)
    HandleServerCommand(static_cast<std::uint16_t>(wParam & 0xFFFF), lParam);
  return 0;
}

void TMainForm::HandleServerCommand(std::uint16_t command, std::uint32_t value) {
  // Commands that arrive before Serve has built the settings window are dropped.
  if (!FSettings) return;
  if (command == FLayout.CmdShowSettings) ShowSettingsWindow();
  if (command == FLayout.CmdCameraSettings) FSettings->ShowCameraSettings(static_cast<int>(value));
}

void TMainForm::ShowSettingsWindow() {
  if (!FSettings) return;
  // Show, raise and activate together bring an already open window to the front.
  FSettings->show();
  FSettings->raise();
  FSettings->activateWindow();
}
