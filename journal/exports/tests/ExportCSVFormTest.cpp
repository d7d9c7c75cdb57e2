// The CSV export window over real records of a real database, read back by python3's csv
// module; the column chooser; the failures the operator must see.
#include "journal/exports/ExportCSVForm.h"

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "journal/exports/tests/ExportsFixture.h"
#include "platform/QtText.h"

namespace {

class ExportCSVFormTest : public TExportsFixture {
 protected:
  // SetUp writes a variables file with a blank line, mixed CR LF and bare LF endings, and blanks
  // around the first name. The ColumnChooser test expects exactly five names, trimmed and in file
  // order, so the form drops empty lines and strips blanks.
  void SetUp() override {
    TExportsFixture::SetUp();
    WriteProgramFile("variables.txt", "  ТЯГАЧ_НОМЕР \r\nКОЛИЧЕСТВО_ОСЕЙ\r\n\r\nСУММА\nКОММЕНТАРИЙ\r\nГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ\r\n");
  }
  std::string Target() { return FFolder.File("выгрузка.csv"); }
  // The saved column list lives under Config/ and is read when the form is built. The second test
  // shows the chosen columns starting from it and the file left byte-for-byte after an export.
  void ChooseColumns(const std::string& lines) { WriteProgramFile("Config/export_csv.txt", lines); }
  std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(platform::FromQString(list->item(i)->text()));
    return out;
  }
  // Only a key press is sent, with no release, and sendEvent delivers it synchronously to that
  // widget. The assertions after each call therefore already see its effect.
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
  }
};

// Rows follow the order of tmp_selected, not the record ids: ids[2] (compensation 0) comes first,
// then ids[0] with 12.5, then ids[1] with the comment. Each row ends in an empty field because
// every line ends with ";" before CR LF.
TEST_F(ExportCSVFormTest, ThreeRecordsReadBackWithPythonCsv) {
  const std::vector<int> ids = ThreeRecords();
  Select({ids[2], ids[0], ids[1]});  // the journal window's display order
  // НЕТ_ТАКОЙ is in no variables file, yet it keeps its header and its number in the second row,
  // and its cells stay empty.
  ChooseColumns("ТЯГАЧ_НОМЕР\r\nГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ\r\nКОММЕНТАРИЙ\r\nНЕТ_ТАКОЙ\r\nСУММА\r\nКОЛИЧЕСТВО_ОСЕЙ\r\n");
  TExportCSVForm form(*FReporter, Target());
  form.StartBtn->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Prompts, std::vector<std::string>{"Экспорт в формат CSV (Excel)|Экспорт завершён.\nЗаписей: 3\nФайл: " +
                                              Target()})
      << "the end is said, with what was written where";
  // After a finished export the progress label reads "written / total", and the cancel button is
  // relabelled to close the window.
  EXPECT_EQ(platform::FromQString(form.ProgressLbl->text()), "3 / 3");
  EXPECT_EQ(platform::FromQString(form.CancelBtn->text()), "Закрыть");
  const std::vector<std::vector<std::string>> expected = {
      {"ТЯГАЧ_НОМЕР", "ГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ", "КОММЕНТАРИЙ", "НЕТ_ТАКОЙ", "СУММА", "КОЛИЧЕСТВО_ОСЕЙ", ""},
      {"1", "2", "3", "4", "5", "6", ""},
      {"A123BC77", "", "", "", "0", "2", ""},
      {" А123ВС77 ", "ООО \"Грузы\"", "", "", "12.5", "3", ""},
      {"Е555КХ50", "", "а; б", "", "0", "2", ""},
  };
  EXPECT_EQ(ReadCsvWithPython(Target()), expected);
  const std::string bytes = ReadFile(platform::OsPath(Target()));
  EXPECT_TRUE(bytes.starts_with("\"ТЯГАЧ_НОМЕР\";\"ГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ\";")) << "code page 1251, quoted";
  // A quote inside a field is doubled inside the quoted field, as in the CSV convention.
  EXPECT_NE(bytes.find("\"ООО \"\"Грузы\"\"\";"), std::string::npos);
  EXPECT_NE(bytes.find(";\"6\";\r\n\"A123BC77\";"), std::string::npos) << "CR LF after the last field";
}

