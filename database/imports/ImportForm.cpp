// The dictionary import window.
#include "database/imports/ImportForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

// Every dictionary starts out selected, so the operator unticks the ones to leave out.
QCheckBox* Ticked(const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(platform::ToQString(caption), parent);
  box->setChecked(true);
  return box;
}

}  // namespace

// Builds the bold source label, one check box per dictionary and a button row whose stretch pushes
// both buttons to the right.
TImportForm::TImportForm(CppSQLite3DB& db, QWidget* parent) : QDialog(parent), Import(db) {
  setWindowTitle(platform::ToQString("Импорт данных из БД \"ТМВ\""));
  setMinimumSize(400, 300);
  auto* layout = new QVBoxLayout(this);
  SourceLabel = new QLabel(this);
  QFont bold = SourceLabel->font();
  bold.setBold(true);
  SourceLabel->setFont(bold);
  layout->addWidget(SourceLabel);
  ScalesCheckBox = Ticked("журнал поверки весов", this);
  BrandCheckBox = Ticked("марки", this);
  ModelsCheckBox = Ticked("модели ТС", this);
  OwnersCheckBox = Ticked("контрагенты", this);
  RoutesCheckBox = Ticked("маршруты", this);
  for (QCheckBox* box : {ScalesCheckBox, BrandCheckBox, ModelsCheckBox, OwnersCheckBox, RoutesCheckBox})
    layout->addWidget(box);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ImportBtn = new QPushButton(platform::ToQString("Выполнить"), this);
  CancelButton = new QPushButton(platform::ToQString("Отмена"), this);
  buttons->addWidget(ImportBtn);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(ImportBtn, &QPushButton::clicked, this, [this] { ImportBtnClick(); });
  // Cancel rejects the dialog, so Execute returns false.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TImportForm::Execute() {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Open;
  request.Filter = "(*.db3) (*.db3)";
  request.Parent = this;
  const auto file = platform::ChooseFile(request);
  if (!file) return false;
  SourceLabel->setText(platform::ToQString(*file));
  try {
    // PrepareSource runs before the window is shown. A file it cannot use is reported in a
    // warning, and the window never opens.
    Import.PrepareSource(*file);
  } catch (const std::exception& e) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК", e.what()});
    return false;
  }
  return exec() == QDialog::Accepted;
}

void TImportForm::ImportBtnClick() {
  // Disabled before Run, so the dialog cannot start the import a second time.
  ImportBtn->setEnabled(false);
  // The five flags are given by position, in the order scales, brands, models, owners, routes.
  // That order must match the order of Choice's members.
  Import.Choice = {ScalesCheckBox->isChecked(), BrandCheckBox->isChecked(), ModelsCheckBox->isChecked(),
                   OwnersCheckBox->isChecked(), RoutesCheckBox->isChecked()};
  // Run's result closes the dialog. True accepts it, so Execute returns true; false rejects it.
  if (Import.Run())
    accept();
  else
    reject();
}
