// The program rlk headless in a temporary program folder: the start-up to the login, the
// administrator setting the password, the main window with its widgets, a second start that
// ends at once, the closing that writes the window's and the containers' geometry, an
// exception during the start-up, and each menu item reaching its page, window or command.
#include "rlk/main/Program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QCursor>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryFile>
#include <QBackingStore>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QAction>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <unistd.h>

#include "core/IniFile.h"
#include "core/shell/WidgetSnap.h"
#include "core/Options.h"
#include "rlk/menu/tests/RecordedReporter.h"
#include "core/shell/DateSelectForm.h"
#include "core/shell/EmbeddedForm.h"
#include "core/shell/WorkForm.h"
#include "rlk/login/AboutForm.h"
#include "core/shell/WidgetContainerForm.h"
#include "core/shell/WidgetRegistry.h"
#include "station/display/DateTimeForm.h"
#include "station/display/MonitoringForm.h"
#include "station/display/PhotoForm.h"
#include "station/display/VehicleSchemaForm.h"
#include "rlk/main/Core.h"
#include "core/shell/options/OptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "rlk/login/LoginForm.h"
#include "rlk/login/LogoutForm.h"
#include "rlk/login/NewPasswordForm.h"
#include "rlk/main/MainForm.h"
#include "rlk/main/WidgetLayout.h"
#include "rlk/main/tests/MainTestSupport.h"
#include "rlk/main/tests/TextFit.h"
#include "database/CppSQLite3DB.h"
#include "database/MainDatabase.h"
#include "database/tests/FaultVfs.h"
#include "database/dictionaries/DictForm.h"
#include "database/dictionaries/EditForm.h"
#include "database/entities/DECondition.h"
#include "database/entities/DEModel.h"
#include "database/entities/DEScales.h"
#include "database/entities/DESession.h"
#include "database/entities/DEVehicle.h"
#include "database/entities/dictionaries/DEAssistant.h"
#include "database/entities/dictionaries/DEBrand.h"
#include "database/entities/dictionaries/DECargo.h"
#include "database/entities/dictionaries/DEContractor.h"
#include "database/entities/dictionaries/DECountry.h"
#include "database/entities/dictionaries/DEDriver.h"
#include "database/entities/dictionaries/DERegion.h"
#include "database/entities/dictionaries/DERoute.h"
#include "database/entities/dictionaries/DEUser.h"
#include "database/imports/ImportExcelForm.h"
#include "database/imports/ImportForm.h"
#include "core/MD5.h"
#include "database/Transaction.h"
#include "journal/calc/Calculator.h"
#include "journal/record/Journal.h"
#include "journal/record/WorkContext.h"
#include "journal/record/tests/RecordFixture.h"
#include "journal/reports/FreeReportForm.h"
#include "journal/reports/Reporter.h"
#include "resources/CalcBaseResource.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiDocuments.h"
#include "platform/WinMsg.h"
#include "roadmap/windows/MapEditForm.h"
#include "journal/statistics/AnalysisForm.h"
#include "scales_server/Calibration.h"
#include "scales_server/PeloMessages.h"
#include "journal/window/JournalForm.h"
#include "journal/window/JournalRowPainter.h"
#include "scales_server/Protocol.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/StaticMeasuringForm.h"
#include "station/weighing/ScalesClient.h"
#include "station/weighing/tests/FakePeloServer.h"
#include "tools/scales_sim/ScalesSim.h"

namespace {

// Runs body with standard error going to a file; what was written there.
std::string CapturedStandardError(const std::function<void()>& body) {
  QTemporaryFile file;
  if (!file.open()) return "<no capture file>";
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file.handle(), 2);
  body();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  file.seek(0);
  return file.readAll().toStdString();
}

// Calls step every 20 ms from the event loop until it returns true.
void Poll(std::function<bool()> step) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start();
}

// Runs the step on the modal window of that class once it is up.
template <class TForm>
void WhenShown(std::function<void(TForm*)> step) {
  Poll([step] {
    auto* form = dynamic_cast<TForm*>(QApplication::activeModalWidget());
    if (form) step(form);
    return form != nullptr;
  });
}

// Logs in as the shipped administrator, who must choose a password first.
void LoginAsNewAdministrator(const char* password) {
  WhenShown<TLoginForm>([password](TLoginForm* login) {
    WhenShown<TNewPasswordForm>([password](TNewPasswordForm* form) {
      form->PasswordEdit->setText(password);
      form->RepeatEdit->setText(password);
      form->OkBtn->click();
    });
    login->OkBtn->click();
  });
}

// Runs the program, its login answered as set up before; body runs once the main window is up
// with its widgets placed, then the program is closed with the shift (atLogout, when given, runs
// in the logout window and must end it). The prompts of the run go to prompts.
void RunLoggedIn(const TProgramFolder& folder, const TPromptLog& prompts, std::function<void()> body,
                 std::function<void(TLogoutForm*)> atLogout = {}) {
  int builtinLoads = 0;
  bool checked = false;
  if (!atLogout) atLogout = [](TLogoutForm* logout) { logout->CloseBtn->click(); };
  Poll([&] {
    if (!MainForm || !MainForm->isVisible() || !MainForm->WidgetsPlaced()) return false;
    checked = true;
    body();
    WhenShown<TLogoutForm>(atLogout);
    MainForm->close();
    return true;
  });
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
  EXPECT_TRUE(checked);
}

// Runs the program as the shipped administrator (see RunLoggedIn).
void RunAsAdministrator(const TProgramFolder& folder, const TPromptLog& prompts, std::function<void()> body) {
  LoginAsNewAdministrator("secret1");
  RunLoggedIn(folder, prompts, std::move(body));
}

}  // namespace

namespace {

class RlkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainApp();
    qputenv("RLK_WM_NAMESPACE", QByteArray("rlk_main_tests_") + QByteArray::number(QCoreApplication::applicationPid()));
    // the scales server the measuring window attaches to
    FScalesServer = std::make_unique<TFakePeloServer>();
    ASSERT_TRUE(FScalesServer->CaptionTaken());
  }
  void TearDown() override { FScalesServer.reset(); }
  std::unique_ptr<TFakePeloServer> FScalesServer;
};

// A dialog of the main window opens over its middle (within its frame's width), at a place of its own (Qt's centring leaves
// the place to the window manager, which puts a new window at the top left).
void ExpectCentredOverTheMainWindow(const QWidget* dialog) {
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_Moved)) << dialog->objectName().toStdString();
  const QPoint offset = dialog->frameGeometry().center() - MainForm->frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 8) << dialog->objectName().toStdString() << " " << offset.x() << "," << offset.y();
}

}  // namespace

TEST_F(RlkProgram, AdministratorSetsThePasswordAndSeesTheMainWindow) {
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  OptionsWindows.clear();
  LoginAsNewAdministrator("secret1");
  bool checked = false;
  std::vector<std::string> optionPages;
  int secondExit = -1;
  Poll([&] {
    if (!MainForm || !MainForm->isVisible() || !MainForm->WidgetsPlaced()) return false;
    checked = true;
    EXPECT_TRUE(Core->Session->IsOpen);
    EXPECT_TRUE(Core->Rights[0]);
    EXPECT_NE(platform::FromQString(MainForm->windowTitle()).find("оператор: Admin"), std::string::npos);
    EXPECT_TRUE(MainForm->ChangeUserMI->text().startsWith(platform::ToQString("Cмена оператора (Admin)")));
    // A fresh post: no caption and no assistant yet, so no empty quotes and no stray blank.
    EXPECT_EQ(platform::FromQString(MainForm->windowTitle()).find("''"), std::string::npos);
    EXPECT_EQ(MainForm->VersionText.find('\''), std::string::npos) << MainForm->VersionText;
    EXPECT_EQ(platform::FromQString(MainForm->ChangeAssistantMI->text()), "Cмена сотрудника (инспектор ГИБДД)");
    // Eight widget windows (no video, no traffic light without its library), each in its container.
    std::vector<std::string> keys;
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) keys.push_back(c->Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"DateTimeForm", "MeasuringForm", "WorkForm", "MonitoringForm",
                                              "LastVehicleSchemaForm", "LastViolationVehicleSchemaForm",
                                              "PhotoForm", "ViolationPhotoForm"}));
    EXPECT_EQ(MainForm->WindowButtons.size(), 10u);
    EXPECT_TRUE(MainForm->WinDateTimeToolBtn->isEnabled());
    EXPECT_FALSE(MainForm->WinVideoToolBtn->isEnabled());
    EXPECT_FALSE(MainForm->WinSvetoforToolBtn->isEnabled());
    EXPECT_TRUE(prompts.Contains(
        "Пожалуйста укажите в настройках программы федеральный округ.\r\n(Настройки \\ Системные настройки \\ "
        "Расчёт)"))
        << prompts.Texts();
    // The system options list the core's pages, centred over the main window, with no page
    // chosen ("Выберите раздел"); for the calculation's page the dialog grows no larger than that
    // page needs and its screen holds.
    WhenShown<TOptionsForm>([&optionPages](TOptionsForm* options) {
      for (int i = 0; i < options->SectionsListBox->count(); ++i)
        optionPages.push_back(platform::FromQString(options->SectionsListBox->item(i)->text()));
      ExpectCentredOverTheMainWindow(options);
      QApplication::processEvents();
      EXPECT_EQ(options->CurrentIndex, -1);
      EXPECT_EQ(options->CurrentPage, nullptr);
      const QSize size = options->size();
      const auto calc = options->SectionsListBox->findItems(platform::ToQString("Расчёт"), Qt::MatchExactly);
      EXPECT_EQ(calc.size(), 1);
      if (!calc.isEmpty()) options->SectionsListBox->setCurrentItem(calc.front());
      QApplication::processEvents();
      ASSERT_TRUE(options->CurrentPage);
      EXPECT_GE(options->width(), size.width());
      EXPECT_EQ(options->height(), size.height()) << "wide enough already, it needed no height";
      const QSize need = options->CurrentPage->minimumSizeHint();
      EXPECT_LE(options->width() - size.width(), std::max(0, need.width() - 430)) << options->width() << "x" << options->height();
      EXPECT_TRUE(options->screen()->availableGeometry().contains(options->frameGeometry()));
      options->reject();
    });
    MainForm->SysOptionsMI->trigger();
    // A second start while this one runs ends at once, without a window.
    QProcess second;
    second.setProgram(RLK_PROGRAM_DIR "rlk");
    second.start();
    if (second.waitForFinished(10000)) secondExit = second.exitCode();
    else second.kill();
    // An exception escaping a handler of the running program: the operator chooses to go on.
    QTimer::singleShot(0, [] { throw std::runtime_error("late failure"); });
    Poll([&prompts] {
      if (!prompts.Contains("В приложении произошел сбой:\n\nlate failure\n\nПродолжить выполнение программы?\n"))
        return false;
      WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CancelBtn->click(); });
      MainForm->close();  // cancelled: the program goes on
      EXPECT_TRUE(MainForm && MainForm->isVisible() && Core->Session->IsOpen);
      WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CloseBtn->click(); });
      MainForm->close();
      return true;
    });
    return true;
  });
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
  ASSERT_TRUE(checked);
  EXPECT_EQ(secondExit, 0);
  std::vector<std::string> registered;  // the dialog lists them in its own order
  for (const TOptionsWindow& w : OptionsWindows) registered.push_back(w.Name);
  EXPECT_EQ(registered, (std::vector<std::string>{"Расчёт", "Интерфейс пользователя", "Карта автодорог",
                                                  "Выдача разрешений", "Архив", "Отчёты", "Атрибуты", "Оформление",
                                                  "Измерения", "Измерения в статике", "Фильтрация ТС",
                                                  "Передача данных"}));
  std::sort(optionPages.begin(), optionPages.end());
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(optionPages, registered);
  EXPECT_EQ(builtinLoads, 1);
  EXPECT_EQ(Core, nullptr);
  EXPECT_EQ(folder.Query("SELECT MAX(n) FROM version"), "3303");
  EXPECT_NE(folder.Query("SELECT hash FROM user WHERE id = 1"), ShippedAdminDigest);
  const std::string ini = folder.Read("rlk.ini");
  EXPECT_NE(ini.find("[MainForm]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowState="), std::string::npos) << ini;
  EXPECT_NE(ini.find("LockForms="), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Desktops/default/DateTimeForm]\r\nTop="), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Visible=0"), std::string::npos) << "a widget is stored as hidden:\n" << ini;
  EXPECT_NE(ini.find("[Desktops/default/WorkForm]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LastUserID=1"), std::string::npos) << ini;
  EXPECT_EQ(folder.Query("SELECT end_cause FROM session ORDER BY id DESC LIMIT 1"), "1");
}

TEST_F(RlkProgram, CancelledLoginEndsTheProgramWithoutAWindow) {
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  WhenShown<TLoginForm>([](TLoginForm* login) { login->ExitBtn->click(); });
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(folder.Read("rlk.ini").find("[MainForm]"), std::string::npos);
}

// A login whose shift cannot be opened is a start that failed, unlike a login the operator left.
TEST_F(RlkProgram, AShiftThatCannotBeOpenedAtTheFirstLoginEndsWithAnErrorCode) {
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  TCoreServices services = CountingServices(builtinLoads);
  services.Login = [](TDESession&, const std::string&) -> TLoginOutcome {
    return {std::nullopt, "не удалось открыть рабочую смену"};
  };
  int code = -1;
  const std::string errors = CapturedStandardError([&] { code = RunMainWindow(services, folder.Dir()); });
  EXPECT_EQ(code, 1);
  const std::string said = platform::Cp1251ToUtf8("Программа не может быть запущена: не удалось открыть рабочую смену");
  EXPECT_NE(errors.find(said), std::string::npos) << errors;
  EXPECT_NE(folder.Read("Log/rlk.log").find(said), std::string::npos) << folder.Read("Log/rlk.log");
  EXPECT_EQ(MainForm, nullptr);
}

TEST_F(RlkProgram, ExceptionDuringStartUpEndsTheProgramWithItsMessage) {
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  TCoreServices services = CountingServices(builtinLoads);
  services.RegisterOptionPages = [] { throw std::runtime_error("injected failure"); };
  EXPECT_EQ(RunMainWindow(services, folder.Dir()), 1);
  ASSERT_EQ(prompts.Boxes.size(), 1u) << prompts.Texts();
  EXPECT_EQ(prompts.Boxes[0].Text, "injected failure");
  EXPECT_EQ(prompts.Boxes[0].Buttons, platform::TPromptButtons::Ok);
  EXPECT_EQ(Core, nullptr);
  EXPECT_NE(folder.Read("Log/rlk.log").find("Application exception: injected failure"), std::string::npos);
}

// The disk full before the program starts: the start-up ends with code 1 and says in words, to
// the operator, on standard error and in the log, that the disk is full and where.
TEST_F(RlkProgram, ADiskFullBeforeTheStartIsSaidInWords) {
  TProgramFolder folder;
  TPromptLog prompts;
  faultvfs::MakeDefault();
  struct TClear {
    ~TClear() { faultvfs::Clear(); }
  } clear;
  faultvfs::FailFrom(1, SQLITE_FULL);
  QTimer noLogin;   // the journal cannot be made, so no login is reached; one would be cancelled
  QObject::connect(&noLogin, &QTimer::timeout, [] {
    if (auto* login = dynamic_cast<TLoginForm*>(QApplication::activeModalWidget())) login->close();
  });
  noLogin.start(50);
  int builtinLoads = 0;
  int code = 0;
  const std::string err = CapturedStandardError([&] { code = RunMainWindow(CountingServices(builtinLoads), folder.Dir()); });
  faultvfs::Clear();
  EXPECT_EQ(code, 1);
  const std::string said = "диск заполнен: папка ";
  EXPECT_NE(prompts.Texts().find(said), std::string::npos) << prompts.Texts();
  EXPECT_NE(err.find(platform::Cp1251ToUtf8(said)), std::string::npos) << err;
  EXPECT_NE(folder.Read("Log/rlk.log").find(platform::Cp1251ToUtf8(said)), std::string::npos) << folder.Read("Log/rlk.log");
}

TEST_F(RlkProgram, JournalOfAnotherVersionEndsTheStartUpWithThePartsMessage) {
  struct TCase {
    int Version;
    const char* Message;
  };
  for (const TCase c : {TCase{3000, "Некорректная версия БД"}, TCase{3400, "Версия ПО старше, чем версия БД"}}) {
    TProgramFolder folder;
    TPromptLog prompts;
    folder.MakeJournalOfVersion(c.Version);
    int builtinLoads = 0;
    EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 1);
    ASSERT_EQ(prompts.Boxes.size(), 1u) << prompts.Texts();
    EXPECT_EQ(prompts.Boxes[0].Text, c.Message);
    EXPECT_EQ(folder.Query("SELECT MAX(n) FROM version"), std::to_string(c.Version));  // left as it was
  }
}

// A journal handed to the post with triggers of its own: one that marks every shift and
// script stored, one that never ends. The program refuses it before its first statement.
TEST_F(RlkProgram, AJournalWithPlantedTriggersIsRefusedAtStartUp) {
  TProgramFolder folder;
  ASSERT_TRUE(QFile::copy(QString::fromStdString(folder.Dir() + "database.init.db3"),
                          QString::fromStdString(folder.Dir() + "database.db3")));
  {
    CppSQLite3DB db;
    db.OpenFile(folder.Dir() + "database.db3", false);
    db.Execute(
        "CREATE TABLE planted_log (what TEXT);"
        "CREATE TRIGGER planted AFTER INSERT ON session BEGIN INSERT INTO planted_log VALUES ('session'); END;"
        "CREATE TRIGGER endless AFTER INSERT ON script BEGIN SELECT count(*) FROM (WITH RECURSIVE c(n) AS "
        "(SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c); END;");
  }
  TPromptLog prompts;
  int builtinLoads = 0;
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 1);
  ASSERT_EQ(prompts.Boxes.size(), 1u) << prompts.Texts();
  EXPECT_EQ(prompts.Boxes[0].Text,
            "Файл базы данных содержит триггеры или представления, которых нет в структуре базы данных "
            "программы, и не может быть открыт:\n" + folder.Dir() + "database.db3\nтриггер \"endless\"\n"
            "триггер \"planted\"\n");
  EXPECT_EQ(Core, nullptr);
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script"), "0") << "the endless trigger never fired";
  EXPECT_EQ(folder.Query("SELECT count(*) FROM planted_log"), "0");
  EXPECT_NE(folder.Read("Log/rlk.log").find(platform::Cp1251ToUtf8("не может быть открыт")), std::string::npos);
}

TEST_F(RlkProgram, RefusedStartUpOffersTheDiagnosticsArchive) {
  TProgramFolder folder("");  // no installed configuration
  QFile::copy(RLK_PROGRAM_DIR "diagnostics.sh", QString::fromStdString(folder.Dir() + "diagnostics.sh"));
  // A module planted in the program folder under the name of one the packer imports stays unused.
  folder.Write("zipfile.py", "open('planted-module-ran', 'w').close()\nraise SystemExit(3)\n");
  TPromptLog prompts;
  // A name a shell would take apart: it must arrive as one file name.
  const std::string archive = folder.Dir() + "diag \"$(touch injected)\" `x`.zip";
  // the logs of the post's servers beside the program's own; an older archive open to all
  folder.Write("pelosrv.log", "scales server's line\r\n");
  folder.Write("FrameHost.log", "capture server's line\r\n");
  folder.Write("diag \"$(touch injected)\" `x`.zip", "older archive");
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  std::string offered;
  platform::SetFileDialogHandler([&archive, &offered](const platform::TFileDialogRequest& request) -> std::optional<std::string> {
    EXPECT_EQ(request.Kind, platform::TFileDialogKind::Save);
    offered = request.Folder;
    return archive;
  });
  int builtinLoads = 0;
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 1);
  EXPECT_TRUE(prompts.Contains("Необходимо установить конфигурацию программы.")) << prompts.Texts();
  EXPECT_EQ(std::filesystem::path(offered).filename(), "diagnostics.zip") << offered;
  EXPECT_TRUE(QFile::exists(QString::fromStdString(archive)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Dir() + "injected")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Dir() + "planted-module-ran")));
  const std::string packed = folder.Read("diag \"$(touch injected)\" `x`.zip");
  for (const char* name : {"Log/rlk.log", "pelosrv.log", "FrameHost.log"})
    EXPECT_NE(packed.find(name), std::string::npos) << name;
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// "Диагностика..." tells the operator where the archive went, or why it could not go there (with
// the system's reason); the log has the same.
TEST_F(RlkProgram, TheDiagnosticsArchiveSaysWhereItWentOrWhyNot) {
  TProgramFolder folder;
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "diagnostics.sh", QString::fromStdString(folder.Dir() + "diagnostics.sh")));
  folder.Write("not-a-folder", "a file where a folder is asked for");
  const struct {
    std::string Archive;
    platform::TPromptKind Kind;
    std::string Said;
  } cases[] = {
      {folder.Dir() + "diagnostics.zip", platform::TPromptKind::Information,
       "Диагностическая информация сохранена в файл\n" + folder.Dir() + "diagnostics.zip"},
      {folder.Dir() + "missing/diagnostics.zip", platform::TPromptKind::Warning,
       "Диагностическая информация не сохранена в файл\n" + folder.Dir() + "missing/diagnostics.zip:\n" +
           platform::SystemErrorText(ENOENT)},
      {folder.Dir() + "not-a-folder/diagnostics.zip", platform::TPromptKind::Warning,
       "Диагностическая информация не сохранена в файл\n" + folder.Dir() + "not-a-folder/diagnostics.zip:\n" +
           platform::SystemErrorText(ENOTDIR)},
  };
  TPromptLog prompts;
  std::vector<platform::TPromptRequest> said;
  RunAsAdministrator(folder, prompts, [&] {
    for (const auto& c : cases) {
      const platform::TFileDialogHandler old =
          platform::SetFileDialogHandler([&](const platform::TFileDialogRequest&) { return std::optional<std::string>(c.Archive); });
      const size_t before = prompts.Boxes.size();
      MainForm->DiagnosticsMI->trigger();
      platform::SetFileDialogHandler(old);
      said.insert(said.end(), prompts.Boxes.begin() + static_cast<long>(before), prompts.Boxes.end());
    }
  });
  ASSERT_EQ(said.size(), std::size(cases)) << prompts.Texts();
  for (size_t i = 0; i < said.size(); ++i) {
    EXPECT_EQ(said[i].Kind, cases[i].Kind) << cases[i].Archive;
    EXPECT_EQ(said[i].Text.rfind(cases[i].Said, 0), 0u) << said[i].Text;
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(cases[0].Archive)));
  const std::string log = platform::Utf8ToCp1251(folder.Read("Log/rlk.log"));
  EXPECT_NE(log.find("Диагностическая информация сохранена в файл " + cases[0].Archive), std::string::npos) << log;
  EXPECT_NE(log.find("Диагностическая информация не сохранена в файл " + cases[1].Archive), std::string::npos) << log;
}

// A report template that cannot be read is said, in Russian with its file and line, before the
// operator is asked for the report's interval.
TEST_F(RlkProgram, ABrokenReportTemplateIsSaidBeforeTheIntervalIsAsked) {
  TProgramFolder folder;
  QDir(QString::fromStdString(folder.Dir())).mkpath("Config/Reports");
  folder.Write("Config/Reports/broken.frf", "\r\n");
  TPromptLog prompts;
  bool intervalAsked = false;
  RunAsAdministrator(folder, prompts, [&] {
    QTimer dialogs;   // closes an interval dialog, should one be asked
    QObject::connect(&dialogs, &QTimer::timeout, [&] {
      if (auto* dialog = dynamic_cast<TDateSelectForm*>(QApplication::activeModalWidget())) {
        intervalAsked = true;
        dialog->reject();
      }
    });
    dialogs.start(20);
    ASSERT_EQ(MainForm->ReportsMI->actions().size(), 1);
    MainForm->ReportsMI->actions().front()->trigger();
  });
  EXPECT_FALSE(intervalAsked);
  EXPECT_TRUE(prompts.Contains("Шаблон отчёта повреждён и не может быть прочитан:\n" + folder.Dir() +
                               "Config/Reports/broken.frf\nошибка в строке 2.\n\nИсправьте шаблон в конструкторе "
                               "отчётов или верните его файл из поставки; подробности в журнале программы."))
      << prompts.Texts();
}

// Lines of rlk.ini that set nothing, and a number that is not one, are each said once in the log
// with their line number, however often the value is read.
TEST_F(RlkProgram, BrokenSettingsLinesAreLoggedOnceWithTheirLineNumbers) {
  TProgramFolder folder;
  folder.Write("rlk.ini", "[MainForm]\r\nWidth=abc\r\n[Calc\r\nno equals sign\r\n");
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [] {});
  const std::string log = platform::Utf8ToCp1251(folder.Read("Log/rlk.log"));
  const auto count = [&log](const std::string& part) {
    size_t n = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  };
  const std::string file = "Файл настроек " + folder.Dir() + "rlk.ini, ";
  EXPECT_EQ(count(file + "строка 2: значение \"abc\" ключа Width раздела [MainForm] не число, действует "), 1u) << log;
  EXPECT_EQ(count(file + "строка 3: заголовок раздела без закрывающей скобки ']': \"[Calc\""), 1u) << log;
  EXPECT_EQ(count(file + "строка 4: строка без '=' не задаёт ключ: \"no equals sign\""), 1u) << log;
}

