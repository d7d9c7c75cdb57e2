// The outside-database export's error cases on a second driver, the SQLite ODBC driver. Unlike
// PostgreSQL's, it keeps the rows of a transaction in which a statement failed, so only the
// rollback before the rows are sent again keeps them from reaching the target twice.
#include "journal/exports/AdoExportForm.h"

#include <QProgressBar>
#include <QPushButton>

#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
#include "journal/reportvars/ReportVariables.h"
#include "journal/exports/tests/ExportsFixture.h"
#include "platform/OdbcUdl.h"
#include "platform/Text1251.h"

namespace {

class AdoExportSqliteTest : public TExportsFixture {
 protected:
  void SetUp() override {
    TExportsFixture::SetUp();
    FTarget = FFolder.File("target.db3");
    CppSQLite3DB target;
    target.OpenFile(FTarget);
    target.Execute("CREATE TABLE export_rows (plate TEXT, axles INTEGER)");
  }
  void Configure(const std::string& sql1251) {
    WriteProgramFile("Config/AdoExport.udl", platform::MakeUdlFile("Driver=SQLite3;Database=" + FTarget + ";"));
    WriteProgramFile("Config/AdoExport.sql", sql1251);
  }
  void Target(const std::string& sql) {
    CppSQLite3DB target;
    target.OpenFile(FTarget);
    target.Execute(sql);
  }
  // The target's rows, "plate|axles" one per line (the driver stores UTF-8), converted to code
  // page 1251, in the order of the PostgreSQL tests.
  std::string Rows() {
    CppSQLite3DB target;
    target.OpenFile(FTarget);
    CppSQLite3Query q = target.ExecuteQuery("SELECT plate, axles FROM export_rows ORDER BY axles DESC, plate");
    std::string out;
    for (; !q.AtEnd(); q.MoveNext()) out += (out.empty() ? "" : "\n") + q.TextColumn(0, "") + "|" + q.TextColumn(1, "");
    return platform::Utf8ToCp1251(out);
  }