// The file dialog confirms a file that exists ("… уже существует. Заменить его?"): the export
// replaces it, once or twice, and keeps the columns chosen.
TEST_F(ExportCSVFormTest, ExportingIntoAnExistingFileReplacesIt) {
  const std::vector<int> ids = ThreeRecords();
  Select(ids);
  ChooseColumns("СУММА\r\n");
  WriteProgramFile("выгрузка.csv", "\"старое\";\r\n\"содержимое\";\r\n");
  // The target exists before the first run, and the second run writes over the file of the first.
  // Both runs must give the same five rows: header, numbering row "1", then 12.5, 0 and 0 in the
  // selection order.
  for (int run = 0; run < 2; ++run) {
    TExportCSVForm form(*FReporter, Target());
    EXPECT_EQ(Texts(form.ColumnsListBox), std::vector<std::string>{"СУММА"});
    form.AddButtonClick();  // nothing selected: nothing added
    // Selecting an available field without pressing Add must not change the columns written.
    form.VariablesListBox->item(1)->setSelected(true);
    if (run == 1) form.RemoveButtonClick();  // removes nothing: no column is selected
    form.StartBtn->click();
    EXPECT_EQ(ReadCsvWithPython(Target()),
              (std::vector<std::vector<std::string>>{{"СУММА", ""}, {"1", ""}, {"12.5", ""}, {"0", ""}, {"0", ""}}))
        << "run " << run;
  }
  // After two exports the column file still holds just "СУММА\r\n".
  EXPECT_EQ(ReadFile(platform::OsPath(Options.ConfigDir + "export_csv.txt")), "СУММА\r\n");
}

// Without a chosen column the start is refused with a word and nothing is written: the window stays
// open for the columns (a file of bare line ends, one per record, told the operator nothing).
TEST_F(ExportCSVFormTest, NoColumnsIsRefusedWithAWordAndWritesNothing) {
  Select(ThreeRecords());
  ChooseColumns("СУММА\r\n");
  TExportCSVForm form(*FReporter, Target());
  form.show();
  form.ColumnsListBox->item(0)->setSelected(true);
  form.RemoveButtonClick();
  ASSERT_EQ(form.ColumnsListBox->count(), 0);
  form.StartBtn->click();
  EXPECT_EQ(Prompts, std::vector<std::string>{"Экспорт в формат CSV (Excel)|Не выбран ни один столбец отчёта.\n"
                                              "Добавьте поля из списка «Доступные поля» кнопкой «<» и нажмите «Старт»."});
  EXPECT_FALSE(std::filesystem::exists(platform::OsPath(Target()))) << "no file";
  EXPECT_EQ(ReadFile(platform::OsPath(Options.ConfigDir + "export_csv.txt")), "СУММА\r\n") << "the columns kept";
  EXPECT_TRUE(form.isVisible()) << "the window stays for the columns";
  EXPECT_TRUE(form.StartBtn->isEnabled());
  // With a column chosen then, the export runs.
  form.VariablesListBox->item(2)->setSelected(true);
  form.AddButtonClick();
  form.StartBtn->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(ReadCsvWithPython(Target()).size(), 5u);
}

