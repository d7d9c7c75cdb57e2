// The template list: filled from the folder on every change, so it always shows what is there.
#include "journal/reports/ReportTemplatesForm.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "journal/reports/IReporter.h"
#include "journal/reports/Reporter.h"
#include "platform/Files.h"
#include "platform/QtDesktop.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Copies the file over the target through a temporary file beside it, so a failed copy
// leaves the folder as it was.
bool CopyTemplate(const std::string& source, const std::string& target) {
  // Reads the whole source into memory before touching the target, so an unreadable source, or a
  // target folder that cannot be created, fails with nothing written; the folder is the target up
  // to its last slash, so "a/b/x.frf" creates "a/b".
  const std::optional<std::string> bytes = platform::ReadWholeFile(source);
  if (!bytes || !platform::CreateDirectories(target.substr(0, target.find_last_of('/')))) return false;
  const std::string temporary = target + ".copying";
  // The bytes go to target + ".copying", so the template already at the target is not overwritten
  // while writing.
  std::FILE* f = platform::OpenStream(temporary, "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  // All three must succeed: every byte written, fclose without error, and the rename; in any other
  // case the half-written temporary file is deleted.
  if (std::fclose(f) == 0 && written && platform::RenameFile(temporary, target)) return true;
  platform::DeleteFile(temporary);
  return false;
}

}  // namespace

TReportTemplatesForm::TReportTemplatesForm(IReporter& reporter, QWidget* parent)
    : QDialog(parent), FReporter(reporter) {
  setObjectName("ReportTemplatesForm");
  setWindowTitle(platform::ToQString("Шаблоны"));
  auto* layout = new QHBoxLayout(this);
  TemplatesListBox = new QListWidget(this);
  TemplatesListBox->setObjectName("TemplatesListBox");
  QFont bold = TemplatesListBox->font();
  bold.setBold(true);
  TemplatesListBox->setFont(bold);
  layout->addWidget(TemplatesListBox, 1);
  auto* buttons = new QVBoxLayout;
  // Each button gets the dialog as parent and goes into the right-hand column; the stretch added
  // before Select keeps Select apart at the bottom.
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(platform::ToQString(caption), this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  AddButton = button("AddButton", "Добавить");
  EditButton = button("EditButton", "Редактировать");
  RemoveButton = button("RemoveButton", "Удалить");
  buttons->addStretch(1);
  SelectButton = button("SelectButton", "Выбрать");
  layout->addLayout(buttons);

  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(EditButton, &QPushButton::clicked, this, [this] { EditButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(SelectButton, &QPushButton::clicked, this, [this] { SelectButtonClick(); });
  connect(TemplatesListBox, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  // A double click chooses only when Select is shown and enabled, so on the options page, where
  // Select is hidden, it does nothing.
  connect(TemplatesListBox, &QListWidget::itemDoubleClicked, this, [this] {
    if (SelectButton->isVisible() && SelectButton->isEnabled()) SelectButtonClick();
  });
  // The list is still empty here, so Edit, Remove and Select start disabled.
  UpdateButtons();
}

// SubFolder is appended to ConfigDir with a trailing slash, e.g. ConfigDir + "Docs/", so file
// names are appended directly.
std::string TReportTemplatesForm::Folder() const { return Options.ConfigDir + SubFolder + "/"; }

// FItems and the list rows are rebuilt together in the same order, so a list row number is an
// index into FItems; Selected depends on this.
void TReportTemplatesForm::FillTemplates() {
  const std::string folder = Folder();
  FItems.clear();
  TemplatesListBox->clear();
  for (const std::string& name : TReporter::ListTemplates(folder)) {
    std::string caption;
    // GetTemplateCaption leaves caption empty when the template cannot be read or has no Caption;
    // the row then shows only the file name.
    FReporter.GetTemplateCaption("file://" + folder + name, caption);
    TTemplateItem item{name, folder + name, std::string(StringTools::Trim(caption))};
    // A template "a.frf" with caption "Invoice" is listed as "a.frf (Invoice)".
    TemplatesListBox->addItem(platform::ToQString(item.Caption.empty() ? name : name + " (" + item.Caption + ")"));
    FItems.push_back(std::move(item));
  }
  // Clearing the list drops the current row, so the buttons are refreshed after refilling.
  UpdateButtons();
}

const TReportTemplatesForm::TTemplateItem* TReportTemplatesForm::Selected() const {
  const int row = TemplatesListBox->currentRow();
  // currentRow is -1 with nothing selected; the upper bound also guards a row that FItems does not
  // have.
  return row >= 0 && row < int(FItems.size()) ? &FItems[row] : nullptr;
}

void TReportTemplatesForm::UpdateButtons() {
  const bool selected = Selected() != nullptr;
  SelectButton->setEnabled(selected);
  EditButton->setEnabled(selected);
  RemoveButton->setEnabled(selected);
}

bool TReportTemplatesForm::Execute(std::string& fileName) {
  FillTemplates();
  // The match is exact and case-sensitive; with no match no row is current and Select stays
  // disabled.
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].FileName == fileName) TemplatesListBox->setCurrentRow(int(i));
  UpdateButtons();
  // SelectedFile is set only by SelectButtonClick just before accept, so on Accepted it holds the
  // chosen name.
  if (exec() != QDialog::Accepted) return false;
  fileName = SelectedFile;
  return true;
}

void TReportTemplatesForm::AddButtonClick() {
  const std::optional<std::string> source = platform::ChooseFile(
      {platform::TFileDialogKind::Open, "", platform::DesktopFolder(), "*.frf (*.frf *.FRF)", "frf", this});
  if (!source) return;
  const std::size_t slash = source->find_last_of('/');
  // The copy keeps the source's own file name; a path without a slash is used whole as the name.
  const std::string target = Folder() + (slash == std::string::npos ? *source : source->substr(slash + 1));
  // An existing file of that name is replaced only after a Yes; No leaves the folder untouched.
  if (platform::FileExists(target) &&
      !platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::YesNo, "Добавление шаблона",
                         "Файл с таким именем уже существует.\nЗаменить шаблон?", this}))
    return;
  // A failed copy is only logged; the list is refilled either way, so it shows what the folder
  // actually holds.
  if (!CopyTemplate(*source, target)) Logger.Warning("Шаблон %s не скопирован в %s +LE", source->c_str(), target.c_str());
  FillTemplates();
}

