// The outside-database export against a real PostgreSQL server through the PostgreSQL ODBC
// driver: the rows that psql reads back, NULL for variables a record lacks, the errors the
// operator sees with the count that reached the target, and the window's states.
#include "journal/exports/AdoExportForm.h"

#include <filesystem>
#include <functional>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/Logger.h"
#include "journal/exports/tests/ExportsFixture.h"
#include "journal/exports/tests/PostgresCluster.h"
#include "platform/OdbcUdl.h"
#include "platform/QtText.h"
#include "platform/Text1251.h"

namespace {

class AdoExportFormTest : public TExportsFixture {
 protected:
  static void SetUpTestSuite() { Cluster = new TPostgresCluster; }
  static void TearDownTestSuite() {
    delete Cluster;
    Cluster = nullptr;
  }
  void SetUp() override {
    TExportsFixture::SetUp();
    ASSERT_TRUE(Cluster->Running()) << "the PostgreSQL test server did not start: " << Cluster->Error();
    ASSERT_TRUE(Cluster->Psql("DROP TABLE IF EXISTS export_rows; CREATE TABLE export_rows (plate text, axles integer, "
                              "stamp timestamp, total double precision, carrier text, no_int integer, "
                              "no_stamp timestamp, old boolean); ALTER TABLE export_rows OWNER TO exporter;"))
        << Cluster->Error();
    Logger.SetFileName(FFolder.File("rlk"));
    FDriverLogsBefore = DriverLogs();
  }
  void TearDown() override {
    Logger.SetFileName("");
    TExportsFixture::TearDown();
    // The driver's connections leave no log of theirs in /tmp (psqlodbc_<program>_<user><pid>.log);
    // one that stood there before the test (an earlier process of this pid) is not the test's.
    std::error_code ec;
    for (const std::filesystem::path& path : DriverLogs())
      if (!FDriverLogsBefore.count(path)) {
        ADD_FAILURE() << "the test leaves " << path;
        std::filesystem::remove(path, ec);
      }
  }
  // The driver's logs of this process in /tmp.
  static std::set<std::filesystem::path> DriverLogs() {
    const passwd* user = ::getpwuid(::geteuid());
    const std::string mine = std::string(user ? user->pw_name : "") + std::to_string(::getpid()) + ".log";
    std::set<std::filesystem::path> logs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("psqlodbc_", 0) == 0 && name.size() > mine.size() &&
          name.compare(name.size() - mine.size(), mine.size(), mine) == 0)
        logs.insert(entry.path());
    }
    return logs;
  }
  void Configure(const std::string& connectionString, const std::string& sql1251) {
    WriteProgramFile("Config/AdoExport.udl", platform::MakeUdlFile(connectionString));
    WriteProgramFile("Config/AdoExport.sql", sql1251);
  }
  // The rows as psql shows them, converted to code page 1251, one per line.
  std::string Rows(const std::string& order = "axles DESC, plate") {
    EXPECT_TRUE(Cluster->Psql("SELECT plate, axles, stamp, total, carrier, no_int IS NULL, no_stamp IS NULL FROM "
                              "export_rows ORDER BY " + order))
        << Cluster->Error();
    return platform::Utf8ToCp1251(Cluster->Output);
  }
  std::string Log() { return platform::Utf8ToCp1251(ReadFile(platform::OsPath(FFolder.File("rlk.log")))); }  // 1251, as the literals
  std::string Label(const TAdoExportForm& form) { return platform::FromQString(form.ProgressLabel->text()); }

  static constexpr const char* Insert =
      "INSERT INTO export_rows (plate, axles, stamp, total, carrier, no_int, no_stamp, old) -- :в_комментарии\r\n"
      "VALUES (:ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ, :ДАТА_ВРЕМЯ, :СУММА::float8, :ГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ, "
      ":НЕТ_ТАКОЙ, :НЕТ_ДАТЫ, /* ':нет' */ :ТЯГАЧ_ДО1995)";
  static TPostgresCluster* Cluster;
  std::set<std::filesystem::path> FDriverLogsBefore;   // the driver logs of this pid there before the test
};

TPostgresCluster* AdoExportFormTest::Cluster = nullptr;

