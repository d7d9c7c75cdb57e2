// The main window of rlk.
//
// Starting [FormCreate: lock, core start-up, login, widgets, menus] -> Running [shown]
// -> Closing [closeEvent: logout asked; FormClose writes [MainForm]] -> destructor (pages,
// widget windows, containers with their geometry, then the core, which saves "rlk.ini").
// A start-up that ends early (second instance, refused start-up, cancelled login) skips the
// closing steps but runs the destructor with whatever was made.
//
// The widgets' places (PlaceWidgets, at the first framing and at every move and resize):
// the program's [made anew for the client area each time] -> the operator's [WidgetsArranged: a
// widget moved or resized by hand; shown while ArrangementInside fits them into the client area,
// the program's shown meanwhile]; stored at the end with whose they are (SaveArrangement). So a
// smaller window never lays them over each other and a larger one is never left empty.
#include "rlk/main/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/SystemTools.h"
#include "core/shell/EmbeddedForm.h"
#include "core/shell/FlowLayout.h"
#include "core/shell/WindowPlace.h"
#include "core/shell/WidgetContainerForm.h"
#include "core/shell/WidgetRegistry.h"
#include "core/shell/WidgetSnap.h"
#include "core/shell/WorkForm.h"
#include "station/display/DateTimeForm.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"
#include "rlk/main/Core.h"
#include "rlk/login/SessionLogin.h"
#include "core/shell/options/OptionsForm.h"
#include "rlk/main/WidgetLayout.h"
#include "rlk/menu/ArchiveCommand.h"
#include "rlk/menu/DictionaryItems.h"
#include "rlk/menu/MenuCommands.h"
#include "rlk/menu/SessionReportsAdapter.h"
#include "rlk/login/AboutForm.h"
#include "database/MainDatabase.h"
#include "database/CppSQLite3Exception.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/DictionaryPages.h"
#include "database/dictionaries/EditForm.h"
#include "database/entities/DECondition.h"
#include "database/entities/DEModel.h"
#include "database/entities/DEScales.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DEUser.h"
#include "database/imports/ImportExcelForm.h"
#include "database/imports/ImportForm.h"
#include "journal/calc/Calculator.h"
#include "journal/reports/IReporter.h"
#include "journal/statistics/AnalysisForm.h"
#include "journal/window/CoreJournalHost.h"
#include "journal/window/JournalForm.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"
#include "roadmap/windows/MapEditForm.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/StaticMeasuringForm.h"
#include "station/weighing/MeasuringHost.h"
#include "station/video/SvetoforForm.h"
#include "station/video/VideoForm.h"

TMainForm* MainForm = nullptr;

namespace {

QString Qt1251(const std::string& text) { return platform::ToQString(text); }

// Whose the widgets' places in [Desktops/default/<Key>] are: "Arranged" is true when the operator
// moved them by hand, false when the program gave them (they are then made anew at every start).
// A file without it (written by an earlier build, or brought from another post) holds the
// operator's places: only a file that says so gives them to the program.
constexpr const char* ArrangementSection = "Desktops/default";

constexpr const char* LocationHint = "пост весового контроля";

void Warn(const std::string& text) {
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, ApplicationTitle, text});
}

// Runs the packer on the chosen archive (one argument, never part of a command line) and waits
// until it has finished. "" when it packed; else why not, in words the operator can act on: the
// packer ends with 3 and the system's error number as its last line when the archive cannot be
// written where it was asked for.
std::string PackDiagnostics(const std::string& script, const std::string& archive) {
  platform::TChildProcess packer;
  if (!packer.Start(script, {archive})) {
    const int error = errno;
    return "не удалось запустить " + script + ": " + platform::SystemErrorText(error);
  }
  packer.CloseInput();
  std::string output;
  for (;;) {
    std::string part;
    const platform::TChildProcess::TOutputEnd end = packer.ReadOutput(part, 1 << 16, 1000);
    output += part;
    if (output.size() > (1 << 16)) output.erase(0, output.size() - (1 << 16));   // its end says why
    if (end == platform::TChildProcess::TOutputEnd::Closed) break;
    if (end == platform::TChildProcess::TOutputEnd::TooLarge) packer.DrainOutput();
  }
  std::optional<int> code;
  while (!(code = packer.WaitExit(1000))) {}
  if (*code == 0) return {};
  std::string last = output;
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  last = last.substr(last.find_last_of('\n') == std::string::npos ? 0 : last.find_last_of('\n') + 1);
  if (*code == 3 && !last.empty() && last.find_first_not_of("0123456789") == std::string::npos)
    return platform::SystemErrorText(std::atoi(last.c_str()));
  return "diagnostics.sh завершился с кодом " + std::to_string(*code) +
         (last.empty() ? std::string() : ": " + platform::Utf8ToCp1251(last));
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption, const char* shortcut = nullptr) {
  QAction* action = menu->addAction(Qt1251(caption));
  action->setObjectName(name);
  if (shortcut) action->setShortcut(QKeySequence(shortcut));
  return action;
}

// "a b", or the one that is not empty: no stray blank before a missing name.
std::string JoinWords(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a + b;
  return a + " " + b;
}

QMenu* AddMenu(QWidget* owner, QMenuBar* bar, const char* name, const char* caption) {
  QMenu* menu = new QMenu(Qt1251(caption), owner);
  menu->setObjectName(name);
  bar->addMenu(menu);
  return menu;
}

}  // namespace

std::string MakeVersionText(const std::string& version, const std::string& caption) {
  // A post without a caption shows its version alone, not a pair of empty quotes.
  return caption.empty() ? version : version + "  '" + caption + "'";
}

TMainForm::TMainForm(TCoreServices services, std::string exeDir)
    : FServices(std::move(services)), FExeDir(std::move(exeDir)) {
  MainForm = this;
  setObjectName("MainForm");
  setWindowTitle(Qt1251(ApplicationTitle));
  setMinimumWidth(500);
  FDesk = new QWidget(this);
  FDesk->setObjectName("Desk");
  setCentralWidget(FDesk);
  CreateMenus();
  CreateToolBar();
}

void TMainForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  SystemMI = AddMenu(this, bar, "SystemMI", "&Система");
  ConnectMI = AddItem(SystemMI, "ConnectMI", "Подключить весы", "Ctrl+F2");
  DisconnectMI = AddItem(SystemMI, "DisconnectMI", "Отключить весы", "Ctrl+F3");
  AutoMI = AddItem(SystemMI, "AutoMI", "Динамический режим", "F5");
  ManualMI = AddItem(SystemMI, "ManualMI", "Статический режим", "F6");
  AutoMI->setCheckable(true);
  ManualMI->setCheckable(true);
  SystemMI->addSeparator();
  ExitMI = AddItem(SystemMI, "ExitMI", "Выход");
  OptionsMI = AddMenu(this, bar, "OptionsMI", "&Настройки");
  SysOptionsMI = AddItem(OptionsMI, "SysOptionsMI", "Cистемные настройки");
  ScaleOptMI = AddItem(OptionsMI, "ScaleOptMI", "Параметры весов");
  AdminMI = AddMenu(this, bar, "AdminMI", "&Администрирование");
  UsersMI = AddItem(AdminMI, "UsersMI", "Пользователи");
  AdminMI->setToolTipsVisible(true);  // a greyed item's hint says why it is greyed
  ChangeUserMI = AddItem(AdminMI, "ChangeUserMI", "Смена оператора");
  ChangeAssistantMI = AddItem(AdminMI, "ChangeAssistantMI", "Смена сотрудника");
  ConditionMI = AddItem(AdminMI, "ConditionMI", "Пост весового контроля");
  ScalesVerificationMI = AddItem(AdminMI, "ScalesVerificationMI", "Журнал поверки весов");
  AdminMI->addSeparator();
  CalcInfoMMI = AddItem(AdminMI, "CalcInfoMMI", "Методика расчёта");
  StatisticsMI = AddItem(AdminMI, "StatisticsMI", "Статистика");
  AnalysisMI = AddItem(AdminMI, "AnalysisMI", "Анализ данных");
  RoadMapMI = AddItem(AdminMI, "RoadMapMI", "Редактор карт автодорог");
  ScalesCertificateMI = AddItem(AdminMI, "ScalesCertificateMI", "Копия свидетельства о поверке");
  ReportsMI = AddMenu(this, bar, "ReportsMI", "&Отчёты");
  DatabaseMI = AddMenu(this, bar, "DatabaseMI", "&База данных");
  for (const menu::TDictionaryItem& item : menu::DictionaryItems())
    connect(AddItem(DatabaseMI, item.Name, item.Caption), &QAction::triggered, this,
            [this, &item] { DictionaryMIClick(item); });
  DatabaseMI->addSeparator();
  ImportMI = DatabaseMI->addMenu(Qt1251("Импорт данных"));
  ImportMI->setObjectName("ImportMI");
  connect(AddItem(ImportMI, "ImportRLKDbMI", "Импорт справочников из БД \"ТМВ\""), &QAction::triggered, this,
          &TMainForm::ImportRLKDbMIClick);
  connect(AddItem(ImportMI, "ImportExcelMI", "Импорт моделей ТС из Excel"), &QAction::triggered, this,
          &TMainForm::ImportExcelMIClick);
  ExportMenuItem = AddItem(DatabaseMI, "ExportMenuItem", "Экспорт справочников");
  CompactDatabaseMenuItem = AddItem(DatabaseMI, "CompactDatabaseMenuItem", "Упаковать базу при запуске");
  OpenArchiveDatabaseMI = AddItem(DatabaseMI, "OpenArchiveDatabaseMI", "Открыть архив...");
  HelpMI = AddMenu(this, bar, "HelpMI", "&Помощь");
  AboutMI = AddItem(HelpMI, "AboutMI", "О программе");
  DiagnosticsMI = AddItem(HelpMI, "DiagnosticsMI", "Диагностика...");
  FileHelpMI = AddItem(HelpMI, "FileHelpMI", "Справка", "F1");

  // F10 opens the menu from any of the program's windows (the widgets may be windows of their own);
  // each menu opens with Alt and the first letter of its title.
  auto* menuKey = new QAction(this);
  menuKey->setObjectName("MenuKeyAction");
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  menuKey->setShortcutContext(Qt::ApplicationShortcut);
  connect(menuKey, &QAction::triggered, this, [this] {
    activateWindow();
    menuBar()->setActiveAction(SystemMI->menuAction());
  });
  addAction(menuKey);
  connect(ExitMI, &QAction::triggered, this, &QWidget::close);
  connect(DiagnosticsMI, &QAction::triggered, this, &TMainForm::SaveDiagnostics);
  connect(ChangeUserMI, &QAction::triggered, this, &TMainForm::ChangeUserMIClick);
  connect(SysOptionsMI, &QAction::triggered, this, &TMainForm::SysOptionsMIClick);
  connect(ExportMenuItem, &QAction::triggered, this, &TMainForm::ExportMenuItemClick);
  // The check mark starts cleared whatever the key says; the command decides the new state.
  CompactDatabaseMenuItem->setCheckable(true);
  connect(CompactDatabaseMenuItem, &QAction::triggered, this, &TMainForm::CompactDatabaseMenuItemClick);
  connect(ScalesCertificateMI, &QAction::triggered, this, &TMainForm::ScalesCertificateMIClick);
  connect(OpenArchiveDatabaseMI, &QAction::triggered, this, &TMainForm::OpenArchiveDatabaseMIClick);
  connect(CalcInfoMMI, &QAction::triggered, this, &TMainForm::CalcInfoMMIClick);
  connect(RoadMapMI, &QAction::triggered, this, [] { ShowMapEditor(); });
  connect(AnalysisMI, &QAction::triggered, this, [this] { ShowAnalysisForm(MainDatabase, this); });
  connect(AboutMI, &QAction::triggered, this, &TMainForm::AboutMIClick);
  connect(FileHelpMI, &QAction::triggered, this, [this] { menu::OpenHelpCommand(ProgramDir()); });
  ConnectScalesItems();
  ConnectPageItems();
}

void TMainForm::ConnectScalesItems() {
  // The measuring window decides whether a request is carried out; its notice updates the items.
  auto forward = [this](QAction* item, void (TMeasuringForm::*command)()) {
    connect(item, &QAction::triggered, this, [this, command] {
      if (MeasuringForm) (MeasuringForm->*command)();
    });
  };
  forward(ConnectMI, &TMeasuringForm::ConnectScales);
  forward(ScaleOptMI, &TMeasuringForm::ShowScalesSettings);
  connect(DisconnectMI, &QAction::triggered, this, [this] {
    if (MeasuringForm) MeasuringForm->DisconnectScales();
    UpdateCaption();
  });
  for (const auto& [item, regime] : {std::pair{AutoMI, 1}, std::pair{ManualMI, 2}})
    connect(item, &QAction::triggered, this, [this, regime] {
      if (MeasuringForm) MeasuringForm->RequestRegime(regime);
      ShowRegimeChecks();  // the click toggled the mark; the regime in force decides it
    });
}

void TMainForm::ConnectPageItems() {
  connect(UsersMI, &QAction::triggered, this, &TMainForm::UsersMIClick);
  connect(ScalesVerificationMI, &QAction::triggered, this, &TMainForm::ScalesVerificationMIClick);
  connect(ChangeAssistantMI, &QAction::triggered, this, &TMainForm::ChangeAssistantMIClick);
  connect(ConditionMI, &QAction::triggered, this, &TMainForm::ConditionMIClick);
  connect(StatisticsMI, &QAction::triggered, this, &TMainForm::StatisticsMIClick);
}

QToolButton* TMainForm::AddToolButton(const char* name, const char* hint, QAction* action) {
  auto* button = new QToolButton(ToolBar);
  button->setObjectName(name);
  button->setAutoRaise(true);
  // A button copies its action's tool tip again at every change of the action (enabled,
  // checked, caption): the hint lives in the action, or the button loses it at the first change.
  if (action) {
    action->setToolTip(Qt1251(hint));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    button->setToolTip(Qt1251(hint));
  }
  button->setIconSize(QSize(24, 24));
  ToolBar->layout()->addWidget(button);
  return button;
}

