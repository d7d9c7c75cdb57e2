// The reporter: its variable list, the data sources and their columns, the dispatch of Make
// by mode and output format, the template SQL rule, documents and the reports menu.
#include "journal/reports/tests/ReporterFixture.h"

#include "platform/QtText.h"
#include "report/ui/DesignerForm.h"

#include <QAction>
#include <QMenu>

namespace {

using Report::TValue;

TEST_F(TReporterTest, VariablesAreUpperCasedAndTheFirstOfANameWins) {
  FReporter->AddParam("a", 1);
  FReporter->AddParam("A", 2);
  TValue v;
  ASSERT_TRUE(FReporter->GetParam("A", v));
  EXPECT_EQ(v, TValue(1));
  FReporter->SetParam("A", 3);
  ASSERT_EQ(FReporter->Params().size(), 2u);
  EXPECT_EQ(FReporter->Params()[0].Value, TValue(3));
  EXPECT_EQ(FReporter->Params()[1].Value, TValue(2));
  FReporter->AddParam("ёлка", "x");
  FReporter->AddParam("b", 4);
  FReporter->DeleteParam("a");
  ASSERT_EQ(FReporter->Params().size(), 2u);
  EXPECT_EQ(FReporter->Params()[0].Name, "ЁЛКА");
  EXPECT_EQ(FReporter->Params()[1].Name, "B");
  FReporter->SetParam("new", 5);
  EXPECT_EQ(FReporter->Params().back().Name, "NEW");
  TValue untouched = 9;
  EXPECT_FALSE(FReporter->GetParam("missing", untouched));
  EXPECT_EQ(untouched, TValue(9));
  FReporter->Clear();
  EXPECT_TRUE(FReporter->Params().empty());
}

// Columns of the data source answer by their SQLite type; a variable of the same name hides
// its column; after Make no column answers any more.
TEST_F(TReporterTest, ColumnsAnswerByTypeAndVariablesHideThem) {
  FileAnswer = FFolder.File("types.csv");
  WriteTemplate(ConfigFile("Reports/types.frf"), {},
                Props(2, 2, "SELECT 7 AS id, 2.5 AS f, 'текст' AS t, x'0102' AS b, NULL AS n, 'колонка' AS hidden",
                      "id\r\nf\r\nt\r\nb\r\nn\r\nhidden\r\nnone"));
  FReporter->AddParam("HIDDEN", "переменная");
  TReportResult result = Run("file://" + ConfigFile("Reports/types.frf"));
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "types.csv"),
            "\"\";\"\";\"\";\"\";\"\";\"\";\"\";\r\n\"7\";\"2.5\";\"текст\";\"BLOB\";\"\";\"переменная\";\"\";\r\n");
  TValue v;
  EXPECT_FALSE(FReporter->GetParam("id", v));
  EXPECT_TRUE(FReporter->GetParam("hidden", v));
}

TEST_F(TReporterTest, TemplateSqlMustBeOneReadOnlyStatement) {
  FDb.Execute("INSERT INTO slog (id, event_id, details) VALUES (1, 1, 'a'), (2, 3, 'b')");
  FileAnswer = FFolder.File("x.csv");
  const char* refused[] = {"DELETE FROM slog", "SELECT 1; DELETE FROM slog", "UPDATE slog SET details = 'x'",
                           "ATTACH DATABASE 'other.db3' AS other", "", "SELEKT 1"};
  for (const char* sql : refused) {
    SCOPED_TRACE(sql);
    Prompts.clear();
    WriteTemplate(ConfigFile("Reports/bad.frf"), {}, Props(2, 2, sql, "id"));
    TReportResult result = Run("file://" + ConfigFile("Reports/bad.frf"));
    EXPECT_FALSE(result.Ok);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].Caption, "Формирование отчёта");
    EXPECT_TRUE(Prompts[0].Text.starts_with("Произошёл сбой при формировании отчёта.\r\n"));
  }
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM slog WHERE details IN ('a', 'b')"), 2);
  EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "other.db3"));
  EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "x.csv"));
}