// SIGTERM while a start-up message box is open (the reminder of the federal district, the last
// one of the start-up): the program ends there, its shift on a break, and never runs on.
TEST_F(RlkProgram, SigtermInAStartUpDialogEndsTheProgram) {
  TProgramFolder folder;
  TPromptLog prompts;
  bool signalled = false, ranOn = false;
  QTimer runningOn;   // fires only when the program runs on after the signal
  runningOn.setSingleShot(true);
  QObject::connect(&runningOn, &QTimer::timeout, [&ranOn] {
    ranOn = true;
    QApplication::exit(7);
  });
  const platform::TPromptHandler logged = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    prompts.Boxes.push_back(r);
    if (signalled || r.Text.find("федеральный округ") == std::string::npos) return true;
    signalled = true;
    ::raise(SIGTERM);
    QEventLoop box;   // the message box's own loop, in which the signal is handled
    QTimer::singleShot(5000, &box, &QEventLoop::quit);
    box.exec();
    runningOn.start(3000);
    return true;
  });
  LoginAsNewAdministrator("secret1");
  int builtinLoads = 0;
  const int code = RunMainWindow(CountingServices(builtinLoads), folder.Dir());
  platform::SetPromptHandler(logged);
  ASSERT_TRUE(signalled) << prompts.Texts();
  EXPECT_FALSE(ranOn) << "the program ran on after the shutdown was asked";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(folder.Query("SELECT end_cause FROM session ORDER BY id DESC LIMIT 1"), "2") << "the shift is on a break";
  EXPECT_NE(folder.Read("Log/rlk.log").find(platform::Cp1251ToUtf8("Программа завершается по сигналу 15")), std::string::npos);
}

// Each start-up the program refuses ends with code 1 and says why on standard error and in its
// log, after the operator was told; nothing of the journal is made.
TEST_F(RlkProgram, ARefusedStartUpSaysWhyAndEndsWithAnErrorCode) {
  struct TCase {
    const char* Name;
    std::string InterfaceVersion, MinVersion;
    std::function<void(const TProgramFolder&)> Prepare;
    std::string Why;  // the start of the reason (1251)
  };
  const TCase cases[] = {
      {"no installed configuration", "", "", nullptr, "Необходимо установить конфигурацию программы."},
      {"a configuration for a newer program", "1", "99.0", nullptr,
       "для работы с установленной конфигурацией необходимо обновить программу до версии 99.0 или выше"},
      {"settings that cannot be put in place", "1", "",
       [](const TProgramFolder& folder) {
         folder.Write("rlk-temp.ini", "[MainForm]\r\nLeft=10\r\n");
         ASSERT_TRUE(QDir(QString::fromStdString(folder.Dir())).mkpath("rlk.ini/kept"));
       },
       "не удалось подготовить файл настроек "},
      {"no initial database", "1", "",
       [](const TProgramFolder& folder) { ASSERT_TRUE(QFile::remove(QString::fromStdString(folder.Dir() + "database.init.db3"))); },
       "не удалось создать базу данных из файла "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramFolder folder(c.InterfaceVersion, c.MinVersion);
    if (c.Prepare) c.Prepare(folder);
    TPromptLog prompts;
    int builtinLoads = 0;
    int code = -1;
    const std::string errors = CapturedStandardError([&] { code = RunMainWindow(CountingServices(builtinLoads), folder.Dir()); });
    EXPECT_EQ(code, 1);
    const std::string said = platform::Cp1251ToUtf8("Программа не может быть запущена: " + c.Why);
    EXPECT_NE(errors.find(said), std::string::npos) << errors;
    EXPECT_NE(folder.Read("Log/rlk.log").find(said), std::string::npos) << folder.Read("Log/rlk.log");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Dir() + "database.db3")));
    EXPECT_EQ(Core, nullptr);
  }
}

TEST_F(RlkProgram, TheProgramFileStartsInItsFolderUpToTheLogin) {
  // The real program copied into a program folder of its own: its folder is where it runs from.
  TProgramFolder folder;
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "rlk", QString::fromStdString(folder.Dir() + "rlk")));
  // With the procbus library it imports, which lies beside it in every post folder.
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "libprocbus.so", QString::fromStdString(folder.Dir() + "libprocbus.so")));
  QProcess program;
  program.setProgram(QString::fromStdString(folder.Dir() + "rlk"));
  program.start();
  ASSERT_TRUE(program.waitForStarted(10000));
  bool reached = false;
  for (int i = 0; i < 1000 && !reached; ++i) {
    reached = folder.Read("Log/rlk.log").find(platform::Cp1251ToUtf8("далее окно входа в систему")) != std::string::npos;
    if (!reached) program.waitForFinished(10);
  }
  program.kill();
  program.waitForFinished(10000);
  ASSERT_TRUE(reached) << folder.Read("Log/rlk.log");
  EXPECT_EQ(folder.Query("SELECT MAX(n) FROM version"), "3303");
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script"), "1");
  EXPECT_EQ(folder.Query("SELECT count(*) FROM script_method"),
            folder.Query("SELECT count(*) FROM roadnorm WHERE code IN (SELECT code FROM script_method)"));
  EXPECT_NE(folder.Query("SELECT count(*) FROM roadnorm"), "0");
}

// A second start of the program file ends at once and says so in the program's one log, the
// folder's "Log/rlk.log", not in a log of its own beside the program.
TEST_F(RlkProgram, ASecondStartSaysSoInTheProgramsLog) {
  TProgramFolder folder;
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "rlk", QString::fromStdString(folder.Dir() + "rlk")));
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "libprocbus.so", QString::fromStdString(folder.Dir() + "libprocbus.so")));
  platform::TInstanceLock first("Only_One_RLK_Mutex");   // this test stands for the running program
  ASSERT_TRUE(first.Held());
  QProcess second;
  second.setProgram(QString::fromStdString(folder.Dir() + "rlk"));
  second.start();
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_NE(folder.Read("Log/rlk.log").find(platform::Cp1251ToUtf8("Программа уже запущена, второй запуск завершён")),
            std::string::npos)
      << folder.Read("Log/rlk.log");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Dir() + "rlk.log")));
}

TEST_F(RlkProgram, EmbeddedWidgetsFollowTheMainWindowsSize) {
  TProgramFolder folder;
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\n");
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [] {
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) EXPECT_FALSE(c->isWindow()) << c->Key;
    MainForm->resize(1000, 700);
    QApplication::processEvents();
    const QWidget* desk = MainForm->centralWidget();
    const TEdges area = WidgetRegistry().Area();
    EXPECT_EQ(area.Right, desk->width());
    EXPECT_EQ(area.Bottom, desk->height());
    EXPECT_EQ(area.Top, MainForm->ToolBar->height());
  });
}

// A receiving post (no video, no traffic light) started with embedded widgets in windows of common
// screen sizes: every widget lies inside the client area below the tool bar and none covers
// another; of the places the operator arranged, one inside the window stays, one sticking out is
// moved in, and one wholly outside the window gets its default place.
TEST_F(RlkProgram, EmbeddedWidgetsOfAReceivingPostFillTheClientAreaWithoutOverlaps) {
  const QSize sizes[] = {{1280, 800}, {1280, 1024}, {1366, 768}, {1600, 1000}, {1920, 1080}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    TProgramFolder folder;
    folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\nLeft=0\r\nTop=0\r\nWidth=" +
                                std::to_string(size.width()) + "\r\nHeight=" + std::to_string(size.height()) +
                                "\r\n[Desktops/default]\r\nArranged=1\r\n"
                                "[Desktops/default/DateTimeForm]\r\nLeft=20\r\nTop=60\r\nWidth=247\r\nHeight=78\r\n"
                                "[Desktops/default/PhotoForm]\r\nLeft=5000\r\nTop=3000\r\nWidth=357\r\nHeight=260\r\n"
                                "[Desktops/default/LastVehicleSchemaForm]\r\nLeft=-100\r\nTop=-50\r\nWidth=257\r\nHeight=238\r\n");
    TPromptLog prompts;
    RunAsAdministrator(folder, prompts, [&] {
      QElapsedTimer waited;
      waited.start();
      while (!MainForm->WidgetsPlaced() && waited.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
      ASSERT_TRUE(MainForm->WidgetsPlaced());
      const QWidget* desk = MainForm->centralWidget();
      const QRect area(0, MainForm->ToolBar->height(), desk->width(), desk->height() - MainForm->ToolBar->height());
      EXPECT_GE(desk->width(), size.width() - 20);
      // The operator's places; the photo's, wholly outside the window, became the default place.
      auto operatorPlaced = [](const TWidgetContainerForm* c) {
        return c->Key == "DateTimeForm" || c->Key == "LastVehicleSchemaForm";
      };
      std::vector<const TWidgetContainerForm*> placed;
      for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
        const QRect r = c->geometry();
        EXPECT_TRUE(area.contains(r)) << c->Key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        for (const TWidgetContainerForm* other : placed) {
          if (!operatorPlaced(c) && !operatorPlaced(other)) {
            EXPECT_FALSE(r.intersects(other->geometry())) << c->Key << " on " << other->Key;
          }
        }
        placed.push_back(c);
        if (c->Key == "DateTimeForm") {
          EXPECT_EQ(r, QRect(20, 60, 247, 78)) << "inside the window: it stays";
        }
        if (c->Key == "LastVehicleSchemaForm") {
          EXPECT_EQ(r, QRect(0, area.top(), 257, 238)) << "sticking out over the tool bar: moved in";
        }
        if (c->Key == "WorkForm") {
          EXPECT_GE(r.height(), UsableWorkAreaHeight);
        }
      }
      EXPECT_EQ(placed.size(), 8u);
    });
  }
}

// A receiving post whose operator closed the scales window (the demo's second post), in a window
// narrower than the column beside the journal needs: the windows shown share the client area,
// none on another, each as wide as its title and its content need (the clock's date was cut), and
// the closed window stays closed.
TEST_F(RlkProgram, ShownWidgetsOfANarrowReceivingPostShareItsWindow) {
  TProgramFolder folder;
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\nLeft=0\r\nTop=0\r\nWidth=600\r\n"
                          "Height=968\r\n[Desktops/default/MeasuringForm]\r\nVisible=0\r\n");
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    const QWidget* desk = MainForm->centralWidget();
    const QRect area(0, MainForm->ToolBar->height(), desk->width(), desk->height() - MainForm->ToolBar->height());
    std::vector<const TWidgetContainerForm*> shown;
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
      if (c->Key == "MeasuringForm") {
        EXPECT_TRUE(c->isHidden());
        continue;
      }
      const QRect r = c->geometry();
      EXPECT_TRUE(area.contains(r)) << c->Key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
      for (const TWidgetContainerForm* other : shown)
        EXPECT_FALSE(r.intersects(other->geometry())) << c->Key << " on " << other->Key;
      EXPECT_GE(r.width(), c->TitleWidth()) << c->Key;
      EXPECT_GE(c->Widget->width(), c->Widget->minimumSizeHint().width()) << c->Key;
      if (c->Key == "WorkForm") {
        EXPECT_GE(r.height(), UsableWorkAreaHeight);
      }
      shown.push_back(c);
    }
    EXPECT_EQ(shown.size(), 7u);
  });
}

namespace {

// The operator of the layout tests: not an administrator, so the widgets are locked for him.
constexpr const char* PlainOperator = "Оператор Петров";

// Runs the program once: logs in as that user with the password "secret1" (at the first start the
// shipped administrator, who sets it), runs body once the widgets have their places, then closes
// the program with the shift.
void RunAs(const TProgramFolder& folder, const TPromptLog& prompts, const char* user, std::function<void()> body) {
  if (!std::filesystem::exists(folder.Dir() + "database.db3")) return RunAsAdministrator(folder, prompts, std::move(body));
  WhenShown<TLoginForm>([user](TLoginForm* login) {
    login->UserComboBox->setCurrentIndex(login->UserComboBox->findText(platform::ToQString(user)));
    login->PasswordEdit->setText("secret1");
    login->OkBtn->click();
  });
  RunLoggedIn(folder, prompts, std::move(body));
}

// The client area the widgets are kept in: below the tool bar.
QRect WidgetArea() {
  const QWidget* desk = MainForm->centralWidget();
  return QRect(0, MainForm->ToolBar->height(), desk->width(), desk->height() - MainForm->ToolBar->height());
}

// Gives the main window that client size and lets it lay its widgets out again.
void ResizeMainWindow(QSize size) {
  MainForm->resize(size);
  QElapsedTimer waited;
  waited.start();
  while (MainForm->size() != size && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QApplication::processEvents();
}

// Every widget shown lies whole inside the client area, no smaller than it may be and on no other,
// its title telling it apart from the others;
// with `filled` the widgets also reach the area's right and bottom edges (nothing left black).
void ExpectWholeWidgets(const std::string& when, bool filled) {
  SCOPED_TRACE(when);
  const QRect area = WidgetArea();
  std::vector<const TWidgetContainerForm*> shown;
  int right = area.left(), bottom = area.top();
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    if (c->isHidden()) continue;
    const QRect r = c->geometry();
    EXPECT_TRUE(area.contains(r)) << c->Key << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                  << " outside " << area.width() << "x" << area.height();
    EXPECT_GE(r.width(), c->minimumWidth()) << c->Key;
    EXPECT_GE(r.height(), c->minimumHeight()) << c->Key;
    for (const TWidgetContainerForm* other : shown) {
      EXPECT_FALSE(r.intersects(other->geometry())) << c->Key << " on " << other->Key;
      EXPECT_NE(c->ShownTitle(), other->ShownTitle()) << c->Key << " and " << other->Key << " read alike";
    }
    shown.push_back(c);
    right = std::max(right, r.right());
    bottom = std::max(bottom, r.bottom());
  }
  EXPECT_EQ(shown.size(), 10u) << "every widget of a post with video and traffic light";
  if (filled) {
    EXPECT_EQ(right, area.right()) << "the window's right part is left empty";
    EXPECT_EQ(bottom, area.bottom()) << "the window's lower part is left empty";
  }
}

// Every journal command the user may use (enabled) is in sight inside the work area.
void ExpectJournalCommandsInSight(const std::string& when) {
  SCOPED_TRACE(when);
  ASSERT_TRUE(JournalForm);
  const QRect page(JournalForm->mapTo(MainForm, QPoint(0, 0)), JournalForm->size());
  int commands = 0;
  for (QToolButton* b : JournalForm->findChildren<QToolButton*>()) {
    if (!b->isEnabled() || b->objectName().isEmpty()) continue;
    ++commands;
    const QRect r(b->mapTo(MainForm, QPoint(0, 0)), b->size());
    EXPECT_TRUE(b->isVisible() && page.contains(r)) << b->objectName().toStdString();
  }
  EXPECT_GE(commands, 12);
}

// A post like the demo's weighing post on a 1366 x 768 screen: video, scales and traffic light,
// the widgets in a main window of 1000 x 736 that the operator left there (not maximised).
void WriteWeighingPostSettings(const TProgramFolder& folder) {
  QFile::copy(RLK_PROGRAM_DIR "libsvetofor.so", QString::fromStdString(folder.Dir() + "libsvetofor.so"));
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[config]\r\nVideoSupport=1\r\n[Calc]\r\nFederalDistrict=1\r\n"
                          "[MainForm]\r\nWindowState=0\r\nLeft=366\r\nTop=32\r\nWidth=1000\r\nHeight=736\r\n");
}

void SetMainWindowSize(const TProgramFolder& folder, const std::string& width, int height) {
  TIniFile ini(folder.Dir() + "rlk.ini");
  ini.WriteString("MainForm", "Width", width);
  ini.WriteInteger("MainForm", "Height", height);
  ASSERT_TRUE(ini.UpdateFile());
}

}  // namespace

// The demo's weighing post, restarted with a main window of 800 x 600 (or a broken width, which
// falls back to 800): the scales lay under the work area and the traffic light over a schema and a
// photo, and a larger window left them so, with the rest of it black. An operator (widgets locked)
// finds every widget whole inside the small window; made larger again, in the same run or at the
// next start, the window is filled with them, every one whole.
TEST_F(RlkProgram, WidgetsStayWholeInASmallerWindowAfterARestartAndFillItWhenEnlarged) {
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  RunAs(folder, prompts, "Admin", [] {
    ExpectWholeWidgets("the first start in 1000 x 736", true);
    TDEUser plain;
    plain.Name.SetValue(PlainOperator);
    plain.Role.SetValue(1);
    plain.Password.SetValue("secret1");
    ASSERT_TRUE(plain.Save()) << plain.LastError;
  });
  for (const std::string& width : {std::string("800"), std::string("abc")}) {
    SCOPED_TRACE("[MainForm] Width=" + width);
    SetMainWindowSize(folder, width, 600);
    RunAs(folder, prompts, PlainOperator, [] {
      EXPECT_FALSE(Core->Rights[4]);
      EXPECT_TRUE(AreWidgetsLocked());
      EXPECT_EQ(MainForm->size(), QSize(800, 600));
      ExpectWholeWidgets("restarted in 800 x 600", true);
      ExpectJournalCommandsInSight("restarted in 800 x 600");
    });
    // The window was left small: the next start opens it so, and the operator enlarges it.
    RunAs(folder, prompts, PlainOperator, [] {
      ExpectWholeWidgets("restarted in 800 x 600 again", true);
      ResizeMainWindow({1000, 736});
      ExpectWholeWidgets("enlarged to 1000 x 736", true);
      ExpectJournalCommandsInSight("enlarged to 1000 x 736");
      ResizeMainWindow({800, 600});
      ExpectWholeWidgets("made smaller again", true);
      ResizeMainWindow({1280, 736});
    });
    RunAs(folder, prompts, PlainOperator, [] {
      EXPECT_EQ(MainForm->size(), QSize(1280, 736));
      ExpectWholeWidgets("restarted in 1280 x 736", true);
    });
  }
}

namespace {

// The widgets' places by key.
std::map<std::string, QRect> WidgetPlaces() {
  std::map<std::string, QRect> places;
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) places[c->Key] = c->geometry();
  return places;
}

// Drags a container with the mouse from a point of its own (its title bar moves it, an edge sizes it).
void DragFrom(TWidgetContainerForm* container, QPoint at, QPoint by) {
  auto send = [container](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, container->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(container, &event);
  };
  send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);  // over the title: a move
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  const QPoint start = container->mapToGlobal(at);
  QMouseEvent move(QEvent::MouseMove, at + by, start + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(container, &move);
  send(QEvent::MouseButtonRelease, container->mapFromGlobal(start + by), Qt::LeftButton, Qt::NoButton);
}

// Drags a container by its title bar with the mouse, as the operator moves it.
void DragByTitle(TWidgetContainerForm* container, QPoint by) { DragFrom(container, QPoint(container->width() / 2, 16), by); }

}  // namespace

// The administrator's own arrangement of the widgets outlives a start in a window too small for it:
// there the program's arrangement shows every widget whole, and once the window is large enough
// again, in the same run or at a later start, the administrator's arrangement is back as it was.
TEST_F(RlkProgram, AnArrangementByHandComesBackWhenTheWindowIsLargeEnoughAgain) {
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  std::map<std::string, QRect> arranged;
  RunAs(folder, prompts, "Admin", [&] {
    EXPECT_FALSE(AreWidgetsLocked());
    TWidgetContainerForm* clock = nullptr;
    for (TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (c->Key == "DateTimeForm") clock = c;
    ASSERT_TRUE(clock);
    const QRect before = clock->geometry();
    DragByTitle(clock, {-40, 30});
    ASSERT_EQ(clock->geometry(), before.translated(-40, 30));
    arranged = WidgetPlaces();
  });
  EXPECT_TRUE(TIniFile(folder.Dir() + "rlk.ini").ReadBool("Desktops/default", "Arranged", false));
  SetMainWindowSize(folder, "800", 600);
  RunAs(folder, prompts, "Admin", [&] {
    ExpectWholeWidgets("the arrangement does not fit 800 x 600", true);
    ResizeMainWindow({1000, 736});
    EXPECT_EQ(WidgetPlaces(), arranged) << "enlarged in the same run";
    ResizeMainWindow({800, 600});
  });
  SetMainWindowSize(folder, "1000", 736);
  RunAs(folder, prompts, "Admin", [&] { EXPECT_EQ(WidgetPlaces(), arranged) << "at the next start"; });
}

// An rlk.ini that does not say whose its places are (written by an earlier build, or brought
// from another post) holds the operator's places: they are shown and kept, not replaced by the
// program's at the first start. A window with no stored place of its own (new in this build)
// goes where it covers none of the operator's windows.
TEST_F(RlkProgram, StoredPlacesOfAnEarlierBuildAreTheOperatorsAndANewWindowCoversNone) {
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  std::map<std::string, QRect> arranged;
  RunAs(folder, prompts, "Admin", [&] {
    for (TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (c->Key == "DateTimeForm") DragByTitle(c, {-40, 30});  // now over the video's default place
    arranged = WidgetPlaces();
  });
  {
    TIniFile ini(folder.Dir() + "rlk.ini");
    ini.DeleteKey("Desktops/default", "Arranged");
    ASSERT_TRUE(ini.UpdateFile());
  }
  RunAs(folder, prompts, "Admin", [&] { EXPECT_EQ(WidgetPlaces(), arranged) << "the earlier build's places"; });
  {
    TIniFile ini(folder.Dir() + "rlk.ini");
    EXPECT_TRUE(ini.ReadBool("Desktops/default", "Arranged", false)) << "said at the end";
    ini.DeleteKey("Desktops/default", "Arranged");
    ini.EraseSection("Desktops/default/VideoForm");
    ASSERT_TRUE(ini.UpdateFile());
  }
  RunAs(folder, prompts, "Admin", [&] {
    std::map<std::string, QRect> places = WidgetPlaces();
    ASSERT_TRUE(places.count("VideoForm"));
    const QRect video = places["VideoForm"];
    EXPECT_TRUE(WidgetArea().contains(video));
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (c->Key != "VideoForm" && !c->isHidden()) {
        EXPECT_FALSE(video.intersects(c->geometry())) << "the new window covers " << c->Key;
      }
    places.erase("VideoForm");
    arranged.erase("VideoForm");
    EXPECT_EQ(places, arranged) << "the operator's windows stay where the operator put them";
  });
}

// The operator's windows fill the whole area: the work area at the left, the scales' window as
// tall as the area at the right, where the program puts the video. The video window, with no
// place of its own, went to the program's place over the scales' window (it hid «сохранить»);
// it goes where it covers least of the operator's windows, over the large work area.
TEST_F(RlkProgram, ANewWindowWithNoFreeRoomCoversLeastOfTheOperatorsWindows) {
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  QRect area, videoDefault;
  std::vector<std::string> keys;
  RunAs(folder, prompts, "Admin", [&] {
    area = WidgetArea();
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
      keys.push_back(c->Key);
      if (c->Key == "VideoForm") videoDefault = c->geometry();
    }
  });
  ASSERT_FALSE(videoDefault.isEmpty());
  const QRect scales(QPoint(videoDefault.left(), area.top()), area.bottomRight());
  const QRect work(area.topLeft(), QPoint(videoDefault.left() - 1, area.bottom()));
  {
    TIniFile ini(folder.Dir() + "rlk.ini");
    ini.WriteBool("Desktops/default", "Arranged", true);
    for (const std::string& key : keys) {
      const std::string section = "Desktops/default/" + key;
      ini.EraseSection(section);
      if (key == "VideoForm") continue;  // new in this build: no place of its own
      const QRect r = key == "MeasuringForm" ? scales : key == "WorkForm" ? work : QRect(area.topLeft(), QSize(200, 100));
      ini.WriteInteger(section, "Left", r.left());
      ini.WriteInteger(section, "Top", r.top());
      ini.WriteInteger(section, "Width", r.width());
      ini.WriteInteger(section, "Height", r.height());
      ini.WriteBool(section, "Visible", key == "MeasuringForm" || key == "WorkForm");
    }
    ASSERT_TRUE(ini.UpdateFile());
  }
  RunAs(folder, prompts, "Admin", [&] {
    std::map<std::string, QRect> places = WidgetPlaces();
    ASSERT_EQ(places["MeasuringForm"], scales) << "the operator's place";
    ASSERT_EQ(places["WorkForm"], work);
    const QRect video = places["VideoForm"];
    EXPECT_TRUE(area.contains(video)) << video.x() << "," << video.y() << " " << video.width() << "x" << video.height();
    EXPECT_FALSE(video.intersects(scales)) << video.x() << "," << video.y() << " " << video.width() << "x" << video.height();
  });
}

// The operator's places kept inside the window must not lay two windows over each other that the
// operator placed apart: a window moved in from past the right edge would cover one that stands
// inside, so the program's arrangement is shown instead.
TEST_F(RlkProgram, TwoWindowsPlacedApartAreNeverShownOneOverTheOther) {
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  SetMainWindowSize(folder, "800", 600);
  std::vector<std::pair<std::string, QSize>> windows;  // in the order the program looks at them
  QRect area;
  RunAs(folder, prompts, "Admin", [&] {
    area = WidgetArea();
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      windows.emplace_back(c->Key, c->minimumSize().expandedTo({150, 80}));
  });
  ASSERT_GE(windows.size(), 2u);
  // The first reaches just past the right edge and is moved in over the second, which stands
  // inside, left of where the first was placed.
  const QSize a = windows[0].second, b = windows[1].second;
  const int right = area.right();
  const QRect first(right - 4, area.top(), a.width(), a.height());
  const QRect second(right - 10 - b.width(), area.top(), b.width(), b.height());
  ASSERT_FALSE(first.intersects(second));
  ASSERT_TRUE(KeptInside(first, area, a).intersects(second));
  {
    TIniFile ini(folder.Dir() + "rlk.ini");
    ini.WriteBool("Desktops/default", "Arranged", true);
    for (const auto& [key, size] : windows) ini.EraseSection("Desktops/default/" + key);
    for (const auto& [key, r] : {std::pair{windows[0].first, first}, std::pair{windows[1].first, second}}) {
      const std::string section = "Desktops/default/" + key;
      ini.WriteInteger(section, "Left", r.left());
      ini.WriteInteger(section, "Top", r.top());
      ini.WriteInteger(section, "Width", r.width());
      ini.WriteInteger(section, "Height", r.height());
    }
    ASSERT_TRUE(ini.UpdateFile());
  }
  RunAs(folder, prompts, "Admin", [] { ExpectWholeWidgets("two windows placed apart, one moved in", true); });
}

// With the widgets in windows of their own, a stored place of the operator's that the start
// finds across the main window is shown cut to the room below it; the operator's own place stays
// what is stored, and comes back when there is room again.
TEST_F(RlkProgram, AStartKeepsTheOperatorsStoredPlacesWhereItShowsThemCut) {
  TProgramFolder folder;
  TPromptLog prompts;
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=1\r\n[Calc]\r\nFederalDistrict=1\r\n"
                          "[MainForm]\r\nWindowState=0\r\nLeft=0\r\nTop=0\r\nWidth=520\r\nHeight=700\r\n"
                          "[Desktops/default]\r\nArranged=1\r\n"
                          "[Desktops/default/DateTimeForm]\r\nLeft=10\r\nTop=5\r\nWidth=300\r\nHeight=100\r\n");
  RunAs(folder, prompts, "Admin", [] {
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (c->Key == "DateTimeForm") {
        EXPECT_NE(c->geometry(), QRect(10, 5, 300, 100)) << "shown below the main window";
      }
  });
  TIniFile ini(folder.Dir() + "rlk.ini");
  EXPECT_TRUE(ini.ReadBool("Desktops/default", "Arranged", false));
  const std::string section = "Desktops/default/DateTimeForm";
  EXPECT_EQ(QRect(ini.ReadInteger(section, "Left", -1), ini.ReadInteger(section, "Top", -1),
                  ini.ReadInteger(section, "Width", -1), ini.ReadInteger(section, "Height", -1)),
            QRect(10, 5, 300, 100));
}

