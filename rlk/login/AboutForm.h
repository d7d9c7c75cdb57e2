// The About window "Информация о программе": the program's own mark and name, its version, the
// installed configuration, the path of the program file, whom to ask and the operator's manual.
#pragma once

#include <QDialog>
#include <QPointer>

#include <string>

class QLabel;
class QPixmap;

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  QLabel* LogoImage;
  QLabel* Label1;
  QLabel* InfoLbl;
  QLabel* ContactLbl;
  QLabel* LinkLbl;  // its link names the manual; the main window opens it (linkActivated)

  // The information text for a program file (1251 path).
  static std::string InfoText(const std::string& programFile);
  // The mark of the post's programs: a loaded axle on a weighing platform, drawn, not a file.
  static QPixmap Logo(int size);
};

// The window while it is shown.
extern QPointer<TAboutForm> AboutForm;
