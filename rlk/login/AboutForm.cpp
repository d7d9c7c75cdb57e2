// The About window.
#include "rlk/login/AboutForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Options.h"
#include "core/SystemTools.h"
#include "platform/QtText.h"

QPointer<TAboutForm> AboutForm;

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle(platform::ToQString("Информация о программе"));
  setFixedSize(554, 317);
  setStyleSheet("TAboutForm { background: white; }");
  Label1 = new QLabel(platform::ToQString("Комплекс РЛК"), this);
  Label1->setObjectName("Label1");
  Label1->setStyleSheet("QLabel { font-weight: bold; font-size: 16pt; }");
  InfoLbl = new QLabel(this);
  InfoLbl->setObjectName("InfoLbl");
  InfoLbl->setStyleSheet("QLabel { font-weight: bold; }");
  InfoLbl->setText(platform::ToQString(InfoText(platform::FromQString(QCoreApplication::applicationFilePath()))));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(InfoLbl);
  layout->addStretch();
  // Esc closes the window: QDialog rejects on Esc.
}

std::string TAboutForm::InfoText(const std::string& programFile) {
  const std::string configuration =
      ConfigIni ? ConfigIni->ReadString("config", "caption", "общефедеральная") : "общефедеральная";
  return "версия :  " + GetFileVersion(programFile) + "\n\nконфигурация :  " + configuration +
         "\nпуть к программе :  " + programFile;
}