// A tool button's hint names the keys its command answers to, as the menu shows them, and keeps
// them (and the operator's and assistant's names) through every change of its command's state.
TEST_F(RlkProgram, AToolButtonsHintNamesTheKeysItsCommandAnswersTo) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [] {
    const auto expectHints = [](const char* when) {
      SCOPED_TRACE(when);
      const std::pair<const char*, const char*> hints[] = {
          {"ConnectTlBtn", "подключить весы (Ctrl+F2)"}, {"DisConnectTlBtn", "отключить весы (Ctrl+F3)"},
          {"SysOptionsTlBtn", "настройки системы"},       {"ScaleOptTlBtn", "параметры весов"},
          {"LocationTlBtn", "пост весового контроля"},    {"HelpToolBtn", "справка"}};
      for (const auto& [name, hint] : hints) {
        const auto* b = MainForm->ToolBar->findChild<QToolButton*>(name);
        ASSERT_TRUE(b && b->defaultAction()) << name;
        EXPECT_EQ(platform::FromQString(b->toolTip()), hint) << name;
      }
      // a key a hint names is the key its command answers to
      for (const char* name : {"ConnectTlBtn", "DisConnectTlBtn"}) {
        const auto* b = MainForm->ToolBar->findChild<QToolButton*>(name);
        EXPECT_TRUE(b->toolTip().endsWith("(" + b->defaultAction()->shortcut().toString() + ")")) << name;
      }
      EXPECT_EQ(MainForm->ChangeUserTlBtn->toolTip(), MainForm->ChangeUserMI->text());
      EXPECT_EQ(MainForm->ChangeAssistantTlBtn->toolTip(), MainForm->ChangeAssistantMI->text());
      EXPECT_TRUE(MainForm->ChangeUserTlBtn->toolTip().contains("Admin"));
    };
    expectHints("after the start");
    // every change of the commands' state: the scales' buttons, the page guard, the caption
    MainForm->ConnectMI->setEnabled(!MainForm->ConnectMI->isEnabled());
    MainForm->DisconnectMI->setEnabled(!MainForm->DisconnectMI->isEnabled());
    MainForm->FileHelpMI->setEnabled(false);
    MainForm->FileHelpMI->setEnabled(true);
    ASSERT_TRUE(MainForm->SetDatabaseMenusEnabled(false));
    expectHints("with a page open");
    ASSERT_TRUE(MainForm->SetDatabaseMenusEnabled(true));
    MainForm->UpdateCaption();
    expectHints("after the caption was made again");
  });
}

// The menu is reached from the keyboard: F10 opens "Система", from the journal's rows too; every
// menu of the bar opens with Alt and its own first letter.
TEST_F(RlkProgram, TheMenuOpensWithF10AndAltWithALetter) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [] {
    MainForm->activateWindow();
    ASSERT_TRUE(JournalForm);
    JournalForm->DrawGrid->setFocus();
    QTest::keyClick(JournalForm->DrawGrid, Qt::Key_F10);
    QApplication::processEvents();
    EXPECT_TRUE(MainForm->SystemMI->isVisible()) << "F10";
    MainForm->SystemMI->close();
    std::set<QKeySequence> letters;
    for (QMenu* menu : {MainForm->SystemMI, MainForm->OptionsMI, MainForm->AdminMI, MainForm->ReportsMI,
                        MainForm->DatabaseMI, MainForm->HelpMI}) {
      const QKeySequence letter = QKeySequence::mnemonic(menu->title());
      const std::string title = menu->title().toStdString();
      ASSERT_FALSE(letter.isEmpty()) << title;
      EXPECT_TRUE(letters.insert(letter).second) << title << ": the letter of another menu";
      EXPECT_EQ(letter[0].key(), QChar(menu->title().remove('&').at(0)).toUpper().unicode()) << title;
      if (!menu->menuAction()->isEnabled()) continue;
      const Qt::Key key = letter[0].key();
      QTest::sendKeyEvent(QTest::Click, MainForm, key, QString(QChar(key)).toLower(), Qt::AltModifier);
      QApplication::processEvents();
      EXPECT_TRUE(menu->isVisible()) << title << " with Alt";
      menu->close();
    }
  });
}

// The main window's tool bar in a window narrower than its buttons (the demo's second post, 600
// pixels wide) hid the last ones behind "»", which opened nothing: the buttons wrap into a second
// row, every one in sight; with the widgets in windows of their own the main window is as high as
// its menu and the two rows.
TEST_F(RlkProgram, TheToolBarsButtonsWrapInANarrowWindow) {
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate widget windows" : "widgets in the main window");
    TProgramFolder folder;
    TPromptLog prompts;
    folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=" + std::string(separate ? "1" : "0") +
                                "\r\n[MainForm]\r\nWindowState=0\r\nLeft=0\r\nTop=0\r\nWidth=520\r\nHeight=700\r\n");
    RunAsAdministrator(folder, prompts, [&] {
      QApplication::processEvents();
      const QRect window = MainForm->rect();
      int rows = 0, lastTop = -1;
      for (const QToolButton* b : MainForm->ToolBar->findChildren<QToolButton*>()) {
        const QRect r(b->mapTo(MainForm, QPoint(0, 0)), b->size());
        EXPECT_TRUE(b->isVisible() && window.contains(r)) << b->objectName().toStdString();
        if (r.top() != lastTop) ++rows, lastTop = r.top();
      }
      EXPECT_GE(rows, 2) << "the buttons wrap";
      if (separate) {
        EXPECT_EQ(MainForm->height(), MainForm->menuBar()->height() + MainForm->ToolBar->height());
      }
    });
  }
}

namespace {

// The items of the menu guard, by name, for the table below.
std::vector<bool> GuardState() {
  const TMainForm* f = MainForm;
  return {f->DatabaseMI->menuAction()->isEnabled(), f->ChangeUserMI->isEnabled(), f->ConditionMI->isEnabled(),
          f->ScalesVerificationMI->isEnabled(),     f->StatisticsMI->isEnabled(), f->UsersMI->isEnabled(),
          f->SysOptionsMI->isEnabled(),             f->ExportMenuItem->isEnabled(),
          f->CompactDatabaseMenuItem->isEnabled(),  f->OpenArchiveDatabaseMI->isEnabled(),
          f->ImportMI->menuAction()->isEnabled(),   f->ExitMI->isEnabled()};
}

TRights RightsOf(std::initializer_list<int> granted) {
  TRights rights{};
  for (int i : granted) rights[i] = true;
  return rights;
}

}  // namespace

TEST_F(RlkProgram, MenuItemsFollowTheRightsAndReachTheirCommands) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    // database, change user, post, scales journal, statistics, users, options, export, compaction,
    // archive, import, exit
    struct TCase {
      TRights Rights;
      std::vector<bool> Enabled;
    };
    const TCase cases[] = {
        {RightsOf({}), {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {RightsOf({2}), {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
        {RightsOf({3}), {1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {RightsOf({0, 4}), {1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
    };
    const TRights adminRights = Core->Rights;
    for (const TCase& c : cases) {
      Core->Rights = c.Rights;
      MainForm->UpdateMenus();
      EXPECT_EQ(GuardState(), c.Enabled);
      // A page in the work area disables the database menu and the shift items, once.
      EXPECT_TRUE(MainForm->SetDatabaseMenusEnabled(false));
      EXPECT_EQ(GuardState(), (std::vector<bool>{0, 0, 0, 0, 0, 0, c.Enabled[6], c.Enabled[7], c.Enabled[8],
                                                  c.Enabled[9], c.Enabled[10], 1}));
      EXPECT_FALSE(MainForm->SetDatabaseMenusEnabled(false));
      EXPECT_TRUE(MainForm->SetDatabaseMenusEnabled(true));
      EXPECT_EQ(GuardState(), c.Enabled);
    }
    Core->Rights = adminRights;
    MainForm->UpdateMenus();
    EXPECT_FALSE(MainForm->RoadMapMI->isEnabled());  // no map support configured

    // The compaction flag: checked, then cleared; only the first click tells the operator.
    const std::string compactInfo = "База данных будет упакована при следующем запуске программы.";
    EXPECT_FALSE(MainForm->CompactDatabaseMenuItem->isChecked());
    MainForm->CompactDatabaseMenuItem->trigger();
    EXPECT_TRUE(MainForm->CompactDatabaseMenuItem->isChecked());
    EXPECT_TRUE(IniFile->ReadBool("Config", "CompactDatabaseOnStartup", false));
    EXPECT_TRUE(prompts.Contains(compactInfo));
    const size_t boxes = prompts.Boxes.size();
    MainForm->CompactDatabaseMenuItem->trigger();
    EXPECT_FALSE(MainForm->CompactDatabaseMenuItem->isChecked());
    EXPECT_FALSE(IniFile->ReadBool("Config", "CompactDatabaseOnStartup", true));
    EXPECT_EQ(prompts.Boxes.size(), boxes);

    // The export refuses the open journal and leaves it usable; a new file gets the dictionaries.
    std::string target = Options.DatabaseFile;
    const platform::TFileDialogHandler cancelling =
        platform::SetFileDialogHandler([&target](const platform::TFileDialogRequest&) { return target; });
    MainForm->ExportMenuItem->trigger();
    EXPECT_NE(prompts.Texts().find("Сбой экспорта справочников"), std::string::npos) << prompts.Texts();
    EXPECT_FALSE(prompts.Contains("Экспорт выполнен."));
    EXPECT_GT(MainDatabase.ExecuteScalar("SELECT COUNT(*) FROM user"), 0);
    target = folder.Dir() + "export.db3";
    MainForm->ExportMenuItem->trigger();
    EXPECT_TRUE(prompts.Contains("Экспорт выполнен.")) << prompts.Texts();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
    platform::SetFileDialogHandler(cancelling);
  });
  EXPECT_NE(folder.Read("rlk.ini").find("CompactDatabaseOnStartup=0"), std::string::npos) << folder.Read("rlk.ini");
}

namespace {

TWorkForm* WorkArea() {
  for (TWidgetContainerForm* c : WidgetRegistry().Containers())
    if (c->Key == "WorkForm") return qobject_cast<TWorkForm*>(c->Widget);
  return nullptr;
}

QAction* Item(const char* name) { return MainForm->findChild<QAction*>(name); }

// The page on top finishes; its notice is delivered.
void FinishTopPage(int result) {
  WorkArea()->TopForm()->Finish(result);
  QCoreApplication::sendPostedEvents();
}

enum class TPageKind { Browser, Selection, Editor };

// What the page on top is and shows.
struct TPageCase {
  const char* ItemName;
  TPageKind Kind;
  std::function<bool(TDatabaseEntity*)> ShowsEntity;
};

template <class T>
std::function<bool(TDatabaseEntity*)> IsA() {
  return [](TDatabaseEntity* e) { return dynamic_cast<T*>(e) != nullptr; };
}

template <class T>
std::function<bool(TDatabaseEntity*)> IsKind(bool isTractor) {
  return [isTractor](TDatabaseEntity* e) {
    auto* entity = dynamic_cast<T*>(e);
    return entity && !entity->IsTractor.IsNull && entity->IsTractor.Value == isTractor;
  };
}

std::function<bool(TDatabaseEntity*)> IsCores(std::function<TDatabaseEntity*()> member) {
  return [member](TDatabaseEntity* e) { return e == member(); };
}

bool IsPageOfKind(TEmbeddedForm* page, TPageKind kind) {
  auto* browser = qobject_cast<TDictForm*>(page);
  switch (kind) {
    case TPageKind::Browser: return browser && !browser->SelectMode && page->OwnsEntity();
    case TPageKind::Selection: return browser && browser->SelectMode && !page->OwnsEntity();
    case TPageKind::Editor: return qobject_cast<TEditForm*>(page) && !page->OwnsEntity();
  }
  return false;
}

}  // namespace

TEST_F(RlkProgram, PageItemsOpenTheirPageOnceAndFreeTheMenuWhenItCloses) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    const TPageCase cases[] = {
        {"TractorsMI", TPageKind::Browser, IsKind<TDEVehicle>(true)},
        {"TrailersMI", TPageKind::Browser, IsKind<TDEVehicle>(false)},
        {"TractorsModMI", TPageKind::Browser, IsKind<TDEModel>(true)},
        {"TrailersModMI", TPageKind::Browser, IsKind<TDEModel>(false)},
        {"BrandsMI", TPageKind::Browser, IsA<TDEBrand>()},
        {"OwnersMI", TPageKind::Browser, IsA<TDEContractor>()},
        {"RoutesMI", TPageKind::Browser, IsA<TDERoute>()},
        {"DriversMI", TPageKind::Browser, IsA<TDEDriver>()},
        {"CargoesMI", TPageKind::Browser, IsA<TDECargo>()},
        {"CountryDictMI", TPageKind::Browser, IsA<TDECountry>()},
        {"RegionDictMI", TPageKind::Browser, IsA<TDERegion>()},
        {"UsersMI", TPageKind::Browser, IsA<TDEUser>()},
        {"ScalesVerificationMI", TPageKind::Browser, IsA<TDEScales>()},
        {"ChangeAssistantMI", TPageKind::Selection, IsCores([] { return Core->Assistant.get(); })},
        {"ConditionMI", TPageKind::Editor, IsCores([] { return Core->Condition.get(); })},
        {"StatisticsMI", TPageKind::Editor, IsCores([] { return Core->Session.get(); })},
    };
    TWorkForm* work = WorkArea();
    ASSERT_TRUE(work);
    ASSERT_EQ(work->EmbeddedForms().size(), 1u);  // the journal
    for (const TPageCase& c : cases) {
      SCOPED_TRACE(c.ItemName);
      QAction* item = Item(c.ItemName);
      ASSERT_TRUE(item);
      ASSERT_TRUE(item->isEnabled());
      MainForm->activateWindow();  // the menu is used in the main window
      QApplication::processEvents();
      item->trigger();
      ASSERT_EQ(work->EmbeddedForms().size(), 2u);
      TEmbeddedForm* page = work->TopForm();
      QApplication::processEvents();
      EXPECT_EQ(QApplication::activeWindow(), page->window()) << "the opened page takes the keyboard";
      EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()));
      EXPECT_TRUE(IsPageOfKind(page, c.Kind));
      EXPECT_TRUE(c.ShowsEntity(page->Entity));
      EXPECT_FALSE(page->ParentForm);
      EXPECT_FALSE(MainForm->DatabaseMI->menuAction()->isEnabled());
      // The items greyed meanwhile say why, on their buttons and in the menu.
      for (QToolButton* b : {MainForm->ChangeUserTlBtn, MainForm->ChangeAssistantTlBtn, MainForm->LocationTlBtn}) {
        const std::string hint = platform::FromQString(b->toolTip());
        EXPECT_FALSE(b->isEnabled());
        EXPECT_NE(hint.find("«" + platform::FromQString(page->windowTitle()) + "»: закройте её"), std::string::npos)
            << hint;
        EXPECT_EQ(b->defaultAction()->toolTip(), b->toolTip());
      }
      EXPECT_TRUE(MainForm->AdminMI->toolTipsVisible());
      // A second page item while this page is open opens nothing.
      Item("BrandsMI")->trigger();
      item->trigger();
      EXPECT_EQ(work->EmbeddedForms().size(), 2u);
      EXPECT_EQ(work->TopForm(), page);
      // Esc closes the page without a click first.
      QWidget* keys = QApplication::focusWidget();
      ASSERT_TRUE(keys);
      QTest::keyClick(keys, Qt::Key_Escape);
      QCoreApplication::sendPostedEvents();
      EXPECT_EQ(work->EmbeddedForms().size(), 1u);
      EXPECT_TRUE(MainForm->DatabaseMI->menuAction()->isEnabled());
      EXPECT_TRUE(MainForm->ConditionMI->isEnabled());
      EXPECT_EQ(MainForm->ChangeUserTlBtn->toolTip(), MainForm->ChangeUserMI->text()) << "the hint as before";
      EXPECT_EQ(platform::FromQString(MainForm->LocationTlBtn->toolTip()), "пост весового контроля");
    }
    // An item the user's rights disable opens nothing, even when triggered.
    const TRights adminRights = Core->Rights;
    Core->Rights = TRights{};
    MainForm->UpdateMenus();
    for (const char* name : {"UsersMI", "ScalesVerificationMI", "StatisticsMI"}) {
      Item(name)->trigger();
      EXPECT_EQ(work->EmbeddedForms().size(), 1u) << name;
    }
    Core->Rights = adminRights;
    MainForm->UpdateMenus();
  });
}

// Closing the assistant, post and scales journal pages stores the shift's choice in "rlk.ini".
TEST_F(RlkProgram, ShiftPagesStoreTheirChoiceWhenTheyClose) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    MainDatabase.Execute("INSERT INTO assistant (id, name) VALUES (7, 'Петров')");
    Item("ChangeAssistantMI")->trigger();
    auto* browser = qobject_cast<TDictForm*>(WorkArea()->TopForm());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(Core->Assistant->Load(7));  // as the browser's pick does
    FinishTopPage(1);
    EXPECT_NE(folder.Read("rlk.ini").find("LastAssistantID=7"), std::string::npos) << folder.Read("rlk.ini");
    EXPECT_NE(platform::FromQString(MainForm->ChangeAssistantMI->text()).find("Петров"), std::string::npos);

    // The post is bound to the scales entry of serial 123; with nothing reported by the scales in
    // this run the scales journal's closing leaves that binding.
    ASSERT_TRUE(Core->Condition->SetConnectedScales("ВА-20", 123, 0));
    const int postId = Core->Condition->Id;
    const int scalesId = Core->Condition->Scales1.Id;
    ASSERT_NE(scalesId, 0);
    Core->Condition->ReportedName.clear();
    Core->Condition->ReportedSerial1.clear();
    Item("ScalesVerificationMI")->trigger();
    EXPECT_EQ(MainForm->ScalesDictionaryEntity, WorkArea()->TopForm()->Entity);
    FinishTopPage(0);
    EXPECT_EQ(MainForm->ScalesDictionaryEntity, nullptr);
    EXPECT_EQ(Core->Condition->Id, postId);
    EXPECT_EQ(Core->Condition->Scales1.Id, scalesId);
    EXPECT_NE(folder.Read("rlk.ini").find("LastConditionID=" + std::to_string(postId)), std::string::npos);

    // Once the scales reported, an entry edited in the journal re-binds the post to its new row.
    Core->Condition->ReportedSerial1 = "123";
    Item("ScalesVerificationMI")->trigger();
    MainDatabase.Execute("UPDATE scales SET hidden = 1 WHERE id = " + std::to_string(scalesId));
    MainDatabase.Execute("INSERT INTO scales (name, sn, hidden) VALUES ('ВА-20М', '123', 0)");
    FinishTopPage(0);
    EXPECT_NE(Core->Condition->Scales1.Id, scalesId);
    EXPECT_EQ(Core->Condition->Scales1.Name.Value, "ВА-20М");
    EXPECT_NE(folder.Read("rlk.ini").find("LastConditionID=" + std::to_string(Core->Condition->Id)),
              std::string::npos);

    // The page's shift reports go to the program's own reporter, the real one.
    Item("StatisticsMI")->trigger();
    ASSERT_NE(Core->Session->Reports, nullptr);
    ASSERT_NE(dynamic_cast<TReporter*>(Core->Reporter.get()), nullptr);
    Core->Session->Reports->Clear();
    Core->Session->Reports->AddParam("ТМВ", "Пост 7");
    Report::TValue reported;
    ASSERT_TRUE(Core->Reporter->GetParam("ТМВ", reported));
    EXPECT_EQ(reported.ToText(), "Пост 7");
    FinishTopPage(0);
    EXPECT_EQ(Core->Session->Reports, nullptr);

    // An integrity check that fails opens no page and leaves the menu usable.
    MainDatabase.Execute("ALTER TABLE slog RENAME TO slog_moved");
    EXPECT_ANY_THROW(Item("StatisticsMI")->trigger());
    MainDatabase.Execute("ALTER TABLE slog_moved RENAME TO slog");
    EXPECT_EQ(WorkArea()->EmbeddedForms().size(), 1u);
    EXPECT_TRUE(MainForm->DatabaseMI->menuAction()->isEnabled());
    EXPECT_TRUE(Item("StatisticsMI")->isEnabled());
  });
}

// "Открыть архив..." in the real program: the post's own journal is refused and nothing changes;
// an archive becomes the main database, the scales detach and the caption names the archive.
TEST_F(RlkProgram, TheArchiveItemRefusesTheLiveJournalAndTheCaptionNamesAnArchive) {
  TProgramFolder folder;
  TPromptLog prompts;
  QDir(QString::fromStdString(folder.Dir())).mkdir("Archive");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(folder.Dir() + "database.init.db3"),
                          QString::fromStdString(folder.Dir() + "Archive/2024_01.db3")));
  std::string caption, archiveCaption;
  bool attachedAfterRefusal = false, attachedInArchive = true;
  int shiftAfterRefusal = 0;
  RunAsAdministrator(folder, prompts, [&] {
    std::string chosen = folder.Dir() + "database.db3";
    const platform::TFileDialogHandler oldDialog =
        platform::SetFileDialogHandler([&chosen](const platform::TFileDialogRequest&) { return chosen; });
    const int shift = Core->Session->Id;
    MainForm->OpenArchiveDatabaseMI->trigger();
    caption = platform::FromQString(MainForm->windowTitle());
    attachedAfterRefusal = MeasuringForm && MeasuringForm->IsServerAttached();
    shiftAfterRefusal = Core->Session->IsOpen ? Core->Session->Id : 0;
    EXPECT_EQ(shiftAfterRefusal, shift);
    chosen = folder.Dir() + "Archive/2024_01.db3";
    LoginAsNewAdministrator("secret2");
    MainForm->OpenArchiveDatabaseMI->trigger();
    archiveCaption = platform::FromQString(MainForm->windowTitle());
    attachedInArchive = MeasuringForm && MeasuringForm->IsServerAttached();
    platform::SetFileDialogHandler(oldDialog);
  });
  EXPECT_TRUE(prompts.Contains("Выбранный файл - база данных, с которой программа сейчас работает, а не архив:\n" +
                               folder.Dir() + "database.db3\nАрхив не открыт."))
      << prompts.Texts();
  EXPECT_TRUE(attachedAfterRefusal);
  EXPECT_EQ(caption.find("архив"), std::string::npos) << caption;
  EXPECT_FALSE(attachedInArchive);
  EXPECT_NE(archiveCaption.find("   оператор: Admin   архив: " + folder.Dir() + "Archive/2024_01.db3"), std::string::npos)
      << archiveCaption;
  EXPECT_EQ(folder.Query("SELECT end_cause FROM session WHERE id = 1"), "1") << "the own shift closed for the archive";
}

