// Vehicle models from spreadsheets written by openpyxl (".xlsx") and xlwt (".xls") into a real
// copy of the shipped database; damaged and hostile workbooks are refused with nothing added.
#include "database/imports/ExcelImport.h"
#include "database/imports/ImportExcelForm.h"
#include "database/imports/XlsCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "core/Logger.h"
#include "database/CppSQLite3DB.h"
#include "database/StoredProcedures.h"
#include "database/tests/TestSupport.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"
#include "platform/UiPrompt.h"

namespace {

class ExcelImportTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    LoadStoredProcedures();
    const std::string main = FFolder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", main);
    FDb.OpenFile(main);
  }
  // A workbook written by the Debian Python with its spreadsheet modules.
  std::string Workbook(const std::string& kind, const std::string& extension) {
    const std::string path = FFolder.File(kind + "." + extension);
    const std::string command = "/usr/bin/python3 '" RLK_IMPORT_TESTS_DIR "/make_workbooks.py' " + kind + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  std::string Import(const std::string& path) {
    TExcelImport import(FDb);
    import.ReaderProgram = Reader;
    import.ImportModels(path);
    return import.Details;
  }
  int Count(const std::string& sql) { return FDb.ExecuteScalar(sql); }
  std::string Text(const std::string& sql) {
    CppSQLite3Query q = FDb.ExecuteQuery(sql);
    return q.AtEnd() ? std::string("(none)") : q.TextColumn(0);
  }

  // A stand-in reader program: a shell script with this body.
  std::string FakeReader(const std::string& name, const std::string& body) {
    const std::string path = FFolder.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  const std::string Reader = RLK_POST_DIR "/SheetRead";
  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

TEST_P(ExcelImportTest, ModelsOfTheFirstSheetAreAddedOnceAndBadRowsListed) {
  const std::string path = Workbook(GetParam(), GetParam());
  const int models = Count("SELECT count(*) FROM vehicle_model");
  EXPECT_EQ(Import(path),
            "\nДобавленные модели : \n\nКАМАЗ 65115\nМАЗ 5440\nТонар 9523\nТонар 9888\n\n"
            "\nНайденные некорректные данные:\n\n"
            "ячейка D8 = 'о', ожидается схема расположения осей (1..6 осей)\n"
            "ячейка E9 = '0.4', ожидается число - м/о расстояние (0.5 .. 50), м\n"
            "ячейка E10 = '', ожидается число - м/о расстояние (0.5 .. 50), м\n"
            "ячейка S11 = '5', ожидается число скатов 1, 2, 3 или 4\n"
            "ячейка A12, не задана марка\n"
            "ячейка C12 = 'трактор', ожидается тип ТС, один из следующих: "
            "'грузовой автомобиль/седельный тягач/прицеп/полуприцеп'\n\n\n"
            "Добавлено моделей в справочник : 4\nКоличество идентичных моделей : 0\n"
            "Количество некорректных строк : 5\n");
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model"), models + 4);
  const struct {
    const char* name;
    const char* row;
  } expected[] = {
      {"65115", "T12|101|3|[3200,1001]|[{\"Wheel\":1},{\"Wheel\":1},{\"Wheel\":1}]|0|1|0"},
      {"5440", "S2|102|2|[3500]|[{\"Wheel\":1},{\"Wheel\":1}]|0|0|0"},
      {"9523", "P11|201|2|[4000]|[{\"Wheel\":2},{\"AirSuspension\":true,\"Wheel\":2}]|0|0|0"},
      {"9888", "H3|300|3|[1310,1310]|[{\"Wheel\":2},{\"Wheel\":2},{\"Wheel\":1}]|400|0|1"},
  };
  for (const auto& e : expected)
    EXPECT_EQ(Text(std::string("SELECT vtype || '|' || class_id || '|' || axle_count || '|' || spacing || '|' || "
                               "axles || '|' || special_length || '|' || before1995 || '|' || container "
                               "FROM vehicle_model WHERE hidden = 0 AND name = '") + e.name + "'"),
              e.row)
        << e.name;
  EXPECT_EQ(Count("SELECT count(*) FROM brand WHERE name IN ('КАМАЗ', 'МАЗ', 'Тонар')"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model WHERE name IN ('7540', '130', '3307')"), 0);

  // Again: every valid row is identical now, nothing is added, brands are not doubled.
  const std::string again = Import(path);
  EXPECT_NE(again.find("Добавлено моделей в справочник : 0\nКоличество идентичных моделей : 4\n"),
            std::string::npos)
      << again;
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model"), models + 4);
  EXPECT_EQ(Count("SELECT count(*) FROM brand WHERE name = 'Тонар'"), 1);

  // Other spacings of the same brand and name make a further model.
  FDb.Execute("UPDATE vehicle_model SET spacing = '[3600]' WHERE name = '5440'");
  Import(path);
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model WHERE name = '5440'"), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExcelImportTest, ::testing::Values("xlsx", "xls"));

TEST_F(ExcelImportTest, DamagedAndHostileWorkbooksAreRefusedWithNothingAdded) {
  const int models = Count("SELECT count(*) FROM vehicle_model");
  const struct {
    const char* kind;
    const char* extension;
  } cases[] = {{"bomb", "xlsx"},     {"brokenxml", "xlsx"}, {"notzip", "xlsx"}, {"badindex", "xlsx"},
               {"hugerow", "xlsx"},  {"deep", "xlsx"},      {"garbage", "xls"},  {"notzip", "xls"},
               {"xlsx", "xls"}};
  for (const auto& c : cases) {
    const std::string path = Workbook(c.kind, c.extension);
    EXPECT_EQ(Import(path), "Не удаётся открыть документ.\n" + path + "\n") << c.kind << "." << c.extension;
  }
  EXPECT_EQ(Import(FFolder.File("missing.xlsx")), "Не удаётся открыть документ.\n" + FFolder.File("missing.xlsx") + "\n");
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model"), models);
}

// A sheet nested 200,000 deep, and a workbook part nested as deep behind a zero byte that the
// parser steps over inside a UTF-8 sequence, are refused by the reader with their reason (each
// used to end the reader by signal 11), and the import logs that reason. So is a cell of 150,000
// attributes, which held the reader for 103 s (the parser compares each attribute with every
// earlier one of its element) and ran past the import's time-out.
TEST_F(ExcelImportTest, ADeeplyNestedSheetIsRefusedWithItsReason) {
  const struct {
    const char* Kind;
    const char* Reason;
  } cases[] = {{"deep", "sheet: элементы вложены глубже 64 уровней"},
               {"deepzero", "workbook: элементы вложены глубже 64 уровней"},
               {"attributes", "sheet: у элемента больше 64 атрибутов"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    const std::string path = Workbook(c.Kind, "xlsx");
    try {
      ReadFirstSheetInChild(Reader, path);
      ADD_FAILURE() << "the reader took the sheet";
    } catch (const TSheetReaderFailure& e) {
      ADD_FAILURE() << "the reader failed: " << e.what();
    } catch (const TSheetError& e) {
      EXPECT_EQ(std::string(e.what()), c.Reason);
    }
    TTempFolder logs;
    Logger.SetFileName(logs.File("import"));
    Import(path);
    Logger.SetFileName("");
    EXPECT_NE(platform::Utf8ToCp1251(ReadFileBytes(logs.Path() / "import.log"))
                  .find("Документ " + path + " не прочитан: " + c.Reason),
              std::string::npos);
  }
}

TEST_F(ExcelImportTest, WindowImportsTheChosenWorkbookAndShowsTheReport) {
  EnsureQtApp();
  const std::string path = Workbook("xlsx", "xlsx");
  std::vector<std::string> messages;
  const auto oldPrompt = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    messages.push_back(r.Caption + "|" + r.Text);
    return true;
  });
  const auto oldDialog = platform::SetFileDialogHandler(
      [&](const platform::TFileDialogRequest&) -> std::optional<std::string> { return path; });
  TImportExcelForm form(FDb);
  form.Import.ReaderProgram = Reader;
  QTimer::singleShot(0, &form, [&form] {
    form.ImportBtn->click();
    form.reject();
  });
  form.Execute();
  EXPECT_FALSE(form.ImportBtn->isEnabled());
  EXPECT_EQ(platform::FromQString(form.CountLbl->text()), "Обработано строк : 9");
  EXPECT_EQ(platform::FromQString(form.DetailsMemo->toPlainText()), form.Import.Details);
  EXPECT_EQ(messages, std::vector<std::string>{"Комплекс РЛК|Импорт данных выполнен."});

  // A broken workbook is explained in the report, not raised.
  platform::SetFileDialogHandler(
      [&](const platform::TFileDialogRequest&) -> std::optional<std::string> { return FFolder.File("missing.xls"); });
  TImportExcelForm second(FDb);
  second.Import.ReaderProgram = Reader;
  QTimer::singleShot(0, &second, [&second] {
    second.ImportBtn->click();
    second.reject();
  });
  second.Execute();
  EXPECT_EQ(platform::FromQString(second.DetailsMemo->toPlainText()),
            "Не удаётся открыть документ.\n" + FFolder.File("missing.xls") + "\n");
  platform::SetFileDialogHandler(oldDialog);
  platform::SetPromptHandler(oldPrompt);
}

// The two workbooks that reach over-reads inside libfreexl, and readers that crash, hang, answer
// nonsense or are missing: each ends in a clear error in the window, and the same window then
// imports a good workbook. Each is judged by what it ends in; only the hanging reader is given a
// short time, which it outlasts however busy the machine (a hostile workbook is refused by the
// real reader in its own time).
TEST_F(ExcelImportTest, HostileWorkbooksAndAFailingReaderEndInAClearErrorInTheWindow) {
  EnsureQtApp();
  const std::string good = Workbook("xls", "xls");
  const std::string missing = FFolder.File("no-such-reader");
  constexpr int HangingReaderTimeoutMs = 500;
  const struct {
    const char* Name;
    std::string Workbook, Reader, Reason;
    int TimeoutMs;
  } cases[] = {
      {"format of 0xFFFF characters", Workbook("longformat", "xls"), Reader, "", SheetReaderTimeoutMs},
      {"directory name of 0xFFFF bytes", Workbook("longname", "xls"), Reader, "", SheetReaderTimeoutMs},
      {"reader hangs", good, FakeReader("hang", "exec sleep 600"), "Документ не прочитан за 1 с: чтение остановлено.\n",
       HangingReaderTimeoutMs},
      {"reader crashes", good, FakeReader("crash", "kill -SEGV $$"),
       "Программа чтения документа завершилась аварийно (сигнал 11).\n", SheetReaderTimeoutMs},
      {"reader answers nonsense", good, FakeReader("nonsense", "echo RLKSHEETS; exit 0"),
       "Программа чтения документа вернула неверный ответ.\n", SheetReaderTimeoutMs},
      {"reader missing", good, missing,
       "Не удаётся запустить программу чтения документа " + missing + ": No such file or directory\n",
       SheetReaderTimeoutMs},
  };
  std::vector<std::string> messages;
  const auto oldPrompt = platform::SetPromptHandler([&](const platform::TPromptRequest& r) {
    messages.push_back(r.Text);
    return true;
  });
  const int models = Count("SELECT count(*) FROM vehicle_model");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportExcelForm form(FDb);
    form.Import.ReaderProgram = c.Reader;
    form.Import.ReaderTimeoutMs = c.TimeoutMs;
    form.FileName = c.Workbook;
    const auto start = std::chrono::steady_clock::now();
    form.ImportBtn->click();
    // the hanging reader is stopped, not waited for (it would sleep ten minutes)
    if (c.TimeoutMs == HangingReaderTimeoutMs) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    EXPECT_EQ(platform::FromQString(form.DetailsMemo->toPlainText()),
              "Не удаётся открыть документ.\n" + c.Workbook + "\n" + c.Reason);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM vehicle_model"), models);
  TImportExcelForm form(FDb);
  form.Import.ReaderProgram = Reader;
  form.FileName = good;
  form.ImportBtn->click();
  EXPECT_EQ(form.Import.Added, 4) << form.Import.Details;
  platform::SetPromptHandler(oldPrompt);
}

// The structure check on both sides of each bound: a number format whose characters fill its
// record exactly passes, one character more is refused; a directory name of 64 bytes passes,
// 66 is refused.
TEST_F(ExcelImportTest, TheXlsStructureCheckHoldsEachBoundFromBothSides) {
  const std::string good = ReadFileBytes(Workbook("xls", "xls"));
  size_t format = 0;
  for (size_t at = 0; at + 9 < good.size() && !format; ++at) {
    const auto u16 = [&](size_t i) { return unsigned(uint8_t(good[i])) | unsigned(uint8_t(good[i + 1])) << 8; };
    if (u16(at) == 0x041E && u16(at + 4) >= 164 && u16(at + 2) == 5 + u16(at + 6) * ((good[at + 8] & 1) ? 2 : 1))
      format = at;
  }
  ASSERT_NE(format, 0u) << "a custom number format";
  const bool wide = good[format + 8] & 1;
  const unsigned fits = (unsigned(uint8_t(good[format + 2])) - 5) / (wide ? 2 : 1);
  const size_t root = good.find(std::string("R\0o\0o\0t\0 \0E\0", 12));
  ASSERT_NE(root, std::string::npos);
  const struct {
    const char* Name;
    size_t At;
    unsigned Value;
    bool Accepted;
  } cases[] = {
      {"format fills its record", format + 6, fits, true},
      {"format one character over", format + 6, fits + 1, false},
      {"name fills its field", root + 64, 64, true},
      {"name past its field", root + 64, 66, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = good;
    bytes[c.At] = char(c.Value & 0xFF);
    bytes[c.At + 1] = char(c.Value >> 8);
    if (c.Accepted)
      EXPECT_NO_THROW(CheckXlsStructure(bytes));
    else
      EXPECT_THROW(CheckXlsStructure(bytes), TSheetError);
  }
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window: it saves what the screen shows to $RLK_SCREENSHOT, or excel-import-window.png.
// The window shows the error of a reader that crashed on the workbook.
TEST_F(ExcelImportTest, DISABLED_ScreenshotOfTheWindow) {
  EnsureQtApp();
  const auto oldPrompt = platform::SetPromptHandler([](const platform::TPromptRequest&) { return true; });
  TImportExcelForm form(FDb);
  form.Import.ReaderProgram = FakeReader("crash", "kill -SEGV $$");
  form.FileName = Workbook("xls", "xls");
  form.FileNameLbl->setText(platform::ToQString(form.FileName));
  form.resize(640, 360);
  form.show();
  form.ImportBtn->click();
  platform::SetPromptHandler(oldPrompt);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  ASSERT_TRUE(form.grab().save(path ? path : "excel-import-window.png"));
}