TEST_F(AdoExportFormTest, ThreeRecordsReachTheServerWithNullForMissingVariables) {
  Select(ThreeRecords());
  Configure(Cluster->ConnectionString(), Insert);
  TAdoExportForm form(*FReporter);
  ASSERT_TRUE(form.StartButton->isEnabled());
  EXPECT_EQ(Label(form), "");
  form.StartButton->click();
  EXPECT_TRUE(Prompts.empty()) << platform::Cp1251ToUtf8(Prompts.front());
  EXPECT_EQ(Rows(),
            " А123ВС77 |3|2025-12-09 12:00:00|12.5|ООО \"Грузы\"|t|t\n"
            "A123BC77|2|2025-12-09 12:00:00|0||t|t\n"
            "Е555КХ50|2|2025-12-09 12:00:00|0||t|t");
  ASSERT_TRUE(Cluster->Psql("SELECT count(*) FROM export_rows WHERE old = false"));
  EXPECT_EQ(Cluster->Output, "3") << "a boolean variable into a boolean column";
  EXPECT_EQ(form.Exported(), 3);
  EXPECT_EQ(Label(form), "Выполнено");
  EXPECT_EQ(form.ProgressBar->value(), 100);
  EXPECT_FALSE(form.StartButton->isEnabled()) << "one export per opening";
  EXPECT_EQ(platform::FromQString(form.CancelButton->text()), "Закрыть");
}

// A statement file saved in UTF-8 (as editors on Linux save it), with or without a byte-order
// mark, names the same variables as one in code page 1251.
TEST_F(AdoExportFormTest, StatementFileInUtf8NamesTheSameVariables) {
  const std::vector<int> ids = ThreeRecords();
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(mark.size());
    ASSERT_TRUE(Cluster->Psql("TRUNCATE export_rows"));
    Select(ids);
    Configure(Cluster->ConnectionString(), mark + platform::Cp1251ToUtf8(Insert));
    TAdoExportForm form(*FReporter);
    form.StartButton->click();
    EXPECT_TRUE(Prompts.empty());
    EXPECT_EQ(Rows(),
              " А123ВС77 |3|2025-12-09 12:00:00|12.5|ООО \"Грузы\"|t|t\n"
              "A123BC77|2|2025-12-09 12:00:00|0||t|t\n"
              "Е555КХ50|2|2025-12-09 12:00:00|0||t|t");
  }
}

// A unique index refuses the third record: the two before it stay in the target, whether the
// records go in committed batches or each on its own (a statement with transaction words).
TEST_F(AdoExportFormTest, ErrorKeepsTheRecordsBeforeItAndShowsTheCountReached) {
  const std::vector<int> ids = ThreeRecords();
  for (const std::string& sql : {std::string(Insert), std::string(Insert) + " /* no BEGIN here */"}) {
    SCOPED_TRACE(sql);
    ASSERT_TRUE(Cluster->Psql("TRUNCATE export_rows; CREATE UNIQUE INDEX IF NOT EXISTS one_per_axles ON export_rows (axles)"));
    Select(ids);
    Prompts.clear();
    Configure(Cluster->ConnectionString(), sql);
    TAdoExportForm form(*FReporter);
    form.StartButton->click();
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_NE(Prompts[0].find("one_per_axles"), std::string::npos) << platform::Cp1251ToUtf8(Prompts[0]);
    EXPECT_EQ(Rows(), " А123ВС77 |3|2025-12-09 12:00:00|12.5|ООО \"Грузы\"|t|t\nЕ555КХ50|2|2025-12-09 12:00:00|0||t|t");
    EXPECT_EQ(form.Exported(), 2);
    EXPECT_EQ(form.ProgressBar->value(), 66);
    EXPECT_EQ(Label(form), "Выполнено");
    EXPECT_NE(Log().find("ADOExport: до ошибки выгружено записей: 2 из 3"), std::string::npos) << Log();
  }
}

// The records after the first go in one parameter array; a refused row in its middle stops the
// export there: the rows before it stay, the rows after it are not sent.
TEST_F(AdoExportFormTest, RefusedRowInTheMiddleOfAnArrayKeepsTheRowsBeforeIt) {
  const std::vector<int> three = ThreeRecords();
  ASSERT_TRUE(Cluster->Psql("CREATE UNIQUE INDEX one_per_plate ON export_rows (plate)"));
  Select({three[0], three[1], three[2], three[1], three[0]});  // the fourth repeats the second's plate
  Configure(Cluster->ConnectionString(), Insert);
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find("one_per_plate"), std::string::npos) << platform::Cp1251ToUtf8(Prompts[0]);
  EXPECT_EQ(Rows(),
            " А123ВС77 |3|2025-12-09 12:00:00|12.5|ООО \"Грузы\"|t|t\n"
            "A123BC77|2|2025-12-09 12:00:00|0||t|t\n"
            "Е555КХ50|2|2025-12-09 12:00:00|0||t|t");
  EXPECT_EQ(form.Exported(), 3);
  EXPECT_EQ(form.ProgressBar->value(), 60);
  EXPECT_NE(Log().find("ADOExport: до ошибки выгружено записей: 3 из 5"), std::string::npos) << Log();
}