TEST_F(RlkProgram, CommandItemsReachTheirWindowsAndCommands) {
  TProgramFolder folder;
  TPromptLog prompts;
  const std::string workbook = folder.Dir() + "models.xlsx";
  RunAsAdministrator(folder, prompts, [&] {
    // "Методика расчёта": the sheet of the script in use.
    auto recorder = std::make_unique<TRecordedReporter>();
    TRecordedReporter* calls = recorder.get();
    std::unique_ptr<IReporter> reporter = std::exchange(Core->Reporter, std::move(recorder));
    MainForm->CalcInfoMMI->trigger();
    ASSERT_FALSE(calls->Calls.empty());
    EXPECT_EQ(calls->Calls.back(), "Make res://CALC_INFO");
    EXPECT_EQ(calls->Calls[1], "Version=" + MainForm->VersionText);
    EXPECT_EQ(calls->Calls[5], "ScriptName=" + Core->Calculator->ScriptName);
    Core->Reporter = std::move(reporter);

    // The road-map editor, with map support configured for an administrator.
    EXPECT_FALSE(MainForm->RoadMapMI->isEnabled());
    IniFile->WriteBool("config", "MapSupport", true);
    MainForm->UpdateMenus();
    ASSERT_TRUE(MainForm->RoadMapMI->isEnabled());
    MainForm->RoadMapMI->trigger();
    TMapEditForm* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TMapEditForm*>(w); e && e->isVisible()) editor = e;
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->testAttribute(Qt::WA_Moved)) << "the editor opens at a place of its own, not at 0,0";
    // Closing the program with edits in the editor asks about them first: Cancel keeps both
    // windows and asks nothing more; No lets the edits go and goes on to the logout.
    editor->Modified = true;
    std::vector<std::string> asked;
    platform::TPromptAnswer answer = platform::TPromptAnswer::Cancel;
    const platform::TAnswerHandler oldAnswer = platform::SetAnswerHandler([&](const platform::TPromptRequest& r) {
      asked.push_back(r.Text);
      return answer;
    });
    bool logoutAsked = false;
    WhenShown<TLogoutForm>([&logoutAsked](TLogoutForm* logout) {
      logoutAsked = true;
      logout->CancelBtn->click();
    });
    MainForm->close();
    EXPECT_EQ(asked, std::vector<std::string>{"Сохранить изменения карты?"});
    EXPECT_TRUE(editor->isVisible() && MainForm->isVisible());
    EXPECT_FALSE(logoutAsked);
    answer = platform::TPromptAnswer::No;
    MainForm->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(logoutAsked);
    EXPECT_TRUE(MainForm->isVisible() && Core->Session->IsOpen);
    platform::SetAnswerHandler(oldAnswer);

    // "Анализ данных": the analysis window, modal, gone once it closes.
    bool analysed = false;
    WhenShown<TAnalysisForm>([&analysed](TAnalysisForm* form) {
      analysed = form->isModal();
      EXPECT_TRUE(form->testAttribute(Qt::WA_Moved)) << "a place of its own over the main window";
      form->reject();
    });
    MainForm->AnalysisMI->trigger();
    EXPECT_TRUE(analysed);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<TAnalysisForm*>(w));

    // "Справка": the manual of the program folder, through the desktop.
    std::vector<std::string> opened;
    const platform::TDocumentOpener oldOpener =
        platform::SetDocumentOpener([&opened](const std::string& file, const platform::TOpenDocumentDone& done) {
          opened.push_back(file);
          done(platform::TOpenDocumentResult::Opened, {});
        });
    MainForm->FileHelpMI->trigger();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(prompts.Contains("Не удалось загрузить файл справки.\nПри загрузке произошёл сбой."));
    QDir(QString::fromStdString(folder.Dir())).mkdir("Help");
    folder.Write(platform::OsPath("Help/Руководство пользователя.pdf"), "%PDF-1.4\n");
    MainForm->FileHelpMI->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{folder.Dir() + "Help/Руководство пользователя.pdf"});

    // "О программе", modal: the post's own mark, whom to ask, and a link that opens the manual.
    QString about, contact;
    bool logo = false;
    WhenShown<TAboutForm>([&](TAboutForm* form) {
      about = form->InfoLbl->text();
      contact = form->ContactLbl->text();
      logo = !form->LogoImage->pixmap().isNull();
      ExpectCentredOverTheMainWindow(form);
      EXPECT_EQ(AboutForm, form);
      EXPECT_TRUE(form->LinkLbl->text().contains(platform::ToQString("Руководство пользователя")));
      emit form->LinkLbl->linkActivated("manual");
      form->reject();
    });
    opened.clear();
    MainForm->AboutMI->trigger();
    EXPECT_TRUE(about.contains(platform::ToQString("конфигурация :  ")));
    EXPECT_TRUE(contact.contains(platform::ToQString("администратору")));
    EXPECT_TRUE(logo);
    EXPECT_EQ(opened, std::vector<std::string>{folder.Dir() + "Help/Руководство пользователя.pdf"});
    EXPECT_FALSE(AboutForm);
    platform::SetDocumentOpener(oldOpener);

    // The two imports run their own windows; models from a workbook carry the post and the user.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(folder.Dir() + "database.init.db3"),
                            QString::fromStdString(folder.Dir() + "source.db3")));
    std::string chosen = folder.Dir() + "source.db3";
    const platform::TFileDialogHandler oldDialog =
        platform::SetFileDialogHandler([&chosen](const platform::TFileDialogRequest&) { return chosen; });
    QString source;
    WhenShown<TImportForm>([&source](TImportForm* form) {
      source = form->SourceLabel->text();
      form->reject();
    });
    Item("ImportRLKDbMI")->trigger();
    EXPECT_EQ(platform::FromQString(source), chosen);
    chosen = workbook;
    std::string author;
    WhenShown<TImportExcelForm>([&author](TImportExcelForm* form) {
      author = form->Import.Author;
      form->reject();
    });
    Item("ImportExcelMI")->trigger();
    EXPECT_EQ(author, Core->Condition->PostCode.Value.empty() ? std::string("Admin")
                                                               : Core->Condition->PostCode.Value + " : Admin");
    platform::SetFileDialogHandler(oldDialog);
    EXPECT_FALSE(QApplication::activeModalWidget());
  });
}

// A fresh post: the manual and the report templates that the build lays out in the post folder
// are what "Справка" opens and what the "Отчёты" menu lists.
TEST_F(RlkProgram, AFreshPostShipsItsManualAndReportTemplates) {
  TProgramFolder folder;
  const std::string manual = "Help/Руководство пользователя.pdf";
  QDir(QString::fromStdString(folder.Dir())).mkpath("Help");
  QDir(QString::fromStdString(folder.Dir())).mkpath("Config/Reports");
  for (const std::string& name : {manual, std::string("Config/Reports/records_list.frf"),
                                  std::string("Config/Reports/weighing_act.frf")})
    ASSERT_TRUE(QFile::copy(platform::ToQString(RLK_PROGRAM_DIR + name), platform::ToQString(folder.Dir() + name)))
        << name;
  TPromptLog prompts;
  std::vector<std::string> opened;
  QStringList reports;
  bool reportsEnabled = false;
  RunAsAdministrator(folder, prompts, [&] {
    reportsEnabled = MainForm->ReportsMI->menuAction()->isEnabled();
    for (QAction* item : MainForm->ReportsMI->actions()) reports << item->text();
    const platform::TDocumentOpener oldOpener =
        platform::SetDocumentOpener([&opened](const std::string& file, const platform::TOpenDocumentDone& done) {
          opened.push_back(file);
          done(platform::TOpenDocumentResult::Opened, {});
        });
    MainForm->FileHelpMI->trigger();
    platform::SetDocumentOpener(oldOpener);
  });
  EXPECT_TRUE(reportsEnabled);
  EXPECT_EQ(reports, (QStringList{platform::ToQString("Список записей за период"),
                                  platform::ToQString("Акт взвешивания")}));
  EXPECT_EQ(opened, std::vector<std::string>{folder.Dir() + manual});
  EXPECT_EQ(prompts.Texts().find("справки"), std::string::npos) << prompts.Texts();
}

// Every menu path the README and the operator's manual name («Меню → Пункт», «Настройки →
// Cистемные настройки → Страница») leads to an item of the running program, or to a page of the
// system options; texts are compared as the operator reads them (a Latin C is a Cyrillic С, and an
// item may go on after the name, as "Cмена оператора (Admin)").
TEST_F(RlkProgram, EveryMenuPathTheReadmeAndTheManualNameIsInTheProgram) {
  TProgramFolder folder;
  QDir(QString::fromStdString(folder.Dir())).mkpath("Config/Reports");
  for (const char* name : {"records_list.frf", "weighing_act.frf"})
    ASSERT_TRUE(QFile::copy(QString(RLK_PROGRAM_DIR "Config/Reports/") + name,
                            QString::fromStdString(folder.Dir() + "Config/Reports/" + name)));
  const auto normal = [](QString text) {
    text.replace(QChar('C'), QChar(0x0421));
    text.remove(QChar('&'));
    return text.simplified();
  };
  std::map<QString, QStringList> items;   // a menu's title (or a submenu's) and its items
  OptionsWindows.clear();
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    std::function<void(const QString&, const QList<QAction*>&)> walk = [&](const QString& title, const QList<QAction*>& actions) {
      for (QAction* a : actions) {
        if (a->isSeparator()) continue;
        items[title] << normal(a->text());
        if (a->menu()) walk(normal(a->text()), a->menu()->actions());
      }
    };
    walk("", MainForm->menuBar()->actions());
  });
  QStringList pages;
  for (const TOptionsWindow& w : OptionsWindows) pages << normal(platform::ToQString(w.Name));
  ASSERT_FALSE(items[""].isEmpty());
  int paths = 0;
  for (const char* file : {"README.md", "resources/help/manual.rst"}) {
    QFile source(QString(RLK_SOURCE_DIR) + file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file;
    const QString text = QString::fromUtf8(source.readAll()).simplified();   // paths broken over lines too
    static const QRegularExpression quoted(QString::fromUtf16(u"«([^«»]*→[^«»]*)»"));
    const QString arrow = QString::fromUtf16(u"→");
    for (auto match = quoted.globalMatch(text); match.hasNext();) {
      const QStringList parts = match.next().captured(1).split(arrow);
      ++paths;
      QString menu;   // "" for the menu bar
      bool found = true;
      for (int i = 0; i < parts.size() && found; ++i) {
        const QString part = normal(parts[i]);
        const bool page = i == 2 && menu == normal(platform::ToQString("Cистемные настройки"));
        const QStringList& choices = page ? pages : items[menu];
        found = std::any_of(choices.begin(), choices.end(), [&](const QString& c) { return c.startsWith(part); });
        menu = part;
      }
      EXPECT_TRUE(found) << file << ": \"" << parts.join(arrow).toStdString() << "\" is no menu path of the program";
    }
  }
  EXPECT_GE(paths, 20);
}

// The manual's section on choosing the journal's records names the journal's buttons as they read
// (it named "за текущую смену", "за всё время" and type switches "динамика", "статика" that no
// button shows): every name it quotes is a button's text or hint in the running program.
TEST_F(RlkProgram, TheManualNamesTheJournalsButtonsAsTheyRead) {
  QFile source(QString(RLK_SOURCE_DIR) + "resources/help/manual.rst");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QString manual = QString::fromUtf8(source.readAll());
  const qsizetype from = manual.indexOf(QString::fromUtf16(u"Отбор записей"));
  ASSERT_GE(from, 0);
  const QString section = manual.mid(from, manual.indexOf(QString::fromUtf16(u"Работа с записью"), from) - from).simplified();
  QStringList quoted;
  static const QRegularExpression quote(QString::fromUtf16(u"«([^«»]*)»"));
  for (auto match = quote.globalMatch(section); match.hasNext();) quoted << match.next().captured(1);
  EXPECT_GE(quoted.size(), 14);
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(JournalForm);
    QStringList names;
    for (const QAbstractButton* b : JournalForm->findChildren<QAbstractButton*>()) names << b->text() << b->toolTip();
    for (const QString& name : quoted) EXPECT_TRUE(names.contains(name)) << "«" << name.toStdString() << "» is no button";
  });
}

// The operator's manual rendered by the build: a real PDF of several pages with every chapter.
TEST(UserManual, TheBuildRendersTheOperatorsManual) {
  const QString pdf = platform::ToQString(RLK_PROGRAM_DIR "Help/Руководство пользователя.pdf");
  QProcess info;
  info.start("pdfinfo", {pdf});
  ASSERT_TRUE(info.waitForFinished(60000));
  const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
  const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(infoText);
  ASSERT_TRUE(pages.hasMatch()) << infoText.toStdString();
  EXPECT_GE(pages.captured(1).toInt(), 6);
  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(60000));
  const std::string body = platform::Utf8ToCp1251(text.readAllStandardOutput().toStdString());
  for (const char* chapter :
       {"Руководство пользователя", "Вход в программу", "Рабочая смена", "Взвешивание в движении",
        "Взвешивание в статике", "Журнал", "Документы и отчёты", "Справочники", "Экспорт",
        "Если весы не отвечают", "Если камера не показывает", "Справка"})
    EXPECT_NE(body.find(chapter), std::string::npos) << platform::Cp1251ToUtf8(chapter);
  // What the manual says the measuring window and the journal do is what they do: a new record is
  // the journal's last row (ordered by number), and the axles appear on the indicator, which waits
  // with "ожидание наезда"; the measuring window has no axle table.
  std::string words;   // the body with its line breaks and runs of blanks as one blank
  for (char c : body)
    if (!(c == ' ' || c == '\n' || c == '\r') || (!words.empty() && words.back() != ' ')) words += (c == '\n' || c == '\r') ? ' ' : c;
  for (const char* said : {"добавляется последней строкой журнала", "«ожидание наезда»", "появляется на индикаторе"})
    EXPECT_NE(words.find(said), std::string::npos) << platform::Cp1251ToUtf8(said);
  for (const char* unsaid : {"первой строкой", "таблице осей", "таблица осей окна"})
    EXPECT_EQ(words.find(unsaid), std::string::npos) << platform::Cp1251ToUtf8(unsaid);
}

// The scales items reach the real measuring window, attached to a scales server, only while its
// state allows them; the window logs out when the program ends.
TEST_F(RlkProgram, ScalesItemsReachTheMeasuringWindowAndTheServer) {
  TProgramFolder folder;
  TPromptLog prompts;
  TFakePeloServer& server = *FScalesServer;
  auto posted = [&server](uint32_t msg) { return server.Got(msg).size(); };
  // Runs the program's events until pred holds (5 s at most).
  auto WaitFor = [](const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(pred());
  };
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(MeasuringForm);
    EXPECT_EQ(MeasuringForm->StartupError, "");
    ASSERT_TRUE(MeasuringForm->IsServerAttached());
    WaitFor([&] { return posted(pelo::WM_PELO_LOGIN) == 1; });
    EXPECT_FALSE(MainForm->DisconnectMI->isEnabled());
    EXPECT_FALSE(MainForm->AutoMI->isEnabled());
    for (QAction* item : {MainForm->DisconnectMI, MainForm->AutoMI, MainForm->ManualMI}) item->trigger();
    EXPECT_EQ(posted(pelo::WM_PELO_DISCONNECT) + posted(pelo::WM_PELO_CHANGE_REGIME), 0u) << "disabled items do nothing";
    MainForm->ScaleOptMI->trigger();
    WaitFor([&] { return posted(pelo::WM_PELO_OPEN_GUI) == 1; });
    EXPECT_EQ(server.Got(pelo::WM_PELO_OPEN_GUI)[0].WParam, 0u) << "the administrator sees the parameters tab";

    EXPECT_TRUE(MainForm->ConnectMI->isEnabled());
    MainForm->ConnectMI->trigger();
    // connected, and the main window has taken the notice
    WaitFor([&] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); });
    EXPECT_TRUE(MainForm->ManualMI->isChecked());
    EXPECT_EQ(MeasuringForm->GetRegime(), 2) << "[config] ScalesRegime absent: static";
    EXPECT_TRUE(MainForm->DisconnectMI->isEnabled());
    MainForm->AutoMI->trigger();
    WaitFor([&] { return MainForm->AutoMI->isChecked(); });
    EXPECT_EQ(MeasuringForm->GetRegime(), 1);
    WaitFor([&] { return posted(pelo::WM_PELO_CHANGE_REGIME) == 2; });   // posts reach the server in their own time
    const auto regimes = server.Got(pelo::WM_PELO_CHANGE_REGIME);
    ASSERT_EQ(regimes.size(), 2u);
    EXPECT_EQ(regimes[0].LParam, 0u) << "static on the wire";
    EXPECT_EQ(regimes[1].LParam, 1u) << "dynamic on the wire";
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(MainForm, &f12);   // no axles: nothing to save
    MainForm->DisconnectMI->trigger();
    WaitFor([&] { return !MeasuringForm->IsScalesConnected() && MainForm->ConnectMI->isEnabled(); });
    EXPECT_EQ(posted(pelo::WM_PELO_LOGOUT), 0u);
  });
  // the program ended: the window logged out
  for (int i = 0; i < 200 && posted(pelo::WM_PELO_LOGOUT) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(posted(pelo::WM_PELO_LOGOUT), 1u);
}

// The disk full while a truck crosses, in the program as rlk builds it: the measuring window in
// the main window keeps the truck and says so, and its own timer stores it once the disk takes
// writes again.
TEST_F(RlkProgram, ATruckWeighedWhileTheDiskIsFullIsShownKeptAndStoredByTheProgramWhenItCan) {
  TProgramFolder folder;
  TPromptLog prompts;
  faultvfs::MakeDefault();   // under the connection the program opens
  struct TClear {
    ~TClear() { faultvfs::Clear(); }
  } clear;
  auto WaitFor = [](const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
  };
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(MeasuringForm);
    MainForm->ConnectMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); }, 5000));
    MainForm->AutoMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->GetRegime() == 1; }, 5000));
    const int before = MainDatabase.ExecuteScalar("SELECT count(*) FROM journal");
    faultvfs::FailFrom(1, SQLITE_FULL);
    for (int weight : {7000, 11000}) {
      const pelo::TAxleParams p = pelo::PackAxle(weight, 300, 1500, 1);
      MeasuringForm->OnServerMessage(pelo::WM_PELO_AXLE, p.WParam, p.LParam);
    }
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(MainForm, &f12);   // the manual save of the axles on the scales
    EXPECT_EQ(MeasuringForm->GetAxleCount(), 0);
    EXPECT_EQ(MeasuringForm->UnsavedVehicles.Count(), 1);
    EXPECT_TRUE(MeasuringForm->UnsavedVehiclesLabel->isVisible()) << "seen in the main window";
    EXPECT_NE(platform::FromQString(MeasuringForm->UnsavedVehiclesLabel->text())
                  .find("Не записано в журнал ТС: 1 (диск заполнен: папка "),
              std::string::npos);
    faultvfs::Clear();
    EXPECT_TRUE(WaitFor([&] { return MeasuringForm->UnsavedVehicles.Count() == 0; }, 4 * TMeasuringForm::UnsavedRetryMs));
    EXPECT_EQ(MainDatabase.ExecuteScalar("SELECT count(*) FROM journal"), before + 1);
    EXPECT_FALSE(MeasuringForm->UnsavedVehiclesLabel->isVisible());
  });
}

// The disk full until the program ends, with trucks kept: «Выход» and a system's shutdown end the
// program all the same; the shift's close that cannot be written is said in the log (and to the
// operator at «Выход»), and the measuring window's last try puts every kept truck into the log.
TEST_F(RlkProgram, TheProgramEndsWithTheDiskFullAndLogsEveryKeptVehicle) {
  struct TCase {
    const char* Name;
    bool Shutdown;
  } cases[] = {{"Выход", false}, {"SIGTERM", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramFolder folder;
    TPromptLog prompts;
    faultvfs::MakeDefault();
    struct TClear {
      ~TClear() { faultvfs::Clear(); }
    } clear;
    bool ranOn = false, checked = false;
    QTimer runningOn;   // fires only when the program runs on after it was told to end
    runningOn.setSingleShot(true);
    QObject::connect(&runningOn, &QTimer::timeout, [&ranOn] {
      ranOn = true;
      QApplication::exit(7);
    });
    auto WaitFor = [](const std::function<bool()>& pred, int ms) {
      QElapsedTimer t;
      t.start();
      while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return pred();
    };
    int before = 0;
    LoginAsNewAdministrator("secret1");
    Poll([&] {
      if (!MainForm || !MainForm->isVisible() || !MainForm->WidgetsPlaced()) return false;
      checked = true;
      MainForm->ConnectMI->trigger();
      EXPECT_TRUE(WaitFor([&] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); }, 5000));
      MainForm->AutoMI->trigger();
      EXPECT_TRUE(WaitFor([&] { return MeasuringForm->GetRegime() == 1; }, 5000));
      before = MainDatabase.ExecuteScalar("SELECT count(*) FROM journal");
      faultvfs::FailFrom(1, SQLITE_FULL);
      for (int truck = 0; truck < 2; ++truck) {
        for (int weight : {7000 + truck, 11000}) {
          const pelo::TAxleParams p = pelo::PackAxle(weight, 300, 1500, 1);
          MeasuringForm->OnServerMessage(pelo::WM_PELO_AXLE, p.WParam, p.LParam);
        }
        QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        QApplication::sendEvent(MainForm, &f12);
      }
      EXPECT_EQ(MeasuringForm->UnsavedVehicles.Count(), 2);
      runningOn.start(30000);
      if (c.Shutdown) {
        ::raise(SIGTERM);
      } else {
        WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CloseBtn->click(); });
        MainForm->close();
      }
      return true;
    });
    int builtinLoads = 0;
    const int code = RunMainWindow(CountingServices(builtinLoads), folder.Dir());
    runningOn.stop();
    faultvfs::Clear();
    ASSERT_TRUE(checked);
    EXPECT_FALSE(ranOn) << "the program ran on: " << prompts.Texts();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(prompts.Texts().find("В приложении произошел сбой"), std::string::npos) << prompts.Texts();
    const std::string log = platform::Utf8ToCp1251(folder.Read("Log/rlk.log"));
    std::size_t lost = 0;
    for (std::size_t at = log.find("ТС не записано в журнал (программа закрыта, диск заполнен: папка ");
         at != std::string::npos; at = log.find("ТС не записано в журнал (программа закрыта, диск заполнен", at + 1))
      ++lost;
    EXPECT_EQ(lost, 2u) << folder.Read("Log/rlk.log");
    EXPECT_NE(log.find("нагрузки на оси 7001 11000 кг"), std::string::npos);
    const std::string shift = folder.Query("SELECT MAX(id) FROM session");
    EXPECT_NE(log.find("Закрытие рабочей смены " + shift + " не записано в журнал (диск заполнен: папка "),
              std::string::npos)
        << folder.Read("Log/rlk.log");
    // the operator at «Выход» reads it; a shutdown waits for nobody
    EXPECT_EQ(prompts.Texts().find("Закрытие рабочей смены " + shift + " не записано в журнал (диск заполнен") !=
                  std::string::npos,
              !c.Shutdown)
        << prompts.Texts();
    EXPECT_EQ(std::stoi(folder.Query("SELECT count(*) FROM journal")), before);
  }
}

// The strip under the scales indicator says in words that the scales verification journal lacks
// what it must hold, not only in its hint (and it was red in every post: the connected scales were
// never bound to the journal's entries). Once the entry of the connected scales is completed, the
// strip turns grey and names the scales with their verification.
TEST_F(RlkProgram, TheStripUnderTheScalesSaysWhatTheVerificationJournalLacks) {
  TProgramFolder folder;
  TPromptLog prompts;
  const std::string missing = "В журнал поверки весов необходимо внести\r\nполную информацию о поверке весов.";
  auto waitFor = [](const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
  };
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(MeasuringForm && MeasuringForm->IsServerAttached());
    EXPECT_EQ(MeasuringForm->ScalesInfoLabel->text(), "") << "not connected: no strip text";
    MainForm->ConnectMI->trigger();
    ASSERT_TRUE(waitFor([] { return MeasuringForm->IsScalesConnected(); }));
    const QLabel* strip = MeasuringForm->ScalesInfoLabel;
    EXPECT_EQ(platform::FromQString(strip->text()), "весы з/н ЗЕБ-7 (нет данных о поверке)\n" + missing);
    EXPECT_EQ(platform::FromQString(strip->toolTip()), missing);
    EXPECT_EQ(MeasuringForm->ScalesInfoPanel->palette().color(QPalette::Window), QColor(Qt::red));
    // The entry of the connected scales, completed in the verification journal.
    Item("ScalesVerificationMI")->trigger();
    TDEScales entry;
    ASSERT_TRUE(entry.Load(std::stoi(folder.Query("SELECT id FROM scales WHERE sn = 'ЗЕБ-7' AND hidden = 0"))));
    entry.Name.SetValue(std::string("ВА-20"));
    entry.Certificate.SetValue(std::string("12/345"));
    entry.CalibrationDate.SetValue(EncodeDate(2026, 3, 5));
    ASSERT_TRUE(entry.Save()) << entry.LastError;
    FinishTopPage(1);
    EXPECT_EQ(platform::FromQString(strip->text()), "весы ВА-20 з/н ЗЕБ-7 поверены 05.03.2026 св. № 12/345");
    EXPECT_EQ(platform::FromQString(strip->toolTip()), "Информация о поверке весов");
    EXPECT_NE(MeasuringForm->ScalesInfoPanel->palette().color(QPalette::Window), QColor(Qt::red));
  });
}