// Mode 2 opens the designer before any data source, so a template whose SQL is wrong can be
// mended; its preview fails with the message box.
TEST_F(TReporterTest, DesignModeOpensEvenWhenTheSqlIsInvalid) {
  const std::string path = WriteTemplate(ConfigFile("Reports/broken.frf"), {"[id]"}, Props(2, 1, "SELECT FROM nowhere"));
  std::string shownTitle;
  TFreeReportForm::SetDesignerShownHook([&](Report::TReportDesignerForm& d) {
    shownTitle = d.windowTitle().toStdString();
    d.reject();
  });
  TReportResult result = Run("file://" + path, 2);
  EXPECT_TRUE(result.Ok);
  EXPECT_NE(shownTitle.find("broken.frf"), std::string::npos);
  EXPECT_TRUE(Prompts.empty());
  result = Run("file://" + path, 0);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(Prompts.size(), 1u);
}

TEST_F(TReporterTest, UnknownOutputFormatProducesNothingAndSaysNothing) {
  const std::string path = WriteTemplate(ConfigFile("Reports/three.frf"), {"x"}, Props(1, 3));
  TReportResult result = Run("file://" + path);
  EXPECT_FALSE(result.Ok);
  EXPECT_TRUE(Prompts.empty());
  EXPECT_FALSE(std::filesystem::exists(PdfFile()));
}

// Rows of the selected journal records: one per id in ascending order, each with the
// variables the journal record's loader sets; an empty selection gives no rows.
TEST_F(TReporterTest, SelectedJournalRecordsRunOncePerRecordInIdOrder) {
  FileAnswer = FFolder.File("journal.csv");
  const std::string path = WriteTemplate(ConfigFile("Reports/j.frf"), {}, Props(3, 2, "", "Номер=ТС\r\nid"));
  std::vector<int> loaded;
  FReporter->SetJournalVariablesLoader([&](IReporter& r, int id) {
    loaded.push_back(id);
    r.Clear();
    r.AddParam("тс", "машина " + std::to_string(id));
  });
  EXPECT_TRUE(Run("file://" + path).Ok);
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "journal.csv"), "\"Номер\";\"\";\r\n");
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (30), (10), (20)");
  EXPECT_TRUE(Run("file://" + path).Ok);
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "journal.csv"),
            "\"Номер\";\"\";\r\n\"машина 10\";\"10\";\r\n\"машина 20\";\"20\";\r\n\"машина 30\";\"30\";\r\n");
  EXPECT_EQ(loaded, (std::vector<int>{0, 10, 20, 30, 0}));  // the empty selection reads as record 0
}