void TMainForm::CreateToolBar() {
  // Buttons in rows that wrap where the window ends (a second post's narrow window): a tool bar
  // outside a main window's tool bar area hid the rest behind an extension button that opened nothing.
  ToolBar = new QWidget(FDesk);
  ToolBar->setObjectName("ToolBar");
  new TFlowLayout(ToolBar, 1);
  auto* layout = new QVBoxLayout(FDesk);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ToolBar);
  layout->addStretch();
  QStyle* s = style();
  auto icon = [s](QAction* action, QStyle::StandardPixmap pixmap) { action->setIcon(s->standardIcon(pixmap)); };
  icon(ConnectMI, QStyle::SP_MediaPlay);
  icon(DisconnectMI, QStyle::SP_MediaStop);
  icon(SysOptionsMI, QStyle::SP_FileDialogDetailedView);
  icon(ScaleOptMI, QStyle::SP_FileDialogContentsView);
  icon(ChangeUserMI, QStyle::SP_DialogApplyButton);
  icon(ChangeAssistantMI, QStyle::SP_DialogYesButton);
  icon(ConditionMI, QStyle::SP_DirHomeIcon);
  icon(FileHelpMI, QStyle::SP_DialogHelpButton);
  ConnectTlBtn = AddToolButton("ConnectTlBtn", "подключить весы (Ctrl+F2)", ConnectMI);
  DisConnectTlBtn = AddToolButton("DisConnectTlBtn", "отключить весы (Ctrl+F3)", DisconnectMI);
  ConnectTlBtn->setCheckable(true);
  DisConnectTlBtn->setCheckable(true);
  TFlowLayout::AddSeparator(ToolBar);
  SysOptionsTlBtn = AddToolButton("SysOptionsTlBtn", "настройки системы", SysOptionsMI);
  ScaleOptTlBtn = AddToolButton("ScaleOptTlBtn", "параметры весов", ScaleOptMI);
  TFlowLayout::AddSeparator(ToolBar);
  ChangeUserTlBtn = AddToolButton("ChangeUserTlBtn", "смена оператора", ChangeUserMI);
  ChangeAssistantTlBtn = AddToolButton("ChangeAssistantTlBtn", "смена сотрудника", ChangeAssistantMI);
  LocationTlBtn = AddToolButton("LocationTlBtn", LocationHint, ConditionMI);
  HelpToolBtn = AddToolButton("HelpToolBtn", "справка", FileHelpMI);
  TFlowLayout::AddSeparator(ToolBar);
  LockWinToolBtn = AddToolButton("LockWinToolBtn", "Заблокировать/разблокировать окна");
  connect(LockWinToolBtn, &QToolButton::clicked, this, [this] { LockWidgets(AreWidgetsLocked()); });
  struct TWindowButton {
    QToolButton** Button;
    const char* Name;
    const char* Hint;
  };
  const TWindowButton windowButtons[] = {
      {&WinWorkToolBtn, "WinWorkToolBtn", "Рабочее окно"},
      {&WinScalesToolBtn, "WinScalesToolBtn", "Весы"},
      {&WinVideoToolBtn, "WinVideoToolBtn", "Видеокамера"},
      {&WinDateTimeToolBtn, "WinDateTimeToolBtn", "Дата и время"},
      {&WinMonitoringToolBtn, "WinMonitoringToolBtn", "Мониторинг ТС"},
      {&WinPhotoToolBtn, "WinPhotoToolBtn", "Фото последнего ТС"},
      {&WinSchemaToolBtn, "WinSchemaToolBtn", "Схема последнего ТС"},
      {&WinViolationPhotoToolBtn, "WinViolationPhotoToolBtn", "Фото последнего ТС с перегрузом"},
      {&WinViolationSchemaToolBtn, "WinViolationSchemaToolBtn", "Схема последнего ТС с перегрузом"},
      {&WinSvetoforToolBtn, "WinSvetoforToolBtn", "Светофор"},
  };
  const QStyle::StandardPixmap pixmaps[] = {
      QStyle::SP_FileDialogListView, QStyle::SP_ComputerIcon, QStyle::SP_DesktopIcon, QStyle::SP_BrowserReload,
      QStyle::SP_ArrowRight, QStyle::SP_FileIcon, QStyle::SP_FileDialogInfoView, QStyle::SP_MessageBoxWarning,
      QStyle::SP_MessageBoxCritical, QStyle::SP_DriveNetIcon};
  int i = 0;
  for (const TWindowButton& b : windowButtons) {
    *b.Button = AddToolButton(b.Name, b.Hint);
    (*b.Button)->setIcon(s->standardIcon(pixmaps[i++]));
    QToolButton* button = *b.Button;
    connect(button, &QToolButton::clicked, this, [this, button] { WinToolBtnClick(button); });
  }
}

bool TMainForm::FormCreate() {
  SetProgramLog(FExeDir);  // a refusal below goes where every later line goes
  FInstance = std::make_unique<platform::TInstanceLock>("Only_One_RLK_Mutex");
  if (!FInstance->Held()) {
    // a runtime folder another user made first is not another rlk: the operator must hear why
    if (!FInstance->Problem().empty()) throw std::runtime_error("Программа не может быть запущена: " + platform::Utf8ToCp1251(FInstance->Problem()));
    Logger.Info("Программа уже запущена, второй запуск завершён");
    return false;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->geometry().width() < 800)
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Внимание",
                      "Для работы с программой рекомендуется использовать видеорежим\nс разрешением 800х600 и "
                      "более.\n"});
  Core = new TCore(FServices);
  if (!Core->Init(FExeDir)) {
    FStartRefusal = Core->StartRefusal().empty() ? "запуск прерван" : Core->StartRefusal();
    Logger.Error("Программа не может быть запущена: %s", FStartRefusal.c_str());  // before the archive takes the log
    SaveDiagnostics();
    return false;
  }
  VersionText = MakeVersionText(GetFileVersion(platform::ProgramFilePath()),
                                ConfigIni->ReadString("config", "caption", ""));
  CaptionText = std::string(ApplicationTitle) + "  [версия " + VersionText + "]";
  IniFile->WriteString("roadmap", "MapsDir", Options.ExeDir + "Map/");
  Logger.Info("Запуск выполнен, далее окно входа в систему");
  if (!Core->Login()) {
    FStartRefusal = Core->StartRefusal();   // empty when the operator left at the login
    if (!FStartRefusal.empty()) Logger.Error("Программа не может быть запущена: %s", FStartRefusal.c_str());
    return false;
  }
  AssistantTitle = IniFile->ReadString("config", "AssistantTitle", "инспектор ГИБДД");
  ApplyGeometry();
  CreateWidgets();
  BuildReportsMenu();
  UpdateMenus();
  UpdateCaption();
  show();
  FShown = true;
  QTimer::singleShot(0, this, [this] { PlaceWidgetsWhenFramed(100); });
  BindWindowButtons();
  // A user who may not manage the widgets has them locked, whatever the last user left.
  LockWidgets(LockWinToolBtn->isEnabled() && !IniFile->ReadBool("MainForm", "LockForms", false));
  if (IniFile->ReadInteger("Calc", "FederalDistrict", 0) == 0)
    Warn("Пожалуйста укажите в настройках программы федеральный округ.\r\n(Настройки \\ Системные настройки \\ "
         "Расчёт)");
  if (MeasuringForm && !MeasuringForm->StartupError.empty()) Warn(MeasuringForm->StartupError);
  return true;
}

