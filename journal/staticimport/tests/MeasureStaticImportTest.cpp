/*
 * Tests the static-import page against a real outside test database and the fixture's journal.
 * Each test fills the outside measurement table and opens a page through the work area, under an
 * opener page that records what it receives. It then calls the page's timer slot by hand and
 * checks the opener's results, the record's control measurement, the outside rows left, the log
 * and the recorded prompts. SetUp points the configuration folder, the log file and the prompt
 * handler at test values. TearDown restores them after closing the work area and freeing the
 * shared outside connection.
 */
#include "journal/staticimport/MeasureStaticImportForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <vector>

#include "core/Logger.h"
#include "core/shell/WorkForm.h"
#include "journal/record/tests/JournalFixture.h"
#include "platform/OdbcUdl.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "platform/tests/OdbcTestDatabase.h"

namespace {

// The journal window's part: the page that opened the import and receives its result.
class TOpenerPage : public TEmbeddedForm {
 public:
  std::vector<int> Results;
  // Each finished child page adds its result here, so a test can tell "taken over" (the record id)
  // from "cancelled" (0) and from "not finished" (empty).
  void ChildClosed(int result) override { Results.push_back(result); }
};

// Columns for three axles. A row with fewer axles leaves the extra columns NULL, and the page
// reads only the first AxleCount of them.
constexpr const char* MeasurementTable =
    "CREATE TABLE measurement (id INTEGER PRIMARY KEY, axle_count INTEGER, time_stamp TIMESTAMP, "
    "axle1_weight REAL, axle1_error REAL, axle2_weight REAL, axle2_error REAL, axle3_weight REAL, axle3_error REAL)";

class MeasureStaticImportTest : public TJournalFixture {
 protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FOldConfigDir = Options.ConfigDir;
    // The page builds the path of its data-link file from Options.ConfigDir, so this directs it to
    // the test folder.
    Options.ConfigDir = FFolder.File("Config/");
    std::filesystem::create_directories(FFolder.Path() / "Config");
    Logger.SetFileName(FFolder.File("test"));
    // Records each prompt's text and answers at once, so a failed take-over never waits on a modal
    // box.
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      Prompts.push_back(r.Text);
      return true;
    });
    FOutside.Exec(MeasurementTable);
    // The page reads this file each time it opens a connection, so a test can break or repair the
    // outside database by rewriting it.
    WriteUdl(FOutside.ConnectionString());
    FWork = std::make_unique<TWorkForm>();
    FOpener = new TOpenerPage;
    FWork->ShowEmbeddedForm(FOpener);
    FRecordId = InsertWeighed(3, false);
  }
  void TearDown() override {
    // The work area goes first, so no page is left using the shared connection when it is freed on
    // the next line.
    FWork.reset();
    FreeMeasureStaticImportConnection();
    platform::SetPromptHandler(FOldPrompt);
    Logger.SetFileName("");
    Options.ConfigDir = FOldConfigDir;
    TJournalFixture::TearDown();
  }

  void WriteUdl(const std::string& connection) {
    TTestFolder::Write(Options.ConfigDir + "import_ado.udl", platform::MakeUdlFile(connection));
  }
  // The import page for the record, opened by the journal page as the journal window does.
  TMeasureStaticImportForm* Open(int axles = 3, int id = 0) {
    // An id of 0 means the fixture's weighed record. A test that passes another id gets a record
    // that does not exist.
    auto* page = new TMeasureStaticImportForm(id ? id : FRecordId, axles);
    page->ParentForm = FOpener;
    FOpener->Waiting = true;
    FWork->ShowEmbeddedForm(page);
    return page;
  }
  // One tick of the page's timer, then the finish notice if it posted one.
  void Tick(TMeasureStaticImportForm* page) {
    // The slot is called directly instead of waiting on the timer, so each call is exactly one
    // poll.
    page->QueryTimerTimer();
    QApplication::processEvents();
  }
  void AddOutside(const std::string& values) {
    FOutside.Exec("INSERT INTO measurement (axle_count, time_stamp, axle1_weight, axle1_error, axle2_weight, "
                  "axle2_error, axle3_weight, axle3_error) VALUES " + values);
  }
  // The outside connection string with another database file.
  std::string WithDatabase(const std::string& path) const {
    std::string connection = FOutside.ConnectionString();
    // Only the database path inside the connection string changes, so the result can point at a
    // file that does not exist.
    return connection.replace(connection.find(FOutside.Path()), FOutside.Path().size(), path);
  }
  std::string Log() { return TTestFolder::Read(FFolder.File("test.log")); }
  // The record's control measurement: total weight, total error, axle weights, axle errors.
  std::string Control() {
    return Sql("SELECT m.total_weight, m.total_error, m.axle_weight, m.axle_error FROM journal j JOIN measurement m "
               "ON m.id = j.measurement2_id WHERE j.id = " + std::to_string(FRecordId));
  }
  // The outside time stamps joined by '|'. When no row is left, the result reads "NULL".
  std::string OutsideStamps() { return FOutside.Scalar("SELECT group_concat(time_stamp, '|') FROM measurement"); }

  TOdbcTestDatabase FOutside;
  std::unique_ptr<TWorkForm> FWork;
  TOpenerPage* FOpener = nullptr;  // owned by the work area
  int FRecordId = 0;
  std::vector<std::string> Prompts;

 private:
  std::string FOldConfigDir;
  platform::TPromptHandler FOldPrompt;
};