// Every window's texts fit at the default font: the widget windows with the journal, each page
// the menu opens in the work area, the users' editor and the journal's choice of a shift, and each
// page of the options dialog, which shows it without scroll bars. In a main window of a 1280 x 1024
// screen, and in the demo's weighing post on a 1366 x 768 screen, where the users' editor was
// titled "Изменение учётной записи пользовате", the shift choice cut its times and "Измерения"
// scrolled.
TEST_F(RlkProgram, EveryWindowsTextsFitAtTheDefaultFont) {
  for (const bool weighingPost : {false, true}) {
    SCOPED_TRACE(weighingPost ? "the demo's weighing post, 1000 x 736" : "1280 x 1024");
    TProgramFolder folder;
    if (weighingPost) {
      WriteWeighingPostSettings(folder);
    } else {
      // Its widgets in their first-start places (the test screen is 800 pixels wide: too narrow for
      // the ten widgets' titles side by side).
      folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\nWidth=1280\r\nHeight=1024\r\n");
    }
    TPromptLog prompts;
    RunAsAdministrator(folder, prompts, [&] {
      std::vector<std::string> cut;
      auto check = [&cut](const std::string& where, QWidget* window) {
        QApplication::processEvents();
        for (const std::string& line : CutTexts(window)) cut.push_back(where + ": " + line);
      };
      TWorkForm* work = WorkArea();
      ASSERT_TRUE(work);
      for (TWidgetContainerForm* c : WidgetRegistry().Containers()) {
        // the caption, painted in the title bar; in the weighing post the column of clock, video,
        // scales and traffic light stays beside the work area, narrower than its titles
        const bool column = c->Key == "DateTimeForm" || c->Key == "VideoForm" || c->Key == "MeasuringForm" ||
                            c->Key == "SvetoforForm";
        if (c->width() < c->TitleWidth() && !(weighingPost && column))
          cut.push_back(c->Key + ": title " + std::to_string(c->TitleWidth()) + " > " + std::to_string(c->width()));
        check(c->Key, c->Widget);
      }
      for (const char* name : {"TractorsMI", "TrailersMI", "TractorsModMI", "TrailersModMI", "BrandsMI", "OwnersMI",
                               "RoutesMI", "DriversMI", "CargoesMI", "CountryDictMI", "RegionDictMI", "UsersMI",
                               "ScalesVerificationMI", "ChangeAssistantMI", "ConditionMI", "StatisticsMI"}) {
        Item(name)->trigger();
        ASSERT_EQ(work->EmbeddedForms().size(), 2u) << name;
        check(name, work->TopForm());
        FinishTopPage(0);
      }
      Item("UsersMI")->trigger();
      auto* users = qobject_cast<TDictForm*>(work->TopForm());
      ASSERT_TRUE(users);
      users->EditBtnClick();
      ASSERT_TRUE(qobject_cast<TEditForm*>(work->TopForm()));
      check("the users' editor", work->TopForm());
      FinishTopPage(0);
      FinishTopPage(0);
      JournalForm->SessionTlBtnClick();
      auto* shifts = qobject_cast<TDictForm*>(work->TopForm());
      ASSERT_TRUE(shifts);
      check("the choice of a shift", shifts);
      QApplication::processEvents();
      for (int column = 0; column < shifts->Grid->model()->columnCount(); ++column)
        EXPECT_GE(shifts->Grid->columnWidth(column),
                  shifts->Grid->sizeHintForIndex(shifts->Grid->model()->index(0, column)).width() + 1)
            << "the choice of a shift cuts column " << column;
      FinishTopPage(0);
      WhenShown<TOptionsForm>([&check](TOptionsForm* options) {
        for (int i = 0; i < options->SectionsListBox->count(); ++i) {
          options->SectionsListBox->setCurrentRow(i);
          const std::string page = "options " + options->SectionsListBox->item(i)->text().toStdString();
          check(page, options);
          const auto* area = options->SectionPanel->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
          ASSERT_TRUE(area);
          EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << page << " scrolls";
          EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << page << " scrolls sideways";
        }
        options->reject();
      });
      MainForm->SysOptionsMI->trigger();
      std::string lines;
      for (const std::string& line : cut) lines += line + "\n";
      EXPECT_TRUE(cut.empty()) << lines;
    });
  }
}

namespace {

// [MainForm] place keys of the settings file: Left, Top, Width, Height.
QRect StoredMainWindowPlace(const TProgramFolder& folder) {
  TIniFile ini(folder.Dir() + "rlk.ini");
  return QRect(ini.ReadInteger("MainForm", "Left", -1), ini.ReadInteger("MainForm", "Top", -1),
               ini.ReadInteger("MainForm", "Width", -1), ini.ReadInteger("MainForm", "Height", -1));
}

// Every place the settings file keeps (sections with a Left key): the main window's and each
// widget's.
std::map<std::string, QRect> StoredWindowPlaces(const TProgramFolder& folder) {
  TIniFile ini(folder.Dir() + "rlk.ini");
  std::map<std::string, QRect> places;
  for (const std::string& section : ini.ReadSections())
    if (ini.ValueExists(section, "Left"))
      places[section] = QRect(ini.ReadInteger(section, "Left", -1), ini.ReadInteger(section, "Top", -1),
                              ini.ReadInteger(section, "Width", -1), ini.ReadInteger(section, "Height", -1));
  return places;
}

}  // namespace

// The main window, left where the operator put it (not maximised), opens there again at every
// start, its client area on the stored place and the place stored unchanged at every close, also
// where a window manager frames it (offscreen frames windows too); the login opens over its middle
// (its title bar counted). Four starts in a row, as an operator restarts the program; with the
// widgets in the main window, whose places are kept too, and in windows of their own.
TEST_F(RlkProgram, TheMainWindowOpensWhereItWasLeftAtEveryStart) {
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate widget windows" : "widgets in the main window");
    TProgramFolder folder;
    TPromptLog prompts;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect place(available.left() + 40, available.top() + 60, 700, 480);
    folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=" + std::string(separate ? "1" : "0") +
                                "\r\n[MainForm]\r\nWindowState=0\r\nLeft=" +
                                std::to_string(place.left()) + "\r\nTop=" + std::to_string(place.top()) +
                                "\r\nWidth=" + std::to_string(place.width()) + "\r\nHeight=" +
                                std::to_string(place.height()) + "\r\n");
    std::map<std::string, QRect> keptPlaces;
    for (int start = 1; start <= 4; ++start) {
      SCOPED_TRACE(testing::Message() << "start " << start);
      const QRect before = StoredMainWindowPlace(folder);
      QPoint loginCentre;
      QRect shown;
      int framedTicks = 0;
      Poll([&] {  // the login once it is shown and framed
        auto* login = dynamic_cast<TLoginForm*>(QApplication::activeModalWidget());
        const QWindow* window = login ? login->windowHandle() : nullptr;
        if (!window || !window->isExposed() || ++framedTicks < 5) return false;
        loginCentre = login->frameGeometry().center();
        if (start == 1) {
          WhenShown<TNewPasswordForm>([](TNewPasswordForm* form) {
            form->PasswordEdit->setText("secret1");
            form->RepeatEdit->setText("secret1");
            form->OkBtn->click();
          });
        } else {
          login->PasswordEdit->setText("secret1");
        }
        login->OkBtn->click();
        return true;
      });
      Poll([&] {
        if (!MainForm || !MainForm->isVisible() || !MainForm->WidgetsPlaced()) return false;
        shown = MainForm->geometry();
        WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CloseBtn->click(); });
        MainForm->close();
        return true;
      });
      int builtinLoads = 0;
      EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
      // separate, the main window is a bar of menu and tool bar as high as they are
      const QRect expected = separate ? QRect(place.topLeft(), QSize(place.width(), shown.height())) : place;
      EXPECT_EQ(shown, expected) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
      const QRect stored = StoredMainWindowPlace(folder);
      EXPECT_EQ(stored, expected) << stored.x() << "," << stored.y() << " " << stored.width() << "x" << stored.height();
      EXPECT_LE((loginCentre - before.center()).manhattanLength(), 4) << loginCentre.x() << "," << loginCentre.y();
      // The places of the widgets in the main window: from the second start on (the first start's
      // layout of a small main window can leave one that the next start pulls into its area).
      if (separate) continue;
      const std::map<std::string, QRect> places = StoredWindowPlaces(folder);
      EXPECT_GT(places.size(), 1u) << "the widgets keep their places";
      if (start == 2) keptPlaces = places;
      if (start <= 2) continue;
      for (const auto& [section, rect] : places)
        EXPECT_EQ(rect, keptPlaces[section]) << section << ": " << rect.x() << "," << rect.y() << " " << rect.width()
                                             << "x" << rect.height();
    }
  }
}

namespace {

// The program on a 1920 x 1080 screen scaled by 1.5 (1280 x 720 in the windows' units), as a post
// whose desktop is set to a scale of 150 %.
class RlkProgramAtScale : public RlkProgram {
 protected:
  void SetUp() override {
    FScaled = UseScreen({1920, 1080}, 1.5);
    RlkProgram::SetUp();
  }
  bool FScaled = false;
};

}  // namespace

// A place stored by the window at another screen or scale (post B's 1048 units high, written for
// the 1080 pixels of the screen at a scale of 1) opened the window 1104 pixels high on a screen of
// 1080 at 1.5, its bottom rows and widgets off the screen. A restored window is fitted to its
// screen's free area: no larger than it and whole on it; a place that fits is kept as it was.
TEST_F(RlkProgramAtScale, ARestoredWindowIsFittedToItsScreen) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(1280, 720));
  struct TCase {
    const char* What;
    QRect Stored;
    bool Fits;
  } cases[] = {{"post B's place at a scale of 1", {0, 32, 1920, 1048}, false},
               {"a place left on a larger screen, right of and below this one", {1200, 600, 700, 400}, false},
               {"a place that fits", {40, 60, 700, 480}, true}};
  for (const bool separate : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.What << (separate ? ", separate widget windows" : ""));
      TProgramFolder folder;
      TPromptLog prompts;
      folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=" + std::string(separate ? "1" : "0") +
                                  "\r\n[MainForm]\r\nWindowState=0\r\nLeft=" + std::to_string(c.Stored.left()) +
                                  "\r\nTop=" + std::to_string(c.Stored.top()) + "\r\nWidth=" +
                                  std::to_string(c.Stored.width()) + "\r\nHeight=" + std::to_string(c.Stored.height()) +
                                  "\r\n");
      RunAsAdministrator(folder, prompts, [&] {
        if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR"); dir && !c.Fits && !separate) {
          QTest::qWait(500);
          QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/fitted.png");
        }
        const QRect shown = MainForm->geometry(), frame = MainForm->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                               << frame.height();
        // as large as the screen lets it be (a window manager's frame of whole pixels is a fraction of a unit)
        EXPECT_NEAR(shown.width(), std::min(c.Stored.width(), available.width() - (frame.width() - shown.width())), 1);
        if (!separate) {
          EXPECT_NEAR(shown.height(), std::min(c.Stored.height(), available.height() - (frame.height() - shown.height())), 1);
        }
        if (c.Fits) {
          EXPECT_EQ(shown.topLeft(), c.Stored.topLeft());
        }
        // the widgets lie on the screen too
        for (const TWidgetContainerForm* w : WidgetRegistry().Containers())
          if (!w->isHidden()) {
            EXPECT_TRUE(available.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))) << w->Key;
          }
      });
    }
}

namespace {

// A post with two screens side by side: a 1366 x 768 one (the primary) and a 1920 x 1080 one at
// its right.
class RlkProgramOnTwoScreens : public RlkProgram {
 protected:
  void SetUp() override {
    FTwoScreens = UseTwoScreens({1366, 768}, {1920, 1080});
    RlkProgram::SetUp();
  }
  bool FTwoScreens = false;
};

}  // namespace

// A window left on the right screen is restored there, fitted to that screen's free area, not to
// the primary screen's (which moved it onto the primary screen and cut it to 1366 x 768).
TEST_F(RlkProgramOnTwoScreens, ARestoredWindowIsFittedToTheScreenItLiesOn) {
  if (!FTwoScreens || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs a process of its own with two screens (run through ctest)";
  const QScreen* rightScreen = QGuiApplication::screenAt(QPoint(1366 + 10, 10));
  ASSERT_TRUE(rightScreen);
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
  const QRect right = rightScreen->availableGeometry();
  ASSERT_EQ(right, QRect(1366, 0, 1920, 1080));
  struct TCase {
    const char* What;
    QRect Stored;
    bool SizeKept, PlaceKept;
  } cases[] = {{"a place that fits", {1366 + 200, 100, 1200, 800}, true, true},
               {"a place past the right screen's bottom", {1366 + 300, 700, 1000, 600}, true, false},
               {"a place larger than the right screen", {1366 + 40, 20, 2400, 1300}, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TProgramFolder folder;
    TPromptLog prompts;
    folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\nLeft=" +
                                std::to_string(c.Stored.left()) + "\r\nTop=" + std::to_string(c.Stored.top()) +
                                "\r\nWidth=" + std::to_string(c.Stored.width()) + "\r\nHeight=" +
                                std::to_string(c.Stored.height()) + "\r\n");
    RunAsAdministrator(folder, prompts, [&] {
      const QRect shown = MainForm->geometry(), frame = MainForm->frameGeometry();
      EXPECT_TRUE(right.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      if (c.SizeKept) {
        EXPECT_EQ(shown.size(), c.Stored.size());
      } else {
        EXPECT_EQ(frame.size(), right.size()) << "as large as the right screen lets it be";
      }
      if (c.PlaceKept) {
        EXPECT_EQ(shown.topLeft(), c.Stored.topLeft());
      } else if (c.SizeKept) {
        EXPECT_EQ(frame.bottom(), right.bottom()) << "moved up onto the right screen";
      }
      EXPECT_EQ(MainForm->screen(), rightScreen);
    });
  }
}

// At a scale of 1.5 an edge of a widget at an odd place falls in the middle of a screen pixel. Thin
// strips of old pixels (of the journal, of the traffic light) stayed between the widgets after
// they had moved: the widgets' frames are opaque, so nothing beneath paints their pixels, and their
// own painting left the pixels of their edges as they were. After a widget moved to odd places,
// the window holds what a whole repaint of it gives, and that repaint paints every pixel; the desk
// between the widgets shows its background.
TEST_F(RlkProgramAtScale, NoOldPixelsStayBetweenTheWidgetsAfterTheyMoved) {
  if (!FScaled) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostSettings(folder);
  SetMainWindowSize(folder, "1000", 680);
  RunAsAdministrator(folder, prompts, [&] {
    auto settle = [] {
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    // What the window's backing store holds, that is what the screen is given.
    auto held = []() -> QImage* {
      QPaintDevice* device = MainForm->backingStore()->paintDevice();
      return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    };
    settle();
    TWidgetContainerForm* work = nullptr;
    for (TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (c->Key == "WorkForm") work = c;
    ASSERT_TRUE(work);
    const QPoint desk = MainForm->centralWidget()->mapTo(MainForm, QPoint(0, 0));
    const QRect first = work->geometry();
    for (int step = 1; step <= 5; ++step) {
      work->setGeometry(first.adjusted(step, step, -step * 3, -step * 2));
      settle();
    }
    if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {
      QTest::qWait(500);
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/moved-at-1.5.png");
    }
    QImage* store = held();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->size(), MainForm->size() * 3 / 2);
    const QImage shown = store->copy();
    // The whole window painted again over marked pixels: every pixel is painted (none of the marks
    // left), and the same as the window held after the moves (no old pixel was left there).
    const QRgb mark = qRgb(0xFF, 0x00, 0xFF);
    store->fill(mark);
    MainForm->update();
    for (QWidget* w : MainForm->findChildren<QWidget*>()) w->update();
    settle();
    store = held();
    ASSERT_TRUE(store);
    int unpainted = 0, old = 0;
    for (int y = 0; y < store->height(); ++y)
      for (int x = 0; x < store->width(); ++x) {
        const QRgb now = store->pixel(x, y) & 0xFFFFFF;
        if (now == (mark & 0xFFFFFF) && ++unpainted <= 5)
          ADD_FAILURE() << "a pixel nobody paints at " << x << "," << y << " (" << x / 1.5 << "," << y / 1.5 << ")";
        if (now != (mark & 0xFFFFFF) && now != (shown.pixel(x, y) & 0xFFFFFF) && ++old <= 5)
          ADD_FAILURE() << "an old pixel at " << x << "," << y << " (" << x / 1.5 << "," << y / 1.5 << "): " << std::hex
                        << (shown.pixel(x, y) & 0xFFFFFF) << " where a repaint gives " << now;
      }
    EXPECT_EQ(unpainted, 0);
    EXPECT_EQ(old, 0);
    // the strips the journal's window left right of and below it: the desk's background
    const QRect now = work->geometry().translated(desk);
    const QRgb background = MainForm->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    for (const QPoint at : {QPoint(now.right() + 4, now.center().y()), QPoint(now.center().x(), now.bottom() + 4)})
      EXPECT_EQ(shown.pixel(at * 3 / 2) & 0xFFFFFF, background) << at.x() << "," << at.y();
  });
}

// The program log tells the login, the opening of the shift, a break, its continuation after
// the next login and its close, in Russian.
TEST_F(RlkProgram, LoginsAndShiftsAreLogged) {
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [] {
    WhenShown<TLogoutForm>([](TLogoutForm* logout) {
      WhenShown<TLoginForm>([](TLoginForm* login) {
        login->PasswordEdit->setText("secret1");
        login->OkBtn->click();
      });
      logout->BreakBtn->click();
    });
    MainForm->ChangeUserMI->trigger();
    EXPECT_TRUE(Core->Session->IsOpen);
  });
  const std::string log = platform::Utf8ToCp1251(folder.Read("Log/rlk.log"));
  const std::string shift = folder.Query("SELECT MAX(id) FROM session");
  std::size_t at = 0;
  for (const std::string& line :
       {std::string("Вход в систему: пользователь 1"), "Рабочая смена " + shift + " открыта (оператор Admin)",
        "Перерыв в рабочей смене " + shift + " (оператор Admin)", std::string("Вход в систему: пользователь 1"),
        "Рабочая смена " + shift + " продолжена после перерыва (оператор Admin)",
        "Рабочая смена " + shift + " закрыта (оператор Admin)"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << folder.Read("Log/rlk.log");
    ++at;
  }
}

namespace {

// The sqlite3 tool's answer to a query on a database file.
std::string SqliteTool(const std::string& file, const std::string& query) {
  QProcess tool;
  tool.start("sqlite3", {QString::fromStdString(file), QString::fromStdString(query)});
  tool.waitForFinished(30000);
  std::string out = tool.readAllStandardOutput().toStdString();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

// The assembled program hands its parts on: a weighed vehicle saved the way the station saves it
// (through the program's context, with axles, photos and a plate) is calculated by the built-in
// script and stored with the open shift, its post and its assistant; the shift logs the saving.
TEST_F(RlkProgram, AWeighedVehicleIsCalculatedAndStoredWithTheOpenShift) {
  TProgramFolder folder;
  TPromptLog prompts;
  int journalId = 0, sessionId = 0, conditionId = 0;
  std::string scriptMD5;
  RunAsAdministrator(folder, prompts, [&] {
    MainDatabase.Execute("INSERT INTO assistant (id, name) VALUES (7, 'Петров')");
    ASSERT_TRUE(Core->Assistant->Load(7));  // as the assistant's menu pick does
    ASSERT_TRUE(Core->Condition->SetConnectedScales("ВА-20", 123, 0));
    conditionId = Core->Condition->Id;
    scriptMD5 = Core->Calculator->ScriptMD5;
    const TWorkContext& context = WorkContext();
    ASSERT_NE(context.OpenSession(), nullptr);
    sessionId = context.OpenSession()->Id;
    TDEJournal record;
    FillWeighed(record, 3, context.Time().Now(), true);
    record.Automobile.RegNumber.SetValue("Е001КХ750");
    {
      TTransaction transaction(MainDatabase);
      record.InsertMeasured();
      transaction.Commit();
    }
    context.OpenSession()->LogMeasurement();
    journalId = record.Id;
  });
  ASSERT_GT(journalId, 0);
  ASSERT_GT(sessionId, 0);
  ASSERT_GT(conditionId, 0);
  EXPECT_EQ(scriptMD5, TMD5Calculator::Hex(CalcBaseResource())) << "the built-in script runs";
  const std::string file = folder.Dir() + "database.db3";
  const std::string id = std::to_string(journalId);
  EXPECT_EQ(SqliteTool(file, "SELECT session_id, condition_id, assistant_id, axle_count FROM journal WHERE id = " + id),
            std::to_string(sessionId) + "|" + std::to_string(conditionId) + "|7|3");
  // Calculated by the built-in script: its stored row, its result, the type and score it gives.
  EXPECT_EQ(SqliteTool(file, "SELECT s.hash FROM journal j JOIN script s ON s.id = j.script_id WHERE j.id = " + id),
            scriptMD5);
  EXPECT_EQ(SqliteTool(file, "SELECT json_type(calculations), json_extract(calculations, '$.TotalWeight'), type, "
                             "violation_score FROM journal WHERE id = " + id),
            "object|24.15|3|100");  // overloaded: the script's type 3 and its score
  EXPECT_EQ(SqliteTool(file, "SELECT photo1_id IS NOT NULL, photo2_id IS NOT NULL, (SELECT axle_weight FROM "
                             "measurement m WHERE m.id = j.measurement1_id), (SELECT hex(reg_number) FROM vehicle v "
                             "WHERE v.id = j.automobile_id) FROM journal j WHERE id = " + id),
            "1|1|[8000,8100,8200]|" + QByteArray("Е001КХ750").toHex().toUpper().toStdString());
  // The shift's event log holds the saved measurement (event 16) of this shift.
  EXPECT_EQ(SqliteTool(file, "SELECT count(*) FROM slog WHERE event_id = 16 AND session_id = " +
                                 std::to_string(sessionId)),
            "1");
}

// A new static measurement from the journal window through the running program: the scales
// connected, "новое измерение" opens the static page, two axles fixed on the live weight, F12
// saves, the page closes and the journal holds the calculated static record.
TEST_F(RlkProgram, ANewStaticMeasurementFromTheJournalIsWeighedAndSaved) {
  TProgramFolder folder;
  folder.Write("rlk.ini", "[config]\r\nStaticFixTimeout=0\r\n");
  TPromptLog prompts;
  TFakePeloServer& server = *FScalesServer;
  const auto oldChooser = TJournalForm::ChooseVehicleType;
  TJournalForm::ChooseVehicleType = [](QWidget*) { return std::optional<TJournalForm::TVehicleChoice>(TJournalForm::TVehicleChoice{"11", 2}); };
  auto WaitFor = [](const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
  };
  bool pageOpened = false, pageClosed = false;
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(MeasuringForm && JournalForm);
    EXPECT_FALSE(JournalForm->NewMeasurementBtn->isEnabled()) << "no scales, no static measurement";
    MainForm->ConnectMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->IsScalesConnected() && MeasuringForm->GetRegime() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return JournalForm->NewMeasurementBtn->isEnabled(); }));
    JournalForm->NewMeasurementBtn->click();
    pageOpened = StaticMeasuringForm != nullptr && StaticMeasuringForm->isVisible();
    ASSERT_TRUE(pageOpened);
    EXPECT_EQ(MeasuringForm->ControlAxleCount, 2);
    EXPECT_FALSE(MainForm->AutoMI->isEnabled() && MeasuringForm->CanSetRegime(1)) << "the regime is held";
    for (int weight : {6000, 7000}) {
      server.SetWeight(weight);
      ASSERT_TRUE(WaitFor([&] { return MeasuringForm->FixButton->isEnabled() && MeasuringForm->GetStaticWeight() == weight; }));
      MeasuringForm->FixButton->click();
    }
    ASSERT_TRUE(WaitFor([&] { return StaticMeasuringForm && StaticMeasuringForm->NextAxle == 2; }));
    EXPECT_EQ(StaticMeasuringForm->Total, 13000);
    ASSERT_TRUE(MeasuringForm->StaticSaveButton->isEnabled());
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(MainForm, &f12);
    pageClosed = WaitFor([&] { return StaticMeasuringForm == nullptr; });
    EXPECT_EQ(MeasuringForm->GetAxleCount(), 0);
    EXPECT_EQ(MeasuringForm->ControlAxleCount, 0);
  });
  TJournalForm::ChooseVehicleType = oldChooser;
  EXPECT_TRUE(pageOpened);
  EXPECT_TRUE(pageClosed) << "the saved record ends the page";
  const std::string file = folder.Dir() + "database.db3";
  EXPECT_EQ(SqliteTool(file, "SELECT j.vtype, j.axle_count, m.type, m.axle_weight, m.total_weight, "
                             "json_extract(j.calculations, '$.TotalWeight') FROM journal j JOIN measurement m ON "
                             "m.id = j.measurement1_id"),
            "11|2|0|[6000,7000]|13000|13.0")
      << "one static record, calculated by the built-in script";
  EXPECT_EQ(SqliteTool(file, "SELECT group_concat(event_id) FROM slog WHERE event_id IN (12, 16)"), "12,12,16");
}

