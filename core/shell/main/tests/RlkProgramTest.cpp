// The program rlk headless in a temporary program folder: the start-up to the login, the
// administrator setting the password, the main window with its widgets, a second start that
// ends at once, the closing that writes the window's and the containers' geometry, and an
// exception during the start-up.
#include "core/shell/main/Program.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/Options.h"
#include "core/shell/WidgetContainerForm.h"
#include "core/shell/WidgetRegistry.h"
#include "core/shell/display/DateTimeForm.h"
#include "core/shell/display/MonitoringForm.h"
#include "core/shell/display/PhotoForm.h"
#include "core/shell/display/VehicleSchemaForm.h"
#include "core/shell/main/Core.h"
#include "core/shell/options/OptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "core/shell/login/LoginForm.h"
#include "core/shell/login/LogoutForm.h"
#include "core/shell/login/NewPasswordForm.h"
#include "core/shell/main/MainForm.h"
#include "core/shell/main/tests/MainTestSupport.h"
#include "database/CppSQLite3DB.h"
#include "database/MainDatabase.h"
#include "database/entities/DESession.h"
#include "platform/QtText.h"

namespace {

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
    auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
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

// Runs the program as the shipped administrator; body runs once the main window is up, then
// the program is closed with the shift. The prompts of the run go to prompts.
void RunAsAdministrator(const TProgramFolder& folder, const TPromptLog& prompts, std::function<void()> body) {
  int builtinLoads = 0;
  LoginAsNewAdministrator("secret1");
  bool checked = false;
  Poll([&] {
    if (!MainForm || !MainForm->isVisible()) return false;
    checked = true;
    body();
    WhenShown<TLogoutForm>([](TLogoutForm* logout) { logout->CloseBtn->click(); });
    MainForm->close();
    return true;
  });
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
  EXPECT_TRUE(checked);
}

}  // namespace

namespace {

class RlkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainApp();
    qputenv("RLK_WM_NAMESPACE", QByteArray("rlk_main_tests_") + QByteArray::number(QCoreApplication::applicationPid()));
  }
};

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
    if (!MainForm || !MainForm->isVisible()) return false;
    checked = true;
    EXPECT_TRUE(Core->Session->IsOpen);
    EXPECT_TRUE(Core->Rights[0]);
    EXPECT_NE(platform::FromQString(MainForm->windowTitle()).find("оператор: Admin"), std::string::npos);
    EXPECT_TRUE(MainForm->ChangeUserMI->text().startsWith(platform::ToQString("Cмена оператора (Admin)")));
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
    // The system options list the core's pages.
    WhenShown<TOptionsForm>([&optionPages](TOptionsForm* options) {
      for (int i = 0; i < options->SectionsListBox->count(); ++i)
        optionPages.push_back(platform::FromQString(options->SectionsListBox->item(i)->text()));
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
  EXPECT_EQ(registered, (std::vector<std::string>{"Расчёт", "Интерфейс пользователя", "Карта автодорог", "Архив",
                                                  "Отчёты", "Атрибуты", "Оформление"}));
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

TEST_F(RlkProgram, RefusedStartUpOffersTheDiagnosticsArchive) {
  TProgramFolder folder("");  // no installed configuration
  QFile::copy(RLK_PROGRAM_DIR "diagnostics.sh", QString::fromStdString(folder.Dir() + "diagnostics.sh"));
  TPromptLog prompts;
  // A name a shell would take apart: it must arrive as one file name.
  const std::string archive = folder.Dir() + "diag \"$(touch injected)\" `x`.zip";
  platform::SetFileDialogHandler([&archive](const platform::TFileDialogRequest& request) -> std::optional<std::string> {
    EXPECT_EQ(request.Kind, platform::TFileDialogKind::Save);
    return archive;
  });
  int builtinLoads = 0;
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0);
  EXPECT_TRUE(prompts.Contains("Необходимо установить конфигурацию программы.")) << prompts.Texts();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(archive)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Dir() + "injected")));
  EXPECT_NE(folder.Read("diag \"$(touch injected)\" `x`.zip").find("Log/rlk.log"), std::string::npos);
}

TEST_F(RlkProgram, TheProgramFileStartsInItsFolderUpToTheLogin) {
  // The real program copied into a program folder of its own: its folder is where it runs from.
  TProgramFolder folder;
  ASSERT_TRUE(QFile::copy(RLK_PROGRAM_DIR "rlk", QString::fromStdString(folder.Dir() + "rlk")));
  QProcess program;
  program.setProgram(QString::fromStdString(folder.Dir() + "rlk"));
  program.start();
  ASSERT_TRUE(program.waitForStarted(10000));
  bool reached = false;
  for (int i = 0; i < 1000 && !reached; ++i) {
    reached = folder.Read("Log/rlk.log").find("the login window follows") != std::string::npos;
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