// A record refused after two hand-overs of rows in one transaction: the driver says how many rows of
// the failed array ran, and every row before the refused one stays in the target, once.
TEST_F(AdoExportFormTest, RecordRefusedLateInABatchKeepsEveryRecordBeforeIt) {
  const int refused = 2 * static_cast<int>(TAdoExportForm::BatchRecords) + 30;
  Select(RecordsWithARepeatedTime(refused + 20, refused));
  ASSERT_TRUE(Cluster->Psql("CREATE UNIQUE INDEX one_per_stamp ON export_rows (stamp)"));
  Configure(Cluster->ConnectionString(), "INSERT INTO export_rows (stamp, plate) VALUES (:ДАТА_ВРЕМЯ, :ТЯГАЧ_НОМЕР)");
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find("one_per_stamp"), std::string::npos) << platform::Cp1251ToUtf8(Prompts[0]);
  ASSERT_TRUE(Cluster->Psql("SELECT count(*), count(DISTINCT stamp), max(stamp) FROM export_rows"));
  EXPECT_EQ(Cluster->Output, std::to_string(refused) + "|" + std::to_string(refused) + "|2025-12-09 03:49:00");
  EXPECT_EQ(form.Exported(), refused);
}

// The server ends the connection while the second record runs: the first record, committed at
// the first progress update, is all that reached the target, and that is what the window says.
TEST_F(AdoExportFormTest, BrokenConnectionShowsTheErrorAndTheCountReached) {
  Select(ThreeRecords());
  Configure(Cluster->ConnectionString(),
            "INSERT INTO export_rows (plate, axles) SELECT :ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ "
            "WHERE CASE WHEN :КОЛИЧЕСТВО_ОСЕЙ = 3 THEN true ELSE pg_terminate_backend(pg_backend_pid()) END");
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Cluster->Psql("SELECT plate FROM export_rows"), true);
  EXPECT_EQ(platform::Utf8ToCp1251(Cluster->Output), " А123ВС77 ");
  EXPECT_EQ(form.Exported(), 1);
  EXPECT_EQ(form.ProgressBar->value(), 33);
  EXPECT_NE(Log().find("ADOExport: до ошибки выгружено записей: 1 из 3"), std::string::npos) << Log();
}

// Cancel pressed while the export is prepared or while the first record's progress is shown:
// the export stops before the next record, and what was sent stays in the target.
TEST_F(AdoExportFormTest, CancelStopsBeforeTheNextRecordAndKeepsWhatWasSent) {
  const std::vector<int> ids = ThreeRecords();
  Configure(Cluster->ConnectionString(), Insert);
  for (int sent : {0, 1}) {
    SCOPED_TRACE(sent);
    ASSERT_TRUE(Cluster->Psql("TRUNCATE export_rows"));
    Select(ids);
    TAdoExportForm form(*FReporter);
    QPushButton* cancel = form.CancelButton;
    if (sent == 0)
      QTimer::singleShot(0, cancel, &QPushButton::click);
    else  // the second message pass is the first record's progress
      QTimer::singleShot(0, cancel, [cancel] { QTimer::singleShot(0, cancel, &QPushButton::click); });
    form.StartButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(Prompts.empty());
    ASSERT_TRUE(Cluster->Psql("SELECT count(*) FROM export_rows"));
    EXPECT_EQ(Cluster->Output, std::to_string(sent));
    EXPECT_EQ(form.Exported(), sent);
  }
}

