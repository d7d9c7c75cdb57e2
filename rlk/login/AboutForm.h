// The About window "Информация о программе": the program's name, its version, the installed
// configuration and the path of the program file.
#pragma once

#include <QDialog>
#include <QPointer>

#include <string>

class QLabel;

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* InfoLbl;

  // The information text for a program file (1251 path).
  static std::string InfoText(const std::string& programFile);
};

// The window while it is shown.
extern QPointer<TAboutForm> AboutForm;
