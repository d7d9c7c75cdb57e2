// The login, logout and About windows offscreen on a copy of the shipped database: the user
// list, wrong and right passwords with the pause after a wrong one, the new password forced on
// the shipped administrator, and login and logout opening and closing the work shift.
#include "rlk/login/LoginForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/Options.h"
#include "core/SystemTools.h"
#include "rlk/login/AboutForm.h"
#include "rlk/login/LogoutForm.h"
#include "rlk/login/NewPasswordForm.h"
#include "rlk/login/SessionLogin.h"
#include "core/shell/tests/ShellTestSupport.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DEUser.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "platform/tests/TestFolder.h"

namespace {

// The same text that RefuseWrongPassword passes to the prompt; the recorded prompts are compared
// with it.
const char* const WrongPassword = "Пожалуйста, проверьте правильность ввода пароля.";

// Acts on the next modal window of class T as soon as it is shown (inside its exec()).
template <class T>
void WhenShown(std::function<void(T*)> act) {
  // The action must run inside the nested event loop of the modal exec(), which blocks the code
  // after the call, so a 5 ms timer armed beforehand polls for the window. The timer has no
  // parent; it deletes itself once it has found a match.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // activeModalWidget is the topmost modal window, and qobject_cast gives null for any other
    // class. For example, while the login is still on top and the new-password window is not yet
    // shown, the timer simply keeps polling.
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopped before act runs, since act may start another modal exec whose event loop would
      // otherwise keep firing this timer and run act a second time.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(5);
}

// Each test gets a fresh copy of the shipped database in its own folder, with two added users, so
// the list holds the shipped Admin (id 1) and these two.
class LoginFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options are loaded from the test folder, so the IniFile and ConfigIni values written by
    // tests stay within it.
    EnsureShellApp();
    ASSERT_TRUE(LoadOptions(FDir.Dir()));
    ConfigIni->WriteString("Security", "EventLogHashPrefix", "Tst7pfx");
    FFile = FDir / "database.db3";
    // The shipped database is copied, not used in place, because the tests change user digests and
    // session rows.
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", FFile);
    FDb.OpenFile(FFile);
    FOldDefault = TDBCursor::DefaultDatabase;
    // Entities opened without a database of their own, such as the TDEUser in AddUser, write
    // through FDb. TearDown restores the old default.
    TDBCursor::DefaultDatabase = &FDb;
    FOperatorId = AddUser("Иванов И.И.", 1, "секрет");
    AddUser("Борисов Б.Б.", 2, "другой");
    // Each prompt is recorded as "caption|text" and answered at once, so no real message box
    // blocks the test. The previous handler is kept for TearDown.
    FOldHandler = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FPrompts.push_back(r.Caption + "|" + r.Text);
      return true;
    });
  }
  // Undoes SetUp in reverse order.
  void TearDown() override {
    platform::SetPromptHandler(FOldHandler);
    TDBCursor::DefaultDatabase = FOldDefault;
    FreeOptions();
  }
  // The middle of the login's frame once a window manager (if any) has framed it; the login is then
  // cancelled.
  QPoint FramedLoginCentre() {
    // Captures of locals by reference hold because ShowLoginDialog's exec blocks until the timer
    // has read the centre and rejected the login.
    QPoint centre;
    auto* timer = new QTimer;
    int framedTicks = 0;
    QObject::connect(timer, &QTimer::timeout, [timer, &centre, &framedTicks] {
      auto* login = qobject_cast<TLoginForm*>(QApplication::activeModalWidget());
      const QWindow* window = login ? login->windowHandle() : nullptr;
      // Counting starts only once the window is exposed; five more 20 ms ticks give a window
      // manager time to frame it and the second placement time to run.
      if (!window || !window->isExposed() || ++framedTicks < 5) return;
      timer->stop();
      timer->deleteLater();
      centre = login->frameGeometry().center();
      // Rejecting makes ShowLoginDialog return nullopt, as the check below expects.
      login->reject();
    });
    timer->start(20);
    EXPECT_EQ(ShowLoginDialog(FFile, "Вход в систему", 0), std::nullopt);
    return centre;
  }
  // EXPECT rather than ASSERT, so a failed save is reported and the function still returns.
  int AddUser(const char* name, int role, const char* password) {
    TDEUser user;
    user.Name.SetValue(name);
    user.Role.SetValue(role);
    user.Password.SetValue(password);
    EXPECT_TRUE(user.Save()) << user.LastError;
    return user.Id;
  }
  std::string StoredDigest(int id) {
    TDBCursor c(&FDb);
    c.Prepare("SELECT hash FROM user WHERE id = :id");
    c.BindId("id", id);
    return c.Select() ? c.FieldText("hash") : "<none>";
  }
  // Sets the text directly, not through key events, so the form's key filter (Enter, Caps Lock)
  // does not run.
  static void Type(TLoginForm& form, const char* password) {
    form.PasswordEdit->setText(platform::ToQString(password));
  }

  TTestFolder FDir;
  std::string FFile;
  CppSQLite3DB FDb;
  CppSQLite3DB* FOldDefault = nullptr;
  int FOperatorId = 0;
  std::vector<std::string> FPrompts;
  platform::TPromptHandler FOldHandler;
};

