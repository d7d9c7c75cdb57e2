#include "scales_server/MainForm.h"

#include <QTimer>

#include "platform/Clock.h"
#include "platform/QtText.h"
#include "scales_server/PeloMessages.h"
#include "platform/UiPrompt.h"
#include "scales_server/Debug.h"
#include "scales_server/TestClientForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace pelo {

using platform::ToQString;

namespace {

QIcon TrayImage(int index) {
  QPixmap pixmap(16, 16);
  pixmap.fill(index ? QColor(255, 200, 0) : QColor(0, 0, 128));
  return QIcon(pixmap);
}

// A tick of the weighing thread (platform::TickCountMs) on the clock of post times; a tick ahead
// of now is now.
int64_t PostTimeOfTick(uint32_t tick) {
  const int64_t now = platform::MessageClockUs();
  const int32_t agoMs = static_cast<int32_t>(platform::TickCountMs() - tick);
  return now - static_cast<int64_t>(std::max(agoMs, 0)) * 1000;
}

}  // namespace

TMainForm::TMainForm(TStartMode mode, const std::string& programFolder) : FMode(mode), FFolder(programFolder) {
  setObjectName("MainForm");
  setWindowTitle(kServerCaption);
  FWindow = std::make_unique<platform::TMsgWindow>(
      FDispatcher, [this](uint32_t m, uint32_t w, uint32_t l) { return OnMessage(m, w, l); });

  auto* layout = new QVBoxLayout(this);
  auto* version = new QLabel(ToQString(VersionLabel()), this);
  version->setObjectName("VersionLbl");
  layout->addWidget(version);
  FGrid = new QTableWidget(0, 4, this);
  FGrid->setObjectName("ClientsGrid");
  FGrid->setHorizontalHeaderLabels({"#", "handle", "connected", "regime"});
  FGrid->verticalHeader()->hide();
  layout->addWidget(FGrid);
  FLogMemo = new QPlainTextEdit(this);
  FLogMemo->setObjectName("LogMemo");
  FLogMemo->setReadOnly(true);
  layout->addWidget(FLogMemo);
  auto* buttons = new QHBoxLayout;
  auto* props = new QPushButton(ToQString("Свойства весов"), this);
  props->setObjectName("PropertiesBtn");
  auto* test = new QPushButton(ToQString("Тестирование"), this);
  test->setObjectName("TestBtn");
  buttons->addWidget(props);
  buttons->addWidget(test);
  layout->addLayout(buttons);

  FInform = std::make_unique<TInformForm>();
  FManager = std::make_unique<TScalesManager>(*this, programFolder);
  FCore = std::make_unique<TPeloServerCore>(
      *FManager,
      [](platform::THandle h, uint32_t m, uint32_t w, uint32_t l, int64_t postedUs) {
        switch (platform::TryPostMessage(h, m, w, l, postedUs)) {
          case platform::TPostResult::Posted: return TPostResult::Posted;
          case platform::TPostResult::Full: return TPostResult::Full;
          default: return TPostResult::Failed;
        }
      },
      [this](const std::string& s) { Log(s); }, [](platform::THandle h) { return platform::IsWindow(h); });
  FCore->ScheduleFlush = [this](int ms) {
    if (FFlushPending) return;
    FFlushPending = true;
    QTimer::singleShot(ms, this, [this] {
      FFlushPending = false;
      if (FCore) FCore->Flush();
    });
  };
  FCore->DebugMode = mode == TStartMode::Debug;
  FCore->OnCloseRequested = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // a client that logged in meanwhile keeps the server, without asking anybody
          if (FCore->Clients().empty()) RequestClose();
        },
        Qt::QueuedConnection);
  };
  FCore->OnClientsChanged = [this] { UpdateClientsGrid(); };
  UpdateClientsGrid();
  // as a client's request with all tabs, so it is logged the same way
  auto openGui = [this] {
    uint32_t result = 0;
    FCore->Dispatch(WM_PELO_OPEN_GUI, 0, 0, result);
  };
  connect(props, &QPushButton::clicked, this, openGui);
  connect(test, &QPushButton::clicked, this, [this] { OpenTestClient(); });

  if (QSystemTrayIcon::isSystemTrayAvailable()) {   // optional: a post without a tray runs the same
    FTray = new QSystemTrayIcon(TrayImage(0), this);
    FTray->setToolTip(ToQString("Модуль работы с весами ") + ToQString(pelo::kScalesModel));
    if (mode == TStartMode::Debug) {
      auto* menu = new QMenu(this);
      menu->addAction(ToQString("Свойства"), this, openGui);
      menu->addAction(ToQString("Тестирование"), this, [this] { OpenTestClient(); });
      menu->addAction(ToQString("Сервер"), this, [this] { show(); });
      menu->addAction(ToQString("Выключить"), this, [this] { RequestClose(); });
      FTray->setContextMenu(menu);
    }
    FTray->show();
  }
  Log("My handle is " + std::to_string(Handle()));
  ProgramLog().Message("My handle is %u", Handle());
  // The built-in client logs in before outside clients can find the server, so that an outside
  // client's logout never finds itself the last one and closes a server started for testing.
  if (mode == TStartMode::Test) OpenTestClient();
  if (!FWindow->SetCaption(kServerCaption)) 
    throw std::runtime_error(std::string("the server caption \"") + kServerCaption +
                             "\" is held by another window of this user");
}