TEST_F(MeasureStaticImportTest, TakesTheNewestRowOverInExactKilogramsAndDeletesOnlyUpToIt) {
  AddOutside("(3, '2026-12-12 10:00:00', 1, 0, 1, 0, 1, 0), "
             "(2, '2026-12-12 10:05:00', 5, 0, 5, 0, NULL, NULL), "
             "(3, '2026-12-12 10:10:00', 7.5, 0.1, 8.25, 0.15, 8.2049, 0.2049), "
             "(2, '2026-12-12 10:15:00', 6, 0, 6, 0, NULL, NULL)");  // written after the newest 3-axle row
  // The record's control measurement before the import, compared at the end to prove it changed.
  const std::string first = Control();
  TMeasureStaticImportForm* page = Open();
  // The first poll comes 100 ms after opening. The slow interval is set only by the first tick.
  EXPECT_EQ(page->QueryTimer->interval(), TMeasureStaticImportForm::FirstIntervalMs);
  EXPECT_TRUE(page->QueryTimer->isActive());
  Tick(page);
  EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
  // Tonnes become kilograms: 7.5, 8.25 and 8.2049 give 7500, 8250 and 8204, which total 23954. The
  // errors 0.1, 0.15 and 0.2049 give 100, 150 and 204, which total 454.
  EXPECT_EQ(Control(), "23954|454|[7500,8250,8204]|[100,150,204]");
  EXPECT_NE(Control(), first);
  // The 10:10 row was taken, and everything up to its stamp was deleted, the 2-axle rows at 10:00
  // and 10:05 included. The 10:15 row is newer and is kept.
  EXPECT_EQ(OutsideStamps(), "2026-12-12 10:15:00");
  // A finished page hands the work area back to its opener.
  EXPECT_EQ(FWork->TopForm(), FOpener);
  EXPECT_TRUE(Prompts.empty());
}