// A report that prints "page N of M" lays itself out twice; both data sources give their rows
// to the printed pass, not only to the counting one.
TEST_F(TReporterTest, AReportCountingItsPagesPrintsEveryRow) {
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (41), (42)");
  FReporter->SetJournalVariablesLoader([](IReporter& r, int id) {
    r.Clear();
    r.AddParam("тс", "машина" + std::to_string(id));
  });
  const struct {
    const char* Name;
    TReportTemplateProperties Properties;
    const char* Row;
    std::vector<std::string> Expected;
  } cases[] = {
      {"rows of a statement", Props(2, 1, "SELECT 'строка' || value AS t FROM (SELECT 7 AS value UNION ALL SELECT 8)"),
       "[t]", {"строка7", "строка8"}},
      {"selected journal records", Props(3, 1), "[тс]", {"машина41", "машина42"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(PdfFile());
    const std::string path = WriteTemplate(ConfigFile("Reports/pages.frf"), {"Страница [PAGE#] из [TOTALPAGES]"},
                                           c.Properties, {c.Row});
    EXPECT_TRUE(Run("file://" + path).Ok) << LastPromptText();
    const std::string pdf = PdfText();
    EXPECT_NE(pdf.find("Страница 1 из 1"), std::string::npos) << pdf;
    for (const std::string& row : c.Expected) EXPECT_NE(pdf.find(row), std::string::npos) << pdf;
  }
}

TEST_F(TReporterTest, TemplateAddresses) {
  const std::string path = WriteTemplate(ConfigFile("Reports/Отчёт с пробелом.frf"), {"x"}, Props(1, 1, "", "", "Заголовок"));
  std::string caption = "прежний";
  FReporter->GetTemplateCaption("file://   " + path + "  ", caption);
  EXPECT_EQ(caption, "Заголовок");

  struct TCase { std::string Url; std::string Message; } cases[] = {
      {"file://", "Не задан файл шаблона."},
      {"file://   ", "Не задан файл шаблона."},
      {"ftp://host/a.frf", "Шаблон не найден 'ftp://host/a.frf'"},
      {"res://NO_SUCH", "NO_SUCH"},
      {"file://" + ConfigFile("Reports/missing.frf"), "missing.frf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    Prompts.clear();
    EXPECT_FALSE(Run(c.Url, 0).Ok);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_NE(Prompts[0].Text.find(c.Message), std::string::npos) << Prompts[0].Text;
    caption = "прежний";
    FReporter->GetTemplateCaption(c.Url, caption);
    EXPECT_EQ(caption, "прежний");
  }
}

TEST_F(TReporterTest, TemplateWithoutPropertiesReadsAsVariablesAndReport) {
  const std::string path = WriteTemplate(ConfigFile("Reports/plain.frf"), {"x"});
  TReportTemplateProperties p = Props(3, 2, "SELECT 1", "a", "c");
  FReporter->ReportForm()->GetTemplateProperties("file://" + path, p);
  EXPECT_EQ(p, TReportTemplateProperties());
  EXPECT_EQ(p.DataSource, 1);
  EXPECT_EQ(p.OutputFormat, 1);
}

TEST_F(TReporterTest, DocumentTemplatesByCode) {
  ConfigIni = std::make_unique<TIniFile>(ConfigFile("config.ini"));
  WriteTemplate(ConfigFile("Docs/Protocol.frf"), {"протокол"});
  ConfigIni->WriteString("DocTemplate.3", "file", "protocol.FRF");  // another letter case
  ConfigIni->WriteString("DocTemplate.4", "file", "");
  TReportData data;
  data.Mode = 1;
  TReportResult result;
  FReporter->MakeDocument(3, data, result);
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(data.TemplateUrl, "file://" + ConfigFile("Docs/Protocol.frf"));
  EXPECT_NE(PdfText().find("протокол"), std::string::npos);

  Prompts.clear();
  result = {};
  FReporter->MakeDocument(4, data, result);  // the "Docs" folder itself is no template
  EXPECT_FALSE(result.Ok);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Caption, "Формирование отчёта");

  Prompts.clear();
  data.TemplateUrl = "unchanged";
  FReporter->MakeDocument(5, data, result);
  EXPECT_EQ(data.TemplateUrl, "unchanged");
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Caption, "Ошибка");
  EXPECT_EQ(Prompts[0].Text, "Не задан шаблон документа.");
  ConfigIni.reset();
}

// The menu lists "*.frf" in any letter case, sorted by name without regard to case, under
// their captions (a damaged template under its file name); each item runs its own template.
TEST_F(TReporterTest, ReportsMenuFromTheTemplatesFolder) {
  WriteTemplate(ConfigFile("Reports/b.frf"), {"бэ"}, Props(1, 1, "", "", "Отчёт Б"));
  WriteTemplate(ConfigFile("Reports/A.FRF"), {"а"}, Props(1, 1, "", "", "Отчёт А"));
  std::ofstream(ConfigFile("Reports/c.frf")) << "not a template";
  std::ofstream(ConfigFile("Reports/notes.txt")) << "x";
  WriteTemplate(ConfigFile("Reports/Д.frf"), {"дэ"});
  QMenu menu;
  menu.addAction("old");
  std::vector<std::pair<std::string, int>> clicks;
  FReporter->FillReportsMenu(&menu, [&](const std::string& url, int index) { clicks.emplace_back(url, index); });
  std::vector<std::string> captions;
  for (QAction* a : menu.actions()) captions.push_back(platform::FromQString(a->text()));
  EXPECT_EQ(captions, (std::vector<std::string>{"Отчёт А", "Отчёт Б", "c.frf", "Д.frf"}));
  ASSERT_EQ(FReporter->ReportFiles().size(), 4u);
  EXPECT_EQ(FReporter->ReportFiles()[1], ConfigFile("Reports/b.frf"));
  EXPECT_EQ(menu.actions()[2]->property("Tag").toInt(), 2);

  menu.actions()[1]->trigger();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], std::make_pair("file://" + ConfigFile("Reports/b.frf"), 1));

  TReportData data;
  data.Mode = 1;
  TReportResult result;
  FReporter->MakeReport(3, data, result);
  EXPECT_TRUE(result.Ok);
  EXPECT_NE(PdfText().find("дэ"), std::string::npos);

  std::filesystem::remove_all(FFolder.Path() / "Config" / "Reports");
  FReporter->FillReportsMenu(&menu, {});
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_TRUE(FReporter->ReportFiles().empty());
}

