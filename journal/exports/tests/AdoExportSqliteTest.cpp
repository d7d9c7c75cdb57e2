// The outside-database export's error cases on a second driver, the SQLite ODBC driver. Unlike
// PostgreSQL's, it keeps the rows of a transaction in which a statement failed, so only the
// rollback before the rows are sent again keeps them from reaching the target twice.
#include "journal/exports/AdoExportForm.h"

#include <QProgressBar>
#include <QPushButton>

#include "database/CppSQLite3DB.h"
#include "database/CppSQLite3Query.h"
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

}  // namespace
