// The CSV export window.
// IDLE -> EXPORTING [StartBtnClick] -> closed with OK when the file is complete (said with its
// count of records and its file), closed with Cancel after an error (shown) or when CancelBtn set
// FCancelled (the loop stops after the record in hand; the lines written so far stay in the
// file). Without a chosen column the start is refused with a word and nothing is written.
// The file dialog has the operator confirm a file that exists, so the export replaces it.
#include "journal/exports/ExportCSVForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "core/CsvFieldWriter.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "journal/exports/SelectedRecords.h"
#include "journal/reports/CsvReport.h"
#include "journal/reports/IReporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "platform/FileIO.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

constexpr const char* Caption = "Экспорт в формат CSV (Excel)";
constexpr const char* NoColumnsText =
    "Не выбран ни один столбец отчёта.\nДобавьте поля из списка «Доступные поля» кнопкой «<» и нажмите «Старт».";
// The same limit, 1 << 20 = 1048576 bytes, is passed to ReadFileUpTo for both the saved column
// list and the variables list.
constexpr std::size_t MaxListFileBytes = 1 << 20;

// The file's lines (CR LF or LF; a last line break adds no empty line), or nullopt with the reason.
std::optional<std::vector<std::string>> FileLines(const std::string& fileName, bool trim, std::string& error) {
  // On a read failure, error holds the reason and the caller gets nullopt.
  const std::optional<std::string> text = platform::ReadFileUpTo(fileName, MaxListFileBytes, error);
  if (!text) return std::nullopt;
  std::string plain;
  // Every CR is dropped before splitting, so "A\r\nB\r\n" becomes "A\nB\n"; a stray CR inside a
  // line disappears as well.
  for (char c : *text)
    if (c != '\r') plain += c;
  std::vector<std::string> lines;
  StringTools::Split(plain, "\n", lines, true);
  // Only the variables list is trimmed. Each line loses its surrounding spaces and the lines left
  // empty are erased, so "  X \n\n" yields just "X". Saved column names are kept exactly as
  // written.
  if (trim) {
    for (std::string& line : lines) line = std::string(StringTools::Trim(line));
    std::erase(lines, std::string());
  }
  return lines;
}

// Adds every name in file order, duplicates included; only AddButtonClick checks for a name
// already present.
void FillList(QListWidget* list, const std::vector<std::string>& names) {
  for (const std::string& name : names) list->addItem(platform::ToQString(name));
}

// Compares item texts exactly and linearly, so a variable can be added to the columns only once
// through AddButtonClick.
bool HasItem(const QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return true;
  return false;
}

}  // namespace

