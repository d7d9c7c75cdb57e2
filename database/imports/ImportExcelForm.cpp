// The spreadsheet import window.
#include "database/imports/ImportExcelForm.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/Logger.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {
// Caption of both message boxes that the import can show.
constexpr const char* AppTitle = "Комплекс РЛК";
}

// Lays the window out top to bottom: the file name in bold, the button, the row count, then the
// report, which takes the spare height. OnRow is set here, so every import run from this window
// updates CountLbl.
TImportExcelForm::TImportExcelForm(CppSQLite3DB& db, QWidget* parent) : QDialog(parent), Import(db) {
  setWindowTitle(platform::ToQString("Импорт справочника моделей из Excel"));
  auto* layout = new QVBoxLayout(this);
  FileNameLbl = new QLabel(this);
  QFont bold = FileNameLbl->font();
  bold.setBold(true);
  FileNameLbl->setFont(bold);
  layout->addWidget(FileNameLbl);
  ImportBtn = new QPushButton(platform::ToQString("Выполнить"), this);
  layout->addWidget(ImportBtn, 0, Qt::AlignLeft);
  CountLbl = new QLabel(this);
  layout->addWidget(CountLbl);
  DetailsMemo = new QPlainTextEdit(this);
  DetailsMemo->setReadOnly(true);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(DetailsMemo, 1);
  connect(ImportBtn, &QPushButton::clicked, this, [this] { ImportBtnClick(); });
  Import.OnRow = [this](int processed) {
    CountLbl->setText(platform::ToQString("Обработано строк : " + std::to_string(processed)));
    // The import runs on the GUI thread, so events are processed after each row to let the count
    // repaint. Because clicks are delivered here too, the button is disabled before the import
    // starts.
    QApplication::processEvents();
  };
}

bool TImportExcelForm::Execute() {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Open;
  request.Caption = "Выбор импортируемого файла";
  request.Filter = "файлы Microsoft Excel (*.xls *.xlsx)";
  request.Parent = this;
  const auto file = platform::ChooseFile(request);
  if (!file) return false;
  FileName = *file;
  FileNameLbl->setText(platform::ToQString(FileName));
  // Clears the report of any earlier import before the window is shown.
  DetailsMemo->clear();
  return exec() == QDialog::Accepted;
}

void TImportExcelForm::ImportBtnClick() {
  ImportBtn->setEnabled(false);
  try {
    Import.ImportModels(FileName);
    platform::Information(AppTitle, "Импорт данных выполнен.");
  } catch (const std::exception& e) {
    // The exception text and the report gathered so far are both logged before the operator is
    // warned.
    Logger.Error("ImportData() error: %s", e.what());
    Logger.Error("ImportData() details: \n%s", Import.Details.c_str());
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle,
                      "Возник сбой при импорте данных.\nОбратитесь к разработчику программы."});
  }
  // The report is shown after a success and after a failure alike. It is scrolled to its end so
  // that its last lines are in view.
  DetailsMemo->setPlainText(platform::ToQString(Import.Details));
  DetailsMemo->moveCursor(QTextCursor::End);
  DetailsMemo->ensureCursorVisible();
}
