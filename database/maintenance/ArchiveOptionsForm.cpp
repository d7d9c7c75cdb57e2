/*
 * Builds the options page with a check box and a fixed description, and binds the box to [Archive]
 * AutoUnload. The constructor loads the setting and the destructor writes it back, so the state at
 * destruction is what gets stored. When there is no settings object, the box starts unchecked and
 * nothing is written.
 */
#include "database/maintenance/ArchiveOptionsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/QtText.h"

namespace {

constexpr const char* Section = "Archive";
constexpr const char* Key = "AutoUnload";

}  // namespace

TArchiveOptionsForm::TArchiveOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("ArchiveOptionsForm");
  AutoUnloadCheckBox = new QCheckBox(platform::ToQString("Автоматическая выгрузка журнала в архив"), this);
  AutoUnloadCheckBox->setObjectName("AutoUnloadCheckBox");
  DescriptionLabel = new QLabel(this);
  DescriptionLabel->setObjectName("DescriptionLabel");
  DescriptionLabel->setText(platform::ToQString(
      "Автоматическая выгрузка в начале каждого месяца\r\nпереносит все записи журнала в архив\r\n"
      "за исключеним текущего и предыдущего месяца.\r\n\r\nТаким образом, при большом транспортном потоке\r\n"
      "размер базы данных ограничивается, за счёт чего\r\nбыстродействие программы снижается не так значительно."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AutoUnloadCheckBox);
  layout->addWidget(DescriptionLabel);
  layout->addStretch();
  // With no settings object or no stored key, the box starts unchecked.
  AutoUnloadCheckBox->setChecked(IniFile && IniFile->ReadBool(Section, Key, false));
}

TArchiveOptionsForm::~TArchiveOptionsForm() {
  // Written on every destruction, even when the box was not changed.
  if (IniFile) IniFile->WriteBool(Section, Key, AutoUnloadCheckBox->isChecked());
}

// Made without a parent, so whoever receives it must own and delete it.
QWidget* CreateArchiveOptionsForm() { return new TArchiveOptionsForm; }
