/*
 * Builds the options page that lists document templates. Each "DocTemplate." section of ConfigIni
 * not marked report=1 becomes a grid row showing its code, caption and template file, plus the
 * next-number counter read from IniFile's [DocCounters]. Every button handler takes its code from
 * CurrentCode, writes the affected ini file at once and ends with FillDocsGrid. FillDocsGrid
 * rebuilds the rows and runs UpdateButtons, which enables the row commands only for a real
 * document. The handlers open their dialogs only through the EditDocument, AskCounter and
 * PickTemplate function members, so those dialogs can be swapped without touching the handlers.
 */
#include "journal/reportvars/DocsOptionsForm.h"

// The grid is rebuilt from the ini files after every command; a row carries its code in the
// user data of its first cell. A counter is accepted only as a positive whole number, so a
// typing slip cannot restart the official numbering of a document.

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "core/Options.h"
#include "core/StringTools.h"
#include "journal/reports/ReportTemplatesForm.h"
#include "journal/reportvars/DocEditForm.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

// The prefix is matched only at the very start of a section name (rfind at position 0), so
// "DocTemplate.5" counts and "XDocTemplate.5" does not.
const std::string SectionPrefix = "DocTemplate.";
constexpr int RowHeightPx = 18;
// These are fixed widths for the code and counter columns; FitColumns shares what is left of the
// viewport between the name and template columns.
constexpr int CodeColumnPx = 40;
constexpr int CounterColumnPx = 70;

// Ini texts and this file's literals pass through Cp1251ToUtf8 before reaching Qt, and typed
// answers pass back through Utf8ToCp1251 before being written, so the ini files stay in one
// encoding.
QString FromText(const std::string& text1251) { return QString::fromStdString(platform::Cp1251ToUtf8(text1251)); }
std::string ToText(const QString& text) { return platform::Utf8ToCp1251(text.toStdString()); }
// This is the key of a document's counter in [DocCounters]; code 7 gives "doc.7".
std::string CounterKey(int code) { return "doc." + std::to_string(code); }

// A positive whole number in plain decimal digits.
bool IsCounter(const std::string& text) {
  // Empty text is refused here because stol would throw on it. Capping the length at 9 digits
  // keeps the value below 1,000,000,000, inside a 32-bit long, so stol cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // All characters are digits by this point, so only all-zero texts such as "0" or "000" are
  // refused here.
  return std::stol(text) > 0;
}

}  // namespace