TEST_F(LoginFormTest, UsersAreListedByNameWithThePreselectedOneChosen) {
  // Ids 0 and 999 match no item, so findData returns -1 and the form falls back to index 0,
  // "Admin"; a listed id selects its own user.
  struct Case { int preselected; const char* chosen; } cases[] = {
      {0, "Admin"}, {999, "Admin"}, {FOperatorId, "Иванов И.И."}};
  for (const Case& c : cases) {
    TLoginForm form(FFile, "Вход в систему", c.preselected);
    form.show();
    // The shipped Admin plus the two added users. Admin comes first and the two added names after
    // it in alphabetical order.
    ASSERT_EQ(form.UserComboBox->count(), 3);
    EXPECT_EQ(platform::FromQString(form.UserComboBox->itemText(1)), "Борисов Б.Б.");
    EXPECT_EQ(platform::FromQString(form.UserComboBox->currentText()), c.chosen);
    // OK is enabled because the list is not empty.
    EXPECT_TRUE(form.OkBtn->isEnabled());
    EXPECT_EQ(platform::FromQString(form.windowTitle()), "Вход в систему");
  }
}

// A title that ends in the post's name fits the window's title bar whole: the window grows to the
// caption's width in a bold title font with room for the frame's buttons (never below its own
// 281 pixels), and the controls of the right column follow its right edge.
TEST_F(LoginFormTest, TheTitleWithThePostsNameFitsTheWindow) {
  // Captions of growing length; the longest forces the window well past its minimum width.
  const char* captions[] = {"Вход в систему", "Вход в систему  'Пост Б (приём пакетов)'",
                            "Смена пользователя  'Пост весового контроля № 12, автодорога Р-255 «Сибирь», км 1024'"};
  for (const char* caption : captions) {
    TLoginForm form(FFile, caption, 0);
    form.show();
    QFont bold = form.font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(form.windowTitle());
    // A range rather than an exact width: at least the title plus three line heights and at most
    // the title plus eight, each never below 281.
    const int buttons = 3 * QFontMetrics(bold).height();
    EXPECT_GE(form.width(), std::max(281, title + buttons)) << caption;
    EXPECT_LE(form.width(), std::max(281, title + 8 * QFontMetrics(bold).height())) << caption << ": no wider than needed";
    EXPECT_EQ(form.height(), 145);
    // With extra = width − 281, the combo box ends at 130 + 143 + extra − 1 = 272 + extra, which
    // equals width − 9; ExitBtn ends at 198 + 75 − 1 = 272 + extra as well.
    for (QWidget* w : std::initializer_list<QWidget*>{form.UserComboBox, form.PasswordEdit, form.ExitBtn})
      EXPECT_EQ(w->geometry().right(), form.width() - 9) << caption << " " << w->objectName().toStdString();
    EXPECT_LT(form.OkBtn->geometry().right(), form.ExitBtn->geometry().left());
  }
}

