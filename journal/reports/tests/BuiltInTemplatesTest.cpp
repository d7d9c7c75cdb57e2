// The built-in templates rendered to PDF over a real journal database: their texts through
// pdftotext and their red marks on pdftoppm images; and a CSV report read back by python3's
// csv module.
#include "journal/reports/tests/ReporterFixture.h"

#include "core/Logger.h"
#include "journal/reports/CsvReport.h"
#include "platform/Text1251.h"
#include "journal/reports/tests/PythonCsv.h"

#include <QImage>

namespace {

// Adds a user, two shifts and three event log rows to the fixture database; the built-in templates
// are run over these rows and their texts are looked for in the PDF.
class TBuiltInTemplatesTest : public TReporterTest {
 protected:
  void SetUp() override {
    // The base SetUp copies and opens the database and attaches the mem tables, so it must run
    // before the inserts below.
    TReporterTest::SetUp();
    // Shift 1 is closed (end_cause 1, user 2 'Иванов', 17 axles); shift 2 has no end_time and a
    // NULL end_cause. Log rows 1 and 2 belong to shift 1 and row 3 to shift 2. Their details
    // 'запись 41' and 'порт 3' are expected in the event log PDF.
    FDb.Execute(
        "INSERT INTO user (id, name, role_id) VALUES (2, 'Иванов', 1);"
        "INSERT INTO session (id, begin_time, end_time, user_id, end_cause, time_total, time_scales, time_scales_dyn,"
        " time_scales_stat, cnt_axle_cancel, cnt_break, cnt_crash, cnt_measurement, cnt_axle, cnt_scales_conn) VALUES"
        " (1, '2026-12-01 08:00:00', '2026-12-01 20:00:00', 2, 1, '12:00:00', '11:00:00', '10:30:00', '00:00:00',"
        " 0, 1, 0, 5, 17, 2),"
        " (2, '2026-12-02 08:00:00', NULL, 1, NULL, '03:00:00', '00:00:00', '00:00:00', '00:00:00', 0, 0, 0, 0, 0, 0);"
        "INSERT INTO slog (id, event_id, time_stamp, session_id, user_id, details) VALUES"
        " (1, 1, '2026-12-01 08:00:00', 1, 2, ''),"
        " (2, 16, '2026-12-01 09:15:00', 1, 2, 'запись 41'),"
        " (3, 3, '2026-12-02 08:01:00', 2, 1, 'порт 3');");
  }

  // The pixels of page 1 of the last PDF at 50 dots per inch whose colour is plainly red.
  std::vector<QPoint> RedPixels() {
    // pdftoppm names the page file prefix-1.png for page 1. If the tool fails, the image is null;
    // the loop then finds no pixels, so only the EXPECT_FALSE below reports it.
    QProcess p;
    const QString prefix = QString::fromStdString(FFolder.File("page"));
    p.start("pdftoppm", {"-r", "50", "-png", "-f", "1", "-l", "1", QString::fromStdString(PdfFile()), prefix});
    p.waitForFinished(60000);
    QImage image(prefix + "-1.png");
    EXPECT_FALSE(image.isNull());
    std::vector<QPoint> red;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts only when red is above 200 and green and blue are both below 60, so dark
        // text and grey lines never count.
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) red.emplace_back(x, y);
      }
    return red;
  }

  // Empties both the selection table and the named damage table, then selects the ids. ids is
  // pasted into the SQL as a VALUES list such as "(1), (2)". Damage rows must therefore be
  // inserted after this call, or they are wiped.
  void Select(const std::string& table, const std::string& ids) {
    FDb.Execute("DELETE FROM mem.tmp_selected; DELETE FROM mem." + table + ";");
    FDb.Execute("INSERT INTO mem.tmp_selected (id) VALUES " + ids);
  }

  static void ExpectTexts(const std::string& pdf, const std::vector<std::string>& texts) {
    // Each text is searched as a substring of the whole pdftotext output. A failure prints the
    // missing text followed by the full PDF text.
    for (const std::string& t : texts) EXPECT_NE(pdf.find(t), std::string::npos) << t << "\n" << pdf;
  }
};