// Lays out the grid and six buttons, wires them to the handlers, installs the default dialogs and
// fills the grid once. FReporter is read only by PickTemplate, and a null reporter is accepted.
TDocsOptionsForm::TDocsOptionsForm(IReporter* reporter, QWidget* parent) : QWidget(parent), FReporter(reporter) {
  setObjectName("DocsOptionsForm");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(FromText("Документы"), this), 0, 0, 1, 3);
  DocsStringGrid = new QTableWidget(this);
  DocsStringGrid->setObjectName("DocsStringGrid");
  DocsStringGrid->setColumnCount(4);
  DocsStringGrid->setHorizontalHeaderLabels(
      {FromText(" Код"), FromText(" Наименование"), FromText(" Шаблон"), FromText(" Счетчик")});
  DocsStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DocsStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DocsStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DocsStringGrid->verticalHeader()->hide();
  DocsStringGrid->verticalHeader()->setDefaultSectionSize(RowHeightPx);
  DocsStringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DocsStringGrid->horizontalHeader()->setStretchLastSection(false);
  DocsStringGrid->setColumnWidth(0, CodeColumnPx);
  DocsStringGrid->setColumnWidth(3, CounterColumnPx);
  // The filter watches the viewport rather than the table because the viewport's width is what
  // FitColumns divides.
  DocsStringGrid->viewport()->installEventFilter(this);
  layout->addWidget(DocsStringGrid, 1, 0, 1, 3);
  // Two rows of three: six buttons in one row do not fit the options dialog on an 800-wide screen.
  auto button = [this, layout](QPushButton*& b, const char* name, const char* text, int row, int column) {
    // The button is stored through the reference, so each member pointer is set before the connect
    // calls below use it.
    b = new QPushButton(FromText(text), this);
    b->setObjectName(name);
    layout->addWidget(b, row, column);
  };
  button(AddDocButton, "AddDocButton", "Добавить", 2, 0);
  button(EditDocButton, "EditDocButton", "Свойства", 2, 1);
  button(RemoveDocButton, "RemoveDocButton", "Удалить", 2, 2);
  button(EditSnButton, "EditSnButton", "Изменить счётчик", 3, 0);
  button(SetTemplateButton, "SetTemplateButton", "Выбрать шаблон", 3, 1);
  button(ResetTemplateButton, "ResetTemplateButton", "Не оформлять", 3, 2);
  SetTemplateButton->setToolTip(FromText("Установить для выбранного в таблице документа выбранный шаблон."));
  connect(AddDocButton, &QPushButton::clicked, this, &TDocsOptionsForm::AddDocButtonClick);
  connect(EditDocButton, &QPushButton::clicked, this, &TDocsOptionsForm::EditDocButtonClick);
  connect(RemoveDocButton, &QPushButton::clicked, this, &TDocsOptionsForm::RemoveDocButtonClick);
  connect(EditSnButton, &QPushButton::clicked, this, &TDocsOptionsForm::EditSnButtonClick);
  connect(SetTemplateButton, &QPushButton::clicked, this, &TDocsOptionsForm::SetTemplateButtonClick);
  connect(ResetTemplateButton, &QPushButton::clicked, this, &TDocsOptionsForm::ResetTemplateButtonClick);
  // Double-clicking any cell runs the template picker for that row, just like the Выбрать шаблон
  // button.
  connect(DocsStringGrid, &QTableWidget::cellDoubleClicked, this, [this] { SetTemplateButtonClick(); });
  // Keeps the enabled state in step when the current row moves onto or off a row whose code is not
  // positive.
  connect(DocsStringGrid, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });

  // The property dialog lives on the stack for a single call. Its Execute result is returned, but
  // both edit handlers refill the grid whether it was saved or not.
  EditDocument = [this](int code) { return TDocEditForm(this).Execute(code); };
  AskCounter = [this](const std::string& text) -> std::optional<std::string> {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, FromText("Изменение счётчика"),
                                                 FromText("Номер следующего документа:"), QLineEdit::Normal,
                                                 FromText(text), &ok);
    // Cancel gives nullopt; an accepted answer, even an empty one, is converted back for the ini
    // file and checked by the caller.
    return ok ? std::optional<std::string>(ToText(answer)) : std::nullopt;
  };
  PickTemplate = [this](std::string& fileName) {
    // With no reporter there is nothing to pick from, so the command reports "not chosen" and the
    // stored file stays as it was.
    if (!FReporter) return false;
    TReportTemplatesForm picker(*FReporter, this);
    // The picker is limited to the Docs subfolder; Execute may overwrite fileName with the chosen
    // path.
    picker.SubFolder = "Docs";
    return picker.Execute(fileName);
  };
  FillDocsGrid();
}

void TDocsOptionsForm::FillDocsGrid() {
  // The current row is remembered before clearing so the same position can be reselected after the
  // rebuild.
  const int current = DocsStringGrid->currentRow();
  DocsStringGrid->clearContents();
  // One row always remains. With no documents it is a blank row whose user data is 0, so
  // CurrentCode returns 0 and every row command is disabled.
  DocsStringGrid->setRowCount(1);
  auto setCell = [this](int row, int column, const std::string& text) {
    DocsStringGrid->setItem(row, column, new QTableWidgetItem(FromText(text)));
  };
  for (int column = 0; column < 4; ++column) setCell(0, column, "");
  DocsStringGrid->item(0, 0)->setData(Qt::UserRole, 0);
  int row = 0;
  if (ConfigIni)
    for (const std::string& section : ConfigIni->ReadSections()) {
      // Sections flagged report=1 describe reports rather than documents and are skipped.
      if (section.rfind(SectionPrefix, 0) != 0 || ConfigIni->ReadBool(section, "report", false)) continue;
      const int code = DocTemplateCode(section);
      // Row 0 already exists, so the grid grows only from the second document on.
      if (row > 0) DocsStringGrid->setRowCount(row + 1);
      setCell(row, 0, std::to_string(code));
      setCell(row, 1, ConfigIni->ReadString(section, "caption", ""));
      setCell(row, 2, ConfigIni->ReadString(section, "file", ""));
      // A document with no stored counter shows 1, the same default that EditSnButtonClick offers
      // for editing.
      setCell(row, 3, IniFile ? IniFile->ReadString("DocCounters", CounterKey(code), "1") : "1");
      DocsStringGrid->item(row, 0)->setData(Qt::UserRole, code);
      ++row;
    }
  // If the remembered row no longer exists, the first row becomes current. For example, current
  // row 2 with only two rows left after a removal falls back to row 0.
  DocsStringGrid->setCurrentCell(current >= 0 && current < DocsStringGrid->rowCount() ? current : 0, 0);
  FitColumns();
  UpdateButtons();
}