TMainForm::~TMainForm() {
  FTestClient.reset();
  FCore.reset();
  FManager.reset();   // saves the settings and stops the weighing thread
  FInform.reset();
}

void TMainForm::Log(const std::string& text) {
  if (!isVisible()) return;
  FLogMemo->appendPlainText(QTime::currentTime().toString("HH:mm:ss ") + ToQString(text));
}

void TMainForm::UpdateClientsGrid() {
  const auto& clients = FCore->Clients();
  FGrid->setRowCount(static_cast<int>(clients.size()) + 1);
  auto set = [this](int row, int col, const QString& text) { FGrid->setItem(row, col, new QTableWidgetItem(text)); };
  for (int i = 0; i < static_cast<int>(clients.size()); ++i) {
    set(i, 0, QString::number(i + 1));
    set(i, 1, QString::number(clients[i].Handle));
    set(i, 2, clients[i].Connected ? "1" : "0");
    set(i, 3, clients[i].Regime == 0 ? "static" : "dynamic");
  }
  int last = static_cast<int>(clients.size());
  set(last, 0, "xxx");
  for (int c = 1; c < 4; ++c) set(last, c, "-");
}

void TMainForm::OpenTestClient() {
  if (!FTestClient) FTestClient = std::make_unique<TTestClientForm>(Handle(), FFolder);
  FTestClient->showNormal();
  FTestClient->raise();
}

void TMainForm::RequestClose() {
  FCloseRequested = true;
  close();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (!FCloseRequested) {   // the window's own close button only hides it
    e->ignore();
    hide();
    return;
  }
  size_t count = FCore->Clients().size();
  FCloseRequested = false;
  const std::string question =
      "К модулю работы с весами в данный момент\nподключены программы-клиенты ( " + std::to_string(count) +
      " ).\nЗавершение работы сервера сейчас не позволит\nэтим программам использовать весы дальше\nи может "
      "приветси к их некорректной работе.\n\nЗавершить работу сервера?";
  if (count > 0 && !platform::Prompt({platform::TPromptKind::Information, platform::TPromptButtons::OkCancel,
                                      "Сервер работы с весами", question, this})) {
    e->ignore();
    return;
  }
  e->accept();
  QApplication::quit();
}

uint32_t TMainForm::OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) {
  if (msg == WM_RELOAD_CALIBRATION) {
    FManager->Form().ReloadCalibration(wParam);
    return 0;
  }
  uint32_t result = 0;
  FCore->Dispatch(msg, wParam, lParam, result);
  return result;
}

void TMainForm::NotifyAxle(int weight, uint32_t t2, uint32_t t1, uint8_t flags, uint32_t tick) {
  FCore->OnAxle(weight, t2, t1, flags, PostTimeOfTick(tick));
}

void TMainForm::NotifyState(int state) { FCore->OnState(state); }

void TMainForm::NotifyNotice(int flags, const std::string& text) {
  FInform->ApplyNotice(flags, text);
  if (FTray && (flags & 8)) FTray->setIcon(TrayImage(1));
  if (FTray && (flags & 0x10)) FTray->setIcon(TrayImage(0));
}

void TMainForm::NotifyVehicleFixed(uint32_t tick) { FCore->OnVehicleFixed(PostTimeOfTick(tick)); }

}  // namespace pelo