// Up at index 0 is ignored, and three Downs from 0 stop at 2, the last of three items.
TEST_F(LoginFormTest, UpAndDownInThePasswordEditMoveWithinTheList) {
  TLoginForm form(FFile, "Вход в систему", 0);
  form.show();
  QTest::keyClick(form.PasswordEdit, Qt::Key_Up);
  EXPECT_EQ(form.UserComboBox->currentIndex(), 0);
  QTest::keyClick(form.PasswordEdit, Qt::Key_Down);
  QTest::keyClick(form.PasswordEdit, Qt::Key_Down);
  QTest::keyClick(form.PasswordEdit, Qt::Key_Down);
  EXPECT_EQ(form.UserComboBox->currentIndex(), 2);
  // The filter returned true for Up and Down, so the edit never saw them.
  EXPECT_TRUE(form.PasswordEdit->text().isEmpty()) << "the keys were consumed";
}

TEST_F(LoginFormTest, WrongPasswordWarnsAndPausesThenTheRightOneLogsIn) {
  // The window caption differs from the one the prompt is expected to carry, showing that the
  // prompt uses its own fixed caption.
  TLoginForm form(FFile, "Подключение к архиву", FOperatorId);
  // Shortened so the pause does not slow the test.
  form.RetryDelayMs = 50;
  form.show();
  Type(form, "неверно");
  // Return goes through the event filter to OkBtnClick, because OK is enabled.
  QTest::keyClick(form.PasswordEdit, Qt::Key_Return);
  // The handler answers at once, so the prompt is already recorded when the key press returns.
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0], std::string("Вход в систему|") + WrongPassword);
  EXPECT_FALSE(form.isHidden());
  EXPECT_EQ(form.UserId, 0);
  EXPECT_FALSE(form.OkBtn->isEnabled()) << "the next try waits";
  EXPECT_FALSE(form.PasswordEdit->isEnabled());
  EXPECT_EQ(form.PasswordEdit->text(), "") << "the wrong password is gone after the warning";
  // QTRY runs the event loop, so the single-shot timer that ends the pause can fire.
  QTRY_VERIFY_WITH_TIMEOUT(form.OkBtn->isEnabled(), 2000);
  EXPECT_EQ(form.PasswordEdit->text(), "");
  Type(form, "секрет");
  form.OkBtn->click();
  // accept() sets the result even without exec(), so the result can be read on a dialog that is
  // only shown.
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.UserId, FOperatorId);
  EXPECT_EQ(FPrompts.size(), 1u);
}

TEST_F(LoginFormTest, ShippedAdministratorMustChooseANewPasswordFirst) {
  // In the shipped database, user 1 (Admin) still holds the shipped digest.
  ASSERT_EQ(StoredDigest(1), ShippedAdminDigest);
  {
    TLoginForm form(FFile, "Вход в систему", 1);
    form.show();
    // Cancel makes AskNewPassword return nullopt, and OkBtnClick returns without accepting.
    WhenShown<TNewPasswordForm>([](TNewPasswordForm* f) { f->CancelBtn->click(); });
    form.OkBtn->click();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(StoredDigest(1), ShippedAdminDigest) << "giving up stores nothing";
    bool mismatchRefused = false;
    std::vector<std::string> said;  // what the window says under the entries, step by step
    WhenShown<TNewPasswordForm>([&](TNewPasswordForm* f) {
      // Records the label's text at each step. The label stays in its layout row, so an empty text
      // appears as "".
      const auto say = [&] { said.push_back(f->MismatchLbl->isVisible() ? platform::FromQString(f->MismatchLbl->text()) : "<hidden>"); };
      f->PasswordEdit->setText(platform::ToQString("новый1"));
      say();
      // "нов" is still the beginning of "новый1", so no mismatch is shown yet, although OK stays
      // disabled.
      f->RepeatEdit->setText(platform::ToQString("нов"));   // still typing
      say();
      // No longer a beginning of the first entry, so the mismatch is shown and OK is disabled.
      f->RepeatEdit->setText(platform::ToQString("новый2"));
      mismatchRefused = !f->OkBtn->isEnabled();
      say();
      // Equal and not empty: the text clears and OK is enabled.
      f->RepeatEdit->setText(platform::ToQString("новый1"));
      say();
      f->OkBtn->click();
    });
    form.OkBtn->click();
    EXPECT_TRUE(mismatchRefused);
    EXPECT_EQ(said, (std::vector<std::string>{"", "", "Пароли не совпадают", ""}));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.UserId, 1);
  }
  // Save stored a new digest in place of the shipped one.
  EXPECT_NE(StoredDigest(1), ShippedAdminDigest);
  TLoginForm again(FFile, "Вход в систему", 1);
  again.RetryDelayMs = 0;
  again.show();
  Type(again, "новый1");
  again.OkBtn->click();
  EXPECT_EQ(again.UserId, 1) << "the new password opens the account";
  // No save failure and no wrong password occurred in the whole test.
  EXPECT_TRUE(FPrompts.empty());
}