int TDocsOptionsForm::CurrentCode() const {
  const int row = DocsStringGrid->currentRow();
  const QTableWidgetItem* item = row >= 0 ? DocsStringGrid->item(row, 0) : nullptr;
  // The code is read from the user data, not the cell text, so a missing item or the placeholder
  // row gives 0.
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TDocsOptionsForm::UpdateButtons() {
  // Code 0 marks the blank placeholder row, so on it every command except Add is disabled.
  const bool isDocument = CurrentCode() > 0;
  for (QPushButton* b : {EditDocButton, RemoveDocButton, EditSnButton, SetTemplateButton, ResetTemplateButton})
    b->setEnabled(isDocument);
}

void TDocsOptionsForm::FitColumns() {
  const int width = DocsStringGrid->viewport()->width();
  // With a 400-pixel viewport and the default widths, rest = 400 - 40 - 70 - 2 = 288. The template
  // column then gets 144 and the name column 288 - 144 - 4 = 140.
  const int rest = width - DocsStringGrid->columnWidth(0) - DocsStringGrid->columnWidth(3) - 2;
  DocsStringGrid->setColumnWidth(2, std::max(0, rest / 2));
  DocsStringGrid->setColumnWidth(1, std::max(0, rest - rest / 2 - 4));
}

bool TDocsOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DocsStringGrid->viewport() && event->type() == QEvent::Resize) FitColumns();
  // The base result is returned, so the resize still reaches the viewport.
  return QWidget::eventFilter(watched, event);
}

void TDocsOptionsForm::AddDocButtonClick() {
  // Code 0 asks the dialog for a new document; the grid is refilled whether or not anything was
  // saved.
  EditDocument(0);
  FillDocsGrid();
}

void TDocsOptionsForm::EditDocButtonClick() {
  if (const int code = CurrentCode(); code > 0) EditDocument(code);
  FillDocsGrid();
}

void TDocsOptionsForm::RemoveDocButtonClick() {
  const int code = CurrentCode();
  if (code > 0 && ConfigIni) {
    // Only the ConfigIni section is erased; the document's counter in IniFile's [DocCounters] is
    // left in place.
    ConfigIni->EraseSection(SectionPrefix + std::to_string(code));
    ConfigIni->UpdateFile();
  }
  FillDocsGrid();
}

void TDocsOptionsForm::EditSnButtonClick() {
  const int code = CurrentCode();
  if (code <= 0 || !IniFile) return;
  // The dialog is prefilled with the stored counter, or "1" when none is stored.
  const std::string old = IniFile->ReadString("DocCounters", CounterKey(code), "1");
  const std::optional<std::string> typed = AskCounter(old);
  if (!typed) return;
  // Surrounding blanks are trimmed before the check, so " 25 " is stored as "25".
  const std::string text(StringTools::Trim(*typed));
  // A value such as "0", "-3" or "12a" leaves the stored counter untouched and only shows a
  // warning.
  if (!IsCounter(text)) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Изменение счётчика",
                      "Номер следующего документа должен быть целым положительным числом. Счётчик не изменён.",
                      this});
    return;
  }
  IniFile->WriteString("DocCounters", CounterKey(code), text);
  SaveIni();
  FillDocsGrid();
}

void TDocsOptionsForm::SetTemplateButtonClick() {
  const int code = CurrentCode();
  if (code <= 0 || !ConfigIni) return;
  // The stored file name is passed in so the picker can preselect it.
  std::string fileName = ConfigIni->ReadString(SectionPrefix + std::to_string(code), "file", "");
  if (!PickTemplate(fileName)) return;
  const std::size_t slash = fileName.find_last_of("/\\");
  SetTemplateFile(slash == std::string::npos ? fileName : fileName.substr(slash + 1));
}

void TDocsOptionsForm::ResetTemplateButtonClick() {
  // An empty file name clears the template, which then shows as an empty Шаблон cell.
  if (CurrentCode() > 0) SetTemplateFile("");
}

void TDocsOptionsForm::SetTemplateFile(const std::string& fileName) {
  if (!ConfigIni) return;
  // CurrentCode is read again here; both callers have already checked that it is positive.
  ConfigIni->WriteString(SectionPrefix + std::to_string(CurrentCode()), "file", fileName);
  ConfigIni->UpdateFile();
  FillDocsGrid();
}

// The reporter may be null, in which case the template command never changes the stored file.
QWidget* CreateDocsOptionsPage(IReporter* reporter) { return new TDocsOptionsForm(reporter); }