// Each case fails at a different step. A folder that does not exist and a path that is a folder
// fail when the file is opened. /dev/full opens fine but fails every write with ENOSPC, so the
// error must also be caught while writing or closing.
TEST_F(ExportCSVFormTest, TargetThatCannotBeWrittenShowsTheSystemError) {
  Select(ThreeRecords());
  ChooseColumns("СУММА\r\n");
  struct Case {
    std::string File;
    const char* Reason;
  } cases[] = {{FFolder.File("нет/x.csv"), "No such file or directory"},
               {FFolder.File(""), "Is a directory"},
               {"/dev/full", "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    Prompts.clear();
    TExportCSVForm form(*FReporter, c.File);
    form.StartBtn->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    ASSERT_EQ(Prompts.size(), 1u);
    // The reason is looked up as the system's own error text. The prompt is converted from code
    // page 1251 only for the failure message.
    EXPECT_NE(Prompts[0].find(c.Reason), std::string::npos) << platform::Cp1251ToUtf8(Prompts[0]);
    EXPECT_TRUE(Prompts[0].starts_with("Экспорт в формат CSV (Excel)|"));
  }
}

TEST_F(ExportCSVFormTest, CancelDuringTheExportKeepsTheLinesWritten) {
  Select(ThreeRecords());
  ChooseColumns("СУММА\r\n");
  TExportCSVForm form(*FReporter, Target());
  // The timer is queued before the click. The first record's line is already written when the
  // click is handled, and the export stops before the second record, so the file holds the header,
  // the numbering row and 12.5.
  QTimer::singleShot(0, form.CancelBtn, &QPushButton::click);  // runs in the first record's message pass
  form.StartBtn->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(ReadFile(platform::OsPath(Target())), "\"СУММА\";\r\n\"1\";\r\n\"12.5\";\r\n");
}

TEST_F(ExportCSVFormTest, ClosingTheWindowDuringTheExportStopsItLikeCancel) {
  Select(ThreeRecords());
  ChooseColumns("СУММА\r\n");
  const struct {
    const char* name;
    std::function<void(TExportCSVForm&)> close;
  } cases[] = {
      {"Escape", [](TExportCSVForm& form) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&form, &escape);
       }},
      {"the title bar's close", [](TExportCSVForm& form) { form.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case removes the file first, so the expected content cannot come from the previous
    // case.
    std::filesystem::remove(platform::OsPath(Target()));
    TExportCSVForm form(*FReporter, Target());
    // The window is shown so that Escape and close() act on a visible dialog, as they would for
    // the operator.
    form.show();
    // Passing &form as the context object drops the queued call if the form is destroyed before
    // the timer fires.
    QTimer::singleShot(0, &form, [&] { c.close(form); });
    form.StartBtn->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(ReadFile(platform::OsPath(Target())), "\"СУММА\";\r\n\"1\";\r\n\"12.5\";\r\n");
  }
}

// The configured columns A, B and C are kept in the column list although no variable has those
// names.
TEST_F(ExportCSVFormTest, ColumnChooser) {
  ChooseColumns("A\r\nB\r\nC\r\n");
  TExportCSVForm form(*FReporter, Target());
  EXPECT_EQ(Texts(form.VariablesListBox),
            (std::vector<std::string>{"ТЯГАЧ_НОМЕР", "КОЛИЧЕСТВО_ОСЕЙ", "СУММА", "КОММЕНТАРИЙ", "ГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ"}));
  // Items 2 and 0 are selected in that order, but they are appended in list order, ТЯГАЧ_НОМЕР
  // before СУММА.
  form.VariablesListBox->item(2)->setSelected(true);
  form.VariablesListBox->item(0)->setSelected(true);
  form.AddButtonClick();
  form.AddButtonClick();  // already columns: nothing more
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"A", "B", "C", "ТЯГАЧ_НОМЕР", "СУММА"}));

  form.DownButtonClick();  // no current column
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"A", "B", "C", "ТЯГАЧ_НОМЕР", "СУММА"}));
  // Row 1 (B) moves up to row 0. The current row follows it and it stays selected, so the second
  // Up finds it already first.
  form.ColumnsListBox->setCurrentRow(1);
  form.UpButtonClick();
  form.UpButtonClick();  // the first column stays first
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"B", "A", "C", "ТЯГАЧ_НОМЕР", "СУММА"}));
  EXPECT_EQ(form.ColumnsListBox->currentRow(), 0);
  EXPECT_TRUE(form.ColumnsListBox->item(0)->isSelected());
  // Ctrl+Down moves B from row 0 to 1, then to 2, giving A, C, B. The current row ends at 2, not
  // 3, because the list's own handling of the arrow is suppressed.
  Key(form.ColumnsListBox, Qt::Key_Down, Qt::ControlModifier);
  Key(form.ColumnsListBox, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"A", "C", "B", "ТЯГАЧ_НОМЕР", "СУММА"}));
  EXPECT_EQ(form.ColumnsListBox->currentRow(), 2) << "the arrow key itself was consumed";
  form.ColumnsListBox->setCurrentRow(4);
  form.DownButtonClick();  // the last column stays last
  EXPECT_EQ(form.ColumnsListBox->currentRow(), 4);

  form.ColumnsListBox->clearSelection();
  form.ColumnsListBox->item(0)->setSelected(true);
  form.ColumnsListBox->item(3)->setSelected(true);
  form.ColumnsListBox->item(4)->setSelected(true);
  // Delete removes every selected column at once: rows 0, 3 and 4 (A, ТЯГАЧ_НОМЕР, СУММА), leaving
  // C and B.
  Key(form.ColumnsListBox, Qt::Key_Delete);
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"C", "B"}));
  form.VariablesListBox->clearSelection();
  form.VariablesListBox->item(3)->setSelected(true);
  // The signal is emitted directly, so the double-click path adds item 3, КОММЕНТАРИЙ, without a
  // real mouse event.
  emit form.VariablesListBox->itemDoubleClicked(form.VariablesListBox->item(3));
  EXPECT_EQ(Texts(form.ColumnsListBox), (std::vector<std::string>{"C", "B", "КОММЕНТАРИЙ"}));
}