// The first start: the shipped administrator's password is known to nobody, so the login cannot
// check what the operator typed. The password window says so, and what was typed is its first
// entry, to be repeated; nothing typed, both entries are asked.
TEST_F(LoginFormTest, TheShippedAdministratorIsToldWhyAndThePasswordTypedAtTheLoginIsKept) {
  ASSERT_EQ(StoredDigest(1), ShippedAdminDigest);
  std::string typedFirst, reason;
  bool repeatHasFocus = false;
  TLoginForm form(FFile, "Вход в систему", 1);
  form.show();
  // Typed before OK, so it reaches the new-password window as its first entry.
  Type(form, "мой пароль");
  WhenShown<TNewPasswordForm>([&](TNewPasswordForm* f) {
    typedFirst = platform::FromQString(f->PasswordEdit->text());
    reason = platform::FromQString(f->ReasonLbl->text());
    // focusWidget is the window's focus child even when the window itself is not active.
    repeatHasFocus = f->focusWidget() == f->RepeatEdit;   // the window's, active or not
    f->RepeatEdit->setText(platform::ToQString("мой пароль"));
    (f->OkBtn->isEnabled() ? f->OkBtn : f->CancelBtn)->click();   // the first entry lost: given up
  });
  form.OkBtn->click();
  EXPECT_EQ(typedFirst, "мой пароль") << "what was typed at the login is not dropped";
  EXPECT_EQ(reason, "Пользователь \"Admin\" входит впервые: пароль, заданный при поставке,\nникому не известен, и "
                    "учётной записи нужен свой.\nВведённый при входе пароль станет паролем учётной записи:\nповторите его "
                    "для подтверждения.");
  EXPECT_TRUE(repeatHasFocus) << "the repeat is what is left to type";
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.UserId, 1);
  TLoginForm again(FFile, "Вход в систему", 1);
  again.show();
  Type(again, "мой пароль");
  again.OkBtn->click();
  EXPECT_EQ(again.UserId, 1) << "the password typed at the first login opens the account";
  EXPECT_TRUE(FPrompts.empty());

  // Nothing typed at the login: the window asks for both entries, and says why.
  FDb.Execute(std::string("UPDATE user SET hash = '") + ShippedAdminDigest + "' WHERE id = 1");
  // With the shipped digest restored, Admin takes the new-password path again, this time with
  // nothing typed.
  TLoginForm empty(FFile, "Вход в систему", 1);
  empty.show();
  WhenShown<TNewPasswordForm>([&](TNewPasswordForm* f) {
    typedFirst = platform::FromQString(f->PasswordEdit->text());
    reason = platform::FromQString(f->ReasonLbl->text());
    f->CancelBtn->click();
  });
  empty.OkBtn->click();
  EXPECT_EQ(typedFirst, "");
  EXPECT_EQ(reason, "Пользователь \"Admin\" входит впервые: пароль, заданный при поставке,\nникому не известен, и "
                    "учётной записи нужен свой.\nЗадайте пароль и введите его повторно.");
}

TEST_F(LoginFormTest, LoginOpensTheShiftAndLogoutClosesIt) {
  // No shift is open, so LoginSession skips the logout question and goes straight to the login
  // window.
  TDESession session;
  WhenShown<TLoginForm>([this](TLoginForm* f) {
    f->PasswordEdit->setText(platform::ToQString("секрет"));
    // Chosen by user id rather than by row, so the test does not depend on the list's order.
    f->UserComboBox->setCurrentIndex(f->UserComboBox->findData(FOperatorId));
    f->OkBtn->click();
  });
  ASSERT_EQ(LoginSession(session, FFile).UserId, FOperatorId);
  EXPECT_TRUE(session.IsOpen);
  EXPECT_EQ(IniFile->ReadInteger("Session", "LastUserID", 0), FOperatorId);
  // The test expects exactly one row of this event after the login, and one of the next event
  // after the logout.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM slog WHERE event_id = 1"), 1);

  // Esc rejects the dialog, so LogoutSession returns false without touching the shift.
  WhenShown<TLogoutForm>([](TLogoutForm* f) { QTest::keyClick(f, Qt::Key_Escape); });
  EXPECT_FALSE(LogoutSession(session));
  EXPECT_TRUE(session.IsOpen) << "a cancelled logout leaves the shift open";

  WhenShown<TLogoutForm>([](TLogoutForm* f) { f->CloseBtn->click(); });
  EXPECT_TRUE(LogoutSession(session));
  EXPECT_FALSE(session.IsOpen);
  // 1 is the closed cause that CloseBtn sets.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT end_cause FROM session"), 1);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT count(*) FROM slog WHERE event_id = 2"), 1);
}

