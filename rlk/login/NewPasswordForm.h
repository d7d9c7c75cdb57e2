// Asks for a new password twice, for a user who still holds the shipped digest, and says why. What
// the operator typed into the login window is the first entry, so it is not lost: repeating it
// makes it the account's password. OK is possible only when both entries are equal and not empty;
// when the second differs, the window says so.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TNewPasswordForm : public QDialog {
  Q_OBJECT

 public:
  // userName and typed (the password typed into the login window, may be empty) are 1251 texts.
  TNewPasswordForm(const std::string& userName, const std::string& typed = {}, QWidget* parent = nullptr);

  QLabel* ReasonLbl;    // why the password is asked, and what becomes of the one typed at the login
  QLineEdit* PasswordEdit;
  QLineEdit* RepeatEdit;
  QLabel* MismatchLbl;  // "Пароли не совпадают" while the second entry differs from the first
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  // The password typed (1251).
  std::string Password() const;

 private:
  void EditChange();
};