void TMainForm::ApplyGeometry() {
  // [MainForm] Left, Top, Width and Height are the client area's (FormClose stores them so), kept
  // whole on the screen: a place left on a larger screen, or at a smaller scale, is fitted to this
  // one (and again by its frame once the window manager has framed it, FitFrameToScreen).
  setGeometry(FitToScreen(QRect(IniFile->ReadInteger("MainForm", "Left", 0), IniFile->ReadInteger("MainForm", "Top", 0),
                                IniFile->ReadInteger("MainForm", "Width", 800),
                                IniFile->ReadInteger("MainForm", "Height", 600))));
  SeparateWidgets = IniFile->ReadBool("GUI", "SeparateWidgets", true);
  if (SeparateWidgets) {
    // Only the title, the menu and the tool bar remain; the widgets are windows of their own.
    FitStripHeight();
    WidgetRegistry().SetWindowOwner(this);
    UpdateWidgetArea();
  } else {
    SetWidgetParent(FDesk);
    SetWidgetBounds(0, 0, 15000, 15000);
  }
  const int state = IniFile->ReadInteger("MainForm", "WindowState", 2);
  setWindowState(state == 2 ? Qt::WindowMaximized : state == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
}

void TMainForm::AddWidget(QWidget* widget, const char* key, const char* caption) {
  FDesignedSizes.emplace_back(key, widget->size());
  TWidgetContainerForm* container = RegisterWidget(widget, key, caption);
  connect(container, &TWidgetContainerForm::Arranged, this, &TMainForm::WidgetsArranged);
}

void TMainForm::CreateWidgets() {
  FDateTimeForm = new TDateTimeForm(nullptr, &Core->Context.Time());
  AddWidget(FDateTimeForm, "DateTimeForm", "Дата и время");
  if (IniFile->ReadBool("config", "VideoSupport", false)) {
    VideoForm = new TVideoForm;
    AddWidget(VideoForm, "VideoForm", "Видео");
    VideoForm->UpdateWindowHandle();
  }
  MeasuringForm = new TMeasuringForm;
  AddWidget(MeasuringForm, "MeasuringForm", "Весы");
  MeasuringForm->Subscribe(this);
  MeasuringForm->UpdateServerWindow();
  FWorkForm = new TWorkForm;
  FWorkForm->resize(640, 480);
  AddWidget(FWorkForm, "WorkForm", "Рабочее окно");
  FWorkForm->RootEntityClosed = [this](TDatabaseEntity* entity) { RootPageClosed(entity); };
  FWorkForm->RootFormClosed = [this] { SetDatabaseMenusEnabled(true); };
  JournalForm = new TJournalForm;
  FWorkForm->ShowEmbeddedForm(JournalForm);
  MeasuringForm->Subscribe(JournalForm);
  TCoreJournalHost::MeasuringUnsubscribe = [](QWidget& window) {
    if (MeasuringForm) MeasuringForm->Unsubscribe(&window);
  };
  TCoreJournalHost::MeasuringCanSetStatic = [] { return MeasuringForm && MeasuringForm->CanSetRegime(2); };
  TCoreJournalHost::MeasuringStartControl = [](TEmbeddedForm& parent, int id, int axles, const std::string& regNumber,
                                               const std::string& typeCode) {
    StartStaticMeasuringPage(parent, id, axles, regNumber, typeCode);
  };
  FMonitoringForm = new TMonitoringForm;
  AddWidget(FMonitoringForm, "MonitoringForm", "Мониторинг ТС");
  VehicleSchemaWidget = new TVehicleSchemaForm;
  AddWidget(VehicleSchemaWidget, "LastVehicleSchemaForm", "Схема последнего ТС");
  ViolationSchemaWidget = new TVehicleSchemaForm;
  AddWidget(ViolationSchemaWidget, "LastViolationVehicleSchemaForm", "Схема последнего ТС с перегрузом");
  PhotoWidget = new TPhotoForm;
  AddWidget(PhotoWidget, "PhotoForm", "Фото последнего ТС");
  ViolationPhotoWidget = new TPhotoForm;
  AddWidget(ViolationPhotoWidget, "ViolationPhotoForm", "Фото последнего ТС с перегрузом");
  if (platform::FileExists(Options.ExeDir + "libsvetofor.so")) {
    SvetoforWidget = new TSvetoforForm;
    AddWidget(SvetoforWidget, "SvetoforForm", "Светофор");
  }
  // The widgets are placed in the main window's client area (separate widgets below its
  // frame), which is known only once the shown window is framed (PlaceWidgetsWhenFramed).
  MeasuringForm->Widgets = this;
}

TVehicleSchemaForm* TMainForm::LastVehicleSchema() const { return VehicleSchemaWidget; }
TPhotoForm* TMainForm::LastVehiclePhoto() const { return PhotoWidget; }
TVehicleSchemaForm* TMainForm::LastViolationSchema() const { return ViolationSchemaWidget; }
TPhotoForm* TMainForm::LastViolationPhoto() const { return ViolationPhotoWidget; }
TSvetoforForm* TMainForm::Svetofor() const { return SvetoforWidget; }
TMonitoringForm* TMainForm::Monitoring() const { return FMonitoringForm; }

void TMainForm::PlaceWidgetsWhenFramed(int triesLeft) {
  // The client area (and in separate mode the frame, the window manager's title bar above the
  // menu) is known once the window is exposed; without a window manager that is at once.
  const QWindow* window = windowHandle();
  if (triesLeft > 0 && !(window && window->isExposed())) {
    QTimer::singleShot(20, this, [this, triesLeft] { PlaceWidgetsWhenFramed(triesLeft - 1); });
    return;
  }
  TakeScreenWhenMaximised();
  FitFrameToScreen();
  if (SeparateWidgets) UpdateWidgetArea();
  PlaceWidgets();
}

void TMainForm::FitFrameToScreen() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  const QRect client = geometry();
  const QMargins frame(client.left() - frameGeometry().left(), client.top() - frameGeometry().top(),
                       frameGeometry().right() - client.right(), frameGeometry().bottom() - client.bottom());
  const QRect fitted = FitToScreen(client, frame);
  if (fitted != client) setGeometry(fitted);
}

void TMainForm::TakeScreenWhenMaximised() {
  // Without a window manager nobody maximises the window: it takes its screen's free area itself
  // (in separate mode its width; the height stays that of the menu and the tool bar).
  const QScreen* screen = this->screen();
  if (!(windowState() & Qt::WindowMaximized) || !screen) return;
  const QRect available = screen->availableGeometry();
  if (frameGeometry().width() >= available.width()) return;
  setGeometry(available.left(), available.top(), available.width(), SeparateWidgets ? height() : available.height());
}

int TMainForm::ToolBarHeight() const { return ToolBar->heightForWidth(FDesk->width()); }

void TMainForm::FitStripHeight() {
  const int height = menuBar()->sizeHint().height() + ToolBar->heightForWidth(width());
  if (height != minimumHeight() || height != maximumHeight()) setFixedHeight(height);
}

QRect TMainForm::DefaultWidgetArea() const {
  if (!SeparateWidgets) {
    const int top = ToolBarHeight();
    return QRect(0, top, FDesk->width(), FDesk->height() - top);
  }
  // Below the main window's strip, as wide as the strip, on the screen that holds it.
  const QRect frame = frameGeometry();
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : frame;
  QRect area(QPoint(std::max(frame.left(), available.left()), frame.bottom() + 1),
             QPoint(std::min(frame.right(), available.right()), available.bottom()));
  if (area.height() < 100 || area.width() < 100) area = available;  // a strip at the bottom of its screen
  return area;
}