TEST_F(LoginFormTest, ChangeOfUserAsksHowTheShiftEndsAndCancelKeepsIt) {
  TDESession session;
  // Opened directly, so LoginSession first asks how the current shift ends.
  ASSERT_TRUE(session.Open(FOperatorId));
  // Cancelling the logout question returns before the login window appears, with an empty Failure.
  WhenShown<TLogoutForm>([](TLogoutForm* f) { f->CancelBtn->click(); });
  const TLoginOutcome cancelled = LoginSession(session, FFile);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(cancelled.Failure, "") << "a cancel is not a failure";
  EXPECT_TRUE(session.IsOpen);
  WhenShown<TLogoutForm>([](TLogoutForm* f) {
    f->BreakBtn->click();
    // Armed only once the logout is answered, and matched when the login window then opens in
    // ShowLoginDialog.
    WhenShown<TLoginForm>([](TLoginForm* login) {
      // No post caption is set in this test, so the title is the bare text.
      EXPECT_EQ(platform::FromQString(login->windowTitle()), "Смена пользователя");
      login->PasswordEdit->setText(platform::ToQString("другой"));
      // Row 1 is "Борисов Б.Б.", whose password is "другой".
      login->UserComboBox->setCurrentIndex(1);
      login->OkBtn->click();
    });
  });
  ASSERT_TRUE(LoginSession(session, FFile));
  EXPECT_EQ(session.User.GetText(), "Борисов Б.Б.");
  // The first shift was ended with the break cause, 2.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT end_cause FROM session WHERE id = 1"), 2);
}

// Two posts on one desktop: each login window names the post's caption where one is set.
TEST_F(LoginFormTest, TheLoginWindowNamesThePost) {
  struct TCase {
    const char* Caption;
    bool ShiftOpen;
    const char* Title;
  } cases[] = {{"", false, "Вход в систему"},
               {"Пост Б", false, "Вход в систему  'Пост Б'"},
               {"Пост Б", true, "Смена пользователя  'Пост Б'"}};
  for (const TCase& c : cases) {
    // An empty caption gives the base text alone; otherwise two spaces and the quoted name are
    // appended.
    ConfigIni->WriteString("config", "caption", c.Caption);
    TDESession session;
    if (c.ShiftOpen) {
      ASSERT_TRUE(session.Open(FOperatorId));
      // Break is chosen, but the rejected login returns before any shift is changed, so the open
      // shift stays as it was.
      WhenShown<TLogoutForm>([](TLogoutForm* f) { f->BreakBtn->click(); });
    }
    std::string title;
    WhenShown<TLoginForm>([&title](TLoginForm* login) {
      title = platform::FromQString(login->windowTitle());
      login->reject();
    });
    EXPECT_FALSE(LoginSession(session, FFile));
    EXPECT_EQ(title, c.Title);
  }
}

TEST_F(LoginFormTest, ShiftThatCannotBeOpenedFailsTheLogin) {
  // SQLite's RAISE(IGNORE) silently skips every UPDATE of session, so the shift's opening cannot
  // be written and LoginSession takes its failure path.
  FDb.Execute("CREATE TRIGGER lose_update BEFORE UPDATE ON session BEGIN SELECT RAISE(IGNORE); END");
  TDESession session;
  WhenShown<TLoginForm>([](TLoginForm* f) {
    f->PasswordEdit->setText(platform::ToQString("секрет"));
    // Row 2 is "Иванов И.И.", whose password is "секрет".
    f->UserComboBox->setCurrentIndex(2);
    f->OkBtn->click();
  });
  const TLoginOutcome failed = LoginSession(session, FFile);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Failure, "не удалось открыть рабочую смену");
  EXPECT_FALSE(session.IsOpen);
  ASSERT_EQ(FPrompts.size(), 1u);
  EXPECT_EQ(FPrompts[0], "Комплекс РЛК|Не удалось открыть рабочую смену.\nВход в систему не выполнен.");
  // On failure LastUserID is left unwritten, still at its default.
  EXPECT_EQ(IniFile->ReadInteger("Session", "LastUserID", 0), 0);
}