// The delete compares stamps with "<=" in the outside database, so it must also match stamps
// stored as integers, as text with fractions of a second, and as real numbers.
TEST_F(MeasureStaticImportTest, DeletesThroughTheTakenRowWhateverKindItsTimeStampIs) {
  const struct {
    const char* name;
    const char* stampType;
    const char* older;
    const char* taken;
    const char* newer;  // written after the taken row, with another axle count
  } cases[] = {
      {"whole seconds", "INTEGER", "1765533600", "1765533660", "1765533720"},
      {"as this driver writes time stamps", "TIMESTAMP", "'2026-12-12 10:00:00.000'", "'2026-12-12 10:10:00.250'",
       "'2026-12-12 10:15:00.000'"},
      {"day numbers", "REAL", "46003.41", "46003.42", "46003.43"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FOutside.Exec(std::string("DROP TABLE measurement; CREATE TABLE measurement (axle_count INTEGER, time_stamp ") +
                  c.stampType + ", axle1_weight, axle1_error, axle2_weight, axle2_error, axle3_weight, axle3_error)");
    AddOutside(std::string("(3, ") + c.older + ", 1, 0, 1, 0, 1, 0), (3, " + c.taken + ", 3, 0, 3, 0, 3, 0.5), (2, " +
               c.newer + ", 4, 0, 4, 0, NULL, NULL)");
    TMeasureStaticImportForm* page = Open();
    Tick(page);
    EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
    // 3 t on each axle gives 9000 kg in total. Only axle 3 has an error, 0.5 t, which is 500 kg.
    EXPECT_EQ(Control(), "9000|500|[3000,3000,3000]|[0,0,500]");
    // The older row and the taken row are gone. The newer 2-axle row is the one left.
    EXPECT_EQ(FOutside.Scalar("SELECT group_concat(axle_count) FROM measurement"), "2");
    FOpener->Results.clear();
    // The table is dropped and made again for each case, so the next case starts on a fresh
    // connection.
    FreeMeasureStaticImportConnection();  // the table is made anew
  }
}

TEST_F(MeasureStaticImportTest, OtherAxleCountsKeepItPollingEveryThreeSeconds) {
  AddOutside("(2, '2026-12-12 10:00:00', 5, 0, 5, 0, NULL, NULL)");
  TMeasureStaticImportForm* page = Open();
  const std::string before = Control();
  // A 2-axle row never matches a 3-axle page, so each tick finds nothing, finishes nothing and
  // deletes nothing.
  for (int i = 0; i < 3; ++i) Tick(page);
  EXPECT_TRUE(FOpener->Results.empty());
  EXPECT_EQ(page->QueryTimer->interval(), TMeasureStaticImportForm::IntervalMs);
  EXPECT_TRUE(page->QueryTimer->isActive());
  EXPECT_EQ(Control(), before);
  EXPECT_EQ(OutsideStamps(), "2026-12-12 10:00:00");
  // This stamp is older than the 2-axle row. The 3-axle select still takes it, and the delete up
  // to 09:00 leaves the 10:00 row.
  AddOutside("(3, '2026-12-12 09:00:00', 10, 0, 10, 0, 10, 0)");  // an older stamp of the outside clock
  Tick(page);
  EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
  // Errors that are all zero show as an empty list in the stored measurement.
  EXPECT_EQ(Control(), "30000|0|[10000,10000,10000]|[]");
  EXPECT_EQ(OutsideStamps(), "2026-12-12 10:00:00");
}

TEST_F(MeasureStaticImportTest, CancelFinishesWithZeroAndTakesNothing) {
  AddOutside("(3, '2026-12-12 10:00:00', 1, 0, 1, 0, 1, 0)");
  TMeasureStaticImportForm* page = Open();
  const std::string before = Control();
  // The button's click signal reaches CancelBtnClick, which stops the timer before finishing with
  // 0.
  page->CancelBtn->click();
  QApplication::processEvents();
  EXPECT_EQ(FOpener->Results, std::vector<int>{0});
  EXPECT_EQ(Control(), before);
  EXPECT_EQ(OutsideStamps(), "2026-12-12 10:00:00");
}

TEST_F(MeasureStaticImportTest, APageShowsItsTitleAndCancelButton) {
  TMeasureStaticImportForm* page = Open();
  EXPECT_EQ(page->TitleLabel->text(), platform::ToQString("Ожидание результатов контрольного взвешивания..."));
  EXPECT_TRUE(page->TitleLabel->font().bold());
  EXPECT_EQ(page->TitleLabel->font().pixelSize(), 16);
  EXPECT_EQ(page->CancelBtn->text(), platform::ToQString("отмена"));
}

// Every select failure is logged and closes the outside connection. The page stays open with its
// timer running and shows no prompt.
TEST_F(MeasureStaticImportTest, SelectErrorsAreLoggedAndThePageKeepsWaiting) {
  const struct {
    const char* name;
    std::function<void()> breakIt;
    const char* logged;
  } cases[] = {
      {"no data-link file", [&] { std::filesystem::remove(Options.ConfigDir + "import_ado.udl"); }, "import_ado.udl"},
      {"an OLE DB provider of Windows", [&] { WriteUdl("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"); },
       "no ODBC counterpart"},
      {"no database", [&] { WriteUdl(WithDatabase(FOutside.Path() + ".gone")); }, "connect failed"},
      {"no table",
       [&] {
         // The case before this one left a broken data-link file, so this case writes a sound one
         // before it drops the table.
         WriteUdl(FOutside.ConnectionString());
         FOutside.Exec("DROP TABLE measurement");
       },
       "no such table"},
  };
  // One matching row is added, so a sound select would have finished the page. The empty results
  // prove that each failure prevented the take-over.
  AddOutside("(3, '2026-12-12 10:00:00', 1, 0, 1, 0, 1, 0)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    TMeasureStaticImportForm* page = Open();
    // Two ticks: the first fails and closes the connection, and the second reopens it from the
    // same broken file and fails again.
    Tick(page);
    Tick(page);
    EXPECT_TRUE(FOpener->Results.empty());
    EXPECT_TRUE(page->QueryTimer->isActive());
    const std::string log = Log();
    EXPECT_NE(log.find("MeasureStaticImport Select"), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // The log must not hold the text of the connection string, as the assertion's message says.
    EXPECT_EQ(log.find("Timeout=200"), std::string::npos) << "the connection string was logged";
    EXPECT_TRUE(Prompts.empty());
    // Each case's page is finished here, so the next case's Open gets a fresh page and a clean
    // result list.
    page->CancelBtnClick();
    QApplication::processEvents();
    FOpener->Results.clear();
  }
}

TEST_F(MeasureStaticImportTest, TheOutsideDatabaseGoesAwayAndComesBack) {
  TMeasureStaticImportForm* page = Open();
  // The first tick opens the connection, which then stays open because nothing failed.
  Tick(page);  // connected, nothing to take
  const std::filesystem::path file = FOutside.Path();
  const std::filesystem::path away = file.string() + ".away";
  FOutside.Exec("DROP TABLE measurement");  // the outside system is being reinstalled
  std::filesystem::rename(file, away);
  // The connection is still open, so this select reaches the dropped table and fails with "no such
  // table". The failure then closes the connection.
  Tick(page);  // the open connection fails: logged, closed
  // Opening again fails because the database file is gone, and the log gets "connect failed".
  Tick(page);  // reopening fails: the database is gone
  const std::string log = Log();
  EXPECT_NE(log.find("no such table"), std::string::npos) << log;
  EXPECT_NE(log.find("connect failed"), std::string::npos) << log;
  EXPECT_TRUE(FOpener->Results.empty());
  std::filesystem::rename(away, file);
  FOutside.Exec(MeasurementTable);
  AddOutside("(3, '2026-12-12 11:00:00', 7.5, 0, 8.25, 0, 8.2049, 0)");
  Tick(page);
  EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
  EXPECT_EQ(Control(), "23954|0|[7500,8250,8204]|[]");
  // The taken row was the only one, so the delete leaves the outside table empty.
  EXPECT_EQ(OutsideStamps(), "NULL");
}

// A row that the page refuses leaves both databases as they were and shows a single prompt. A
// newer sound row is still taken over by the same page.
TEST_F(MeasureStaticImportTest, AFailedTakeOverLeavesBothDatabasesAndIsShownOnce) {
  const struct {
    const char* name;
    const char* row;
    std::function<void()> breakIt;
    const char* shown;
    const char* leftOutside;  // rows left after the newer row was taken over
  } cases[] = {
      {"empty weight", "(3, '2026-12-12 10:00:00', 1, 0, NULL, 0, 1, 0)", [] {}, "axle2_weight is empty", "0"},
      {"no number", "(3, '2026-12-12 10:00:00', 1, 0, 'abc', 0, 1, 0)", [] {}, "axle2_weight", "0"},
      {"no number as error", "(3, '2026-12-12 10:00:00', 1, 'abc', 1, 0, 1, 0)", [] {}, "axle1_error", "0"},
      {"decimal comma", "(3, '2026-12-12 10:00:00', 1, 0, '7,5', 0, 1, 0)", [] {}, "axle2_weight", "0"},
      {"negative", "(3, '2026-12-12 10:00:00', 1, 0, 1, 0, -1, 0)", [] {}, "axle3_weight holds -1", "0"},
      {"too heavy", "(3, '2026-12-12 10:00:00', 1e9, 0, 1, 0, 1, 0)", [] {}, "out of range", "0"},
      {"too heavy together", "(3, '2026-12-12 10:00:00', 1e6, 0, 1e6, 0, 1e6, 0)", [] {}, "out of range", "0"},
      {"errors too large together", "(3, '2026-12-12 10:00:00', 1, 1e6, 1, 1e6, 1, 1e6)", [] {}, "out of range", "0"},
      {"no time stamp", "(3, NULL, 1, 0, 1, 0, 1, 0)", [] {}, "no time stamp", "1"},
      {"refused save", "(3, '2026-12-12 10:00:00', 1, 0, 1, 0, 1, 0)",
       [this] { FDb.Execute("CREATE TRIGGER refuse BEFORE UPDATE ON journal BEGIN SELECT RAISE(ABORT, 'refused'); END"); },
       "refused", "0"},
  };
  // Each case empties the outside table first, so its refused row is the only row when the page
  // starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FOutside.Exec("DELETE FROM measurement");
    AddOutside(c.row);
    c.breakIt();
    // The journal database before the attempt: its measurement count and the control ids of its
    // records.
    const std::string before = Sql("SELECT (SELECT count(*) FROM measurement), (SELECT group_concat(measurement2_id) FROM journal)");
    TMeasureStaticImportForm* page = Open();
    Tick(page);
    // The second tick selects the same refused row again. FRefusedStamp matches its stamp, so no
    // second prompt comes.
    Tick(page);  // the same row again: not shown again
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_NE(Prompts[0].find(c.shown), std::string::npos) << Prompts[0];
    // The take-over ran inside a transaction, so a failure after the measurement was built leaves
    // no measurement row and no new control id.
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM measurement), (SELECT group_concat(measurement2_id) FROM journal)"), before);
    EXPECT_EQ(FOutside.Scalar("SELECT count(*) FROM measurement"), "1");
    EXPECT_TRUE(FOpener->Results.empty());
    EXPECT_TRUE(page->QueryTimer->isActive());
    EXPECT_NE(Log().find("MeasureStaticImport TakeOver"), std::string::npos);
    FDb.Execute("DROP TRIGGER IF EXISTS refuse");
    // A newer, sound row is taken over by the same page.
    AddOutside("(3, '2026-12-12 12:00:00', 2, 0, 2, 0, 2, 0)");
    Tick(page);
    EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
    EXPECT_EQ(Control(), "6000|0|[2000,2000,2000]|[]");
    // Deleting up to 12:00 also removes the refused 10:00 row, which leaves 0. A row with a NULL
    // stamp never satisfies "<=", so it stays and leaves 1.
    EXPECT_EQ(FOutside.Scalar("SELECT count(*) FROM measurement"), c.leftOutside);
    FOpener->Results.clear();
    Prompts.clear();
  }
}