std::vector<TWidgetPlaceRequest> TMainForm::WidgetPlaceRequests(const TWidgetContainerForm* alsoShown) const {
  // A container's outer size is its widget's designed size plus the frame and the title bar,
  // and never narrower than its title needs ("Схема последнего ТС с перегрузом" was cut); its
  // readable width shows the title and the widget's controls whole. The windows the operator
  // closed take no room from the others.
  std::vector<TWidgetPlaceRequest> requests;
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
    for (const auto& [key, size] : FDesignedSizes)
      if (key == c->Key && (!c->isHidden() || c == alsoShown)) {
        const QSize frame = c->size() - c->Widget->size();
        QSize outer = size + frame;
        outer.setWidth(std::max(outer.width(), c->TitleWidth()));
        const int readable = std::max(c->TitleWidth(), c->Widget->minimumSizeHint().width() + frame.width());
        requests.push_back({key, outer, c->minimumSize(), readable, c->ShortTitleWidth()});
      }
  return requests;
}

void TMainForm::PlaceWidgets() {
  const QRect area = DefaultWidgetArea();
  if (area.isEmpty()) return;
  if (!FWidgetsPlaced) {
    // The places stored at the last end are the operator's unless the file says the program gave
    // them; the program's are made anew for the window as it opens.
    FArranged = IniFile->ReadBool(ArrangementSection, "Arranged", true);
    // as stored: the places shown now may already be cut to this window's area
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (const std::optional<QRect> stored = FArranged ? c->StoredPlace() : std::nullopt) FArrangement[c->Key] = *stored;
    if (FArrangement.empty()) FArranged = false;
    // A hidden window whose stored place a shown one has taken (dragged there while it was
    // hidden) comes back elsewhere.
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (const auto own = FArrangement.find(c->Key); own != FArrangement.end() && c->isHidden())
        for (const TWidgetContainerForm* other : WidgetRegistry().Containers())
          if (const auto place = FArrangement.find(other->Key); !other->isHidden() && place != FArrangement.end() &&
                                                                 TWidgetRegistry::LiesOver(place->second, own->second))
            FDisplaced.insert(c->Key);
    FWidgetsPlaced = true;
  }
  const auto defaults = DefaultWidgetPlaces(area, WidgetPlaceRequests());
  const std::optional<std::map<std::string, QRect>> arranged = FArranged ? ArrangementInside(area) : std::nullopt;
  // A window the operator never placed (new in this build, or its place off the area) goes where
  // it covers none of the operator's windows, not over them at the program's place.
  std::vector<QRect> taken;
  if (arranged)
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (const auto place = arranged->find(c->Key); place != arranged->end() && !c->isHidden()) taken.push_back(place->second);
  for (TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    if (arranged) {
      if (const auto place = arranged->find(c->Key); place != arranged->end()) {
        c->setGeometry(place->second);
        continue;
      }
    }
    const auto place = std::find_if(defaults.begin(), defaults.end(), [c](const auto& p) { return p.first == c->Key; });
    if (place == defaults.end()) continue;
    if (!arranged) {
      c->setGeometry(place->second);
      continue;
    }
    const QRect free = FreePlace(place->second, area, c->minimumSize(), taken);
    c->setGeometry(free);
    if (!c->isHidden()) taken.push_back(free);
  }
  if (arranged && !FStackedAsMade) {
    FStackedAsMade = true;
    // Windows the operator laid over each other come up as they were made, one after another,
    // the last over the first: a small one laid over a large one lay under it, hidden whole.
    // The smaller ones come in front.
    std::vector<TWidgetContainerForm*> order = WidgetRegistry().Containers();
    std::stable_sort(order.begin(), order.end(), [](const TWidgetContainerForm* a, const TWidgetContainerForm* b) {
      return static_cast<long long>(a->width()) * a->height() > static_cast<long long>(b->width()) * b->height();
    });
    for (TWidgetContainerForm* c : order) c->raise();
  }
}

std::optional<std::map<std::string, QRect>> TMainForm::ArrangementInside(const QRect& area) const {
  std::map<std::string, QRect> inside;
  std::vector<std::pair<QRect, QRect>> shown;  // the operator's place and the one inside, of the windows shown
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    const auto place = FArrangement.find(c->Key);
    if (place == FArrangement.end() || !area.intersects(place->second)) continue;
    const QRect kept = KeptInside(place->second, area, c->minimumSize());
    inside[c->Key] = kept;
    if (c->isHidden()) continue;
    // Keeping inside may lay a window over its neighbour by the few units it stuck out (a window
    // manager's rounding of a pixel): no deeper than the frame, which hides nothing it shows.
    for (const auto& [before, beforeKept] : shown)
      if (const QRect over = kept.intersected(beforeKept); !over.isEmpty() && !place->second.intersects(before) &&
                                                          std::min(over.width(), over.height()) > WidgetSnap::FrameWidth)
        return std::nullopt;
    shown.emplace_back(place->second, kept);
  }
  return inside;
}

void TMainForm::WidgetsArranged() {
  // A window dropped partly outside the area (its top edge dragged below its least height pushes
  // its bottom out) is kept inside as it is dropped, so no arrangement is stored that the check
  // below would have to move.
  const QRect area = DefaultWidgetArea();
  auto* dropped = qobject_cast<TWidgetContainerForm*>(sender());
  if (dropped && FWidgetsPlaced && !area.isEmpty()) {
    const QRect kept = KeptInside(dropped->geometry(), area, dropped->minimumSize());
    if (kept != dropped->geometry()) dropped->setGeometry(kept);
  }
  FArranged = true;
  FArrangement.clear();
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) FArrangement[c->Key] = c->geometry();
  if (dropped) {
    const TBounds& down = dropped->DownBounds;  // where the drag began
    MarkDisplaced(*dropped, QRect(down.Left, down.Top, down.Width, down.Height));
  }
}

void TMainForm::MarkDisplaced(const TWidgetContainerForm& moved, const QRect& before) {
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    const auto own = FArrangement.find(c->Key);
    if (c != &moved && c->isHidden() && own != FArrangement.end() && TWidgetRegistry::LiesOver(moved.geometry(), own->second) &&
        !TWidgetRegistry::LiesOver(before, own->second))
      FDisplaced.insert(c->Key);
  }
}

void TMainForm::SaveArrangement() {
  IniFile->WriteBool(ArrangementSection, "Arranged", FArranged);
  if (!FArranged) return;
  for (const auto& [key, place] : FArrangement) {
    const std::string section = ArrangementSection + ("/" + key);   // its container is gone by now
    IniFile->WriteInteger(section, "Top", place.top());
    IniFile->WriteInteger(section, "Left", place.left());
    IniFile->WriteInteger(section, "Width", place.width());
    IniFile->WriteInteger(section, "Height", place.height());
  }
}

