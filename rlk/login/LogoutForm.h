// The logout window "Завершение смены": the operator ends the work shift with a break (it may
// be continued later) or closes it (the next login opens a new one), or cancels.
#pragma once

#include <QDialog>

#include <optional>

class QPushButton;

class TLogoutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLogoutForm(QWidget* parent = nullptr);

  QPushButton* BreakBtn;
  QPushButton* CloseBtn;
  QPushButton* CancelBtn;
  int EndCause = 0;  // 2 break, 1 closed; 0 until a button is pressed
};

// Shows the logout window modally; the end cause when the operator chose one.
std::optional<int> ShowLogoutDialog();