// Run by hand under Xvfb (--gtest_also_run_disabled_tests, QT_QPA_PLATFORM=xcb): the main
// window during a new static measurement of three axles, two fixed and the third on the scales,
// after one saved static record; saved as main-static.png into RLK_SCREENSHOT_DIR (default: the
// current folder).
TEST_F(RlkProgram, DISABLED_ScreenshotOfStaticWeighing) {
  const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
  const std::string out = dir ? std::string(dir) + "/" : std::string();
  TProgramFolder folder;
  folder.Write("rlk.ini", "[config]\r\nStaticFixTimeout=0\r\n[GUI]\r\nSeparateWidgets=0\r\n[MainForm]\r\nWindowState=0\r\n");
  TPromptLog prompts;
  TFakePeloServer& server = *FScalesServer;
  const auto oldChooser = TJournalForm::ChooseVehicleType;
  TJournalForm::TVehicleChoice choice{"11", 2};
  TJournalForm::ChooseVehicleType = [&choice](QWidget*) { return std::optional<TJournalForm::TVehicleChoice>(choice); };
  auto WaitFor = [](const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
  };
  auto fix = [&](int weight) {
    server.SetWeight(weight);
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->FixButton->isEnabled() && MeasuringForm->GetStaticWeight() == weight; }));
    MeasuringForm->FixButton->click();
  };
  RunAsAdministrator(folder, prompts, [&] {
    MainForm->resize(1440, 900);
    // the work area and the scales side by side, the other widgets below
    const std::map<std::string, QRect> places = {
        {"WorkForm", {0, 60, 1000, 520}},           {"MeasuringForm", {1000, 60, 440, 300}},
        {"DateTimeForm", {1000, 360, 440, 100}},    {"MonitoringForm", {1000, 460, 440, 120}},
        {"LastVehicleSchemaForm", {0, 580, 360, 260}}, {"LastViolationVehicleSchemaForm", {360, 580, 360, 260}},
        {"PhotoForm", {720, 580, 360, 260}},        {"ViolationPhotoForm", {1080, 580, 360, 260}}};
    for (TWidgetContainerForm* c : WidgetRegistry().Containers())
      if (auto it = places.find(c->Key); it != places.end()) c->setGeometry(it->second);
    MainForm->ConnectMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return JournalForm->NewMeasurementBtn->isEnabled(); }));
    JournalForm->NewMeasurementBtn->click();
    fix(6100);
    fix(9250);
    MeasuringForm->StaticSaveButton->click();
    ASSERT_TRUE(WaitFor([&] { return StaticMeasuringForm == nullptr; }));
    choice = {"1-2", 3};
    ASSERT_TRUE(WaitFor([&] { return JournalForm->NewMeasurementBtn->isEnabled(); }));
    JournalForm->NewMeasurementBtn->click();
    fix(6000);
    fix(9300);
    server.SetWeight(8730);
    WaitFor([&] { return StaticMeasuringForm && StaticMeasuringForm->Total == 6000 + 9300 + 8730; });
    EXPECT_TRUE(MainForm->grab().save(QString::fromStdString(out + "main-static.png")));
    MeasuringForm->StaticCancelButton->click();
    WaitFor([&] { return StaticMeasuringForm == nullptr; });
  });
  TJournalForm::ChooseVehicleType = oldChooser;
}

// A vehicle weighed in motion is saved with the open shift and shown on the main window's
// widgets: the last vehicle's schema and the monitoring strip.
TEST_F(RlkProgram, AVehicleWeighedInMotionReachesTheJournalAndTheWidgets) {
  TProgramFolder folder;
  TPromptLog prompts;
  int saved = 0, sessionId = 0;
  auto WaitFor = [](const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(pred());
  };
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(MeasuringForm && MeasuringForm->IsServerAttached());
    MainForm->ConnectMI->trigger();
    WaitFor([&] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); });
    MainForm->AutoMI->trigger();
    WaitFor([&] { return MeasuringForm->GetRegime() == 1; });
    Options.PlatformWidth = 600;
    MeasuringForm->DistanceTrackBar->setValue(1);   // 1 m: half a second at 2 m/s
    sessionId = Core->Session->Id;
    for (auto [weight, t1] : {std::pair{6000, 0}, std::pair{9000, 1500}}) {
      const pelo::TAxleParams p = pelo::PackAxle(weight, 300, static_cast<uint32_t>(t1), 1);
      platform::PostMessage(MeasuringForm->Client().Handle(), pelo::WM_PELO_AXLE, p.WParam, p.LParam);
    }
    WaitFor([&] { return MainDatabase.ExecuteScalar("SELECT count(*) FROM journal") == 1; });
    saved = MainDatabase.ExecuteScalar("SELECT count(*) FROM journal");
    ASSERT_TRUE(MainForm->VehicleSchemaWidget);
    EXPECT_TRUE(MainForm->VehicleSchemaWidget->Schema().Valid);
    EXPECT_EQ(MainForm->VehicleSchemaWidget->Schema().Code, "?2");
    ASSERT_TRUE(MainForm->Monitoring());
    EXPECT_EQ(MainForm->Monitoring()->Vehicles().size(), 1u);
    EXPECT_EQ(MeasuringForm->GetAxleCount(), 0);
  });
  ASSERT_EQ(saved, 1);
  const std::string file = folder.Dir() + "database.db3";
  EXPECT_EQ(SqliteTool(file, "SELECT j.vtype, j.session_id, m.type, m.speed, m.axle_weight, m.axle_spacing FROM journal "
                             "j JOIN measurement m ON m.id = j.measurement1_id"),
            "?2|" + std::to_string(sessionId) + "|1|7.0|[6000,9000]|[0,3000]");
  EXPECT_EQ(SqliteTool(file, "SELECT count(*) FROM slog WHERE event_id = 16"), "1");
}

// ---- the shift of a vehicle weighed while a window of the shift change stands ----

namespace {

// Waits, the events going on, until pred holds; whether it did within the time.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

// The running program's scales connected in the dynamic regime on a 600 mm platform; a vehicle
// closes half a second after its last axle (1 m at 2 m/s).
bool WeighInMotion() {
  MainForm->ConnectMI->trigger();
  if (!WaitUntil([] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); })) return false;
  MainForm->AutoMI->trigger();
  if (!WaitUntil([] { return MeasuringForm->GetRegime() == 1; })) return false;
  Options.PlatformWidth = 600;
  MeasuringForm->DistanceTrackBar->setValue(1);
  return true;
}

// Two axles (6000 kg and secondKg) as the scales server reports them; returns once the measuring
// window has taken both, or false.
bool RollTwoAxles(int secondKg) {
  const int before = MeasuringForm->GetAxleCount();
  for (auto [weight, t1] : {std::pair{6000, 0}, std::pair{secondKg, 1500}}) {
    const pelo::TAxleParams p = pelo::PackAxle(weight, 300, static_cast<uint32_t>(t1), 1);
    platform::PostMessage(MeasuringForm->Client().Handle(), pelo::WM_PELO_AXLE, p.WParam, p.LParam);
  }
  return WaitUntil([before] { return MeasuringForm->GetAxleCount() >= before + 2; });
}

int JournalRows() { return MainDatabase.ExecuteScalar("SELECT count(*) FROM journal"); }

// A vehicle weighed in motion and stored while whatever window stands: its journal id, 0 when it
// was not stored.
int WeighVehicle(int secondKg) {
  const int before = JournalRows();
  if (!RollTwoAxles(secondKg) || !WaitUntil([before] { return JournalRows() > before; })) return 0;
  return MainDatabase.ExecuteScalar("SELECT max(id) FROM journal");
}

// Answers the program's message boxes while alive: a wrong password and the question whether to
// continue a shift each run whileShown first (as a box's own event loop lets the weighing go on),
// the question answered with continueShift; every other box as prompts answers it.
class TShiftBoxes {
 public:
  std::function<void(const std::string&)> WhileShown;
  bool ContinueShift = true;
  std::vector<std::string> Questions;
  TShiftBoxes() {
    FOld = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      const bool question = r.Text.rfind("Продолжить предыдущую смену?", 0) == 0;
      if (!question && r.Text != "Пожалуйста, проверьте правильность ввода пароля.") return FOld(r);
      if (question) Questions.push_back(r.Text);
      if (WhileShown) WhileShown(r.Text);
      return question ? ContinueShift : true;
    });
  }
  ~TShiftBoxes() { platform::SetPromptHandler(FOld); }

 private:
  platform::TPromptHandler FOld;
};

// The shipped act of a journal record printed through the running program's reporter to a PDF;
// its text.
std::string PrintedAct(const TProgramFolder& folder, int journalId) {
  int act = -1;
  for (QAction* item : MainForm->ReportsMI->actions())
    if (item->text() == platform::ToQString("Акт взвешивания")) act = item->property("Tag").toInt();
  if (act < 0) return "<no act in the reports menu>";
  const std::string pdf = folder.Dir() + "act.pdf";
  const TFreeReportForm::TPrinterSetup old = TFreeReportForm::SetDirectPrinterSetup([&pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
  });
  MainDatabase.Execute("DELETE FROM mem.tmp_selected");
  MainDatabase.Execute("INSERT INTO mem.tmp_selected (id) VALUES (" + std::to_string(journalId) + ")");
  Core->Reporter->Clear();
  TReportData data;
  data.Mode = 1;
  TReportResult result;
  Core->Reporter->MakeReport(act, data, result);
  TFreeReportForm::SetDirectPrinterSetup(old);
  QProcess text;
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  text.waitForFinished(60000);
  std::string squeezed;   // runs of blanks made one
  for (char c : platform::Utf8ToCp1251(text.readAllStandardOutput().toStdString()))
    if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
  return squeezed;
}

}  // namespace

// Weighing goes on while the operator changes: a vehicle saved while the logout window, the login
// window, the wrong-password box, the new password window or the question whether to continue a
// shift stands is stored in the shift it was weighed in, with its operator and post, and is listed
// «за текущую смену» once that shift goes on; its act names the operator. A vehicle weighed before
// the change and saved after it, and one still on the scales when the program ends, belong to the
// shift they were weighed in too.
TEST_F(RlkProgram, AVehicleIsStoredInTheShiftItWasWeighedInWhateverWindowStands) {
  TProgramFolder folder;
  QDir(QString::fromStdString(folder.Dir())).mkpath("Config/Reports");
  ASSERT_TRUE(QFile::copy(platform::ToQString(RLK_PROGRAM_DIR "Config/Reports/weighing_act.frf"),
                          platform::ToQString(folder.Dir() + "Config/Reports/weighing_act.frf")));
  TPromptLog prompts;
  struct TVehicle {
    std::string When;
    int Id = 0;
    int ShiftId = 0;   // the shift open while it was weighed
  };
  std::vector<TVehicle> vehicles;
  int firstShift = 0, secondShift = 0, thirdShift = 0, conditionId = 0;
  std::vector<int> listedAfterTheBreak, listedAfterTheNewShift;
  std::string act, actOfTheLateVehicle;
  // the scales stay connected in motion: each shift opened counts their time from its opening
  bool scalesCountedAfterTheBreak = false, scalesCountedInTheNewShift = false;
  auto scalesCounted = [] {
    return Core->Session->TimeScales.Counting && Core->Session->TimeScalesDyn.Counting &&
           !Core->Session->TimeScalesStat.Counting;
  };
  // the vehicle weighed in that window, and the operator's shift until the change is made
  auto weigh = [&](const std::string& when, int secondKg) {
    const int shift = Core->Session->Id;
    const int id = WeighVehicle(secondKg);
    EXPECT_NE(id, 0) << when << ": no vehicle stored";
    vehicles.push_back({when, id, shift});
  };
  auto listed = [] {
    JournalForm->ThisSessionTlBtn->click();
    std::vector<int> ids;
    for (const TJournalRecord* r : JournalForm->List().Shown()) ids.push_back(r->Id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto atLogout = [&](TLogoutForm* logout) {
    weigh("the logout window at the end", 7010);
    // on the scales when the program ends: saved as it closes
    MeasuringForm->DistanceTrackBar->setValue(50);
    EXPECT_TRUE(RollTwoAxles(7011));
    logout->CloseBtn->click();
  };
  LoginAsNewAdministrator("secret1");
  RunLoggedIn(folder, prompts, [&] {
    TShiftBoxes boxes;
    ASSERT_TRUE(WeighInMotion());
    ASSERT_TRUE(Core->Condition->SetConnectedScales("ВА-20", 123, 0));
    conditionId = Core->Condition->Id;
    firstShift = Core->Session->Id;
    MainDatabase.Execute("INSERT INTO user (id, name, role_id, hash) VALUES (2, 'Петров', 1, '" +
                         std::string(ShippedAdminDigest) + "')");

    // A break: the logout window, the login window with a wrong password first, then the question,
    // answered Yes.
    boxes.WhileShown = [&](const std::string& text) { weigh(text.substr(0, 20), 7003); };
    WhenShown<TLogoutForm>([&](TLogoutForm* logout) {
      WhenShown<TLoginForm>([&](TLoginForm* login) {
        weigh("the login window", 7002);
        login->PasswordEdit->setText("wrong");
        login->OkBtn->click();
        EXPECT_TRUE(WaitUntil([login] { return login->OkBtn->isEnabled(); }));
        login->PasswordEdit->setText("secret1");
        login->OkBtn->click();
      });
      weigh("the logout window of a break", 7001);
      logout->BreakBtn->click();
    });
    MainForm->ChangeUserMI->trigger();
    ASSERT_EQ(boxes.Questions.size(), 1u) << prompts.Texts();
    ASSERT_TRUE(Core->Session->IsOpen);
    EXPECT_EQ(Core->Session->Id, firstShift) << "continued";
    scalesCountedAfterTheBreak = scalesCounted();
    listedAfterTheBreak = listed();
    act = PrintedAct(folder, vehicles.back().Id);

    // The shift closed, another operator who must choose a password first; a vehicle rolls over
    // the scales in the password window and is saved (F12) once the new shift is open.
    boxes.WhileShown = {};
    WhenShown<TLogoutForm>([&](TLogoutForm* logout) {
      WhenShown<TLoginForm>([&](TLoginForm* login) {
        WhenShown<TNewPasswordForm>([&](TNewPasswordForm* form) {
          weigh("the new password window", 7005);
          MeasuringForm->DistanceTrackBar->setValue(50);   // it waits for the next axle meanwhile
          vehicles.push_back({"weighed in the new password window, saved after it", 0, Core->Session->Id});
          EXPECT_TRUE(RollTwoAxles(7006));
          form->PasswordEdit->setText("pw2");
          form->RepeatEdit->setText("pw2");
          form->OkBtn->click();
        });
        login->UserComboBox->setCurrentIndex(login->UserComboBox->findText(platform::ToQString("Петров")));
        login->OkBtn->click();
      });
      weigh("the logout window of a closed shift", 7004);
      logout->CloseBtn->click();
    });
    MainForm->ChangeUserMI->trigger();
    ASSERT_TRUE(Core->Session->IsOpen);
    secondShift = Core->Session->Id;
    ASSERT_NE(secondShift, firstShift);
    scalesCountedInTheNewShift = scalesCounted();
    const int before = JournalRows();
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(MainForm, &f12);
    EXPECT_EQ(JournalRows(), before + 1);
    vehicles.back().Id = MainDatabase.ExecuteScalar("SELECT max(id) FROM journal");
    actOfTheLateVehicle = PrintedAct(folder, vehicles.back().Id);
    MeasuringForm->DistanceTrackBar->setValue(1);
    weigh("the new shift", 7007);

    // A break of the second operator, who then logs in again and starts a new shift (No).
    boxes.ContinueShift = false;
    boxes.WhileShown = [&](const std::string&) { weigh("the question answered No", 7008); };
    WhenShown<TLogoutForm>([&](TLogoutForm* logout) {
      WhenShown<TLoginForm>([&](TLoginForm* login) {
        login->UserComboBox->setCurrentIndex(login->UserComboBox->findText(platform::ToQString("Петров")));
        login->PasswordEdit->setText("pw2");
        login->OkBtn->click();
      });
      logout->BreakBtn->click();
    });
    MainForm->ChangeUserMI->trigger();
    ASSERT_EQ(boxes.Questions.size(), 2u) << prompts.Texts();
    thirdShift = Core->Session->Id;
    ASSERT_NE(thirdShift, secondShift);
    listedAfterTheNewShift = listed();
    weigh("the third shift", 7009);
  }, atLogout);

  ASSERT_GT(firstShift, 0);
  ASSERT_GT(conditionId, 0);
  vehicles.push_back({"on the scales when the program ended", 0, thirdShift});
  const std::string file = folder.Dir() + "database.db3";
  vehicles.back().Id = std::stoi(SqliteTool(file, "SELECT coalesce(max(id), 0) FROM journal"));
  ASSERT_EQ(vehicles.size(), 12u);
  for (const TVehicle& v : vehicles) {
    SCOPED_TRACE(v.When);
    EXPECT_GT(v.ShiftId, 0);
    if (v.Id == 0) {
      ADD_FAILURE() << "not stored";
      continue;
    }
    const std::string user = v.ShiftId == firstShift ? "Admin" : "Петров";
    EXPECT_EQ(SqliteTool(file, "SELECT j.session_id, j.condition_id, hex(u.name) FROM journal j JOIN session s ON "
                               "s.id = j.session_id JOIN user u ON u.id = s.user_id WHERE j.id = " + std::to_string(v.Id)),
              std::to_string(v.ShiftId) + "|" + std::to_string(conditionId) + "|" +
                  QByteArray::fromStdString(user).toHex().toUpper().toStdString());
  }
  // the first four stood in windows of the first shift, which went on after the break
  std::vector<int> firstFour;
  for (std::size_t i = 0; i < 4; ++i) firstFour.push_back(vehicles[i].Id);
  EXPECT_EQ(listedAfterTheBreak, firstFour);
  EXPECT_TRUE(listedAfterTheNewShift.empty()) << "the vehicle weighed under the question is the old shift's";
  EXPECT_NE(act.find("Оператор ______________________ Admin"), std::string::npos) << platform::Cp1251ToUtf8(act);
  EXPECT_NE(actOfTheLateVehicle.find("Оператор ______________________ Admin"), std::string::npos)
      << platform::Cp1251ToUtf8(actOfTheLateVehicle);
  EXPECT_TRUE(scalesCountedAfterTheBreak);
  EXPECT_TRUE(scalesCountedInTheNewShift);
  // Each shift's count and its «измерение сохранено в БД» events, under its own operator, are
  // its records: the vehicle saved after a change and the one saved as the program ended too.
  std::string expectedFigures;
  for (int shift : {firstShift, secondShift, thirdShift}) {
    const auto n = std::to_string(std::count_if(vehicles.begin(), vehicles.end(),
                                                [shift](const TVehicle& v) { return v.ShiftId == shift; }));
    expectedFigures += (expectedFigures.empty() ? "" : " ") + std::to_string(shift) + ":" + n + ":" + n + ":" + n;
  }
  EXPECT_EQ(SqliteTool(file, "SELECT group_concat(s.id || ':' || s.cnt_measurement || ':' || (SELECT count(*) FROM "
                             "journal j WHERE j.session_id = s.id) || ':' || (SELECT count(*) FROM slog e WHERE "
                             "e.event_id = 16 AND e.session_id = s.id AND e.user_id = s.user_id), ' ') FROM session s"),
            expectedFigures);
}

// At a change of operator the login offers to continue the last shift of the user who logs in,
// and judges it as it stands: the shift open now only when it is that user's own (as it will be
// once closed with the cause chosen), any other by its stored end and cause. Another user's
// shift closed hours ago, or the same user's closed one, is never offered as if it ended now.
TEST_F(RlkProgram, TheLoginOffersToContinueAShiftAsItStandsForTheUserWhoLogsIn) {
  TProgramFolder folder;
  TPromptLog prompts;
  struct TCase {
    const char* Name;
    const char* From;        // who logs out
    bool Break;              // the logout window's choice: a break, else the shift closed
    const char* To;          // who logs in
    int EarlierCause;        // a shift of the one who logs in stored before, ended hours ago; -1 none
    double EarlierEndHoursAgo;
    bool Offered;            // whether the question is asked
    bool Continue;           // the answer
  } cases[] = {
      {"another user's shift closed two hours ago", "Admin", true, "Петров", 1, 2, false, false},
      {"another user's shift left open by a crash three hours ago", "Петров", true, "Admin", 0, 3, true, false},
      {"another user's shift of a break three hours ago", "Admin", true, "Петров", 2, 3, true, false},
      {"the user's own open shift, a break", "Петров", true, "Петров", -1, 0, true, true},
      {"the user's own open shift, closed", "Петров", false, "Петров", -1, 0, false, false},
      {"the user's own last shift closed a day ago", "Петров", true, "Admin", 1, 24, false, false},
      {"another user's shift of a break a day ago", "Admin", true, "Петров", 2, 24, false, false},
  };
  struct TSeen {
    std::vector<std::string> Questions;
    std::string Expected;    // the question the case expects, "" none
    std::string ExpectedLate;   // the same a minute later (the change may cross a minute)
    std::string Was, Now;    // the user of the open shift before and after
    bool ContinuedOwn = false;
  };
  std::vector<TSeen> seen;
  LoginAsNewAdministrator("secret1");
  RunLoggedIn(folder, prompts, [&] {
    TShiftBoxes boxes;
    MainDatabase.Execute("INSERT INTO user (id, name, role_id, hash) VALUES (2, 'Петров', 1, '')");
    TDEUser petrov;
    petrov.SetDatabase(&MainDatabase);
    ASSERT_TRUE(petrov.Load(2));
    petrov.Password.SetValue("pw2");
    MainDatabase.Execute("UPDATE user SET hash = '" + petrov.PasswordHash() + "' WHERE id = 2");
    auto now = [] { return WorkContext().Time().Now(); };
    auto stored = [](TDateTime t) { return FormatDateTime("YYYY-MM-DD HH:NN:SS", t); };
    auto shown = [](TDateTime t) { return FormatDateTime("dd.mm.yyyy hh:nn", t); };
    auto question = [&](TDateTime begin, TDateTime end) {
      return "Продолжить предыдущую смену?\n\n" + shown(begin) + " - начало\n" + shown(end) + " - окончание\n";
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      TSeen s;
      s.Was = Core->Session->User.GetText();
      ASSERT_EQ(s.Was, c.From) << "the case's set-up";
      const int userId = std::string(c.To) == "Admin" ? 1 : 2;
      const int openId = Core->Session->Id;
      const TDateTime t = now();
      if (c.EarlierCause >= 0) {
        const TDateTime end = t - c.EarlierEndHoursAgo / 24, begin = end - 2.0 / 24;
        MainDatabase.Execute("INSERT INTO session (begin_time, end_time, user_id, end_cause) VALUES ('" + stored(begin) +
                             "', '" + stored(end) + "', " + std::to_string(userId) + ", " +
                             std::to_string(c.EarlierCause) + ")");
        if (c.Offered) s.Expected = s.ExpectedLate = question(begin, end);
      } else if (c.Offered) {
        s.Expected = question(Core->Session->BeginTime, t);
        s.ExpectedLate = question(Core->Session->BeginTime, t + 1.0 / 1440);
      }
      boxes.Questions.clear();
      boxes.ContinueShift = c.Continue;
      WhenShown<TLogoutForm>([&c](TLogoutForm* logout) {
        WhenShown<TLoginForm>([&c](TLoginForm* login) {
          login->UserComboBox->setCurrentIndex(login->UserComboBox->findText(platform::ToQString(c.To)));
          login->PasswordEdit->setText(std::string(c.To) == "Admin" ? "secret1" : "pw2");
          login->OkBtn->click();
        });
        (c.Break ? logout->BreakBtn : logout->CloseBtn)->click();
      });
      MainForm->ChangeUserMI->trigger();
      ASSERT_TRUE(Core->Session->IsOpen) << prompts.Texts();
      s.Questions = boxes.Questions;
      s.Now = Core->Session->User.GetText();
      s.ContinuedOwn = Core->Session->Id == openId;
      seen.push_back(s);
    }
  });
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const TCase& c = cases[i];
    const TSeen& s = seen[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(s.Now, c.To);
    if (!c.Offered) {
      EXPECT_TRUE(s.Questions.empty()) << platform::Cp1251ToUtf8(s.Questions.empty() ? "" : s.Questions[0]);
    } else {
      EXPECT_EQ(s.Questions.size(), 1u);
      if (!s.Questions.empty()) {
        EXPECT_TRUE(s.Questions[0] == s.Expected || s.Questions[0] == s.ExpectedLate)
            << platform::Cp1251ToUtf8(s.Questions[0]) << " against " << platform::Cp1251ToUtf8(s.Expected);
      }
    }
    EXPECT_EQ(s.ContinuedOwn, c.Continue) << "continued only on Yes for the user's own shift";
  }
}

// ---- the program with the real scales server and the scales simulator behind it ----

namespace {

class RlkProgramWithScales : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainApp();
    qputenv("RLK_WM_NAMESPACE", QByteArray("rlk_main_scales_") + QByteArray::number(QCoreApplication::applicationPid()));
  }
  void TearDown() override {
    // the program logged out: the server ends by itself; one left by a failed case is ended
    for (int tries = 0; !FServerExe.empty() && tries < 100; ++tries) {
      const pid_t pid = ServerPid();
      if (pid < 0) break;
      if (tries == 99) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FSim.reset();
    FPty.reset();
    unsetenv("RLK_PELO_CALIBRATION");
  }
  // The folder's scales server, its port a pseudo-terminal with the simulator on the far side.
  void InstallScales(const TProgramFolder& folder) {
    const std::filesystem::path dir = folder.Dir();
    std::filesystem::copy_file(PELOSRV_PATH, dir / "pelosrv");
    FServerExe = std::filesystem::canonical(dir / "pelosrv");
    FPty = std::make_unique<pelosim::TPtyPair>();
    FPty->LinkAs((dir / "scales").string());
    FSim = std::make_unique<pelosim::TScalesSimulator>(FPty->MasterFd());
    uint8_t payload[pelo::kCalibrationPayload] = {};
    double values[] = {1.0, 0, 1.0, 100, 1.0, -1, -1, -1, -1, -1, -1};  // no correction at any speed
    std::memcpy(payload, values, sizeof values);
    auto value = pelo::MakeScrambledValue(payload, sizeof payload, 0x1234);
    std::ofstream(dir / "cal.bin", std::ios::binary).write(reinterpret_cast<char*>(value.data()), value.size());
    setenv("RLK_PELO_CALIBRATION", (dir / "cal.bin").c_str(), 1);
    std::ofstream(dir / "pelosrv.ini") << "[param]\r\nCOM=7\r\nTimeout=600\r\nSynhTimeout=300\r\nByteTimeout=100\r\n"
                                          "[ports]\r\n7=" << (dir / "scales").string() << "\r\n";
  }
  pid_t ServerPid() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code e2;
      if (std::filesystem::read_symlink(entry.path() / "exe", e2) == FServerExe) return std::stoi(name);
    }
    return -1;
  }
  std::unique_ptr<pelosim::TPtyPair> FPty;
  std::unique_ptr<pelosim::TScalesSimulator> FSim;
  std::filesystem::path FServerExe;
};

