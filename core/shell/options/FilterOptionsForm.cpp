// The vehicle filter options page.
#include "core/shell/options/FilterOptionsForm.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/QtText.h"

namespace {

// Creates a line edit owned by the page, so Qt deletes it along with the page; the object name
// matches the member it is stored in.
QLineEdit* NewEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

}  // namespace

TFilterOptionsForm::TFilterOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("FilterOptionsForm");
  auto* text = new QLabel(
      platform::ToQString("Регистрировать в журнале транспортные средства\r\nтолько со следующими параметрами:"), this);
  MinTotalWeightEdit = NewEdit("MinTotalWeightEdit", this);
  MinAxleWeightEdit = NewEdit("MinAxleWeightEdit", this);
  auto* form = new QFormLayout;
  form->addRow(platform::ToQString("общая масса не менее, кг"), MinTotalWeightEdit);
  form->addRow(platform::ToQString("максимальная нагрузка на ось не менее, кг"), MinAxleWeightEdit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addStretch();
  // FormCreate runs last because it fills both edits built above; with no ini object they stay
  // empty.
  FormCreate();
}

// Writing from the destructor's body works because the child edits are deleted only later, by the
// QWidget base destructor.
TFilterOptionsForm::~TFilterOptionsForm() { FormDestroy(); }

void TFilterOptionsForm::FormCreate() {
  if (!IniFile) return;
  // A missing key shows as 0, e.g. a fresh ini gives "0" in both edits, which FormDestroy then
  // writes back as the text "0".
  MinTotalWeightEdit->setText(QString::number(IniFile->ReadInteger("param", "MinTotalWeight", 0)));
  MinAxleWeightEdit->setText(QString::number(IniFile->ReadInteger("param", "MinAxleWeight", 0)));
}

// The texts go back as typed: the readers of the keys apply their own defaults.
void TFilterOptionsForm::FormDestroy() {
  if (!IniFile) return;
  IniFile->WriteString("param", "MinTotalWeight", platform::FromQString(MinTotalWeightEdit->text()));
  IniFile->WriteString("param", "MinAxleWeight", platform::FromQString(MinAxleWeightEdit->text()));
}

// The page has no parent, so the caller owns it; its Tag stays 0, so closing it never makes the
// dialog ask for a restart.
QWidget* CreateFilterOptionsForm() { return new TFilterOptionsForm; }
