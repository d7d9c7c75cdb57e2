// The login window: the operator picks a user of a journal database and types the password,
// checked against the user's stored digest on a connection of the window's own. A user still
// holding the shipped administrator digest (whose password nobody knows) must first choose a
// new password, typed twice; its digest is stored before the login succeeds. A wrong password
// keeps the window open and refuses the next try for about a second.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The digest of the administrator row of the shipped database.
constexpr const char* ShippedAdminDigest = "5e19f0c4a7b62d93e0f18c5b4a27d6e3";

// The keyboard hint: "ABC", "АБВ", "abc" or "абв".
std::string KeyboardHintText(bool capsLock, bool latinLayout);

class TLoginForm : public QDialog {
  Q_OBJECT

 public:
  // databaseFile is a 1251 name; the caption becomes the window's.
  TLoginForm(std::string databaseFile, const std::string& caption, int preselectedUserId, QWidget* parent = nullptr);

  QLabel* UserNameLabel;
  QLabel* PasswordLabel;
  QComboBox* UserComboBox;
  QLineEdit* PasswordEdit;
  QPushButton* OkBtn;
  QPushButton* ExitBtn;
  QLabel* LangText;

  int UserId = 0;              // the checked user; 0 until a successful check
  int RetryDelayMs = 1000;     // a wrong password locks the window this long

  void OkBtnClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void RefreshHint();
  // The chosen user's new password typed twice, or nullopt when the operator gave up.
  std::optional<std::string> AskNewPassword();
  void RefuseWrongPassword();
  bool PasswordEditKeyDown(int key);

  std::string FDatabaseFile;
  int FPreselectedUserId;
  bool FCapsLock = false;  // Caps Lock as last seen in key events
};

// Shows the login window modally; the user id when it was closed with a checked user.
std::optional<int> ShowLoginDialog(const std::string& databaseFile, const std::string& caption, int preselectedUserId);