// A template that cannot be read is told to the operator in Russian with its file and line, whether
// asked before the report (the menu's check) or met by Make; the parser's English stays in the log.
TEST_F(TReporterTest, ABrokenTemplateIsToldInRussianWithItsFileAndLine) {
  WriteTemplate(ConfigFile("Reports/a_sound.frf"), {"a"});
  std::ofstream(ConfigFile("Reports/b_empty.frf")) << "";
  std::ofstream(ConfigFile("Reports/c_cut.frf")) << "<?xml version=\"1.0\"?>\n<report version=\"1\">\n<page";
  std::ofstream(ConfigFile("Reports/d_text.frf")) << "\n\nnot a template";
  QMenu menu;
  FReporter->FillReportsMenu(&menu, {});
  ASSERT_EQ(FReporter->ReportFiles().size(), 4u);
  const struct {
    int Index;
    const char* Line;  // "" for a template that reads
  } cases[] = {{0, ""}, {1, "ошибка в строке 1."}, {2, "ошибка в строке 3."}, {3, "ошибка в строке 3."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FReporter->ReportFiles()[c.Index]);
    const std::string problem = FReporter->ReportTemplateProblem(c.Index);
    if (*c.Line == 0) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_EQ(problem.rfind("Шаблон отчёта повреждён и не может быть прочитан:\n" + FReporter->ReportFiles()[c.Index] + "\n", 0), 0u)
        << problem;
    EXPECT_NE(problem.find(c.Line), std::string::npos) << problem;
    for (const char* english : {"root", "element", "expected", "unterminated"})
      EXPECT_EQ(problem.find(english), std::string::npos) << problem;
    Prompts.clear();
    TReportData data;
    data.Mode = 1;
    TReportResult result;
    FReporter->MakeReport(c.Index, data, result);
    EXPECT_FALSE(result.Ok);
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].Text, problem);
  }
  EXPECT_EQ(FReporter->ReportTemplateProblem(9), "") << "an index the menu does not have is Make's to say";
}

// A report over the selected journal records with none selected says so, with the selection it
// was asked for (a search's own parentheses not doubled), instead of printing or showing an empty
// page; with a record it prints.
TEST_F(TReporterTest, AReportOverNoSelectedRecordSaysSoInsteadOfAnEmptyPage) {
  const std::string path =
      WriteTemplate(ConfigFile("Reports/act.frf"), {}, Props(3, 1), {"АКТ № [id]", "[ТС]"});
  FReporter->SetJournalVariablesLoader([](IReporter& r, int id) {
    r.Clear();
    r.AddParam("тс", "машина " + std::to_string(id));
  });
  const std::string nothing = "Отчёт не составлен: не выбрано ни одной записи журнала.";
  struct TCase {
    const char* Conditions;  // nullptr: none given
    std::string Said;
  } cases[] = {
      {"за период с 2026-12-07 08:00:00 по 2026-12-14 17:00:00",
       nothing + "\nУсловия отбора: за период с 2026-12-07 08:00:00 по 2026-12-14 17:00:00."},
      // the journal window's search, as it writes it before the period
      {" (поиск по номеру: '123') за текущую смену",
       nothing + "\nУсловия отбора: (поиск по номеру: '123') за текущую смену."},
      {nullptr, nothing},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Said);
    FReporter->Clear();
    Prompts.clear();
    if (c.Conditions) FReporter->AddParam("УСЛОВИЯ_ОТБОРА", std::string(c.Conditions));
    EXPECT_FALSE(Run("file://" + path).Ok);
    EXPECT_FALSE(std::filesystem::exists(PdfFile())) << "no empty page printed";
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].Text, c.Said);
  }
  FReporter->Clear();
  Prompts.clear();
  FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES (7)");
  EXPECT_TRUE(Run("file://" + path).Ok);
  EXPECT_TRUE(Prompts.empty()) << LastPromptText();
  EXPECT_NE(PdfText().find("машина 7"), std::string::npos) << PdfText();
}

}  // namespace