struct TScriptAxle {
  int Weight, T2, T1;
};

}  // namespace

// A dozen vehicles of mixed kinds roll over the scales of the running program: the journal, read
// back with the sqlite3 tool, holds each saved one with the axles, spacings, mean speed,
// tolerances of its speed band and a calculation; the light one is announced but not stored.
TEST_F(RlkProgramWithScales, ADozenVehiclesInMotionThroughTheScalesServerBecomeJournalRows) {
  TProgramFolder folder;
  TPromptLog prompts;
  InstallScales(folder);
  const std::vector<std::vector<TScriptAxle>> vehicles = {
      {{6000, 300, 0}, {9000, 300, 1500}},                                                      // 2 m/s
      {{5000, 500, 0}, {7000, 500, 3000}, {7100, 500, 1000}},                                   // 1.2 m/s: 4 km/h
      {{3000, 300, 0}},                                                                         // one axle
      {{1500, 300, 0}, {2500, 300, 1500}},                                                      // total = minimum
      {{7400, 240, 0}, {11900, 240, 1600}, {9900, 240, 500}, {9800, 240, 500}, {9700, 240, 500}},
      {{6000, 300, 0}, {8000, 0, 1500}},                                                        // no platform time
      {{5000, 300, 2000}, {6000, 300, 1000}},                                                   // T1 on the first axle
      {{8000, 120, 0}, {8000, 120, 1000}},                                                      // 18 km/h
      {{7000, 72, 0}, {9000, 72, 600}, {9000, 72, 200}},                                        // 30 km/h
      {{10000, 48, 0}, {10000, 48, 400}},                                                       // 45 km/h
      {{6000, 300, 0}, {7000, 300, 1800}, {8000, 300, 600}, {8000, 300, 600}},
      {{4000, 300, 0}, {4100, 300, 400}, {4200, 300, 400}, {4300, 300, 400}, {4400, 300, 400},  // a pile of
       {4500, 300, 400}, {4600, 300, 400}, {4700, 300, 400}, {4800, 300, 400}},                 // nine
  };
  int announced = 0, sessionId = 0;
  std::vector<int> notices;
  RunAsAdministrator(folder, prompts, [&] {
    auto WaitFor = [](const std::function<bool()>& pred) {
      QElapsedTimer t;
      t.start();
      while (!pred() && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return pred();
    };
    ASSERT_TRUE(MeasuringForm);
    ASSERT_TRUE(MeasuringForm->IsServerAttached()) << MeasuringForm->StartupError;
    MainForm->ConnectMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->IsScalesConnected() && MainForm->AutoMI->isEnabled(); }));
    MainForm->AutoMI->trigger();
    ASSERT_TRUE(WaitFor([&] { return MeasuringForm->GetRegime() == 1; }));
    ASSERT_TRUE(FSim->WaitUntil([&] { return FSim->CountCommand(pelo::kCmdSetDynamic) > 0; }, 5000));
    Options.PlatformWidth = 600;
    MeasuringForm->ScalesType = 2;
    // 8 m: the axles of one vehicle, relayed by a busy server, never come as far apart
    MeasuringForm->DistanceTrackBar->setValue(8);
    IniFile->WriteInteger("param", "MinTotalWeight", 4000);
    sessionId = Core->Session->Id;
    ASSERT_TRUE(MainForm->Monitoring());
    for (const auto& vehicle : vehicles) {
      for (const TScriptAxle& a : vehicle) {
        pelosim::TAxleEvent e;
        e.Weight = a.Weight;
        e.T2 = static_cast<uint16_t>(a.T2);
        e.T1 = static_cast<uint16_t>(a.T1);
        FSim->PushAxle(e);
      }
      ++announced;
      ASSERT_TRUE(WaitFor([&] { return static_cast<int>(MainForm->Monitoring()->Vehicles().size()) >= announced; }))
          << "vehicle " << announced;
    }
    EXPECT_EQ(MeasuringForm->GetAxleCount(), 0);
    EXPECT_TRUE(MeasuringForm->DistanceWarning);  // the pile of nine
    announced = static_cast<int>(MainForm->Monitoring()->Vehicles().size());
  });
  EXPECT_EQ(announced, 12);
  const std::string file = folder.Dir() + "database.db3";
  EXPECT_EQ(SqliteTool(file, "SELECT j.vtype, j.axle_count, m.type, m.speed, m.total_weight, m.total_error, "
                             "m.axle_weight, m.axle_spacing, m.axle_error, m.axle_scales_time, m.axle_before_time "
                             "FROM journal j JOIN measurement m ON m.id = j.measurement1_id ORDER BY j.id"),
            "?2|2|1|7.0|15000|1400|[6000,9000]|[0,3000]|[400,400]|[300,300]|[0,1500]\n"
            "?3|3|1|4.0|19100|1400|[5000,7000,7100]|[0,3600,1200]|[400,400,400]|[500,500,500]|[0,3000,1000]\n"
            "?1|1|1|7.0|3000|1400|[3000]|[]|[400]|[300]|[]\n"
            "?5|5|1|9.0|48700|1400|[7400,11900,9900,9800,9700]|[0,4000,1250,1250,1250]|[400,400,400,400,400]|"
            "[240,240,240,240,240]|[0,1600,500,500,500]\n"
            "?2|2|1|4.0|14000|1400|[6000,8000]|[0,1500]|[400,400]|[300,0]|[0,1500]\n"
            "?2|2|1|7.0|11000|1400|[5000,6000]|[4000,2000]|[400,400]|[300,300]|[2000,1000]\n"
            "?2|2|1|18.0|16000|2100|[8000,8000]|[0,5000]|[600,600]|[120,120]|[0,1000]\n"
            "?3|3|1|30.0|25000|5600|[7000,9000,9000]|[0,5000,1666]|[1600,1600,1600]|[72,72,72]|[0,600,200]\n"
            "?2|2|1|45.0|20000|9100|[10000,10000]|[0,5000]|[2600,2600]|[48,48]|[0,400]\n"
            "?4|4|1|7.0|29000|1400|[6000,7000,8000,8000]|[0,3600,1200,1200]|[400,400,400,400]|[300,300,300,300]|"
            "[0,1800,600,600]\n"
            "?9|9|1|7.0|39600|1400|[4000,4100,4200,4300,4400,4500,4600,4700,4800]|[0,800,800,800,800,800,800,800,800]|"
            "[400,400,400,400,400,400,400,400,400]|[300,300,300,300,300,300,300,300,300]|[0,400,400,400,400,400,400,400,400]");
  EXPECT_EQ(SqliteTool(file, "SELECT count(*) FROM journal WHERE session_id = " + std::to_string(sessionId) +
                             " AND calculations IS NOT NULL AND type IN (1, 2, 3) AND time_stamp IS NOT NULL"),
            "11");
  EXPECT_EQ(SqliteTool(file, "PRAGMA integrity_check"), "ok");
}

// ---- the operator's screens: 1366 x 768, 1920 x 1080 at a scale of 1.5, 800 x 600 ----

namespace {

struct TOperatorScreen {
  QSize Size;
  qreal Scale;
  const char* Name;
};

void PrintTo(const TOperatorScreen& screen, std::ostream* out) { *out << screen.Name; }

// The program on one of the screens operators have (a process of its own for each, as ctest runs them).
class RlkProgramOnScreens : public RlkProgram, public ::testing::WithParamInterface<TOperatorScreen> {
 protected:
  void SetUp() override {
    FScreenTaken = UseScreen(GetParam().Size, GetParam().Scale);
    RlkProgram::SetUp();
  }
  // Saves where the operator looks at it.
  void Screenshot(const std::string& name) const {
    const char* dir = std::getenv("RLK_SCREENSHOT_DIR");
    if (!dir) return;
    QTest::qWait(500);  // a window manager frames and maps the windows in its own time
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + "-" + GetParam().Name + ".png");
  }
  bool FScreenTaken = false;
};

// A vehicle weighed and saved as the measuring window saves one, and its notice.
int SaveWeighedVehicle(int axles) {
  TDEJournal record;
  FillWeighed(record, axles, WorkContext().Time().Now(), false);
  {
    TTransaction transaction(MainDatabase);
    record.InsertMeasured();
    transaction.Commit();
  }
  MeasuringForm->Notify(1, record.Id);
  return record.Id;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Screens, RlkProgramOnScreens,
                         ::testing::Values(TOperatorScreen{{1366, 768}, 1, "1366x768"},
                                           TOperatorScreen{{1920, 1080}, 1.5, "1920x1080_at_1_5"},
                                           TOperatorScreen{{800, 600}, 1, "800x600"}),
                         [](const testing::TestParamInfo<TOperatorScreen>& info) { return std::string(info.param.Name); });

// The pointer left at rest over the journal (the largest window) kept its rows on old records: two
// trucks raised the count with the newest neither in sight nor highlighted, and with AutoSelect 1
// the new vehicle was selected out of sight. The operator leaves the mouse still over the rows and
// watches the next three vehicles arrive: each shows whole, and with AutoSelect 1 it is the one
// selected.
TEST_P(RlkProgramOnScreens, TheJournalUnderAPointerAtRestShowsEachVehicleAsItArrives) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[Calc]\r\nFederalDistrict=1\r\n[MainForm]\r\nWindowState=2\r\n");
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(JournalForm && MeasuringForm);
    for (int i = 0; i < 12; ++i) SaveWeighedVehicle(2 + i % 3);
    QListView* grid = JournalForm->DrawGrid;
    ASSERT_TRUE(WaitUntil([&] { return grid->model()->rowCount() == 12; }));
    const auto wholeInSight = [grid](int id) {
      const auto& shown = JournalForm->List().Shown();
      const auto row = std::find_if(shown.begin(), shown.end(), [id](const TJournalRecord* r) { return r->Id == id; });
      if (row == shown.end()) return false;
      const QRect r = grid->visualRect(grid->model()->index(static_cast<int>(row - shown.begin()), 0));
      return r.top() >= 0 && r.bottom() < grid->viewport()->height();
    };
    for (const int autoSelect : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "AutoSelect " << autoSelect);
      IniFile->WriteInteger("journal", "AutoSelect", autoSelect);
      if (autoSelect == 0) grid->scrollToBottom();
      else grid->scrollTo(grid->model()->index(2, 0), QAbstractItemView::PositionAtTop);
      QApplication::processEvents();
      // The mouse moved over the second row shown, and left there.
      const QPoint at(grid->viewport()->width() / 3, JournalRowHeight + JournalRowHeight / 2);
      QCursor::setPos(grid->viewport()->mapToGlobal(at));
      WaitUntil([] { return JournalForm->OperatorAboutToAct(); }, 5000);  // the window system's move
      QTest::qWait(static_cast<int>(TJournalForm::PointerMomentMs) + 200);    // the pointer at rest
      ASSERT_TRUE(grid->viewport()->rect().contains(grid->viewport()->mapFromGlobal(QCursor::pos())));
      for (int vehicle = 0; vehicle < 3; ++vehicle) {
        const int id = SaveWeighedVehicle(2 + vehicle);
        ASSERT_TRUE(WaitUntil([&] { return JournalForm->List().Shown().back()->Id == id; }));
        QApplication::processEvents();
        EXPECT_TRUE(wholeInSight(id)) << "vehicle " << vehicle;
        if (autoSelect == 1) {
          ASSERT_TRUE(JournalForm->List().Selected());
          EXPECT_EQ(JournalForm->List().Selected()->Id, id) << "vehicle " << vehicle;
        }
      }
      Screenshot("journal-pointer-at-rest-autoselect-" + std::to_string(autoSelect));
    }
  });
}

namespace {

// Post B of the demo: a receiving post (no video, no traffic light) in a window 600 pixels wide at
// the left of the screen, as high as the screen, its scales window closed.
void WritePostBSettings(const TProgramFolder& folder, bool scalesShown = false) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[Calc]\r\nFederalDistrict=1\r\n[MainForm]\r\nWindowState=0\r\n"
                          "Left=0\r\nTop=32\r\nWidth=" + std::to_string(std::min(600, screen.width())) +
                          "\r\nHeight=" + std::to_string(screen.height() - 32) +
                          "\r\n[Desktops/default/MeasuringForm]\r\nVisible=" + (scalesShown ? "1" : "0") + "\r\n");
}

TWidgetContainerForm* ContainerOf(const std::string& key) {
  for (TWidgetContainerForm* c : WidgetRegistry().Containers())
    if (c->Key == key) return c;
  return nullptr;
}

// The container lies over every other container shown that it meets (their stacking order).
bool InFront(const TWidgetContainerForm* container) {
  const QObjectList& order = container->parentWidget()->children();
  const auto at = order.indexOf(container);
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
    if (c != container && !c->isHidden() && c->geometry().intersects(container->geometry()) && order.indexOf(c) > at)
      return false;
  return true;
}

// The widgets' places once they have stood still a quarter of a second (at most 5 s): a window
// manager sizes the main window, and the program places the widgets again, in their own time.
std::map<std::string, QRect> SettledWidgetPlaces() {
  std::map<std::string, QRect> places = WidgetPlaces();
  QElapsedTimer stood, waited;
  stood.start();
  waited.start();
  while (stood.elapsed() < 250 && waited.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (std::map<std::string, QRect> now = WidgetPlaces(); now != places) {
      places = std::move(now);
      stood.restart();
    }
  }
  return places;
}

}  // namespace

// Post B's «Весы» showed the measuring window under the journal and monitoring windows and partly
// outside the main window: the button seemed to do nothing. A window its button shows comes to
// the front, inside the main window: among the program's places it gets one of its own, none over
// another; among the operator's (arranged by hand, the scales' place left where it no longer fits)
// where it covers least of them, the operator's windows staying where the operator put them.
TEST_P(RlkProgramOnScreens, AWindowItsButtonShowsComesToTheFrontInsideTheMainWindow) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WritePostBSettings(folder);
  // Shows the closed scales window with its button; the places before.
  const auto expectShownWhereSeen = [](const std::string& when, std::map<std::string, QRect>& before) {
    SCOPED_TRACE(when);
    TWidgetContainerForm* scales = ContainerOf("MeasuringForm");
    ASSERT_TRUE(scales && MainForm->WinScalesToolBtn->isEnabled());
    ASSERT_TRUE(scales->isHidden());
    // the places as the operator sees them: once the start's own placing (after the window
    // manager sized the main window) is done
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    before = SettledWidgetPlaces();
    MainForm->WinScalesToolBtn->click();
    QApplication::processEvents();
    EXPECT_TRUE(scales->isVisible());
    const QRect r = scales->geometry();
    EXPECT_TRUE(WidgetArea().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_TRUE(InFront(scales));
    EXPECT_GE(r.width(), scales->minimumWidth());
    EXPECT_GE(r.height(), scales->minimumHeight());
  };
  std::map<std::string, QRect> before;
  RunAsAdministrator(folder, prompts, [&] {
    expectShownWhereSeen("the program's places", before);
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers())
      for (const TWidgetContainerForm* other : WidgetRegistry().Containers())
        if (c != other && !c->isHidden() && !other->isHidden()) {
          EXPECT_FALSE(c->geometry().intersects(other->geometry())) << c->Key << " on " << other->Key;
        }
    Screenshot("scales-shown-by-its-button");
    MainForm->WinScalesToolBtn->click();
    EXPECT_TRUE(ContainerOf("MeasuringForm")->isHidden()) << "the button hides it again";
    // The window made a little lower: the program's places fill it again without the scales.
    ResizeMainWindow(MainForm->size() - QSize(0, 10));
    SettledWidgetPlaces();  // at a scale of 1.5 the window manager may take another pixel off
    // The administrator arranges the windows by hand: the clock moved away and back.
    DragByTitle(ContainerOf("DateTimeForm"), {0, 40});
    DragByTitle(ContainerOf("DateTimeForm"), {0, -40});
  });
  {
    TIniFile ini(folder.Dir() + "rlk.ini");
    ASSERT_TRUE(ini.ReadBool("Desktops/default", "Arranged", false));
    ini.WriteInteger("Desktops/default/MeasuringForm", "Left", 560);  // stored at another size: partly outside
    ini.WriteInteger("Desktops/default/MeasuringForm", "Top", 40);
    ASSERT_TRUE(ini.UpdateFile());
  }
  RunAs(folder, prompts, "Admin", [&] {
    expectShownWhereSeen("the operator's places", before);
    std::map<std::string, QRect> after = WidgetPlaces();
    after.erase("MeasuringForm");
    std::map<std::string, QRect> others = before;
    others.erase("MeasuringForm");
    EXPECT_EQ(after, others) << "the operator's windows stay where the operator put them";
    bool covers = false;
    for (const auto& [key, place] : others)
      covers = covers || (!ContainerOf(key)->isHidden() && place.intersects(ContainerOf("MeasuringForm")->geometry()));
    EXPECT_TRUE(covers) << "no free room among the operator's windows: it lies over some of them, in front";
    Screenshot("scales-shown-among-the-operators-places");
  });
}

namespace {

// A post like the demo's weighing post (video, scales, traffic light) with its main window
// filling the screen.
void WriteWeighingPostFillingTheScreen(const TProgramFolder& folder) {
  QFile::copy(RLK_PROGRAM_DIR "libsvetofor.so", QString::fromStdString(folder.Dir() + "libsvetofor.so"));
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[config]\r\nVideoSupport=1\r\n[Calc]\r\nFederalDistrict=1\r\n"
                          "[MainForm]\r\nWindowState=2\r\n");
}

// The record editor the journal opened on its selected record, once it is shown.
TEditForm* EditSelectedRecord() {
  JournalForm->RecordEditMIClick();
  TEditForm* editor = nullptr;
  WaitUntil([&] {
    editor = MainForm->findChild<TEditForm*>();
    return editor && editor->isVisible();
  });
  QApplication::processEvents();
  return editor;
}

}  // namespace

// At 800 x 600 the record editor opened with a strip of its calculation table showing «превышение,
// т» and the end of what the calculation lacks («автомобиля, не выбран маршрут»), its start cut
// above and blank space below; a split the operator moved was lost at the next record. The strip
// shows whole lines down to the table's last one (here the last of what the calculation lacks),
// and the next record opens with the split the operator left.
TEST_P(RlkProgramOnScreens, TheRecordEditorShowsWholeLinesAndKeepsItsSplitFromRecordToRecord) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostFillingTheScreen(folder);
  RunAsAdministrator(folder, prompts, [&] {
    SaveWeighedVehicle(5);  // no model, no route: the built-in script says what it lacks
    SaveWeighedVehicle(3);
    ASSERT_TRUE(WaitUntil([] { return JournalForm->List().Shown().size() == 2; }));
    JournalForm->ApplyFilter();
    TEditForm* editor = EditSelectedRecord();
    ASSERT_TRUE(editor);
    auto* scroll = editor->findChild<QScrollArea*>("PictureScroll");
    auto* splitter = editor->findChild<QSplitter*>("PictureSplitter");
    ASSERT_TRUE(scroll && splitter);
    const auto inSight = [editor] { return editor->PaintBox->visibleRegion().boundingRect(); };
    const TEditConfig& config = JournalForm->Journal().EditConfig;
    ASSERT_EQ(editor->PaintBox->height(), 240);
    ASSERT_GT(config.PictureShownBottom, 185) << "what the calculation lacks is written";
    ASSERT_LT(config.PictureShownBottom, 240);
    if (inSight().height() < 240) {
      EXPECT_EQ(inSight().bottom() + 1, config.PictureShownBottom) << "no blank space below the last line";
      EXPECT_LE(inSight().top(), 168) << "what the calculation lacks, from its first line, and the excess row";
    }
    // The picture's window is one to make out on every screen (a strip of 40 units at 800 x 600),
    // with rows to work with below it: eight wherever the picture has more than that.
    const int rows = editor->Grid->viewport()->height() / 20;
    SCOPED_TRACE(testing::Message() << "picture " << scroll->height() << ", rows " << rows);
    EXPECT_GE(scroll->height(), 100) << "a picture one can make out";
    EXPECT_GE(rows, 4) << "rows to work with";
    if (scroll->height() > 100) {
      EXPECT_GE(rows, 8) << "eight rows";
    }
    Screenshot("record-editor");
    // The operator drags the split down by 30 (as far as an 800 x 600 page framed by a window
    // manager leaves the rows their least) and goes on to the other record.
    const int before = scroll->height();
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip + QPoint(0, 30), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    const int moved = scroll->height();
    EXPECT_EQ(moved, std::min(before + 30, 240));
    editor->CancelBtn->click();
    ASSERT_TRUE(WaitUntil([] { return !MainForm->findChild<TEditForm*>(); }));
    JournalForm->DrawGrid->setCurrentIndex(JournalForm->DrawGrid->model()->index(0, 0));
    editor = EditSelectedRecord();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->findChild<QScrollArea*>("PictureScroll")->height(), moved) << "the split the operator left";
    editor->CancelBtn->click();
    WaitUntil([] { return !MainForm->findChild<TEditForm*>(); });
  });
}

namespace {

// Every shown window's title is its caption's words, whole, with "…" where words are left out
// (at 800 x 600 «Схема…рузом», «Фот… ТС» and «Фот…зом»).
void ExpectTitlesOfWholeWords(const std::string& when) {
  SCOPED_TRACE(when);
  const QString ellipsis(QChar(0x2026));
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    if (c->isHidden()) continue;
    const QStringList words = c->windowTitle().split(' ');
    QStringList parts = c->ShownTitle().split(' ');
    // the word that tells an overload window from its neighbour, where nothing more fits
    if (c->ShownTitle() == ellipsis + words.back()) {
      EXPECT_TRUE(c->DistinguishedByItsLastWord()) << c->Key;
      continue;
    }
    if (parts.back().size() > 1 && parts.back().endsWith(ellipsis)) parts.back().chop(1);
    for (const QString& part : parts)
      EXPECT_TRUE(part == ellipsis || words.contains(part)) << c->Key << ": «" << c->ShownTitle().toStdString()
                                                            << "» at " << c->width();
    EXPECT_TRUE(parts.front() == words.front()) << c->Key << ": its first word";
  }
}

// Every window shown lies inside the client area on no other, its title tells it apart, and it
// shows more than its title bar; the photos and schemas are lower than a picture only where the
// work area is at its own least.
void ExpectEveryWindowShowsSomething(const std::string& when) {
  ExpectTitlesOfWholeWords(when);
  SCOPED_TRACE(when);
  const QRect area = WidgetArea();
  std::vector<const TWidgetContainerForm*> shown;
  const TWidgetContainerForm* work = ContainerOf("WorkForm");
  ASSERT_TRUE(work);
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    if (c->isHidden()) continue;
    const QRect r = c->geometry();
    EXPECT_TRUE(area.contains(r)) << c->Key;
    EXPECT_GE(c->Widget->height(), 10) << c->Key << " shrunk to its title";
    for (const TWidgetContainerForm* other : shown) {
      EXPECT_FALSE(r.intersects(other->geometry())) << c->Key << " on " << other->Key;
      EXPECT_NE(c->ShownTitle(), other->ShownTitle()) << c->Key << " and " << other->Key << " read alike";
    }
    // At 800 x 600 the overload schema read «Схема…», as if it were the other schema.
    if (c->Key == "LastViolationVehicleSchemaForm") {
      EXPECT_TRUE(c->ShownTitle().endsWith(c->windowTitle().split(' ').back())) << "«" << c->ShownTitle().toStdString()
                                                                                << "»: the word that tells it apart lost";
    }
    if (c->Key.find("Photo") != std::string::npos || c->Key.find("Schema") != std::string::npos) {
      if (c->height() < 100) {
        EXPECT_EQ(work->height(), work->minimumHeight()) << c->Key << " lower than a picture beside a larger work area";
      }
    }
    shown.push_back(c);
  }
}

}  // namespace