TEST_F(TBuiltInTemplatesTest, EventLog) {
  // All three log rows are selected; the next line then marks row 3 as damaged.
  Select("tmp_slog_damage", "(1), (2), (3)");
  FDb.Execute("INSERT INTO mem.tmp_slog_damage (id) VALUES (3)");
  FReporter->AddParam("УСЛОВИЯ_ОТБОРА", "с 01.12.2026 по 02.12.2026");
  ASSERT_TRUE(Run("res://LOG_REPORT").Ok) << LastPromptText();
  const std::string pdf = PdfText();
  ExpectTexts(pdf, {"Журнал событий поста весового контроля", "с 01.12.2026 по 02.12.2026", "время", "событие",
                    "примечение", "( ! )", "Смена № 1", "Смена № 2", "оператор:", "Иванов", "Admin",
                    "смена открыта", "измерение сохранено в БД", "запись 41", "подключение к весам", "порт 3",
                    "2026-12-01 09:15:00", "( ! ) - целостность данных записи",
                    "! на красном фоне обозначает поврежденную запись", "+ на белом фоне обозначает корректную запись"});
  // Only the damaged row's mark is red: a filled cell in the last column (x 706..756 of 794).
  const std::vector<QPoint> red = RedPixels();
  // More than 50 pixels means a filled cell, not a stray anti-aliased dot. Every red pixel must
  // then lie between x 366 and 394 of the 50 dpi image.
  ASSERT_GT(red.size(), 50u);
  for (const QPoint& p : red) ASSERT_TRUE(p.x() >= 366 && p.x() <= 394) << p.x();

  // With no damaged row the page holds no red at all.
  FDb.Execute("DELETE FROM mem.tmp_slog_damage");
  ASSERT_TRUE(Run("res://LOG_REPORT").Ok);
  EXPECT_TRUE(RedPixels().empty());

  FDb.Execute("UPDATE slog SET event_id = 5 WHERE id = 2");  // a lost connection is written in red
  ASSERT_TRUE(Run("res://LOG_REPORT").Ok);
  const std::vector<QPoint> redText = RedPixels();
  ASSERT_FALSE(redText.empty());
  // The red text of the lost-connection event must stay within x 110 to 239.
  for (const QPoint& p : redText) ASSERT_TRUE(p.x() >= 110 && p.x() < 240) << p.x();
}

TEST_F(TBuiltInTemplatesTest, WorkShifts) {
  // Both shifts are selected and shift 1 is marked damaged after the selection.
  Select("tmp_session_damage", "(1), (2)");
  FDb.Execute("INSERT INTO mem.tmp_session_damage (id) VALUES (1)");
  FReporter->AddParam("УСЛОВИЯ_ОТБОРА", "декабрь");
  ASSERT_TRUE(Run("res://SESSIONS_REPORT").Ok) << LastPromptText();
  const std::string pdf = PdfText();
  ExpectTexts(pdf, {"Журнал смен поста весового контроля", "декабрь", "начало", "окончание", "оператор", "( x )",
                    "смены", "статическом", "динамическом", "аварийных", "завесов", "подключений", "( ! )",
                    "2026-12-01 08:00:00", "Иванов", "12:00:00", "17", "( x ) - завершение смены",
                    "аварийное выключение программы или открытую в данный момент смену",
                    "штатное выключение программы", "( ! ) - целостность данных записи"});
  // Two red cells: the open shift's end mark (row 2) and shift 1's damage mark (row 1).
  const std::vector<QPoint> red = RedPixels();
  ASSERT_GT(red.size(), 50u);
  // Red pixels are counted by column: the end mark column lies at x 196 to 224, and the damage
  // mark column lies right of 530. Each must hold more than 20 pixels.
  int endMarks = 0, damageMarks = 0;
  for (const QPoint& p : red) {
    endMarks += p.x() > 195 && p.x() < 225;
    damageMarks += p.x() > 530;
  }
  EXPECT_GT(endMarks, 20);
  EXPECT_GT(damageMarks, 20);

  // With no damage row and every shift given end_cause 1, neither mark is drawn red.
  FDb.Execute("DELETE FROM mem.tmp_session_damage; UPDATE session SET end_cause = 1");
  ASSERT_TRUE(Run("res://SESSIONS_REPORT").Ok);
  EXPECT_TRUE(RedPixels().empty());
}

