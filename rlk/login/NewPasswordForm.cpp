// The new-password dialog of the first login with the shipped administrator account.
#include "rlk/login/NewPasswordForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "rlk/login/LoginForm.h"
#include "platform/QtText.h"

namespace {

constexpr int MaxPasswordLength = 20;  // the users dictionary's limit

QLineEdit* NewPasswordEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(MaxPasswordLength);
  return edit;
}

// The shipped account's password is known to nobody: the login cannot check what was typed, and
// the account needs a password of its own.
std::string ReasonText(const std::string& userName, bool typed) {
  const std::string why = "Пользователь \"" + userName +
                          "\" входит впервые: пароль, заданный при поставке,\nникому не известен, и учётной записи "
                          "нужен свой.\n";
  return why + (typed ? "Введённый при входе пароль станет паролем учётной записи:\nповторите его для подтверждения."
                      : "Задайте пароль и введите его повторно.");
}

}  // namespace

TNewPasswordForm::TNewPasswordForm(const std::string& userName, const std::string& typed, QWidget* parent)
    : QDialog(parent) {
  setObjectName("NewPasswordForm");
  setWindowTitle(platform::ToQString("Новый пароль"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  ReasonLbl = new QLabel(platform::ToQString(ReasonText(userName, !typed.empty())), this);
  ReasonLbl->setObjectName("ReasonLbl");
  PasswordEdit = NewPasswordEdit("PasswordEdit", this);
  RepeatEdit = NewPasswordEdit("RepeatEdit", this);
  PasswordEdit->setText(platform::ToQString(typed));
  MismatchLbl = new QLabel(platform::ToQString("Пароли не совпадают"), this);
  MismatchLbl->setObjectName("MismatchLbl");
  MismatchLbl->setStyleSheet("QLabel { color: #B00000; }");
  OkBtn = new QPushButton(platform::ToQString("Сохранить"), this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(platform::ToQString("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  auto* form = new QFormLayout;
  form->addRow(platform::ToQString("Пароль"), PasswordEdit);
  form->addRow(platform::ToQString("Повтор пароля"), RepeatEdit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ReasonLbl);
  layout->addLayout(form);
  layout->addWidget(MismatchLbl);
  layout->addLayout(buttons);
  connect(PasswordEdit, &QLineEdit::textChanged, this, &TNewPasswordForm::EditChange);
  connect(RepeatEdit, &QLineEdit::textChanged, this, &TNewPasswordForm::EditChange);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  EditChange();
  (typed.empty() ? PasswordEdit : RepeatEdit)->setFocus();
}

std::string TNewPasswordForm::Password() const { return platform::FromQString(PasswordEdit->text()); }

void TNewPasswordForm::EditChange() {
  const QString password = PasswordEdit->text(), repeat = RepeatEdit->text();
  OkBtn->setEnabled(!password.isEmpty() && password == repeat);
  // said once the second entry can no longer become the first (not while it is still a beginning
  // of it), so the operator knows why "Сохранить" stays grey; the row keeps its place
  const bool differs = !repeat.isEmpty() && repeat != password && !password.startsWith(repeat);
  MismatchLbl->setText(platform::ToQString(differs ? "Пароли не совпадают" : ""));
}
