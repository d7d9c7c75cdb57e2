// Run by hand under Xvfb (--gtest_also_run_disabled_tests): the main window with the journal
// page over a few hundred records of the open work shift, saved as main-journal.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "rlk/login/LoginForm.h"
#include "rlk/login/LogoutForm.h"
#include "rlk/login/NewPasswordForm.h"
#include "rlk/main/Core.h"
#include "rlk/main/MainForm.h"
#include "rlk/main/Program.h"
#include "rlk/main/tests/MainTestSupport.h"
#include "database/MainDatabase.h"
#include "database/entities/DESession.h"
#include "journal/window/CoreJournalHost.h"
#include "journal/window/JournalForm.h"

namespace {

// Same helper as the dynamic shot: step runs every 20 ms until it returns true, and then its
// parentless timer is deleted.
void Every20Ms(std::function<bool()> step) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start();
}

TEST(JournalScreenshot, DISABLED_MainWindowWithTheJournal) {
  EnsureMainApp();
  // The namespace is made unique to this process with its process id.
  qputenv("RLK_WM_NAMESPACE", QByteArray("rlk_shot_") + QByteArray::number(QCoreApplication::applicationPid()));
  TProgramFolder folder;
  TPromptLog prompts;
  int builtinLoads = 0;
  // The new-password watcher is armed before the login click, which can open that dialog modally.
  Every20Ms([] {
    auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
    if (!login) return false;
    Every20Ms([] {
      auto* form = qobject_cast<TNewPasswordForm*>(QApplication::activeModalWidget());
      if (!form) return false;
      form->PasswordEdit->setText("secret1");
      form->RepeatEdit->setText("secret1");
      form->OkBtn->click();
      return true;
    });
    login->OkBtn->click();
    return true;
  });
  // Waits until the main window is shown and the journal form exists, then fills the tables once.
  Every20Ms([] {
    if (!MainForm || !MainForm->isVisible() || !JournalForm) return false;
    // Every journal row gets the open session's id, so all of them belong to the current shift.
    const std::string shift = std::to_string(Core->Session->Id);
    // Adds vehicles 1001 to 1300. For i = 7 the registration number is 'А007ВС77'.
    MainDatabase.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO vehicle (id, "
        "reg_number) SELECT 1000 + i, 'А' || printf('%03d', i) || 'ВС77' FROM n");
    // Adds 300 measurements one minute apart, the last one now. Type is 0 when i is a multiple of
    // 5 and 1 otherwise. Speed cycles from 40 to 69.
    MainDatabase.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO measurement (id, "
        "time_stamp, type, total_weight, total_error, speed, axle_weight) SELECT 1000 + i, datetime('now', 'localtime', "
        "'-' || (300 - i) || ' minutes'), i % 5 != 0, 0, 0, 40 + i % 30, '[7100,8200,9300,8400,9500]' FROM n");
    // One journal row per new measurement. The type runs 1 to 4 by id, and the vehicle type and
    // axle count cycle together over three pairs.
    MainDatabase.Execute("INSERT INTO journal (vtype, type, time_stamp, axle_count, session_id, automobile_id, "
                         "measurement_id) SELECT CASE id % 3 WHEN 0 THEN 'S2H3' WHEN 1 THEN 'T2' ELSE 'T111' END, "
                         "1 + id % 4, time_stamp, CASE id % 3 WHEN 0 THEN 5 WHEN 1 THEN 2 ELSE 4 END, " + shift +
                         ", id, id FROM measurement WHERE id > 1000");
    JournalForm->ApplyUserRights();
    // Waits 800 ms for the journal to paint before the shot. The logout watcher is armed before
    // close() opens the logout dialog.
    QTimer::singleShot(800, [] {
      QGuiApplication::primaryScreen()->grabWindow(0).save("main-journal.png");  // the widget windows too
      Every20Ms([] {
        auto* logout = qobject_cast<TLogoutForm*>(QApplication::activeModalWidget());
        if (!logout) return false;
        logout->CloseBtn->click();
        return true;
      });
      MainForm->close();
    });
    return true;
  });
  EXPECT_EQ(RunMainWindow(CountingServices(builtinLoads), folder.Dir()), 0) << prompts.Texts();
}

}  // namespace