// At 800 x 600 post A's schema windows were some 75 x 55 units: titles «Сх…ТС», no speed, the
// axle loads cut at the bottom. Post B (600 units wide) restarted with its scales window open cut
// its clock («5 декабря 2026 г. 13:5») and «фиксировать», and its photos and schemas shrank to their
// titles. Every window shows what it holds: the schemas the speed and the first load, every load
// inside the window; the clock its date and time whole (on two lines where one does not fit); the
// scales every button whole; no picture window shrunk to its title.
TEST_P(RlkProgramOnScreens, EveryWidgetWindowShowsWhatItHolds) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TPromptLog prompts;
  TProgramFolder postA;
  WriteWeighingPostFillingTheScreen(postA);
  RunAsAdministrator(postA, prompts, [&] {
    TDEJournal record;
    ASSERT_TRUE(record.Load(SaveWeighedVehicle(5)));
    TVehicleSchema schema;
    record.GetVehicleSchema(schema);
    ASSERT_GT(schema.Speed, 0);
    for (TVehicleSchemaForm* w : {MainForm->VehicleSchemaWidget.data(), MainForm->ViolationSchemaWidget.data()}) {
      w->SetSchema(schema);  // as the measuring window hands on a saved vehicle
      const TSchemaTexts& texts = w->Texts();
      SCOPED_TRACE(testing::Message() << w->width() << "x" << w->height());
      EXPECT_FALSE(texts.Speed.empty()) << "the speed";
      ASSERT_EQ(texts.Loads.size(), 5u);
      EXPECT_FALSE(texts.Loads.front().first.empty()) << "the first axle's load";
      for (const auto& [text, place] : texts.Loads)
        if (!text.empty()) {
          EXPECT_LE(place.Bottom, w->height()) << text << " cut at the bottom";
        }
    }
    ExpectEveryWindowShowsSomething("post A");
    // At 800 x 600 the overload photo read «Фото…», like the other photo, beside a traffic light
    // whose title stood whole in a window three times as wide: both overload windows keep the
    // word that tells them apart.
    for (const char* key : {"LastViolationVehicleSchemaForm", "ViolationPhotoForm"}) {
      const TWidgetContainerForm* c = ContainerOf(key);
      ASSERT_TRUE(c);
      EXPECT_TRUE(c->ShownTitle().endsWith(c->windowTitle().split(' ').back()))
          << key << ": «" << c->ShownTitle().toStdString() << "», " << c->width() << " wide";
    }
    Screenshot("post-a-widgets");
    // Locked, as an operator has them: no close button, the titles run on over its place.
    MainForm->LockWinToolBtn->click();
    ASSERT_TRUE(AreWidgetsLocked());
    ExpectEveryWindowShowsSomething("post A, locked");
    Screenshot("post-a-widgets-locked");
    MainForm->LockWinToolBtn->click();
  });
  TProgramFolder postB;
  WritePostBSettings(postB, true);
  RunAsAdministrator(postB, prompts, [&] {
    ExpectEveryWindowShowsSomething("post B with its scales");
    const auto* clock = MainForm->findChild<TDateTimeForm*>();
    ASSERT_TRUE(clock);
    for (const QString& line : clock->TimeLabel->text().split('\n')) {
      EXPECT_LE(clock->TimeLabel->fontMetrics().horizontalAdvance(line), clock->TimeLabel->width())
          << line.toStdString() << " is cut";
    }
    EXPECT_TRUE(clock->TimeLabel->text().contains(':')) << "the time of day";
    // An 800 x 600 screen has no room for post B's scales above its journal: they stand beside it,
    // narrower than their buttons (the demo puts post B below post A there).
    if (GetParam().Size.width() > 800) {
      MeasuringForm->PageControl->setCurrentWidget(MeasuringForm->StaticTabSheet);
      QApplication::processEvents();
      for (const QPushButton* b : {MeasuringForm->FixButton, MeasuringForm->StaticBackButton,
                                   MeasuringForm->StaticCancelButton, MeasuringForm->StaticSaveButton})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is cut";
    }
    Screenshot("post-b-with-its-scales");
  });
}

namespace {

// A weighing post (video, scales, traffic light) in a main window that fills the screen below a
// strip of 32 units, left so by the operator (not maximised).
void WriteWeighingPostInAWindow(const TProgramFolder& folder) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QFile::copy(RLK_PROGRAM_DIR "libsvetofor.so", QString::fromStdString(folder.Dir() + "libsvetofor.so"));
  folder.Write("rlk.ini", "[GUI]\r\nSeparateWidgets=0\r\n[config]\r\nVideoSupport=1\r\n[Calc]\r\nFederalDistrict=1\r\n"
                          "[MainForm]\r\nWindowState=0\r\nLeft=0\r\nTop=32\r\nWidth=" + std::to_string(screen.width()) +
                          "\r\nHeight=" + std::to_string(screen.height() - 32) + "\r\n");
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The places are the operator's: each edge where it was, or a unit off where a window manager
// rounded the window's size at a scale of 1.5.
void ExpectArranged(const std::map<std::string, QRect>& places, const std::map<std::string, QRect>& arranged) {
  ASSERT_EQ(places.size(), arranged.size());
  for (const auto& [key, r] : arranged) {
    const QRect p = places.at(key);
    EXPECT_TRUE(std::abs(p.left() - r.left()) <= 1 && std::abs(p.top() - r.top()) <= 1 &&
                std::abs(p.right() - r.right()) <= 1 && std::abs(p.bottom() - r.bottom()) <= 1)
        << key << " at " << Text(p) << ", arranged at " << Text(r);
  }
}

// A window its button brought back: in front, whole inside the client area, at a size the operator
// can use (its title whole, a picture's height below it), the others where they were.
void ExpectBroughtBack(TWidgetContainerForm* c, const std::map<std::string, QRect>& before) {
  SCOPED_TRACE(c->Key);
  const QRect r = c->geometry();
  EXPECT_TRUE(c->isVisible());
  EXPECT_TRUE(WidgetArea().contains(r)) << Text(r);
  EXPECT_TRUE(InFront(c));
  EXPECT_EQ(c->ShownTitle(), c->windowTitle()) << "its title cut at " << Text(r);
  EXPECT_GE(c->Widget->height(), 40) << "a grey box of " << Text(r);
  std::map<std::string, QRect> after = WidgetPlaces(), others = before;
  after.erase(c->Key);
  others.erase(c->Key);
  EXPECT_EQ(after, others) << "the operator's windows stay where the operator put them";
}

// Writes the operator's places of the containers (Arranged): those in `shown` shown there, those in
// `hidden` hidden there, those in `neverPlaced` hidden with no place at all, every other one of
// `keys` hidden where it was.
void WriteArrangement(const TProgramFolder& folder, const std::vector<std::string>& keys,
                      const std::map<std::string, QRect>& shown, const std::map<std::string, QRect>& hidden,
                      const std::vector<std::string>& neverPlaced) {
  TIniFile ini(folder.Dir() + "rlk.ini");
  ini.WriteBool("Desktops/default", "Arranged", true);
  for (const std::string& key : keys) {
    const std::string section = "Desktops/default/" + key;
    if (std::find(neverPlaced.begin(), neverPlaced.end(), key) != neverPlaced.end()) ini.EraseSection(section);
    std::optional<QRect> place;
    if (shown.count(key)) place = shown.at(key);
    if (hidden.count(key)) place = hidden.at(key);
    if (place) {
      ini.WriteInteger(section, "Left", place->left());
      ini.WriteInteger(section, "Top", place->top());
      ini.WriteInteger(section, "Width", place->width());
      ini.WriteInteger(section, "Height", place->height());
    }
    ini.WriteBool(section, "Visible", shown.count(key) != 0);
  }
  ASSERT_TRUE(ini.UpdateFile());
}

}  // namespace

// With the operator's own arrangement (the video hidden, the clock dragged into its place) the
// video's button brought back a grey box of 16 x 33 units with no title or picture, and the
// journal's own button the work area a third of its size: a free spot at the least size went
// before one of the window's own size. A window its button brings back comes at its own size: the
// operator's place when it is free; a window placed by hand where that is taken, and one never
// placed, at its own or designed size where it covers least of the operator's windows.
TEST_P(RlkProgramOnScreens, AWindowItsButtonBringsBackComesAtASizeTheOperatorCanUse) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostInAWindow(folder);
  std::map<std::string, QRect> program;
  QRect area;
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    program = SettledWidgetPlaces();
    area = WidgetArea();
    TWidgetContainerForm* video = ContainerOf("VideoForm");
    TWidgetContainerForm* clock = ContainerOf("DateTimeForm");
    ASSERT_TRUE(video && clock && video->isVisible());
    MainForm->WinVideoToolBtn->click();
    ASSERT_TRUE(video->isHidden());
    DragByTitle(clock, program["VideoForm"].topLeft() - clock->geometry().topLeft());
    ASSERT_TRUE(clock->geometry().intersects(program["VideoForm"])) << "the clock where the video was";
    const std::map<std::string, QRect> before = WidgetPlaces();
    MainForm->WinVideoToolBtn->click();
    QApplication::processEvents();
    ExpectBroughtBack(video, before);
    EXPECT_EQ(video->size(), program["VideoForm"].size()) << "its own size";
    Screenshot("video-brought-back-where-the-clock-stands");
  });
  // The operator's own arrangement: the journal at the left, the scales at the top right, the rest
  // hidden; the video placed by hand below the scales, where nothing stands now; the clock at a
  // place the scales have taken since; the traffic light never placed.
  const int middle = area.left() + area.width() * 11 / 20;  // the journal no narrower than it may be
  const QRect work(area.topLeft(), QPoint(middle - 1, area.bottom()));
  const QRect scales(QPoint(middle, area.top()), QSize(area.right() + 1 - middle, area.height() / 2));
  const QRect videoOwn(QPoint(middle + 10, scales.bottom() + 11), program["VideoForm"].size().boundedTo(
                                                                      QSize(area.right() - middle - 10, area.bottom() - scales.bottom() - 11)));
  std::vector<std::string> keys;
  for (const auto& [key, place] : program) keys.push_back(key);
  WriteArrangement(folder, keys, {{"WorkForm", work}, {"MeasuringForm", scales}},
                   {{"VideoForm", videoOwn}, {"DateTimeForm", QRect(scales.topLeft(), program["DateTimeForm"].size())}},
                   {"SvetoforForm"});
  RunAs(folder, prompts, "Admin", [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    ASSERT_EQ(SettledWidgetPlaces()["WorkForm"], work);
    ASSERT_NE(videoOwn, program["VideoForm"]);
    std::map<std::string, QRect> before = WidgetPlaces();
    MainForm->WinVideoToolBtn->click();
    QApplication::processEvents();
    ExpectBroughtBack(ContainerOf("VideoForm"), before);
    EXPECT_EQ(ContainerOf("VideoForm")->geometry(), videoOwn) << "placed by hand, its own place free";
    for (const auto& [key, button] : {std::pair{"DateTimeForm", MainForm->WinDateTimeToolBtn},
                                      std::pair{"SvetoforForm", MainForm->WinSvetoforToolBtn}}) {
      TWidgetContainerForm* c = ContainerOf(key);
      ASSERT_TRUE(c && c->isHidden()) << key;
      before = WidgetPlaces();
      button->click();
      QApplication::processEvents();
      ExpectBroughtBack(c, before);
    }
    EXPECT_EQ(ContainerOf("DateTimeForm")->size(), program["DateTimeForm"].size()) << "placed by hand: its own size";
    Screenshot("windows-brought-back-among-the-operators");
  });
}

// At 1.5 a drag left «Светофор» 5 units below the client area; keeping it inside then laid it
// over its neighbour, and the operator's arrangement was given up at the very size it was made in
// (a resize of 2 px and back, a restart). A window is kept inside as it is dropped, and windows
// that keeping inside lays over each other by no more than a frame (a window manager's rounding,
// a window made a few units lower) keep the operator's arrangement; deeper, the program's
// places show every window whole, and the operator's come back with the room.
TEST_P(RlkProgramOnScreens, TheOperatorsArrangementIsKeptAtTheSizeItWasMadeIn) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostInAWindow(folder);
  std::map<std::string, QRect> arranged;
  QSize size;
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    const std::map<std::string, QRect> program = SettledWidgetPlaces();
    size = MainForm->size();
    TWidgetContainerForm* light = ContainerOf("SvetoforForm");
    ASSERT_TRUE(light && light->isVisible());
    ASSERT_EQ(light->geometry().bottom(), WidgetArea().bottom()) << "the column's last window";
    // Its top edge dragged down past its least height: its bottom goes out below.
    const int down = light->height() - light->minimumHeight() + 20;
    DragFrom(light, QPoint(light->width() / 2, 2), {0, down});
    QApplication::processEvents();
    EXPECT_TRUE(WidgetArea().contains(light->geometry())) << Text(light->geometry());
    EXPECT_EQ(light->height(), light->minimumHeight());
    arranged = WidgetPlaces();
    ASSERT_NE(arranged, program);
    for (const int lower : {1, 2, WidgetSnap::FrameWidth}) {
      SCOPED_TRACE(testing::Message() << lower << " units lower");
      ResizeMainWindow(size - QSize(0, lower));
      std::map<std::string, QRect> places = SettledWidgetPlaces();
      ExpectArranged({{"SvetoforForm", places["SvetoforForm"]}, {"DateTimeForm", places["DateTimeForm"]}},
                     {{"SvetoforForm", arranged["SvetoforForm"].translated(0, -lower)},
                      {"DateTimeForm", arranged["DateTimeForm"]}});
      ResizeMainWindow(size);
      SCOPED_TRACE("back at the size it was made in");
      ExpectArranged(SettledWidgetPlaces(), arranged);
    }
    // Deeper than a frame: every window whole, none over another, until the room is back.
    ResizeMainWindow(size - QSize(0, 40));
    SettledWidgetPlaces();
    const QRect area = WidgetArea();
    std::vector<const TWidgetContainerForm*> shown;
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
      if (c->isHidden()) continue;
      EXPECT_TRUE(area.contains(c->geometry())) << c->Key;
      for (const TWidgetContainerForm* other : shown)
        EXPECT_FALSE(c->geometry().intersects(other->geometry())) << c->Key << " on " << other->Key;
      shown.push_back(c);
    }
    ResizeMainWindow(size);
    SCOPED_TRACE("the room back");
    ExpectArranged(SettledWidgetPlaces(), arranged);
  });
  EXPECT_TRUE(TIniFile(folder.Dir() + "rlk.ini").ReadBool("Desktops/default", "Arranged", false));
  RunAs(folder, prompts, "Admin", [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    SCOPED_TRACE("at the next start");
    ExpectArranged(SettledWidgetPlaces(), arranged);
    Screenshot("arrangement-kept-at-its-size");
  });
}

namespace {

// Some of every container shown stays in sight, whatever lies above it (their stacking order).
void ExpectNoneHiddenWhole(const std::string& when) {
  SCOPED_TRACE(when);
  for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) {
    if (c->isHidden()) continue;
    const QObjectList& order = c->parentWidget()->children();
    QRegion seen(c->geometry());
    for (const TWidgetContainerForm* other : WidgetRegistry().Containers())
      if (other != c && !other->isHidden() && order.indexOf(other) > order.indexOf(c)) seen -= QRegion(other->geometry());
    EXPECT_FALSE(seen.isEmpty()) << c->Key << " at " << Text(c->geometry()) << " hidden whole";
  }
}

// Presses the button of a window shown under another: it comes to the front, still shown.
void ExpectPressBringsToFront(QToolButton* button, TWidgetContainerForm* c) {
  SCOPED_TRACE(c->Key);
  ASSERT_TRUE(c->isVisible());
  ASSERT_FALSE(InFront(c)) << "a window under another";
  const QRect place = c->geometry();
  button->click();
  QApplication::processEvents();
  EXPECT_TRUE(c->isVisible()) << "its press hid a window the operator could not see";
  EXPECT_TRUE(InFront(c));
  EXPECT_EQ(c->geometry(), place);
}

}  // namespace

// At 1.5 with the video closed and the clock dragged into its place, the journal closed and the
// monitoring strip dragged into its, the journal's button brought it back over the video, hiding it
// whole; the video's button then hid the window nobody saw, and hiding and showing every window
// with its button put the light over the journal, the video at the bottom, the photos swapped, and
// kept that after a restart. A window brought back hides none whole; a button whose window lies
// under another brings it to the front; hiding and showing every window brings each back to the
// place it had, and that arrangement is the one stored and shown at the next start.
TEST_P(RlkProgramOnScreens, WindowsTheirButtonsBringBackHideNoneAndKeepTheArrangement) {
  if (!FScreenTaken) GTEST_SKIP() << "needs a process of its own (run through ctest)";
  TProgramFolder folder;
  TPromptLog prompts;
  WriteWeighingPostInAWindow(folder);
  std::map<std::string, QRect> arranged;
  RunAsAdministrator(folder, prompts, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    std::map<std::string, QRect> program = SettledWidgetPlaces();
    TWidgetContainerForm* video = ContainerOf("VideoForm");
    TWidgetContainerForm* clock = ContainerOf("DateTimeForm");
    TWidgetContainerForm* work = ContainerOf("WorkForm");
    TWidgetContainerForm* strip = ContainerOf("MonitoringForm");
    TWidgetContainerForm* scales = ContainerOf("MeasuringForm");
    ASSERT_TRUE(video && clock && work && strip && scales && video->isVisible() && strip->isVisible());
    // an arrangement of the administrator's
    DragByTitle(clock, {0, 40});
    DragByTitle(clock, {0, -40});
    video->CloseButton->click();
    ASSERT_TRUE(video->isHidden());
    DragByTitle(clock, program["VideoForm"].topLeft() - clock->geometry().topLeft());
    MainForm->WinVideoToolBtn->click();
    QApplication::processEvents();
    ASSERT_TRUE(video->isVisible());
    EXPECT_TRUE(InFront(video));
    ExpectNoneHiddenWhole("the video brought back where the clock stands");
    work->CloseButton->click();
    ASSERT_TRUE(work->isHidden());
    DragByTitle(strip, program["WorkForm"].topLeft() - strip->geometry().topLeft());
    MainForm->WinWorkToolBtn->click();
    QApplication::processEvents();
    ASSERT_TRUE(work->isVisible());
    EXPECT_TRUE(InFront(work));
    ExpectNoneHiddenWhole("the journal brought back where the strip stands");
    Screenshot("journal-brought-back-where-the-strip-stands");
    // The administrator lays the clock half over the scales' bottom: the scales' button brings them to the front.
    DragByTitle(clock, scales->geometry().bottomLeft() - QPoint(0, clock->height() / 2) - clock->geometry().topLeft());
    ASSERT_FALSE(scales->geometry().contains(clock->geometry()));
    ExpectPressBringsToFront(MainForm->WinScalesToolBtn, scales);
    QApplication::processEvents();
    arranged = WidgetPlaces();
    // Every window hidden with its button (a second press where the first brought it to the front),
    // then shown again in the tool bar's order: each where it was.
    for (QToolButton* button : MainForm->WindowButtons) {
      if (!button->isEnabled()) continue;
      for (int press = 0; press < 2; ++press)
        if (WidgetRegistry().Containers().end() !=
            std::find_if(WidgetRegistry().Containers().begin(), WidgetRegistry().Containers().end(),
                         [button](const TWidgetContainerForm* c) {
                           return c->Widget == button->property("widget").value<QObject*>() && c->isVisible();
                         }))
          button->click();
    }
    QApplication::processEvents();
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) EXPECT_TRUE(c->isHidden()) << c->Key;
    for (QToolButton* button : MainForm->WindowButtons)
      if (button->isEnabled()) button->click();
    QApplication::processEvents();
    for (const TWidgetContainerForm* c : WidgetRegistry().Containers()) EXPECT_TRUE(c->isVisible()) << c->Key;
    SCOPED_TRACE("every window hidden and shown again with its button");
    ExpectArranged(WidgetPlaces(), arranged);
    ExpectNoneHiddenWhole("every window shown again");
    Screenshot("every-window-hidden-and-shown-again");
  });
  // the arrangement stored is the one on the screen
  const std::map<std::string, QRect> stored = StoredWindowPlaces(folder);
  for (const auto& [key, place] : arranged) {
    ASSERT_TRUE(stored.count("Desktops/default/" + key)) << key;
    EXPECT_EQ(stored.at("Desktops/default/" + key), place) << key;
  }
  RunAs(folder, prompts, "Admin", [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    SCOPED_TRACE("at the next start");
    ExpectArranged(SettledWidgetPlaces(), arranged);
    ExpectNoneHiddenWhole("at the next start");
    // The clock laid wholly inside the journal: the journal's button hides it and brings it back
    // behind the clock, never over it.
    TWidgetContainerForm* work = ContainerOf("WorkForm");
    TWidgetContainerForm* clock = ContainerOf("DateTimeForm");
    DragByTitle(clock, work->geometry().center() - QPoint(clock->width() / 2, clock->height() / 2) - clock->geometry().topLeft());
    ASSERT_TRUE(work->geometry().contains(clock->geometry())) << Text(clock->geometry());
    MainForm->WinWorkToolBtn->click();   // the first press may bring it in front of another
    if (work->isVisible()) MainForm->WinWorkToolBtn->click();
    EXPECT_TRUE(work->isHidden()) << "a window lying inside it does not cover it";
    MainForm->WinWorkToolBtn->click();
    QApplication::processEvents();
    EXPECT_TRUE(work->isVisible());
    ExpectNoneHiddenWhole("the journal brought back around the clock");
    EXPECT_TRUE(InFront(clock));
  });
}

// The manual said the statistics page shows the shift's time and counters; it has the integrity
// check and two report commands. What the manual quotes from the page is what the page shows (its
// captions as the page writes them), and the times and counters are the shift log's.
TEST_F(RlkProgram, TheManualSaysWhatTheStatisticsPageHas) {
  QFile source(QString(RLK_SOURCE_DIR) + "resources/help/manual.rst");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QString manual = QString::fromUtf8(source.readAll());
  const qsizetype from = manual.indexOf(QString::fromUtf16(u"«Администрирование → Статистика»"));
  ASSERT_GE(from, 0);
  const QString paragraph = manual.mid(from, manual.indexOf("\n\n", from) - from).simplified();
  EXPECT_FALSE(paragraph.contains(QString::fromUtf16(u"показывает время и счётчики"))) << paragraph.toStdString();
  QStringList quoted;
  static const QRegularExpression quote(QString::fromUtf16(u"«([^«»]*)»"));
  for (auto match = quote.globalMatch(paragraph); match.hasNext();) quoted << match.next().captured(1);
  TProgramFolder folder;
  TPromptLog prompts;
  RunAsAdministrator(folder, prompts, [&] {
    TDESession& s = *Core->Session;
    QStringList shown{QString::fromUtf16(u"Администрирование → Статистика"), QString::fromUtf16(u"Журнал событий"),
                      QString::fromUtf16(u"Журнал смен"), platform::ToQString(s.EditConfig.Title)};
    for (const TEditParam* row : {static_cast<const TEditParam*>(&s.IntegrityGroup), static_cast<const TEditParam*>(&s.CheckResultRow),
                                  static_cast<const TEditParam*>(&s.ReportGroup), static_cast<const TEditParam*>(&s.FromDateRow),
                                  static_cast<const TEditParam*>(&s.ToDateRow), static_cast<const TEditParam*>(&s.EventLogCmd),
                                  static_cast<const TEditParam*>(&s.ShiftLogCmd)})
      shown << platform::ToQString(row->Caption);
    EXPECT_GE(quoted.size(), 9);
    for (const QString& name : quoted) EXPECT_TRUE(shown.contains(name)) << "«" << name.toStdString() << "» is not on the page";
  });
}

namespace {

// The system's clocks, the wall clock set off by as much as a test wants: hours pass at once.
class TSetOffClock final : public IClock {
 public:
  TDateTime Now() const override { return TSystemClock::Instance().Now() + OffsetHours / 24; }
  std::uint32_t TickMs() const override { return TSystemClock::Instance().TickMs(); }
  double OffsetHours = 0;
};

// Seconds of a shown duration "[D д. ]HH:NN:SS"; -1 when it is not one.
int ShownSeconds(const std::string& text) {
  int days = 0, h = 0, m = 0, s = 0;
  const std::size_t mark = text.find(" д. ");
  if (mark != std::string::npos && std::sscanf(text.c_str(), "%d", &days) != 1) return -1;
  const std::string hms = mark == std::string::npos ? text : text.substr(mark + std::strlen(" д. "));
  if (std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
  return ((days * 24 + h) * 60 + m) * 60 + s;
}

}  // namespace

// The journal's choice of a shift showed the open shift's time as it stood at its last event: an
// hour without traffic later it read seconds. Each time the list is shown the open shift's time
// runs to that moment, counted once however often it is shown; the closed shifts keep theirs.
TEST_F(RlkProgram, TheChoiceOfAShiftGivesTheOpenShiftsTimeUpToTheMomentItIsShown) {
  TProgramFolder folder;
  TPromptLog prompts;
  TSetOffClock clock;
  int builtinLoads = 0;
  TCoreServices services = CountingServices(builtinLoads);
  services.Clock = &clock;
  LoginAsNewAdministrator("secret1");
  bool checked = false;
  Poll([&] {
    if (!MainForm || !MainForm->isVisible() || !MainForm->WidgetsPlaced()) return false;
    checked = true;
    [&] {
      TWorkForm* work = WorkArea();
      ASSERT_TRUE(work && JournalForm);
      const int open = Core->Session->Id;
      MainDatabase.Execute("INSERT INTO session (begin_time, end_time, user_id, end_cause, time_total) "
                           "VALUES ('2026-01-05 08:00:00', '2026-01-05 09:00:00', 1, 1, '01:00:00')");
      for (double hours : {1.0, 1.0, 2.5}) {
        SCOPED_TRACE(hours);
        clock.OffsetHours = hours;
        JournalForm->SessionTlBtn->click();
        QCoreApplication::sendPostedEvents();
        auto* shifts = qobject_cast<TDictForm*>(work->TopForm());
        ASSERT_TRUE(shifts);
        const QAbstractItemModel* rows = shifts->Grid->model();
        std::map<int, std::string> times;
        for (int row = 0; row < rows->rowCount(); ++row)
          times[rows->index(row, 0).data().toInt()] = rows->index(row, 4).data().toString().toStdString();
        ASSERT_TRUE(times.count(open)) << "the open shift is listed";
        const int seconds = ShownSeconds(times[open]);
        EXPECT_GE(seconds, static_cast<int>(hours * 3600)) << times[open];
        EXPECT_LT(seconds, static_cast<int>(hours * 3600) + 120) << times[open] << ": counted twice";
        EXPECT_EQ(times.rbegin()->second, "01:00:00") << "a closed shift keeps its time";
        FinishTopPage(0);
      }
    }();
    WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CloseBtn->click(); });
    MainForm->close();
    return true;
  });
  EXPECT_EQ(RunMainWindow(services, folder.Dir()), 0) << prompts.Texts();
  EXPECT_TRUE(checked);
}
