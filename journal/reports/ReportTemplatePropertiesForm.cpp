// The template properties dialog: the JSON is read into the controls and written back from
// them when the operator saves.
#include "journal/reports/ReportTemplatePropertiesForm.h"

#include "core/Logger.h"
#include "platform/FileIO.h"
#include "platform/Files.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// A fixed-pitch font, no wrapping and scroll bars that are always on keep SQL, CSV and macro lines
// laid out as they were written.
QPlainTextEdit* MakeMemo(QWidget* page, const char* name) {
  auto* memo = new QPlainTextEdit(page);
  memo->setObjectName(name);
  memo->setFont(QFont("Courier New"));
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// Memo texts are kept with CR LF line ends, as the templates store them.
std::string MemoText(const QPlainTextEdit* memo) {
  // Each LF gets a CR put before it, so "a\nb" becomes "a\r\nb". Properties() hands this form to
  // the template.
  std::string text = platform::FromQString(memo->toPlainText());
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every CR is dropped, not only those before an LF. Together with MemoText, a text with CR LF ends
// comes back unchanged.
void SetMemoText(QPlainTextEdit* memo, const std::string& text) {
  std::string plain;
  for (char c : text)
    if (c != '\r') plain += c;
  memo->setPlainText(platform::ToQString(plain));
}

}  // namespace

TReportTemplatePropertiesForm::TReportTemplatePropertiesForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ReportTemplatePropertiesForm");
  setWindowTitle(platform::ToQString("Свойства шаблона"));
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  CaptionEdit = new QLineEdit(this);
  CaptionEdit->setObjectName("CaptionEdit");
  form->addRow(platform::ToQString("Наименование"), CaptionEdit);
  DataSourceComboBox = new QComboBox(this);
  DataSourceComboBox->setObjectName("DataSourceComboBox");
  // The item order follows SourceVariables 1, SourceSql 2 and SourceJournal 3, so a stored value
  // is the item index plus one.
  for (const char* item : {"Набор переменных", "SQL-запрос", "Набор записей журнала"})
    DataSourceComboBox->addItem(platform::ToQString(item));
  form->addRow(platform::ToQString("Источник данных"), DataSourceComboBox);
  OutputFormatComboBox = new QComboBox(this);
  OutputFormatComboBox->setObjectName("OutputFormatComboBox");
  // The item order follows OutputReport 1 and OutputCsv 2.
  OutputFormatComboBox->addItem("FreeReport");
  OutputFormatComboBox->addItem("CSV");
  form->addRow(platform::ToQString("Выходной формат"), OutputFormatComboBox);
  layout->addLayout(form);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  // The pages are made once and parented to PageControl. UpdatePages only adds them to and removes
  // them from the tabs.
  SqlPage = new QWidget(PageControl);
  (new QVBoxLayout(SqlPage))->addWidget(SqlMemo = MakeMemo(SqlPage, "SqlMemo"));
  CsvPage = new QWidget(PageControl);
  (new QVBoxLayout(CsvPage))->addWidget(CsvMemo = MakeMemo(CsvPage, "CsvMemo"));
  MacrosPage = new QWidget(PageControl);
  auto* macrosLayout = new QVBoxLayout(MacrosPage);
  auto* toolBar = new QToolBar(MacrosPage);
  LoadMacrosToolButton = new QToolButton(toolBar);
  LoadMacrosToolButton->setObjectName("LoadMacrosToolButton");
  LoadMacrosToolButton->setText(platform::ToQString("Загрузить"));
  SaveMacrosToolButton = new QToolButton(toolBar);
  SaveMacrosToolButton->setObjectName("SaveMacrosToolButton");
  SaveMacrosToolButton->setText(platform::ToQString("Сохранить"));
  toolBar->addWidget(LoadMacrosToolButton);
  toolBar->addWidget(SaveMacrosToolButton);
  macrosLayout->addWidget(toolBar);
  macrosLayout->addWidget(MacrosMemo = MakeMemo(MacrosPage, "MacrosMemo"));
  layout->addWidget(PageControl, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* okButton = new QPushButton(platform::ToQString("Сохранить"), this);
  okButton->setObjectName("OkButton");
  auto* cancelButton = new QPushButton(platform::ToQString("Отмена"), this);
  cancelButton->setObjectName("CancelButton");
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  layout->addLayout(buttons);

  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Each change of either box rebuilds the tabs, so the SQL and CSV pages appear and vanish with
  // the choice.
  connect(DataSourceComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdatePages(); });
  connect(OutputFormatComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdatePages(); });
  connect(LoadMacrosToolButton, &QToolButton::clicked, this, [this] { LoadMacrosToolButtonClick(); });
  connect(SaveMacrosToolButton, &QToolButton::clicked, this, [this] { SaveMacrosToolButtonClick(); });
  // Run once, so the starting state (first item in both boxes) shows only the Macros tab.
  UpdatePages();
}

