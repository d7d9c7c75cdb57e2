// The export of 10,000 journal records into a local PostgreSQL server (a private cluster on a
// Unix socket) through the outside-database export: each record loaded, its report variables
// built and the post's INSERT executed over ODBC, beside psql doing the same job: the same INSERT
// prepared once and executed for each of the same rows in one transaction (goal: within 1.3x).
// psql's \copy of the rows is a second figure, for the bulk path. Two more figures send the same
// rows, built beforehand, through the prepared INSERT alone, to show what the writes cost apart
// from the records' variables: as the export sends them (parameter arrays in one transaction),
// and with one execution per row. The export and psql's script each run once untimed first.
#include <benchmark/benchmark.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <memory>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/RatioReporter.h"
#include "core/Options.h"
#include "database/CppSQLite3DB.h"
#include "database/DBCursor.h"
#include "database/tests/TestSupport.h"
#include "journal/exports/AdoExportForm.h"
#include "journal/exports/tests/PostgresCluster.h"
#include "journal/reports/Reporter.h"
#include "journal/reportvars/ReportVariables.h"
#include "platform/OdbcNamedSql.h"
#include "platform/OdbcStatement.h"
#include "platform/OdbcUdl.h"

namespace {

// 10,000 unless "--records=N" asks for fewer (a profile under callgrind).
int Records = 10000;
constexpr const char* Insert =
    "INSERT INTO export_rows (plate, axles, stamp, total, carrier) "
    "VALUES (:ТЯГАЧ_НОМЕР, :КОЛИЧЕСТВО_ОСЕЙ, :ДАТА_ВРЕМЯ, :СУММА, :ГРУЗОПЕРЕВОЗЧИК_НАИМЕНОВАНИЕ)";

struct TWorld {
  TTempFolder Folder;
  CppSQLite3DB Db;
  TPostgresCluster Cluster;
  std::unique_ptr<TReporter> Reporter;
  std::string CopyFile;

