// The options page "Выдача разрешений".
#include "station/options/PrecalcOptionsForm.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/QtText.h"

// The checkbox is created before FormCreate runs, because FormCreate sets its state; a stretch
// below it keeps the box at the top of the page.
TPrecalcOptionsForm::TPrecalcOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("PrecalcOptionsForm");
  auto* layout = new QVBoxLayout(this);
  EnabledCheckBox = new QCheckBox(platform::ToQString("Функция выдачи разрешений"), this);
  EnabledCheckBox->setObjectName("EnabledCheckBox");
  layout->addWidget(EnabledCheckBox);
  layout->addStretch();
  FormCreate();
}

// The destructor is the only place the page saves, so [Precalc] enabled gets whatever the box
// shows when the page is destroyed.
TPrecalcOptionsForm::~TPrecalcOptionsForm() { FormDestroy(); }

void TPrecalcOptionsForm::FormCreate() {
  // A missing key reads as unchecked; with no IniFile the box stays unchecked and nothing is
  // written back.
  if (IniFile) EnabledCheckBox->setChecked(IniFile->ReadBool("Precalc", "enabled", false));
}

void TPrecalcOptionsForm::FormDestroy() {
  if (IniFile) IniFile->WriteBool("Precalc", "enabled", EnabledCheckBox->isChecked());
}

QWidget* CreatePrecalcOptionsForm() { return new TPrecalcOptionsForm; }