TExportCSVForm::TExportCSVForm(IReporter& reporter, std::string fileName1251, QWidget* parent)
    : QDialog(parent, Qt::Tool), FReporter(reporter), FFileName(std::move(fileName1251)) {
  setObjectName("ExportCSVForm");
  setWindowTitle(platform::ToQString(Caption));
  resize(520, 420);
  auto* layout = new QGridLayout(this);
  ProgressLbl = new QLabel(platform::ToQString("Для запуска экспорта нажмите кнопку 'Старт'."), this);
  ColumnsListBox = new QListWidget(this);
  VariablesListBox = new QListWidget(this);
  AddButton = new QToolButton(this);
  RemoveButton = new QToolButton(this);
  UpButton = new QPushButton(platform::ToQString("Вверх"), this);
  DownButton = new QPushButton(platform::ToQString("Вниз"), this);
  StartBtn = new QPushButton(platform::ToQString("Старт"), this);
  CancelBtn = new QPushButton(platform::ToQString("Отмена"), this);
  ProgressLbl->setObjectName("ProgressLbl");
  ColumnsListBox->setObjectName("ColumnsListBox");
  VariablesListBox->setObjectName("VariablesListBox");
  AddButton->setObjectName("AddButton");
  RemoveButton->setObjectName("RemoveButton");
  UpButton->setObjectName("UpButton");
  DownButton->setObjectName("DownButton");
  StartBtn->setObjectName("StartBtn");
  CancelBtn->setObjectName("CancelBtn");
  AddButton->setText("<");
  RemoveButton->setText(">");
  AddButton->setToolTip(platform::ToQString("Добавить поле в отчёт"));
  RemoveButton->setToolTip(platform::ToQString("Удалить столбец из отчёта"));
  for (QListWidget* list : {ColumnsListBox, VariablesListBox}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With auto-default off, focusing these buttons does not make them the Enter target, so StartBtn
  // stays the default.
  for (QPushButton* button : {UpButton, DownButton, CancelBtn}) button->setAutoDefault(false);
  StartBtn->setDefault(true);  // Enter starts the export, never moves a column

  layout->addWidget(ProgressLbl, 0, 0, 1, 3);
  layout->addWidget(new QLabel(platform::ToQString("Столбцы отчёта"), this), 1, 0);
  layout->addWidget(new QLabel(platform::ToQString("Доступные поля"), this), 1, 2);
  // Both lists span rows 2 to 5, and row 5 takes the stretch, so the lists get any extra height of
  // the window.
  layout->addWidget(ColumnsListBox, 2, 0, 4, 1);
  layout->addWidget(AddButton, 2, 1);
  layout->addWidget(RemoveButton, 3, 1);
  layout->addWidget(VariablesListBox, 2, 2, 4, 1);
  auto* moves = new QHBoxLayout;
  moves->addWidget(UpButton);
  moves->addWidget(DownButton);
  moves->addStretch();
  layout->addLayout(moves, 6, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(StartBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons, 6, 2);
  layout->setRowStretch(5, 1);

  std::string error;
  // A missing or unreadable column file only leaves the columns empty; its error text is
  // overwritten by the next read.
  if (const auto columns = FileLines(Options.ConfigDir + "export_csv.txt", false, error)) FillList(ColumnsListBox, *columns);
  const std::string variablesFile = Options.ExeDir + "variables.txt";
  const auto variables = FileLines(variablesFile, true, error);
  // The exception leaves the constructor, so Execute never shows the window and its caller
  // receives the error.
  if (!variables) throw std::runtime_error("Не удалось прочитать файл \"" + variablesFile + "\": " + error);
  FillList(VariablesListBox, *variables);

  // Lets eventFilter take Delete and Ctrl+Up/Down while the columns list has focus.
  ColumnsListBox->installEventFilter(this);
  connect(AddButton, &QToolButton::clicked, this, [this] { AddButtonClick(); });
  connect(VariablesListBox, &QListWidget::itemDoubleClicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QToolButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(UpButton, &QPushButton::clicked, this, [this] { UpButtonClick(); });
  connect(DownButton, &QPushButton::clicked, this, [this] { DownButtonClick(); });
  connect(StartBtn, &QPushButton::clicked, this, [this] { StartBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

// A cancelled file dialog returns false before any window is built. Accepted comes only from
// StartBtnClick's accept() after a finished export.
bool TExportCSVForm::Execute(IReporter& reporter, QWidget* parent) {
  const std::optional<std::string> fileName = platform::ChooseFile(
      {platform::TFileDialogKind::Save, "Укажите имя файла", ProposedCsvFile("rep"),
       "Файлы CSV (*.csv *.CSV)", "csv", parent});
  if (!fileName) return false;
  TExportCSVForm form(reporter, *fileName, parent);
  return form.exec() == QDialog::Accepted;
}

// List order is the CSV column order and the order saved to export_csv.txt.
std::vector<std::string> TExportCSVForm::Columns() const {
  std::vector<std::string> columns;
  for (int i = 0; i < ColumnsListBox->count(); ++i) columns.push_back(platform::FromQString(ColumnsListBox->item(i)->text()));
  return columns;
}

void TExportCSVForm::AddButtonClick() {
  // Walks the variables list top to bottom, so several selected fields are appended in list order,
  // not in the order they were clicked.
  for (int i = 0; i < VariablesListBox->count(); ++i) {
    const QListWidgetItem* item = VariablesListBox->item(i);
    if (item->isSelected() && !HasItem(ColumnsListBox, item->text())) ColumnsListBox->addItem(item->text());
  }
}

void TExportCSVForm::RemoveButtonClick() {
  // Runs from the end so the indices of rows not yet visited stay valid after takeItem. The taken
  // item is the caller's to delete.
  for (int i = ColumnsListBox->count() - 1; i >= 0; --i)
    if (ColumnsListBox->item(i)->isSelected()) delete ColumnsListBox->takeItem(i);
}

void TExportCSVForm::UpButtonClick() { MoveCurrentColumn(-1); }
void TExportCSVForm::DownButtonClick() { MoveCurrentColumn(1); }

// With 5 columns, row 2 and step 1 move the item to row 3; row 0 and step -1 give target -1 and
// nothing changes. Reselecting the target keeps the moved column current, so repeated presses keep
// moving it.
void TExportCSVForm::MoveCurrentColumn(int step) {
  const int row = ColumnsListBox->currentRow();
  const int target = row + step;
  if (row < 0 || target < 0 || target >= ColumnsListBox->count()) return;
  QListWidgetItem* item = ColumnsListBox->takeItem(row);
  ColumnsListBox->insertItem(target, item);
  ColumnsListBox->setCurrentRow(target, QItemSelectionModel::Select);
}

bool TExportCSVForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ColumnsListBox || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  // The comma operator runs the action and then returns true, so the key goes no further.
  if (key->key() == Qt::Key_Delete) return RemoveButtonClick(), true;
  if (ctrl && key->key() == Qt::Key_Up) return UpButtonClick(), true;
  if (ctrl && key->key() == Qt::Key_Down) return DownButtonClick(), true;
  return QDialog::eventFilter(watched, event);
}

// Writes CR LF line ends, which FileLines strips again on reading. A failed save is only logged
// and the export goes on.
void TExportCSVForm::SaveColumns(const std::vector<std::string>& columns) const {
  std::string text;
  for (const std::string& column : columns) text += column + "\r\n";
  std::string error;
  if (!platform::ReplaceFileContents(Options.ConfigDir + "export_csv.txt", text, error))
    Logger.Warning("Экспорт CSV: не удаётся сохранить колонки: %s", error.c_str());
}

// The columns are saved before the target file is opened, so the choice survives an export that
// fails. The second line numbers the columns 1..n.
std::size_t TExportCSVForm::ExportRecords() {
  const std::vector<std::string> columns = Columns();
  SaveColumns(columns);
  TCsvFieldWriter file(FFileName, TCsvFieldWriter::TMode::Replace);
  for (const std::string& column : columns) file.Field(column);
  file.EndLine();
  for (std::size_t i = 0; i < columns.size(); ++i) file.Field(std::to_string(i + 1));
  file.EndLine();
  // The total is queried once, for the label only; the loop runs over the ids list, which may
  // differ from the count.
  const std::string suffix = " / " + std::to_string(SelectedRecordTotal("SELECT count(id) as total FROM tmp_selected"));
  const std::vector<int> ids = SelectedRecordIds();
  TJournalVariablesLoader loader(FReporter);
  std::size_t done = 0;
  // Cancel is checked only here. A Cancel click is handled inside processEvents, so the record in
  // hand is finished and written before the loop stops. A variable the record lacks gives an empty
  // field.
  for (int id : ids) {
    if (FCancelled) break;
    loader.Load(id);
    for (const std::string& column : columns) {
      Report::TValue value;
      file.Field(FReporter.GetParam(column, value) ? value.ToText() : std::string());
    }
    file.EndLine();
    ProgressLbl->setText(platform::ToQString(std::to_string(++done) + suffix));
    QApplication::processEvents();
  }
  // Also reached after a Cancel, so the partial file is closed normally.
  file.Close();
  CancelBtn->setText(platform::ToQString("Закрыть"));
  return done;
}

void TExportCSVForm::StartBtnClick() {
  if (ColumnsListBox->count() == 0) {   // a file of bare line ends is of no use to anybody
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, Caption, NoColumnsText, this});
    return;
  }
  // Disabled before the export so a click handled during processEvents cannot start a second
  // export inside the first.
  StartBtn->setEnabled(false);
  FCancelled = false;
  std::size_t written = 0;
  try {
    written = ExportRecords();
  } catch (const std::exception& e) {
    Logger.Error("CSVExport %s", e.what());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, Caption, e.what(), this});
    // Closes with Rejected, so Execute returns false after an error.
    reject();
    return;
  }
  // The window is already rejected by reject(), so no completion message is shown and it is not
  // accepted.
  if (FCancelled) return;
  platform::Prompt({platform::TPromptKind::Information, platform::TPromptButtons::Ok, Caption,
                    "Экспорт завершён.\nЗаписей: " + std::to_string(written) + "\nФайл: " + FFileName, this});
  accept();
}

void TExportCSVForm::CancelBtnClick() { reject(); }

// Cancel, Escape, the title bar's close and an export error all come here. The flag is set before
// closing so a loop still on the stack breaks at its next check.
void TExportCSVForm::reject() {
  FCancelled = true;
  QDialog::reject();
}