// The shift open now has not ended: its stored end (its beginning) is left out, the ends of the
// others are printed; with no shift named every end is printed.
TEST_F(TBuiltInTemplatesTest, WorkShiftsLeaveTheOpenShiftsEndEmpty) {
  // This selection also empties tmp_session_damage, so no damage mark appears in these cases.
  Select("tmp_session_damage", "(1), (2)");
  // Shift 2's stored end becomes its own beginning. Counting "2026-12-02 08:00:00" then shows
  // whether the end was printed: 1 means the beginning only, 2 means the beginning and the end.
  FDb.Execute("UPDATE session SET end_time = begin_time, end_cause = 0 WHERE id = 2");
  struct {
    const char* OpenShift;   // the parameter, nullptr: not given
    size_t SecondsBegin;     // how often shift 2's beginning is printed
  } cases[] = {{"2", 1}, {"0", 2}, {nullptr, 2}, {"1", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OpenShift ? c.OpenShift : "none");
    // Clear drops the previous case's parameters, so ОТКРЫТАЯ_СМЕНА does not carry over into the
    // case that gives none.
    FReporter->Clear();
    FReporter->AddParam("УСЛОВИЯ_ОТБОРА", "декабрь");
    if (c.OpenShift) FReporter->AddParam("ОТКРЫТАЯ_СМЕНА", c.OpenShift);
    ASSERT_TRUE(Run("res://SESSIONS_REPORT").Ok) << LastPromptText();
    const std::string pdf = PdfText();
    size_t n = 0;
    // The search restarts one byte after each hit, so every occurrence is counted.
    for (size_t at = pdf.find("2026-12-02 08:00:00"); at != std::string::npos; at = pdf.find("2026-12-02 08:00:00", at + 1)) ++n;
    EXPECT_EQ(n, c.SecondsBegin) << pdf;
    const bool firstEnds = std::string(c.OpenShift ? c.OpenShift : "") != "1";
    EXPECT_EQ(pdf.find("2026-12-01 20:00:00") != std::string::npos, firstEnds) << pdf;
  }
}

TEST_F(TBuiltInTemplatesTest, CalculationMethodSheet) {
  // p is filled with non-default values first. The check below then shows that reading a built-in
  // template's properties left p equal to a default-constructed value.
  TReportTemplateProperties p = Props(3, 2, "x", "y", "z");
  FReporter->ReportForm()->GetTemplateProperties("res://CALC_INFO", p);
  EXPECT_EQ(p, TReportTemplateProperties());
  // The warning texts "Внимание!" and "сторонний скрипт" must appear only for the unsigned script
  // (0).
  for (int signedScript : {0, 1}) {
    SCOPED_TRACE(signedScript);
    FReporter->Clear();
    FReporter->AddParam("Version", "2.4.1");
    FReporter->AddParam("ScriptSigned", signedScript);
    FReporter->AddParam("ScriptDate", "2015-03-18");
    FReporter->AddParam("ScriptMD5", "0123456789abcdef0123456789abcdef");
    FReporter->AddParam("ScriptName", "федеральный");
    FReporter->AddParam("ScriptDescription", "Расчёт по постановлению\r\nвторая строка описания");
    ASSERT_TRUE(Run("res://CALC_INFO").Ok) << LastPromptText();
    const std::string pdf = PdfText();
    ExpectTexts(pdf, {"ПО \"Комплекс РЛК\"", "версия 2.4.1", "Методика расчёта", "Дата:", "2015-03-18",
                      "Наименование скрипта:", "федеральный", "Расчёт по постановлению", "вторая строка описания"});
    EXPECT_EQ(pdf.find("Внимание!") != std::string::npos, signedScript == 0);
    EXPECT_EQ(pdf.find("сторонний скрипт") != std::string::npos, signedScript == 0);
  }
}

