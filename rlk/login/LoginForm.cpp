// The login window.
//
// Waiting for a password -> [OkBtnClick] checked: accepted with UserId | shipped digest: the
// new password asked twice, stored, accepted | wrong: a warning, then locked for RetryDelayMs
// [RefuseWrongPassword] -> waiting again. ExitBtn, or OK without a user, rejects.
#include "rlk/login/LoginForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "core/IniFile.h"
#include "core/shell/WindowPlace.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/login/NewPasswordForm.h"
#include "database/CppSQLite3DB.h"
#include "database/entities/dictionaries/DEUser.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

const char* const LoginCaption = "Вход в систему";
constexpr int MinClientWidth = 281;

// The title bar must show the whole caption, which ends in the post's name when two posts share
// a desktop: the window is as wide as the caption needs in a bold title font (window managers draw
// titles bold, and no bigger than the program's own font), with room for the frame's icon and
// buttons, and never narrower than its own 281 pixels.
int WidthForCaption(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int frameButtons = 4 * (metrics.height() + 8);
  return std::max(MinClientWidth, metrics.horizontalAdvance(caption) + frameButtons + 16);
}

bool LatinLayout() {
  const QInputMethod* input = QGuiApplication::inputMethod();
  return !input || input->locale().language() != QLocale::Russian;
}

}  // namespace

std::string KeyboardHintText(bool capsLock, bool latinLayout) {
  if (latinLayout) return capsLock ? "ABC" : "abc";
  return capsLock ? "АБВ" : "абв";
}

TLoginForm::TLoginForm(std::string databaseFile, const std::string& caption, int preselectedUserId, QWidget* parent)
    : QDialog(parent), FDatabaseFile(std::move(databaseFile)), FPreselectedUserId(preselectedUserId) {
  setObjectName("LoginForm");
  setWindowTitle(platform::ToQString(caption));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  const int width = WidthForCaption(windowTitle());
  const int extra = width - MinClientWidth;   // the edits grow, the right column follows the edge
  setFixedSize(width, 145);
  UserNameLabel = new QLabel(platform::ToQString("Имя пользователя"), this);
  UserNameLabel->setObjectName("UserNameLabel");
  UserNameLabel->setGeometry(8, 12, 118, 16);
  UserComboBox = new QComboBox(this);
  UserComboBox->setObjectName("UserComboBox");
  UserComboBox->setGeometry(130, 8, 143 + extra, 22);
  UserComboBox->setEditable(false);
  UserComboBox->setMaxVisibleItems(10);
  UserComboBox->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  PasswordLabel = new QLabel(platform::ToQString("Пароль"), this);
  PasswordLabel->setObjectName("PasswordLabel");
  PasswordLabel->setGeometry(8, 48, 118, 16);
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setObjectName("PasswordEdit");
  PasswordEdit->setGeometry(130, 44, 143 + extra, 22);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  LangText = new QLabel(this);
  LangText->setObjectName("LangText");
  LangText->setGeometry(203 + extra, 68, 70, 16);
  LangText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LangText->setStyleSheet("QLabel { color: grey; font-weight: bold; }");
  LangText->hide();
  OkBtn = new QPushButton(platform::ToQString("Вход"), this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setGeometry(118 + extra, 106, 75, 27);
  ExitBtn = new QPushButton(platform::ToQString("Отмена"), this);
  ExitBtn->setObjectName("ExitBtn");
  ExitBtn->setGeometry(198 + extra, 106, 75, 27);

  PasswordEdit->installEventFilter(this);
  UserComboBox->installEventFilter(this);
  connect(OkBtn, &QPushButton::clicked, this, &TLoginForm::OkBtnClick);
  connect(ExitBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(UserComboBox, &QComboBox::activated, this, [this] { PasswordEdit->setFocus(); });
  FormCreate();
}

void TLoginForm::FormCreate() {
  RefreshHint();
  CppSQLite3DB db;
  db.OpenFile(FDatabaseFile, false);
  TDEUser user;
  user.SetDatabase(&db);
  std::vector<TEditListItem> users;
  user.FillUserList(users);
  for (const TEditListItem& u : users) UserComboBox->addItem(platform::ToQString(u.Text), u.Code);
}

void TLoginForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TLoginForm::FormShow() {
  const int index = UserComboBox->findData(FPreselectedUserId);
  UserComboBox->setCurrentIndex(index >= 0 ? index : 0);
  OkBtn->setEnabled(UserComboBox->count() > 0);
  PasswordEdit->clear();
  PasswordEdit->setFocus();
}

void TLoginForm::RefreshHint() { LangText->setText(platform::ToQString(KeyboardHintText(FCapsLock, LatinLayout()))); }

bool TLoginForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PasswordEdit) {
    if (event->type() == QEvent::FocusIn) {
      RefreshHint();
      LangText->show();
    } else if (event->type() == QEvent::FocusOut) {
      LangText->hide();
    } else if (event->type() == QEvent::KeyPress) {
      return PasswordEditKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
  } else if (watched == UserComboBox && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      PasswordEdit->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// True when the key was consumed.
bool TLoginForm::PasswordEditKeyDown(int key) {
  switch (key) {
    case Qt::Key_CapsLock:
      FCapsLock = !FCapsLock;
      RefreshHint();
      return false;
    case Qt::Key_Up:
      if (UserComboBox->currentIndex() > 0) UserComboBox->setCurrentIndex(UserComboBox->currentIndex() - 1);
      return true;
    case Qt::Key_Down:
      if (UserComboBox->currentIndex() < UserComboBox->count() - 1)
        UserComboBox->setCurrentIndex(UserComboBox->currentIndex() + 1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (OkBtn->isEnabled()) OkBtnClick();
      return true;
    default:
      return false;
  }
}

void TLoginForm::OkBtnClick() {
  if (UserComboBox->currentIndex() < 0) {
    reject();
    return;
  }
  const int id = UserComboBox->currentData().toInt();
  CppSQLite3DB db;
  db.OpenFile(FDatabaseFile, false);
  TDEUser user;
  user.SetDatabase(&db);
  user.Load(id);
  if (user.Hash == ShippedAdminDigest) {
    // Nobody knows the shipped password: the account gets one of the operator's own first.
    const std::optional<std::string> password = AskNewPassword();
    if (!password) return;
    user.Password.SetValue(*password);
    if (!user.Save()) {
      platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, LoginCaption, user.LastError, this});
      return;
    }
    Logger.Info("Вход в систему: пользователь %d заменил поставочный пароль", id);
  } else {
    user.Password.SetValue(platform::FromQString(PasswordEdit->text()));
    if (!user.CheckPassword()) {
      RefuseWrongPassword();
      return;
    }
  }
  UserId = id;
  accept();
}

std::optional<std::string> TLoginForm::AskNewPassword() {
  TNewPasswordForm form(platform::FromQString(UserComboBox->currentText()), platform::FromQString(PasswordEdit->text()),
                        this);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.Password();
}

void TLoginForm::RefuseWrongPassword() {
  Logger.Warning("Вход в систему: неверный пароль пользователя %d", UserComboBox->currentData().toInt());
  PasswordEdit->clear();  // the wrong password is not left for the next one to be typed after it
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, LoginCaption,
                    "Пожалуйста, проверьте правильность ввода пароля.", this});
  // The next try waits, so passwords cannot be tried at the speed of the keyboard.
  OkBtn->setEnabled(false);
  PasswordEdit->setEnabled(false);
  QTimer::singleShot(RetryDelayMs, this, [this] {
    OkBtn->setEnabled(UserComboBox->count() > 0);
    PasswordEdit->setEnabled(true);
    PasswordEdit->setFocus();
  });
}