  TWorld() {
    if (!Cluster.Running()) throw std::runtime_error("the PostgreSQL server did not start: " + Cluster.Error());
    const std::string file = Folder.File("database.db3");
    std::filesystem::copy_file(std::string(RLK_POST_DIR) + "/database.init.db3", file);
    Db.OpenFile(file, false);
    Db.Execute("ATTACH DATABASE ':memory:' AS mem; CREATE TABLE mem.tmp_selected (id INTEGER);");
    TDBCursor::DefaultDatabase = &Db;
    Options.ExeDir = Folder.File("");
    Options.ConfigDir = Folder.File("Config/");
    std::filesystem::create_directories(Folder.Path() / "Config");
    IniFile = std::make_unique<TIniFile>(Folder.File("rlk.ini"));
    ConfigIni = std::make_unique<TIniFile>(Folder.File("Config/config.ini"));
    Fill();
    Reporter = std::make_unique<TReporter>(Db);
    std::ofstream(Folder.File("Config/AdoExport.udl"), std::ios::binary) << platform::MakeUdlFile(Cluster.ConnectionString());
    std::ofstream(Folder.File("Config/AdoExport.sql"), std::ios::binary) << Insert;
    Psql("CREATE TABLE export_rows (plate text, axles integer, stamp timestamp, total double precision, carrier text);"
         "ALTER TABLE export_rows OWNER TO exporter");
    CopyFile = Folder.File("rows.copy");
  }
  void Fill() {
    Db.Execute("BEGIN");
    Db.Execute("INSERT INTO session (id, begin_time, user_id) VALUES (1, '2024-03-01 08:00:00', 1)");
    const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(Records) + ") ";
    Db.Execute(n + "INSERT INTO vehicle (id, reg_number) SELECT i, 'А' || printf('%03d', i) || 'ВС77' FROM n "
                   "WHERE i <= 1000");
    Db.Execute(n + "INSERT INTO measurement (id, time_stamp, type, total_weight, total_error, speed, axle_weight, "
                   "axle_spacing, axle_error) SELECT i, printf('2024-03-%02d %02d:%02d:00', i % 28 + 1, i / 60 % 24, "
                   "i % 60), 1, 36000, 300, 42.5, '[8000,9000,9500,9500]', '[3600,1320,1320]', '[80,90,95,95]' FROM n");
    Db.Execute(n + "INSERT INTO journal (id, vtype, type, time_stamp, automobile_id, session_id, axle_count, "
                   "measurement_id, measurement1_id, compensation, calculations) SELECT i, 'T2S2', 2, "
                   "printf('2024-03-%02d %02d:%02d:00', i % 28 + 1, i / 60 % 24, i % 60), i % 1000 + 1, 1, 4, i, i, "
                   "i * 0.5, '[]' FROM n");
    Db.Execute("INSERT INTO tmp_selected (id) SELECT id FROM journal ORDER BY id");
    Db.Execute("COMMIT");
  }
  void Psql(const std::string& sql) {
    if (!Cluster.Psql(sql)) throw std::runtime_error(Cluster.Error());  // the server is stopped on the way out
  }
};

TWorld* World;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OutsideExport(benchmark::State& state) {
  TAdoExportForm form(*World->Reporter);
  World->Psql("TRUNCATE export_rows");
  form.ExportRecords();  // once untimed: the file's pages cached, the statements compiled, the driver loaded
  for (auto _ : state) {
    World->Psql("TRUNCATE export_rows");
    const auto start = std::chrono::steady_clock::now();
    form.ExportRecords();
    state.SetIterationTime(Since(start));
    if (form.Exported() != Records) state.SkipWithError("not every record was exported");
  }
  World->Psql("\\copy export_rows TO '" + World->CopyFile + "'");
}

// The export's parameter rows of every record, built once outside the timing.
const platform::TOdbcStatement::TParamRows& ExportRows() {
  static const platform::TOdbcStatement::TParamRows rows = [] {
    const platform::TOdbcNamedSql named = platform::ParseNamedParameters(Insert);
    platform::TOdbcStatement::TParamRows built;
    TJournalVariablesLoader loader(*World->Reporter);
    for (int id = 1; id <= Records; ++id)
      built.push_back(TAdoExportForm::RecordParameters(loader, *World->Reporter, named.Names, id));
    return built;
  }();
  return rows;
}

// Times sending the export's rows through the prepared INSERT in one transaction.
template <class TSend>
void TimeInserts(benchmark::State& state, TSend send) {
  const auto& rows = ExportRows();
  platform::TOdbcConnection connection(World->Cluster.ConnectionString(), 15);
  for (auto _ : state) {
    World->Psql("TRUNCATE export_rows");
    const auto start = std::chrono::steady_clock::now();
    connection.SetAutoCommit(false);
    platform::TOdbcStatement statement(connection, platform::ParseNamedParameters(Insert).Sql);
    send(statement, rows);
    connection.Commit();
    connection.SetAutoCommit(true);
    state.SetIterationTime(Since(start));
  }
}

void BM_OdbcInsertArrays(benchmark::State& state) {
  TimeInserts(state, [](platform::TOdbcStatement& statement, const platform::TOdbcStatement::TParamRows& rows) {
    statement.ExecuteArray(rows, 0, 1);  // as the export's first record, which shows the statement's shape
    for (std::size_t at = 1; at < rows.size(); at += 1000)
      statement.ExecuteArray(rows, at, std::min<std::size_t>(1000, rows.size() - at));
  });
  // The same rows as the export's: its \copy file and this one are alike byte for byte.
  const std::string again = World->CopyFile + ".arrays";
  World->Psql("\\copy export_rows TO '" + again + "'");
  std::ifstream a(World->CopyFile, std::ios::binary), b(again, std::ios::binary);
  const std::string exported((std::istreambuf_iterator<char>(a)), {}), inserted((std::istreambuf_iterator<char>(b)), {});
  if (exported.empty() || exported != inserted) state.SkipWithError("the rows differ from the export's");
}

void BM_OdbcInsertPerRow(benchmark::State& state) {
  TimeInserts(state, [](platform::TOdbcStatement& statement, const platform::TOdbcStatement::TParamRows& rows) {
    for (const auto& row : rows) {
      for (std::size_t p = 0; p < row.size(); ++p) statement.Bind(static_cast<int>(p + 1), row[p]);
      statement.Execute();
    }
  });
}

// A text of COPY's format ("\\N" for NULL, backslash escapes) as an SQL literal.
std::string CopyFieldAsLiteral(std::string_view field) {
  if (field == "\\N") return "NULL";
  std::string out = "'";
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\\' && i + 1 < field.size()) {
      c = field[++i];
      c = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// psql's script of the anchor: the export's rows, read back from the server, each sent through
// the INSERT prepared once, in one transaction.
std::string PreparedInsertScript() {
  const std::string script = World->CopyFile + ".sql";
  std::ifstream rows(World->CopyFile, std::ios::binary);
  std::ofstream out(script, std::ios::binary);
  out << "BEGIN;\nPREPARE export_row (text, integer, timestamp, double precision, text) AS "
         "INSERT INTO export_rows (plate, axles, stamp, total, carrier) VALUES ($1, $2, $3, $4, $5);\n";
  for (std::string line; std::getline(rows, line);) {
    out << "EXECUTE export_row (";
    std::size_t from = 0;
    for (int field = 0; field < 5; ++field) {
      const std::size_t tab = std::min(line.find('\t', from), line.size());
      out << (field ? ", " : "") << CopyFieldAsLiteral(std::string_view(line).substr(from, tab - from));
      from = tab + 1;
    }
    out << ");\n";
  }
  out << "COMMIT;\n";
  return script;
}

void BM_PsqlPrepared(benchmark::State& state) {
  const std::string script = PreparedInsertScript();
  World->Psql("TRUNCATE export_rows");
  World->Psql("\\i '" + script + "'");  // once untimed, as the export
  for (auto _ : state) {
    World->Psql("TRUNCATE export_rows");
    const auto start = std::chrono::steady_clock::now();
    World->Psql("\\i '" + script + "'");
    state.SetIterationTime(Since(start));
  }
  World->Psql("SELECT count(*) FROM export_rows");
  if (World->Cluster.Output != std::to_string(Records)) state.SkipWithError("psql's script did not insert every row");
}

void BM_PsqlCopy(benchmark::State& state) {
  for (auto _ : state) {
    World->Psql("TRUNCATE export_rows");
    const auto start = std::chrono::steady_clock::now();
    World->Psql("\\copy export_rows FROM '" + World->CopyFile + "'");
    state.SetIterationTime(Since(start));
  }
}

BENCHMARK(BM_OutsideExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdbcInsertArrays)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdbcInsertPerRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlPrepared)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenDisplay();
  EnsureQtApp();
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--records=")) Records = std::max(1, std::atoi(argv[i] + 10));
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<TWorld> world;
  TRatioReporter reporter;
  try {
    world = std::make_unique<TWorld>();
    World = world.get();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double ours = reporter.RealMsOf("BM_OutsideExport");
  const double arrays = reporter.RealMsOf("BM_OdbcInsertArrays");
  const double perRow = reporter.RealMsOf("BM_OdbcInsertPerRow");
  const double prepared = reporter.RealMsOf("BM_PsqlPrepared");
  const double copy = reporter.RealMsOf("BM_PsqlCopy");
  if (copy > 0) PrintRatioLine("outside-database export / psql \\copy of the same rows (the bulk path)", ours / copy);
  if (prepared > 0) {
    PrintRatioLine("the export's writes alone (parameter arrays) / psql's prepared INSERT", arrays / prepared);
    PrintRatioLine("the same writes with one execution per row / psql's prepared INSERT", perRow / prepared);
    PrintRatioLine("outside-database export of " + std::to_string(Records) + " records / psql's prepared INSERT",
                   ours / prepared, {false, 1.3});
  }
  return 0;
}
