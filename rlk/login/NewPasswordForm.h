// Asks for a new password twice, for a user who still holds the shipped digest. OK is possible
// only when both entries are equal and not empty; when the second differs, the window says so.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TNewPasswordForm : public QDialog {
  Q_OBJECT

 public:
  // userName is a 1251 text.
  TNewPasswordForm(const std::string& userName, QWidget* parent = nullptr);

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