TEST_F(ExportCSVFormTest, MissingVariablesFileFailsTheWindow) {
  std::filesystem::remove(platform::OsPath(FFolder.File("variables.txt")));
  // Without variables.txt the constructor itself throws, so no window exists to show an error in.
  EXPECT_THROW(TExportCSVForm(*FReporter, Target()), std::runtime_error);
}

TEST_F(ExportCSVFormTest, ExecuteAsksForTheFileThenShowsTheWindow) {
  Select(ThreeRecords());
  ChooseColumns("СУММА\r\n");
  std::vector<platform::TFileDialogRequest> dialogs;
  std::optional<std::string> answer;
  auto old = platform::SetFileDialogHandler([&](const platform::TFileDialogRequest& r) {
    dialogs.push_back(r);
    return answer;
  });
  // The handler returns the empty answer here, which counts as cancelling the file dialog.
  EXPECT_FALSE(TExportCSVForm::Execute(*FReporter));  // cancelled: no window, no file
  answer = Target();
  // Execute keeps its window up until it closes. The timer fires inside that wait, finds the
  // visible dialog by object name, and presses its StartBtn by name.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<QDialog*>(w); form && form->isVisible() && form->objectName() == "ExportCSVForm")
        form->findChild<QPushButton*>("StartBtn")->click();
  });
  EXPECT_TRUE(TExportCSVForm::Execute(*FReporter));
  // The handler captures locals by reference, so it is restored before any ASSERT can return early
  // and leave it installed.
  platform::SetFileDialogHandler(std::move(old));
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].Caption, "Укажите имя файла");
  EXPECT_EQ(dialogs[0].DefaultSuffix, "csv");
  // The file name proposed in the dialog is the part of Folder after the last '/'. Only its
  // prefix, suffix and length of 22 characters are checked.
  const std::string proposed = dialogs[0].Folder.substr(dialogs[0].Folder.rfind('/') + 1);
  EXPECT_TRUE(proposed.starts_with("rep2") && proposed.ends_with(".csv") && proposed.size() == 22) << proposed;
  EXPECT_EQ(ReadCsvWithPython(Target()).size(), 5u);
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window: it saves what the screen shows to $RLK_SCREENSHOT, or csv-export-window.png.
TEST_F(ExportCSVFormTest, DISABLED_ScreenshotOfTheWindow) {
  ChooseColumns("ТЯГАЧ_НОМЕР\r\nСУММА\r\n");
  TExportCSVForm form(*FReporter, Target());
  form.show();
  // A few passes of the event loop let the shown window lay itself out and paint before it is
  // grabbed.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  ASSERT_TRUE(form.grab().save(path ? path : "csv-export-window.png"));
}