void TMainForm::BindWindowButtons() {
  BindWindowButton(WinWorkToolBtn, FWorkForm);
  BindWindowButton(WinScalesToolBtn, MeasuringForm);
  BindWindowButton(WinVideoToolBtn, VideoForm);
  BindWindowButton(WinDateTimeToolBtn, FDateTimeForm);
  BindWindowButton(WinPhotoToolBtn, PhotoWidget);
  BindWindowButton(WinSchemaToolBtn, VehicleSchemaWidget);
  BindWindowButton(WinViolationPhotoToolBtn, ViolationPhotoWidget);
  BindWindowButton(WinViolationSchemaToolBtn, ViolationSchemaWidget);
  BindWindowButton(WinMonitoringToolBtn, FMonitoringForm);
  BindWindowButton(WinSvetoforToolBtn, SvetoforWidget);
}

void TMainForm::BindWindowButton(QToolButton* button, QWidget* widget) {
  button->setProperty("widget", QVariant::fromValue(static_cast<QObject*>(widget)));
  WindowButtons.push_back(button);
}

void TMainForm::WinToolBtnClick(QToolButton* button) {
  auto* widget = qobject_cast<QWidget*>(button->property("widget").value<QObject*>());
  auto* container = widget ? qobject_cast<TWidgetContainerForm*>(widget->parentWidget()) : nullptr;
  if (!container) return;
  if (container->isVisible() && WidgetRegistry().IsCovered(container)) {
    // under another window: it comes to the front (hidden, its first press showed nothing)
    WidgetRegistry().BringToFront(container);
    if (container->isWindow()) container->activateWindow();
  } else if (container->isVisible()) {
    container->hide();
  } else {
    ShowWidgetWindow(*container);
  }
}

void TMainForm::ShowWidgetWindow(TWidgetContainerForm& container) {
  // A hidden window keeps whatever place it had (one stored at another size, or none of the
  // program's): shown there, it lay partly outside the main window and under the others.
  const QRect area = DefaultWidgetArea();
  if (!FWidgetsPlaced || area.isEmpty()) {
    container.show();
  } else if (!FArranged || !ArrangementInside(area)) {
    container.show();
    PlaceWidgets();  // the program's places, made anew for the windows shown: none over another
  } else {
    // Among the operator's windows: the place it had, where no window has been put since it was
    // hidden (the windows it lay over there it lay over before: hiding and showing changes nothing);
    // else its own place kept inside the area, or the program's place for it at no less than its
    // designed size, where that covers none of them nor the places of the windows hidden; else
    // where it covers none of those shown; else at that size where it covers least, as a new
    // window goes.
    QRect preferred, before;
    bool had = false;
    if (const auto own = FArrangement.find(container.Key); own != FArrangement.end() && area.intersects(own->second)) {
      before = own->second;
      preferred = KeptInside(own->second, area, container.minimumSize());
      had = preferred == own->second && !FDisplaced.count(container.Key);
    }
    if (preferred.isNull()) {
      const std::vector<TWidgetPlaceRequest> requests = WidgetPlaceRequests(&container);
      QSize designed;
      for (const TWidgetPlaceRequest& r : requests)
        if (r.Key == container.Key) designed = r.Size;
      for (const auto& [key, place] : DefaultWidgetPlaces(area, requests))
        if (key == container.Key)
          preferred = KeptInside(QRect(place.topLeft(), place.size().expandedTo(designed)), area, container.minimumSize());
    }
    QRect place = preferred;
    if (!had) {
      std::vector<QRect> taken, reserved;
      for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
        if (c == &container) continue;
        if (!c->isHidden()) taken.push_back(c->geometry());
        else if (const auto own = FArrangement.find(c->Key); own != FArrangement.end() && !FDisplaced.count(c->Key))
          reserved.push_back(own->second);
      }
      // At that size, never shrunk to a free spot: a window its button brings back at its least
      // size was a grey box with no title, and the button seemed to do nothing.
      const QSize size = preferred.size().boundedTo(area.size()).expandedTo(container.minimumSize());
      const QRect wanted(preferred.topLeft(), size);
      reserved.insert(reserved.end(), taken.begin(), taken.end());
      place = FreePlace(wanted, area, size, reserved);
      if (std::any_of(reserved.begin(), reserved.end(), [&](const QRect& r) { return r.intersects(place); }))
        place = FreePlace(wanted, area, size, taken);
    }
    container.setGeometry(place);
    // Where it came back is its place in the arrangement now: its old place, kept inside a smaller
    // area, may lie over the operator's windows, and the next window brought back (the light's at
    // 800 x 600) took that for an arrangement that no longer fits and placed every window anew.
    FArrangement[container.Key] = container.geometry();
    FDisplaced.erase(container.Key);
    MarkDisplaced(container, before);
    container.show();
  }
  WidgetRegistry().BringToFront(&container);   // never over a window lying wholly inside it
}

void TMainForm::LockWidgets(bool unlocked) {
  SetWidgetsLocked(!unlocked);
  LockWinToolBtn->setIcon(style()->standardIcon(unlocked ? QStyle::SP_DialogOpenButton : QStyle::SP_DialogSaveButton));
  for (QToolButton* button : WindowButtons)
    button->setEnabled(unlocked && button->property("widget").value<QObject*>() != nullptr);
}

void TMainForm::ShowRegimeChecks() {
  const int regime = MeasuringForm ? MeasuringForm->GetRegime() : 0;
  AutoMI->setChecked(regime == 1);
  ManualMI->setChecked(regime == 2);
}

void TMainForm::UpdateCaption() {
  ShowRegimeChecks();
  const bool attached = MeasuringForm && MeasuringForm->IsServerAttached();
  const bool connected = attached && MeasuringForm->IsScalesConnected();
  const bool lost = attached && !connected && MeasuringForm->IsConnectionLost();
  ConnectMI->setEnabled(!FArchiveMode && attached && !connected && !lost);
  DisconnectMI->setEnabled(connected || lost);
  ConnectTlBtn->setChecked(connected || lost);
  DisConnectTlBtn->setChecked(false);
  AutoMI->setEnabled(connected && MeasuringForm->IsRegimeAvailable(1));
  ManualMI->setEnabled(connected && MeasuringForm->IsRegimeAvailable(2));
  const std::string user = Core->Session->User.Name.Value;
  // on an archive the caption names it: nothing is weighed, and the journal shown is not the post's
  const std::string archive = FArchiveMode ? "   архив: " + Options.DatabaseFile : "";
  setWindowTitle(Qt1251(CaptionText + "   оператор: " + user + archive));
  const std::string userText = "Cмена оператора (" + user + ")";  // a Latin C, as on the posts' screens
  ChangeUserMI->setText(Qt1251(userText));
  const std::string assistantName = Core->Assistant ? Core->Assistant->GetText() : "";
  const std::string assistantText = "Cмена сотрудника (" + JoinWords(AssistantTitle, assistantName) + ")";
  ChangeAssistantMI->setText(Qt1251(assistantText));
  // While a page opened from the menu is in the work area these are greyed: their hints say why.
  std::string why;
  if (FPageOpen)
    why = FPageOpen->empty() ? "\nнедоступно, пока в рабочем окне открыта страница из меню: закройте её"
                             : "\nнедоступно, пока открыта страница «" + *FPageOpen + "»: закройте её";
  ChangeUserMI->setToolTip(Qt1251(userText + why));
  ChangeAssistantMI->setToolTip(Qt1251(assistantText + why));
  ConditionMI->setToolTip(Qt1251(LocationHint + why));
}