// The JSON is read leniently into the controls. On accept it is replaced with the compact JSON of
// the controls, which always has all six members. On cancel it is left as it was and false is
// returned.
bool TReportTemplatePropertiesForm::Execute(std::string& json, QWidget* parent) {
  TReportTemplatePropertiesForm form(parent);
  TReportTemplateProperties properties;
  properties.LoadJson(json);
  form.SetProperties(properties);
  if (form.exec() != QDialog::Accepted) return false;
  json = form.Properties().SaveJson();
  return true;
}

void TReportTemplatePropertiesForm::SetProperties(const TReportTemplateProperties& p) {
  CaptionEdit->setText(platform::ToQString(p.Caption));
  SetMemoText(SqlMemo, p.Sql);
  SetMemoText(CsvMemo, p.CsvColumns);
  SetMemoText(MacrosMemo, p.Macros);
  // The stored number minus one selects the item, so SourceSql 2 selects index 1. Properties()
  // adds the one back.
  DataSourceComboBox->setCurrentIndex(p.DataSource - 1);
  OutputFormatComboBox->setCurrentIndex(p.OutputFormat - 1);
  UpdatePages();
}

// Every field is read, including memos on pages that are not shown as tabs. So SQL typed before
// the source is switched away is still saved.
TReportTemplateProperties TReportTemplatePropertiesForm::Properties() const {
  TReportTemplateProperties p;
  p.Caption = platform::FromQString(CaptionEdit->text());
  p.Sql = MemoText(SqlMemo);
  p.CsvColumns = MemoText(CsvMemo);
  p.Macros = MemoText(MacrosMemo);
  p.DataSource = DataSourceComboBox->currentIndex() + 1;
  p.OutputFormat = OutputFormatComboBox->currentIndex() + 1;
  return p;
}

// The SQL tab is added only for the "SQL-запрос" item (index 1) and the CSV tab only for CSV
// output (index 1). Macros is always added last.
void TReportTemplatePropertiesForm::UpdatePages() {
  // QTabWidget::clear removes the tabs but does not delete the page widgets, so the same pages and
  // their texts can be added again.
  PageControl->clear();
  if (DataSourceComboBox->currentIndex() == 1) PageControl->addTab(SqlPage, platform::ToQString("SQL-запрос"));
  if (OutputFormatComboBox->currentIndex() == 1) PageControl->addTab(CsvPage, "CSV");
  PageControl->addTab(MacrosPage, "Macros");
}

void TReportTemplatePropertiesForm::LoadMacrosToolButtonClick() {
  const std::optional<std::string> file =
      platform::ChooseFile({platform::TFileDialogKind::Open, "", "", "*.pas (*.pas)", "", this});
  if (!file) return;
  // A file that cannot be read leaves the memo unchanged, and no message is shown. A loaded text
  // goes through SetMemoText, so its CRs are dropped.
  if (const std::optional<std::string> text = platform::ReadWholeFile(*file)) SetMemoText(MacrosMemo, *text);
}

void TReportTemplatePropertiesForm::SaveMacrosToolButtonClick() {
  const std::optional<std::string> file =
      platform::ChooseFile({platform::TFileDialogKind::Save, "", "macros", "*.pas (*.pas)", "pas", this});
  if (!file) return;
  const std::string text = MemoText(MacrosMemo);
  // Binary mode writes the CR LF ends from MemoText unchanged.
  std::FILE* f = platform::OpenStream(*file, "wb");
  // Success needs the file opened and every byte written. A short write counts as failure, and
  // failure is only logged as a warning.
  const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) std::fclose(f);
  if (!ok) Logger.Warning("Макросы не сохранены в %s", file->c_str());
}

void TReportTemplatePropertiesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each time the dialog is shown, the caption is selected and focused, so typing replaces it.
  CaptionEdit->selectAll();
  CaptionEdit->setFocus();
}
