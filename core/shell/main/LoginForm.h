// Stand-in for the login and logout windows until the work-shift windows are in the program:
// a user list, a password and, for a user who still holds the shipped administrator digest,
// a new password typed twice and stored before the shift opens.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QLabel;

// The digest of the administrator row of the initial database, whose password nobody knows.
inline constexpr const char* ShippedAdminDigest = "5e19f0c4a7b62d93e0f18c5b4a27d6e3";

class TLoginForm : public QDialog {
  Q_OBJECT
 public:
  TLoginForm(const std::string& caption, int lastUserId, QWidget* parent = nullptr);
  int UserId() const { return FUserId; }

 private:
  void UserChanged();
  void OkBtnClick();

  QComboBox* UserCmbBox;
  QLineEdit* PasswordEdit;
  QLineEdit* NewPasswordEdit;
  QLineEdit* RepeatPasswordEdit;
  QLabel* HintLabel;
  int FUserId = 0;
};

// The login window on the open database: the chosen user's id, or none when cancelled.
std::optional<int> ShowLoginDialog(const std::string& databaseFile, const std::string& caption, int lastUserId);
// The logout window: 1 close the shift, 2 a break, 0 cancelled.
int ShowLogoutDialog();