// Escape and the title bar's close, during the first record's progress, stop the export as Cancel does.
TEST_F(AdoExportFormTest, ClosingTheWindowStopsTheExportLikeCancel) {
  const std::vector<int> ids = ThreeRecords();
  Configure(Cluster->ConnectionString(), Insert);
  const struct {
    const char* name;
    std::function<void(TAdoExportForm&)> close;
  } cases[] = {
      {"Escape",
       [](TAdoExportForm& form) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&form, &escape);
       }},
      {"the title bar's close", [](TAdoExportForm& form) { form.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Cluster->Psql("TRUNCATE export_rows"));
    Select(ids);
    TAdoExportForm form(*FReporter);
    form.show();
    QTimer::singleShot(0, &form, [&] { QTimer::singleShot(0, &form, [&] { c.close(form); }); });
    form.StartButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    ASSERT_TRUE(Cluster->Psql("SELECT count(*) FROM export_rows"));
    EXPECT_EQ(Cluster->Output, "1");
    EXPECT_EQ(form.Exported(), 1);
  }
}

TEST_F(AdoExportFormTest, ConnectionFailureShowsTheDriverErrorAndNeverThePassword) {
  Select(ThreeRecords());
  const std::string secret = "Pwd=sEcReT-in-udl";
  Configure("Driver={PostgreSQL Unicode};Servername=" + FFolder.File("no-server") + ";Port=5432;Database=export;"
                "Username=exporter;" + secret,
            Insert);
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find("no-server"), std::string::npos) << platform::Cp1251ToUtf8(Prompts[0]);
  EXPECT_EQ(Prompts[0].find("sEcReT"), std::string::npos);
  EXPECT_EQ(Log().find("sEcReT"), std::string::npos) << Log();
  EXPECT_NE(Log().find("ADOExport "), std::string::npos);
  EXPECT_EQ(form.Exported(), 0);
  EXPECT_EQ(form.ProgressBar->value(), 0);
}

TEST_F(AdoExportFormTest, StartNeedsBothConfigurationFiles) {
  struct Case {
    bool Udl, Sql, Enabled;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Udl) + std::to_string(c.Sql));
    std::filesystem::remove(FFolder.Path() / "Config" / "AdoExport.udl");
    std::filesystem::remove(FFolder.Path() / "Config" / "AdoExport.sql");
    if (c.Udl) WriteProgramFile("Config/AdoExport.udl", platform::MakeUdlFile(Cluster->ConnectionString()));
    if (c.Sql) WriteProgramFile("Config/AdoExport.sql", Insert);
    TAdoExportForm form(*FReporter);
    EXPECT_EQ(form.StartButton->isEnabled(), c.Enabled);
    EXPECT_EQ(Label(form), c.Enabled ? "" : "Конфигурационные файлы экспорта не заданы");
  }
}

TEST_F(AdoExportFormTest, StatementWithoutParametersRunsOncePerRecordAndEmptySelectionRunsNothing) {
  Configure(Cluster->ConnectionString(), "INSERT INTO export_rows (plate) VALUES ('::x')");
  for (int records : {3, 0}) {
    ASSERT_TRUE(Cluster->Psql("TRUNCATE export_rows"));
    std::vector<int> ids = ThreeRecords();
    ids.resize(records);
    Select(ids);
    TAdoExportForm form(*FReporter);
    form.StartButton->click();
    EXPECT_TRUE(Prompts.empty());
    ASSERT_TRUE(Cluster->Psql("SELECT count(*) FROM export_rows WHERE plate = '::x'"));
    EXPECT_EQ(Cluster->Output, std::to_string(records));
    EXPECT_EQ(Label(form), "Выполнено");
    EXPECT_EQ(form.ProgressBar->value(), 100);
  }
}

TEST(AdoExportTransactions, StatementsWithTransactionControlRunOnTheirOwn) {
  struct Case {
    const char* Sql;
    bool Allowed;
  } cases[] = {
      {"INSERT INTO t VALUES (:a)", true},
      {"insert into began (beginning) values (:a)", true},
      {"BEGIN; INSERT INTO t VALUES (:a); COMMIT;", false},
      {"CALL export_row(:a)", false},
      {"insert into t values (:a); rollback", false},
      {"START TRANSACTION", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TAdoExportForm::AllowsTransaction(c.Sql), c.Allowed) << c.Sql;
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// window after an export: it saves what the screen shows to $RLK_SCREENSHOT, or
// outside-export-window.png.
TEST_F(AdoExportFormTest, DISABLED_ScreenshotOfTheWindow) {
  Select(ThreeRecords());
  Configure(Cluster->ConnectionString(), Insert);
  TAdoExportForm form(*FReporter);
  form.show();
  form.StartButton->click();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  ASSERT_TRUE(form.grab().save(path ? path : "outside-export-window.png"));
}