TEST_F(LoginFormTest, KeyboardHintAndAboutText) {
  struct Case { bool caps, latin; const char* text; } cases[] = {
      {true, true, "ABC"}, {true, false, "АБВ"}, {false, true, "abc"}, {false, false, "абв"}};
  for (const Case& c : cases) EXPECT_EQ(KeyboardHintText(c.caps, c.latin), c.text);

  const std::string self = platform::FromQString(QCoreApplication::applicationFilePath());
  // The test program itself must report a version other than "?".
  EXPECT_NE(GetFileVersion(self), "?");
  // rfind from position 0 returning 0 means the text starts with the version line.
  EXPECT_EQ(TAboutForm::InfoText(self).rfind("версия :  " + GetFileVersion(self) + "\n\n", 0), 0u);
  // With no config caption set, the configuration falls back to "общефедеральная".
  EXPECT_NE(TAboutForm::InfoText("/post/rlk").find("\n\nконфигурация :  общефедеральная\nпуть к программе :  /post/rlk"),
            std::string::npos);
  ConfigIni->WriteString("config", "caption", "Тест");
  EXPECT_NE(TAboutForm::InfoText("/p").find("конфигурация :  Тест\n"), std::string::npos);
  TAboutForm about;
  // The window is shown and saved as a picture only when this variable is set.
  if (const char* dir = std::getenv("RLK_SCREENSHOT_DIR")) {  // the window to look at
    about.show();
    QApplication::processEvents();
    about.grab().save(QString::fromUtf8(dir) + "/about.png");
  }
  EXPECT_EQ(platform::FromQString(about.windowTitle()), "Информация о программе");
  EXPECT_EQ(platform::FromQString(about.Label1->text()), "Комплекс РЛК");
}

// A main window with a place of its own (not maximised) has its login window over it, so two
// posts on one screen show theirs apart; a maximised one has it in the middle of the screen.
TEST_F(LoginFormTest, TheLoginOpensOverTheMainWindowsPlace) {
  // State 0 (not maximised) centres the login over the stored rectangle: 200 and 150 pixels from
  // its top-left corner. State 2 makes LoginPlace keep the screen centre.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct TCase {
    int State;
    QRect Window;
    QPoint Centre;
  } cases[] = {{0, QRect(screen.left(), screen.top(), 400, 300), QPoint(screen.left() + 200, screen.top() + 150)},
               {2, QRect(screen.left(), screen.top(), 400, 300), screen.center()}};
  for (const TCase& c : cases) {
    IniFile->WriteInteger("MainForm", "WindowState", c.State);
    IniFile->WriteInteger("MainForm", "Left", c.Window.left());
    IniFile->WriteInteger("MainForm", "Top", c.Window.top());
    IniFile->WriteInteger("MainForm", "Width", c.Window.width());
    IniFile->WriteInteger("MainForm", "Height", c.Window.height());
    const QPoint centre = FramedLoginCentre();
    // A few pixels of tolerance allow for rounding in the frame's centre.
    EXPECT_LE((centre - c.Centre).manhattanLength(), 4) << "state " << c.State << ": " << centre.x() << "," << centre.y();
  }
  // A change of operator: the main window is shown, maybe elsewhere than its stored place.
  QMainWindow main;
  // Placed away from the stored rectangle, which is still case 2's and maximised; a shown main
  // window comes first, so the login must centre over it.
  main.setGeometry(screen.left() + 300, screen.top() + 100, 500, 400);
  main.show();
  // Waiting for exposure makes the window visible and gives it a real frame geometry before the
  // login is placed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  const QPoint centre = FramedLoginCentre();
  EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 4)
      << "over the shown window: " << centre.x() << "," << centre.y();
}

}  // namespace