void TMainForm::UpdateMenus() {
  const TRights& r = Core->Rights;
  for (QAction* a : {DatabaseMI->menuAction(), ChangeUserMI, ChangeAssistantMI, ConditionMI}) a->setEnabled(true);
  ScalesVerificationMI->setEnabled(r[2]);
  StatisticsMI->setEnabled(r[2]);
  UsersMI->setEnabled(r[3]);
  SysOptionsMI->setEnabled(r[4]);
  for (QAction* a : {OpenArchiveDatabaseMI, CompactDatabaseMenuItem, ImportMI->menuAction(), ExportMenuItem})
    a->setEnabled(r[0]);
  RoadMapMI->setEnabled(r[0] && IniFile->ReadBool("config", "MapSupport", false));
  LockWinToolBtn->setEnabled(r[4] || IniFile->ReadBool("GUI", "AllCanManageWidgets", false));
  if (!LockWinToolBtn->isEnabled()) LockWidgets(false);
  if (MeasuringForm) MeasuringForm->RefreshRegime();
}

void TMainForm::BuildReportsMenu() {
  Core->Reporter->FillReportsMenu(ReportsMI, [this](const std::string&, int index) { OnReportMenuClick(index); });
  ReportsMI->menuAction()->setEnabled(!ReportsMI->actions().isEmpty());
}

bool TMainForm::SetDatabaseMenusEnabled(bool enabled) {
  if (DatabaseMI->menuAction()->isEnabled() == enabled) return false;
  if (enabled) {
    UpdateMenus();
    if (FPageOpen) {
      FPageOpen.reset();
      UpdateCaption();
    }
    return true;
  }
  for (QAction* a : {DatabaseMI->menuAction(), ChangeUserMI, ChangeAssistantMI, ConditionMI, ScalesVerificationMI,
                     UsersMI, StatisticsMI})
    a->setEnabled(false);
  return true;
}

TDictForm* TMainForm::ShowDictionary(std::unique_ptr<TDatabaseEntity> entity) {
  return TakeKeyboard(FWorkForm ? ::ShowDictionary(*FWorkForm, std::move(entity)) : nullptr);
}

TDictForm* TMainForm::ShowSelectDictionary(TDatabaseEntity& entity) {
  return TakeKeyboard(FWorkForm ? ::ShowSelectDictionary(*FWorkForm, entity) : nullptr);
}

TEditForm* TMainForm::ShowEditForm(TDatabaseEntity& entity) {
  return TakeKeyboard(FWorkForm ? ::ShowEditForm(*FWorkForm, entity) : nullptr);
}

template <class TPage>
TPage* TMainForm::TakeKeyboard(TPage* page) {
  // The page opened from the menu gets the keys at once ("[Esc] - отмена", typing): its
  // window (the work area's container, a window of its own in separate mode) is activated.
  if (!page) return page;
  if (!DatabaseMI->menuAction()->isEnabled()) {
    FPageOpen = platform::FromQString(page->windowTitle());
    UpdateCaption();
  }
  QWidget* window = page->window();
  window->raise();
  window->activateWindow();
  if (!page->isAncestorOf(QApplication::focusWidget()) && !page->isAncestorOf(window->focusWidget()))
    page->setFocus(Qt::OtherFocusReason);
  return page;
}

void TMainForm::DictionaryMIClick(const menu::TDictionaryItem& item) {
  if (!SetDatabaseMenusEnabled(false)) return;
  ShowDictionary(item.MakeEntity());
}

void TMainForm::UsersMIClick() {
  if (!SetDatabaseMenusEnabled(false)) return;
  ShowDictionary(std::make_unique<TDEUser>());
}

void TMainForm::ScalesVerificationMIClick() {
  if (!SetDatabaseMenusEnabled(false)) return;
  auto scales = std::make_unique<TDEScales>();
  ScalesDictionaryEntity = scales.get();
  ShowDictionary(std::move(scales));
}

void TMainForm::ChangeAssistantMIClick() {
  if (!SetDatabaseMenusEnabled(false)) return;
  ShowSelectDictionary(*Core->Assistant);
}

void TMainForm::ConditionMIClick() {
  if (!SetDatabaseMenusEnabled(false)) return;
  ShowEditForm(*Core->Condition);
}

void TMainForm::StatisticsMIClick() {
  if (!SetDatabaseMenusEnabled(false)) return;
  try {
    Core->Session->CheckIntegrity();
  } catch (...) {
    SetDatabaseMenusEnabled(true);  // no page opened: the menu must not stay locked
    throw;
  }
  FSessionReports = std::make_unique<menu::TSessionReportsAdapter>(*Core->Reporter);
  Core->Session->Reports = FSessionReports.get();
  ShowEditForm(*Core->Session);
}

void TMainForm::RootPageClosed(TDatabaseEntity* entity) {
  if (!Core || !entity) return;
  if (entity == Core->Assistant.get()) {
    IniFile->WriteInteger("Session", "LastAssistantID", entity->Id);
    SaveIni();
    UpdateCaption();
  } else if (entity == Core->Condition.get()) {
    IniFile->WriteInteger("Session", "LastConditionID", entity->Id);
    SaveIni();
    ConditionMI->setEnabled(true);
    UpdateCaption();
  } else if (entity == ScalesDictionaryEntity) {
    ScalesDictionaryEntity = nullptr;
    // Re-binding needs what the scales reported in this run; before any report it would unbind
    // the post's platforms and store a post without scales.
    const TDECondition& post = *Core->Condition;
    if (!post.ReportedName.empty() || !post.ReportedSerial1.empty() || !post.ReportedSerial2.empty())
      Core->Condition->UpdateScales();  // an edited entry gives the post a new row
    IniFile->WriteInteger("Session", "LastConditionID", Core->Condition->Id);
    SaveIni();
    if (MeasuringForm) MeasuringForm->UpdateControls();  // the strip under the scales shows the entries now
  } else if (entity == Core->Session.get()) {
    Core->Session->Reports = nullptr;
    FSessionReports.reset();
  }
}

void TMainForm::CalcInfoMMIClick() { menu::CalcInfoCommand(*Core->Reporter, *Core->Calculator, VersionText); }

void TMainForm::AboutMIClick() {
  TAboutForm form(this);
  AboutForm = &form;
  connect(form.LinkLbl, &QLabel::linkActivated, this, [this] { menu::OpenHelpCommand(ProgramDir()); });
  form.exec();
}

void TMainForm::ImportRLKDbMIClick() {
  TImportForm form(MainDatabase, this);
  form.Execute();
}

void TMainForm::ImportExcelMIClick() {
  TImportExcelForm form(MainDatabase, this);
  form.Import.Author = TDEModel::CurrentAuthor();
  form.Execute();
}