// The failure is shown in a modal box; the journal window may close meanwhile and free the
// shared connection under the page.
TEST_F(MeasureStaticImportTest, AConnectionFreedWhileAFailureIsShownIsOpenedAnew) {
  // While the prompt is showing, the shared connection is freed, as the journal window does when
  // it closes. The page must then reset the shared pointer, not its stale reference to the
  // connection.
  const platform::TPromptHandler previous = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
    Prompts.push_back(r.Text);
    FreeMeasureStaticImportConnection();
    return true;
  });
  AddOutside("(3, '2026-12-12 10:00:00', 1, 0, NULL, 0, 1, 0)");
  TMeasureStaticImportForm* page = Open();
  Tick(page);
  platform::SetPromptHandler(previous);
  ASSERT_EQ(Prompts.size(), 1u);
  // After a failed take-over the page restarts its timer, even though its connection was freed
  // under it.
  EXPECT_TRUE(page->QueryTimer->isActive());
  AddOutside("(3, '2026-12-12 12:00:00', 2, 0, 2, 0, 2, 0)");
  Tick(page);
  EXPECT_EQ(FOpener->Results, std::vector<int>{FRecordId});
  EXPECT_EQ(Control(), "6000|0|[2000,2000,2000]|[]");
}

// A record id that does not exist makes the take-over fail inside the transaction. This leaves no
// measurement behind and keeps the outside row.
TEST_F(MeasureStaticImportTest, ARecordThatIsGoneIsNotGivenAMeasurement) {
  AddOutside("(3, '2026-12-12 10:00:00', 1, 0, 1, 0, 1, 0)");
  const int measurements = Count("measurement");
  TMeasureStaticImportForm* page = Open(3, FRecordId + 100);
  Tick(page);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find("Запись журнала " + std::to_string(FRecordId + 100) + " не найдена"), std::string::npos)
      << Prompts[0];
  // The journal database has as many measurements as before, so none was left without a record.
  EXPECT_EQ(Count("measurement"), measurements);
  EXPECT_EQ(FOutside.Scalar("SELECT count(*) FROM measurement"), "1");
}

}  // namespace

// Run by hand under Xvfb (QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests) to look at the
// page: it saves what the screen shows to $RLK_SCREENSHOT, or static-import-page.png.
TEST_F(MeasureStaticImportTest, DISABLED_ScreenshotOfThePage) {
  // The page keeps its timer running while the screen is grabbed. It is stopped at the end so that
  // no poll runs after the test.
  TMeasureStaticImportForm* page = Open();
  FWork->resize(800, 500);
  FWork->show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const char* path = std::getenv("RLK_SCREENSHOT");
  ASSERT_TRUE(FWork->grab().save(path ? path : "static-import-page.png"));
  page->QueryTimer->stop();
}