// A CSV report over the event log read back by python3's csv module, cell for cell.
TEST_F(TBuiltInTemplatesTest, CsvReportParsesCellForCell) {
  // Row 1 gets quotes and a semicolon, and row 2 a CRLF inside the text. Each of these must be
  // quoted in the CSV for python to read the cell back whole.
  FDb.Execute("UPDATE slog SET details = 'он сказал \"стоп\"; и ушёл' WHERE id = 1;"
              "UPDATE slog SET details = 'строка 1' || char(13, 10) || 'строка 2' WHERE id = 2;");
  // Column lines: blanks around '=' are dropped; an empty line gives a column with no header and
  // no values; "event" gives no header but the event values; "Нет=нет" names no query field, so
  // its values stay empty. The sixth empty cell comes from the ';' that ends every line.
  const std::string path = WriteTemplate(
      ConfigFile("Reports/log.csv.frf"), {},
      Props(2, 2, "SELECT s.id, s.details, e.name AS event FROM slog s JOIN slog_event e ON e.id = s.event_id ORDER BY s.id",
            "Номер = id\r\nПримечание=details\r\n\r\nevent\r\nНет=нет"));
  // The file dialog handler returns FileAnswer, so the report is written to this path.
  FileAnswer = FFolder.File("Отчёт.csv");
  TReportResult result = Run("file://" + path);
  ASSERT_TRUE(result.Ok) << LastPromptText();
  ASSERT_EQ(FileDialogs.size(), 1u);
  EXPECT_EQ(FileDialogs[0].Caption, "Укажите имя файла для сохранения отчёта");
  // The dialog proposes a name containing "/report_" and ending in ".csv".
  EXPECT_NE(FileDialogs[0].Folder.find("/report_"), std::string::npos);
  EXPECT_TRUE(FileDialogs[0].Folder.ends_with(".csv"));

  // The path is in code page 1251, so OsPath converts it before the file is opened.
  const std::string bytes = ReadFileBytes(std::filesystem::path(platform::OsPath(*FileAnswer)));
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  const std::vector<std::vector<std::string>> rows = ReadCsvWithPython(*FileAnswer);
  const std::vector<std::vector<std::string>> expected = {
      {"Номер", "Примечание", "", "", "Нет", ""},
      {"1", "он сказал \"стоп\"; и ушёл", "", "смена открыта", "", ""},
      {"2", "строка 1\r\nстрока 2", "", "измерение сохранено в БД", "", ""},
      {"3", "порт 3", "", "подключение к весам", "", ""},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(TBuiltInTemplatesTest, CsvReportEdgeCases) {
  // A line without '=' gives the whole trimmed line as the field with an empty header. An empty
  // line gives an empty column. The line end after the last empty line adds no further column.
  EXPECT_EQ(ParseCsvColumns("Номер = id\r\n id \r\n\r\n"),
            (std::vector<TCsvColumn>{{"Номер", "id"}, {"", "id"}, {"", ""}}));
  // Without a column (none, or only empty lines) the report is refused with a word, before the file
  // is asked for, and nothing is written.
  FileAnswer = FFolder.File("e.csv");
  // An empty text, only empty lines, or " = " with neither header nor field all count as no
  // column.
  for (const char* columns : {"", "\r\n\r\n", " = \r\n"}) {
    const std::string empty = WriteTemplate(ConfigFile("Reports/e.frf"), {}, Props(2, 2, "SELECT id FROM slog", columns));
    Prompts.clear();
    FileDialogs.clear();
    EXPECT_FALSE(Run("file://" + empty).Ok) << columns;
    EXPECT_NE(LastPromptText().find("не задан ни один столбец отчёта CSV"), std::string::npos) << LastPromptText();
    EXPECT_TRUE(FileDialogs.empty());
    EXPECT_FALSE(std::filesystem::exists(FFolder.Path() / "e.csv"));
  }
  Prompts.clear();
  // WHERE 0 returns no rows, so the file holds only the header line.
  const std::string none = WriteTemplate(ConfigFile("Reports/n.frf"), {}, Props(2, 2, "SELECT id FROM slog WHERE 0", "Номер=id"));
  EXPECT_TRUE(Run("file://" + none).Ok);
  // FileAnswer still points at e.csv, so this run wrote there.
  EXPECT_EQ(ReadFileBytes(FFolder.Path() / "e.csv"), "\"Номер\";\r\n");

  // An empty FileAnswer stands for a cancelled dialog, and the report then fails.
  FileAnswer.reset();  // cancelled
  EXPECT_FALSE(Run("file://" + none).Ok);
  Logger.SetFileName(FFolder.File("rlk"));
  FileAnswer = FFolder.File("no/such/folder/x.csv");
  EXPECT_FALSE(Run("file://" + none).Ok);
  // Prompts was cleared before the last three runs. Neither the empty result, the cancel, nor the
  // failed file creation showed a prompt; the failure is only logged to rlk.log.
  EXPECT_TRUE(Prompts.empty());
  EXPECT_NE(ReadFileBytes(FFolder.Path() / "rlk.log").find(platform::Cp1251ToUtf8("Отчёт CSV: не удаётся создать")),
            std::string::npos);
  Logger.SetFileName("");
}

}  // namespace