void TMainForm::SaveDiagnostics() {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Save;
  request.Caption = "Сохранение диагностической информации";
  // the folder with the name the dialog offers
  const std::string desktop = GetDesktopFolder();
  request.Folder = (desktop.empty() ? platform::FileDialogStartFolder() : desktop) + "/diagnostics.zip";
  request.Filter = "zip-архив (*.zip)";
  request.DefaultSuffix = "zip";
  const std::optional<std::string> file = platform::ChooseFile(request);
  if (!file) return;
  const std::string exeDir = ProgramDir();
  Logger.Info("Сохранение диагностической информации. Версия %s",
              GetFileVersion(platform::ProgramFilePath()).c_str());
  const std::string failure = PackDiagnostics(exeDir + "diagnostics.sh", *file);
  if (failure.empty()) {
    Logger.Info("Диагностическая информация сохранена в файл %s", file->c_str());
    platform::Information(ApplicationTitle, "Диагностическая информация сохранена в файл\n" + *file);
    return;
  }
  Logger.Error("Диагностическая информация не сохранена в файл %s: %s", file->c_str(), failure.c_str());
  Warn("Диагностическая информация не сохранена в файл\n" + *file + ":\n" + failure +
       "\n\nВыберите другую папку (например, свою домашнюю) и повторите «Помощь \\ Диагностика...».");
}

void TMainForm::SysOptionsMIClick() {
  {
    TOptionsForm form(this);
    form.exec();
  }
  for (TVehicleSchemaForm* schema : {VehicleSchemaWidget.data(), ViolationSchemaWidget.data()})
    if (schema) schema->Redraw();
  if (JournalForm) JournalForm->ApplySettings();
  UpdateMenus();
  BuildReportsMenu();
}

void TMainForm::OnReportMenuClick(int index) { menu::ReportMenuCommand(MainDatabase, *Core->Reporter, index); }

void TMainForm::ExportMenuItemClick() { menu::ExportCommand(MainDatabase, Options.DatabaseFile); }

void TMainForm::CompactDatabaseMenuItemClick() {
  // Qt has already flipped the mark; the command takes the state before the click.
  CompactDatabaseMenuItem->setChecked(menu::ToggleCompactDatabase(!CompactDatabaseMenuItem->isChecked()));
}

void TMainForm::ScalesCertificateMIClick() { menu::CopyScalesCertificate(ProgramDir(), Now()); }

std::string TMainForm::ProgramDir() const { return Options.ExeDir.empty() ? FExeDir : Options.ExeDir; }

void TMainForm::EnterArchiveMode() {
  if (MeasuringForm) MeasuringForm->DetachFromServer();
  for (QAction* a : {ConnectMI, ScaleOptMI}) a->setEnabled(false);
  for (QToolButton* b : {ConnectTlBtn, ScaleOptTlBtn}) b->setEnabled(false);
  FArchiveMode = true;
}

void TMainForm::OpenArchiveDatabaseMIClick() {
  menu::TArchiveHooks hooks;
  hooks.EnterArchiveMode = [this] { EnterArchiveMode(); };
  hooks.Switched = [this](int) {
    Core->ApplyUserRole();
    UpdateMenus();
    UpdateCaption();
    if (JournalForm) JournalForm->ApplyUserRights();
  };
  menu::OpenArchiveCommand(*Core->Session, ProgramDir(), hooks);
}

void TMainForm::ChangeUserMIClick() {
  if (!Core->Login()) return;
  UpdateMenus();
  UpdateCaption();
  if (JournalForm) JournalForm->ApplyUserRights();
}

void TMainForm::OnApplicationException(const std::exception& e) {
  std::string message = e.what();
  if (const auto* db = dynamic_cast<const CppSQLite3Exception*>(&e))
    Logger.Critical("CppSQLiteException\n%s\n%s", db->Message(), db->Context().c_str());
  else
    Logger.Critical("AppException '%s'", message.c_str());
  if (!FShown) {
    // Start-up is not finished: nothing to go on with.
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, ApplicationTitle,
                      "В приложении произошел сбой:\n\n" + message});
    std::exit(1);
  }
  if (!platform::Prompt({platform::TPromptKind::Question, platform::TPromptButtons::YesNo, ApplicationTitle,
                         "В приложении произошел сбой:\n\n" + message + "\n\nПродолжить выполнение программы?\n"}))
    QApplication::exit(1);
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == TMeasuringNotifyEvent::EventType) {
    if (static_cast<TMeasuringNotifyEvent*>(event)->Code == 0) UpdateCaption();
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The windows stay up until the destructor stores the containers' places and visibility:
  // so neither this window closes nor quit(), which would close every window first.
  event->ignore();
  if (!FormCloseQuery()) return;
  FormClose();
  QApplication::exit(0);
}

void TMainForm::EndAtShutdown(int signalNumber) {
  if (!FEndingAtShutdown) Logger.Info("Программа завершается по сигналу %d (выключение системы)", signalNumber);
  FEndingAtShutdown = true;
  if (Core && Core->Session && Core->Session->IsOpen) EndSessionAtShutdown(*Core->Session);
  if (FShown) FormClose();
  QApplication::exit(0);   // a modal window open now returns at once, as does any opened later
}

// The road-map editor is a window of its own: the edits it holds are asked about before the
// program ends, as when it closes by itself; its Cancel keeps the program running.
bool TMainForm::FormCloseQuery() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* editor = qobject_cast<TMapEditForm*>(w); editor && editor->isVisible() && !editor->close()) return false;
  return !Core || Core->Logout();
}

void TMainForm::FormClose() {
  const Qt::WindowStates state = windowState();
  const int stateValue = state & Qt::WindowMinimized ? 1 : state & Qt::WindowMaximized ? 2 : 0;
  IniFile->WriteInteger("MainForm", "WindowState", stateValue);
  if (stateValue == 0) {
    // The client area, as ApplyGeometry restores it (setGeometry): a window manager's frame around
    // it is not the window's place, or the window would climb by its title bar at every start.
    const QRect client = geometry();
    IniFile->WriteInteger("MainForm", "Left", client.x());
    IniFile->WriteInteger("MainForm", "Top", client.y());
    IniFile->WriteInteger("MainForm", "Width", client.width());
    IniFile->WriteInteger("MainForm", "Height", client.height());
  }
  IniFile->WriteBool("MainForm", "LockForms", AreWidgetsLocked());
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F12 && MeasuringForm) MeasuringForm->SaveVehicle();
  QMainWindow::keyPressEvent(event);
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (SeparateWidgets && FShown) {
    UpdateWidgetArea();
    if (FWidgetsPlaced) PlaceWidgets();
  }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!FShown && SeparateWidgets) return;
  if (SeparateWidgets) {
    FitStripHeight();  // the tool bar's rows follow the width
    UpdateWidgetArea();
  } else {
    SetWidgetBounds(0, ToolBarHeight(), FDesk->width(), FDesk->height());
  }
  if (FWidgetsPlaced) PlaceWidgets();
}

void TMainForm::UpdateWidgetArea() {
  const QRect r = frameGeometry();
  SetWidgetArea(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

TMainForm::~TMainForm() {
  if (FWorkForm) FWorkForm->CloseEmbeddedForms();
  if (MeasuringForm) MeasuringForm->Unsubscribe(this);
  delete MeasuringForm;
  MeasuringForm = nullptr;
  delete FWorkForm;
  delete FDateTimeForm;
  delete VehicleSchemaWidget;
  delete ViolationSchemaWidget;
  delete PhotoWidget;
  delete ViolationPhotoWidget;
  delete FMonitoringForm;
  delete SvetoforWidget;
  delete VideoForm;
  VideoForm = nullptr;
  JournalForm = nullptr;
  WindowButtons.clear();
  FreeWidgets();
  if (FWidgetsPlaced && IniFile) SaveArrangement();
  delete Core;
  Core = nullptr;
  MainForm = nullptr;
}