  static constexpr const char* Insert =
      "INSERT INTO export_rows (plate, axles) VALUES (:ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ)";
  std::string FTarget;
};

// The cases of the PostgreSQL tests: a refused third record keeps the two before it; a refused
// row in the middle of a parameter array keeps the rows before it. Each kept row once.
TEST_F(AdoExportSqliteTest, AFailedBatchIsRolledBackBeforeTheRowsBeforeTheFailureAreSentAgain) {
  const std::vector<int> three = ThreeRecords();
  struct Case {
    const char* Name;
    const char* Index;
    std::vector<int> Records;
    std::string Rows;
    int Exported, Percent;
  } cases[] = {
      {"third record refused", "CREATE UNIQUE INDEX one_per_axles ON export_rows (axles)", three,
       " А123ВС77 |3\nЕ555КХ50|2", 2, 66},
      {"row in the middle of an array refused", "CREATE UNIQUE INDEX one_per_plate ON export_rows (plate)",
       {three[0], three[1], three[2], three[1], three[0]}, " А123ВС77 |3\nA123BC77|2\nЕ555КХ50|2", 3, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Target("DELETE FROM export_rows; DROP INDEX IF EXISTS one_per_axles; DROP INDEX IF EXISTS one_per_plate");
    Target(c.Index);
    Select(c.Records);
    Prompts.clear();
    Configure(Insert);
    TAdoExportForm form(*FReporter);
    form.StartButton->click();
    EXPECT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_EQ(form.Exported(), c.Exported);
    EXPECT_EQ(form.ProgressBar->value(), c.Percent);
  }
}

// A record refused after two hand-overs of rows in one transaction: the driver does not say where its
// array stopped, so the rows before the refused one go again one at a time; each is kept once.
TEST_F(AdoExportSqliteTest, RecordRefusedLateInABatchKeepsEveryRecordBeforeIt) {
  const int refused = 2 * static_cast<int>(TAdoExportForm::BatchRecords) + 30;
  Select(RecordsWithARepeatedTime(refused + 20, refused));
  Target("DROP TABLE export_rows; CREATE TABLE export_rows (stamp TEXT UNIQUE, plate TEXT)");
  Configure("INSERT INTO export_rows (stamp, plate) VALUES (:ДАТА_ВРЕМЯ, :ТЯГАЧ_НОМЕР)");
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  EXPECT_EQ(Prompts.size(), 1u);
  CppSQLite3DB target;
  target.OpenFile(FTarget);
  EXPECT_EQ(target.ExecuteScalar("SELECT count(*) FROM export_rows"), refused);
  EXPECT_EQ(target.ExecuteScalar("SELECT count(*) FROM export_rows WHERE stamp LIKE '2025-12-09 00:10%'"), 1);
  EXPECT_EQ(form.Exported(), refused);
}

// Records are read in read transactions and handed to the sender in batches; whatever falls on
// a boundary, each record reaches the target with its own post, operator and route, as a record
// loaded on its own gives them, in the order of the selection. The posts change at every second
// boundary, the routes at every one, and each shift straddles a boundary.
TEST_F(AdoExportSqliteTest, RecordsAcrossBatchBoundariesKeepTheirOwnPostOperatorAndRoute) {
  FDb.Execute(
      "INSERT INTO location (id, name) VALUES (2, 'а/д Р-22, 12 км');"
      "INSERT INTO scales (id, name, sn) VALUES (3, 'ВА-20', '9012');"
      "INSERT INTO condition (id, scales, scales1, scales2, location) VALUES (11, 3, NULL, NULL, 2);"
      "INSERT INTO user (id, name, role_id, hash) VALUES (3, 'Сидоров С.С.', 1, ''), (4, 'Петров П.П.', 1, '');"
      "INSERT INTO session (id, begin_time, user_id) VALUES (7, '2024-03-01 08:00:00', 3), "
      "(8, '2024-03-01 20:00:00', 4);"
      "INSERT INTO route (id, km, name, parts) VALUES (2, 0, 'Тула - Орёл', '[]');");
  const int batch = static_cast<int>(TAdoExportForm::BatchRecords);
  const int Records = 4 * batch + batch / 2;
  const std::vector<int> ids =
      CopiesOf(TReportVariablesTest::Insert(3, 1, "automobile_id = 1, freighter_id = 1"), Records);
  FDb.Execute("BEGIN");
  for (int k = 0; k < Records; ++k) {
    const int shift = (k + batch / 2) / batch % 2 ? 8 : 7;
    const char* const routes[] = {"NULL", "1", "2"};
    FDb.Execute("UPDATE journal SET condition_id = " + std::string(k / (2 * batch) % 2 ? "11" : "10") +
                ", session_id = " + std::to_string(shift) + ", route_id = " + routes[k / batch % 3] +
                " WHERE id = " + std::to_string(ids[k]));
  }
  FDb.Execute("COMMIT");
  Target("DROP TABLE export_rows; CREATE TABLE export_rows (location TEXT, operator TEXT, route TEXT, scales TEXT, "
         "plate TEXT)");
  Select(ids);
  Configure("INSERT INTO export_rows VALUES (:ДИСЛОКАЦИЯ, :ОПЕРАТОР, :МАРШРУТ, :ВЕСЫ_НОМЕР, :ТЯГАЧ_НОМЕР)");
  TAdoExportForm form(*FReporter);
  form.StartButton->click();
  EXPECT_TRUE(Prompts.empty()) << platform::Cp1251ToUtf8(Prompts.front());
  EXPECT_EQ(form.Exported(), Records);

  std::vector<std::string> expected;
  for (int id : ids) {
    TRecordingReporter own;
    LoadJournalReportVariables(own, id);
    std::string row;
    for (const char* name : {"ДИСЛОКАЦИЯ", "ОПЕРАТОР", "МАРШРУТ", "ВЕСЫ_НОМЕР", "ТЯГАЧ_НОМЕР"})
      row += own.Get(name).ToText() + "|";
    expected.push_back(row);
  }
  CppSQLite3DB target;
  target.OpenFile(FTarget);
  CppSQLite3Query q = target.ExecuteQuery("SELECT * FROM export_rows ORDER BY rowid");
  std::vector<std::string> exported;
  for (; !q.AtEnd(); q.MoveNext()) {
    std::string row;
    for (int c = 0; c < 5; ++c) row += platform::Utf8ToCp1251(q.TextColumn(c, "")) + "|";
    exported.push_back(row);
  }
  ASSERT_EQ(exported.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(exported[k], expected[k]) << "record " << k;
  for (int k : {batch, 2 * batch, 3 * batch, 4 * batch})
    EXPECT_NE(expected[k - 1], expected[k]) << "the fixture changes the route at boundary " << k;
  EXPECT_NE(expected[2 * batch - 1].substr(0, 10), expected[2 * batch].substr(0, 10)) << "and the post here";
}

}  // namespace