void TReportTemplatesForm::EditButtonClick() {
  const TTemplateItem* item = Selected();
  if (!item) return;
  TReportData data;
  data.TemplateUrl = "file://" + item->Path;
  // Make with this mode skips opening a data source and passes data straight to the report form;
  // the list is refilled afterwards so a changed caption shows.
  data.Mode = 2;
  TReportResult result;
  FReporter.Make(data, result);
  FillTemplates();
}

void TReportTemplatesForm::RemoveButtonClick() {
  const TTemplateItem* item = Selected();
  if (!item) return;
  if (!platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::YesNo, "Удаление шаблона",
                         "Удалить шаблон '" + item->FileName + "'?", this}))
    return;
  // The list is refilled even when deletion fails, so the file stays listed if it is still there.
  if (!platform::DeleteFile(item->Path)) Logger.Warning("Шаблон %s не удалён +LE", item->Path.c_str());
  FillTemplates();
}

void TReportTemplatesForm::SelectButtonClick() {
  const TTemplateItem* item = Selected();
  if (!item) return;
  // Only the name without the folder is handed back; callers resolve it against Folder.
  SelectedFile = item->FileName;
  accept();
}

QWidget* CreateReportTemplatesPage(IReporter& reporter) {
  auto* page = new TReportTemplatesForm(reporter);
  // Qt::Widget lets the dialog be embedded as a page instead of opening as its own window.
  page->setWindowFlags(Qt::Widget);
  page->SubFolder = "Reports";
  page->SelectButton->hide();
  // SubFolder must be set before filling, because Folder reads it.
  page->FillTemplates();
  return page;
}