namespace {

// Where the login's middle goes: over the main window while it is shown (a change of operator);
// before it is, over its place when it is not maximised (two posts on one screen each show
// theirs), the client area that [MainForm] keeps; otherwise, as ever, the middle of the screen.
// Also the free area of that screen, which the login keeps to.
void LoginPlace(QPoint& centre, QRect& available) {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  available = primary->availableGeometry();
  centre = available.center();
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (!qobject_cast<const QMainWindow*>(w) || !w->isVisible() || w->isMinimized()) continue;
    if (w->screen()) available = w->screen()->availableGeometry();
    centre = w->frameGeometry().center();
    return;
  }
  if (!IniFile || IniFile->ReadInteger("MainForm", "WindowState", 2) != 0) return;
  const QRect window(IniFile->ReadInteger("MainForm", "Left", 0), IniFile->ReadInteger("MainForm", "Top", 0),
                     IniFile->ReadInteger("MainForm", "Width", 800), IniFile->ReadInteger("MainForm", "Height", 600));
  if (const QScreen* screen = QGuiApplication::screenAt(window.center())) {
    available = screen->availableGeometry();
    centre = window.center();
  }
}

// Moves the window so that its frame (title bar included, as far as it is known) has its middle
// at centre, inside available.
void CentreFrame(QWidget& form, QPoint centre, const QRect& available) {
  QRect r(QPoint(), form.frameGeometry().size());
  r.moveCenter(centre);
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
  form.move(r.topLeft());
}

// The login is placed before it is shown and again once a window manager has framed it: before,
// its frame is not known (and Qt's own centring guesses one of 40 pixels), so its title bar would
// push it below its place. Without a window manager the window is framed as soon as it is shown.
void PlaceLogin(QWidget& form) {
  QPoint centre;
  QRect available;
  LoginPlace(centre, available);
  if (available.isEmpty()) return;
  form.adjustSize();
  CentreFrame(form, centre, available);
  WhenFramed(form, [&form, centre, available] { CentreFrame(form, centre, available); });
}

}  // namespace

std::optional<int> ShowLoginDialog(const std::string& databaseFile, const std::string& caption, int preselectedUserId) {
  TLoginForm form(databaseFile, caption, preselectedUserId);
  PlaceLogin(form);
  if (form.exec() != QDialog::Accepted || form.UserId == 0) return std::nullopt;
  return form.UserId;
}
