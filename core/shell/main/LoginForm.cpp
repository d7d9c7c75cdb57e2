// Stand-in login and logout windows (see the header).
#include "core/shell/main/LoginForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Logger.h"
#include "database/entities/dictionaries/DEUser.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

// Each password line hides its text and accepts at most 20 characters.
QLineEdit* PasswordLine(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(20);
  return edit;
}

}  // namespace

TLoginForm::TLoginForm(const std::string& caption, int lastUserId, QWidget* parent) : QDialog(parent) {
  setObjectName("LoginForm");
  setWindowTitle(platform::ToQString(caption));
  // The stay-on-top hint keeps the login window above the other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* form = new QFormLayout;
  UserCmbBox = new QComboBox(this);
  UserCmbBox->setObjectName("UserCmbBox");
  TDEUser users;
  std::vector<TEditListItem> list;
  users.FillUserList(list);
  for (const TEditListItem& item : list) {
    UserCmbBox->addItem(platform::ToQString(item.Text), item.Code);
    // The last user is preselected. If that id is not in the list, the combo box stays on its
    // first entry.
    if (item.Code == lastUserId) UserCmbBox->setCurrentIndex(UserCmbBox->count() - 1);
  }
  PasswordEdit = PasswordLine(this, "PasswordEdit");
  NewPasswordEdit = PasswordLine(this, "NewPasswordEdit");
  RepeatPasswordEdit = PasswordLine(this, "RepeatPasswordEdit");
  HintLabel = new QLabel(this);
  HintLabel->setObjectName("HintLabel");
  form->addRow(platform::ToQString("Пользователь:"), UserCmbBox);
  form->addRow(platform::ToQString("Пароль:"), PasswordEdit);
  form->addRow(platform::ToQString("Новый пароль:"), NewPasswordEdit);
  form->addRow(platform::ToQString("Повтор пароля:"), RepeatPasswordEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OkBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(HintLabel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TLoginForm::OkBtnClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(UserCmbBox, &QComboBox::currentIndexChanged, this, &TLoginForm::UserChanged);
  // The signal was connected after the items were added, so the state for the initial user is
  // applied by hand.
  UserChanged();
}

void TLoginForm::UserChanged() {
  TDEUser user;
  // A user whose Load fails counts as an ordinary user, not as one holding the shipped digest.
  const bool shipped = user.Load(UserCmbBox->currentData().toInt()) && user.Hash == ShippedAdminDigest;
  // A shipped user cannot type the old password and instead sees the two new-password lines.
  PasswordEdit->setEnabled(!shipped);
  NewPasswordEdit->setVisible(shipped);
  RepeatPasswordEdit->setVisible(shipped);
  HintLabel->setText(shipped ? platform::ToQString("Задайте пароль администратора.") : QString());
}

void TLoginForm::OkBtnClick() {
  TDEUser user;
  // The user is loaded again at click time. If the load fails, the dialog stays open without a
  // hint.
  if (!user.Load(UserCmbBox->currentData().toInt())) return;
  if (user.Hash == ShippedAdminDigest) {
    const std::string first = platform::FromQString(NewPasswordEdit->text());
    // An empty or mismatched pair keeps the dialog open with a hint, and nothing is written.
    if (first.empty() || first != platform::FromQString(RepeatPasswordEdit->text())) {
      HintLabel->setText(platform::ToQString("Пароли не совпадают или пусты."));
      return;
    }
    user.Password.Value = first;
    // A failed Save shows the user's LastError and leaves the dialog open.
    if (!user.Save()) {
      HintLabel->setText(platform::ToQString(user.LastError));
      return;
    }
    Logger.Info("The shipped password of user %d was replaced", user.Id);
  } else {
    // The typed text goes into the Password field, and CheckPassword tests it against the loaded
    // row.
    user.Password.Value = platform::FromQString(PasswordEdit->text());
    if (!user.CheckPassword()) {
      HintLabel->setText(platform::ToQString("Неверный пароль."));
      // The password line is cleared after a wrong password, so the next attempt starts empty.
      PasswordEdit->clear();
      return;
    }
  }
  // FUserId is set only on success, so UserId() is 0 for a dialog that was not accepted.
  FUserId = user.Id;
  accept();
}

std::optional<int> ShowLoginDialog(const std::string&, const std::string& caption, int lastUserId) {
  TLoginForm form(caption, lastUserId);
  // Any result other than Accepted, such as Cancel or closing the window, gives no user.
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.UserId();
}

int ShowLogoutDialog() {
  // Yes and No map to the shift end causes 1 and 2. Any other answer gives 0, which is cancel.
  switch (platform::Ask("Комплекс РЛК", "Закрыть смену?\n\nДа - закрыть смену, Нет - сделать перерыв.")) {
    case platform::TPromptAnswer::Yes: return 1;
    case platform::TPromptAnswer::No: return 2;
    default: return 0;
  }
}
