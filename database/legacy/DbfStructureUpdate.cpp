/*
 * Brings staging tables copied from the legacy files to the layout of version 3041.
 * UpdateDbfStructure reads the version with DetectDbfVersion and runs, in ascending order of their
 * bounds, the steps whose bound is above it. Some steps are inline statements, some are the
 * helpers below, and others are named procedures run through RunProcedure. AddColumn and
 * CreateTable make single changes depend on the current schema; other statements rely only on the
 * version check. Some steps also move data: users to the paradoxUsers layout and then to hashed
 * accounts, cargo names to numbered rows, hashes for legacy shifts, and merged duplicate drivers
 * and cargo.
 */
#include "database/legacy/DbfStructureUpdate.h"

#include <map>
#include <vector>

#include "core/Exception.h"
#include "database/CppSQLite3DB.h"
#include "database/DbSupport.h"
#include "database/DBCursor.h"
#include "database/entities/DESession.h"
#include "database/entities/dictionaries/DEUser.h"
#include "database/legacy/LegacyUnscrambling.h"
#include "platform/Text1251.h"

// Steps run in ascending order of their bound; each assumes the tables reached the version
// before it. Changes guarded by "when missing" tolerate every older layout. All names put into
// SQL here are the program's own.

namespace {

using dbsupport::Log;
using dbsupport::TLogLevel;

// Rerunning is harmless thanks to the HasColumn check. Names go into the SQL unquoted, so only
// literals written in this file are passed in.
void AddColumn(CppSQLite3DB& db, const char* table, const char* column, const char* type) {
  if (!db.HasColumn(table, column))
    db.Execute(std::string("ALTER TABLE ") + table + " ADD " + column + " " + type);
}

// Creates the table only when it is absent, so a layout that already has it keeps its columns and
// rows.
void CreateTable(CppSQLite3DB& db, const char* table, const char* columns) {
  if (!db.HasTable(table)) db.Execute(std::string("CREATE TABLE ") + table + " (" + columns + ")");
}

// Gives the old users table the same paradoxUsers columns that LoadParadoxUsers creates, so
// RebuildUsers reads either source the same way.
void MoveDbfUsersToParadoxLayout(CppSQLite3DB& db) {
  db.Execute("CREATE TABLE paradoxUsers (id INTEGER, name TEXT, right INTEGER, password TEXT, key INTEGER)");
  db.Execute(
      "INSERT INTO paradoxUsers (id, name, right, password, key) SELECT  user_id, user_name, user_right, "
      "user_psw, user_key FROM users;");
  // Rights are renumbered 1 to 0, then 2 to 1, then 3 to 2. Because the statements run in that
  // order, each row moves once: a 2 becomes 1 only after the former 1s have become 0.
  db.Execute(
      "UPDATE paradoxUsers SET right = 0 WHERE right = 1; UPDATE paradoxUsers SET right = 1 WHERE right = 2; "
      "UPDATE paradoxUsers SET right = 2 WHERE right = 3; ");
}

// The legacy accounts with the digests of their plain passwords; skipped while the older
// software's password rule is unknown (the converted post keeps its administrator).
void RebuildUsers(CppSQLite3DB& db) {
  // Without the unscrambling rule the new users table stays empty.
  if (!HasLegacyUnscrambling()) {
    Log(TLogLevel::Warning, "Legacy users not converted: the password rule of the older software is not installed");
    return;
  }
  CppSQLite3Statement insert = db.PrepareStatement("INSERT INTO users (id, name, rights, hash) VALUES (?, ?, ?, ?)");
  CppSQLite3Query q = db.ExecuteQuery("SELECT * FROM paradoxUsers");
  for (; !q.AtEnd(); q.MoveNext()) {
    const int id = q.IntColumn("id");
    const std::string name = q.TextColumn("name");
    const int right = q.IntColumn("right");
    // An unrecoverable password becomes the empty string through value_or. The entity gets id,
    // name, role and password before PasswordHash is taken from it.
    const auto password = DecryptOldDatabasePassword(q.TextColumn("password"), q.IntColumn("key"));
    insert.Bind(1, id);
    insert.Bind(2, name);
    insert.Bind(3, right);
    TDEUser user;
    user.Id = id;
    user.Name.Value = name;
    user.Role.Value = right;
    user.Password.Value = password.value_or(std::string());
    insert.Bind(4, user.PasswordHash());
    insert.Execute();
  }
}

// The oldest layouts, part 1: early columns, the tariff clean-up, permit axle loads.
void AddEarliestColumns(CppSQLite3DB& db) {
  // Groups of columns are guarded by their first member. When MSRD_T1 exists, for example, all
  // nine MSRD_T columns are taken to be present.
  AddColumn(db, "journal", "j_nar", "numeric(2)");
  if (!db.HasColumn("measured", "MSRD_T1"))
    for (int k = 1; k <= 9; ++k)
      db.Execute("ALTER TABLE measured ADD MSRD_T" + std::to_string(k) + " Numeric(6)");
  AddColumn(db, "marka", "mrk_modify", "date");
  AddColumn(db, "marka", "mrk_vin", "char(17)");
  if (!db.HasColumn("route", "ROUTE_LENK"))
    for (const char* c : {"ROUTE_LENK", "ROUTE_LENO", "ROUTE_LENP"}) AddColumn(db, "route", c, "NUMERIC(5,0)");
  AddColumn(db, "EXCTARIF", "E_RTYPE", "NUMERIC(2,0)");
  AddColumn(db, "tc", "tc_ext_no", "char(4)");
  AddColumn(db, "JOURNAL", "J_DIRECT", "CHAR(1)");
  AddColumn(db, "JOURNAL", "J_REPORT", "CHAR(1)");
  // Not guarded: each time this step runs, tariff rows holding -1 are deleted.
  db.Execute("DELETE FROM exctarif WHERE e_tarif = -1");
  // p_code guards the nine axle columns and p_full as well.
  if (!db.HasColumn("permit", "p_code")) {
    db.Execute("ALTER TABLE permit ADD p_code CHAR(20)");
    for (int k = 1; k <= 9; ++k) db.Execute("ALTER TABLE permit ADD ax" + std::to_string(k) + " NUMERIC(6,0)");
    db.Execute("ALTER TABLE permit ADD p_full NUMERIC(6,0)");
  }
}

// The oldest layouts: everything before 3019 in one step.
void StepBefore3019(CppSQLite3DB& db) {
  // Old users move to paradoxUsers only in the oldest layout (no version table) and only when no
  // users.db filled paradoxUsers. This must come before the drop on the next line.
  if (!db.HasTable("version") && db.HasTable("users") && !db.HasTable("paradoxUsers")) MoveDbfUsersToParadoxLayout(db);
  // A users table with user_id has the old layout. Dropping it lets the new users table be created
  // below.
  if (db.HasColumn("users", "user_id")) db.Execute("DROP TABLE users");
  AddEarliestColumns(db);
  CreateTable(db, "sstat",
              "s_id numeric(8,0), axreset numeric(4,0), roll_by numeric(4,0), s_gap numeric(4,0), "
              "scl_conn numeric(4,0), printed numeric(4,0)");
  CreateTable(db, "comments", "j_id numeric(8), text character(100)");
  AddColumn(db, "marka", "mrk_b1995", "boolean");
  AddColumn(db, "marka", "mrk_cont", "boolean");
  CreateTable(db, "owners", "id numeric(8), name char(50), address char(150), inn char(10), phone char(20)");
  CreateTable(db, "ownercomments", "id numeric(8), text char(250)");
  CreateTable(db, "journalowners", "j_id numeric(8), text char(250)");
  AddColumn(db, "journal", "owner_id", "numeric(8)");
  // Only non-empty receiving-organisation texts are copied into journalowners.
  if (db.HasColumn("journal", "j_recv_org"))
    db.Execute(
        "INSERT INTO journalowners (j_id, text) SELECT j_id, j_recv_org FROM journal WHERE j_recv_org IS NOT NULL "
        "AND j_recv_org <> ''");
  if (db.HasTable("orgs")) db.Execute("DROP TABLE orgs");
  CreateTable(db, "axes",
              "id numeric(10), date_stamp date, time_stamp char(8), weight numeric(6), before_tm numeric(6), "
              "scales_tm numeric(6), flag char(1), shift_id numeric(8), journal_id numeric(8), n numeric(1)");
  CreateTable(db, "users", "id numeric(8), name char(100), rights numeric(4), hash char(32)");
  // paradoxUsers exists either from users.db or from the move above.
  if (db.HasTable("paradoxUsers")) RebuildUsers(db);
  AddColumn(db, "journal", "bridge", "boolean");
  AddColumn(db, "journal", "roadtype", "numeric(2)");
  // spcl_len guards the whole group of marka columns, printlabel included.
  if (!db.HasColumn("marka", "spcl_len")) {
    for (const char* c : {"spcl_len", "bogie1", "bogie2", "bogie3", "bogie1_lim", "bogie2_lim", "bogie3_lim",
                          "spcl_mass1", "spcl_mass2"})
      AddColumn(db, "marka", c, "numeric(6)");
    AddColumn(db, "marka", "printlabel", "char(50)");
  }
  AddColumn(db, "axes", "error", "numeric(6)");
  // Classes 1, 2 and 3 become 100, 201 and 300. No new value equals an old one, so the order of
  // the updates does not matter.
  db.Execute(
      "UPDATE marka SET mrk_class = 100 WHERE mrk_class = 1; UPDATE marka SET mrk_class = 201 WHERE mrk_class = 2; "
      "UPDATE marka SET mrk_class = 300 WHERE mrk_class = 3; ");
}

// Numbers the distinct non-empty cargo names from 1, in query order, adds each to cargoes and sets
// cargo_type on every journal row with that name. For example, names "coal" and "sand" get 1 and
// 2. The temporary index serves the per-name UPDATE.
void NumberCargoNames(CppSQLite3DB& db) {
  db.Execute("CREATE INDEX staging_journal_j_cargo ON journal (j_cargo)");
  CppSQLite3Statement insert = db.PrepareStatement("INSERT INTO cargoes (id, name) VALUES (?, ?)");
  CppSQLite3Statement link = db.PrepareStatement("UPDATE journal SET cargo_type = ? WHERE j_cargo = ?");
  CppSQLite3Query q = db.ExecuteQuery("SELECT DISTINCT j_cargo FROM journal WHERE j_cargo <> '' AND j_cargo IS NOT NULL");
  for (int n = 1; !q.AtEnd(); q.MoveNext(), ++n) {
    const std::string name = q.TextColumn(0);
    insert.Bind(1, n);
    insert.Bind(2, name);
    insert.Execute();
    link.Bind(1, n);
    link.Bind(2, name);
    link.Execute();
  }
  // Released first, so no statement is still reading when the index is dropped.
  q.Release();
  db.Execute("DROP INDEX staging_journal_j_cargo");
}

void StepBefore3023(CppSQLite3DB& db) {
  // tmp_selected is rebuilt empty each time the step runs.
  db.Execute("DROP TABLE IF EXISTS tmp_selected");
  db.Execute("CREATE TABLE tmp_selected (id numeric(8))");
  CreateTable(db, "j_gabarit", "j_id numeric(8), w numeric(6), h numeric(6), l numeric(6)");
  // A new settings table gets one row with '?' in both columns.
  if (!db.HasTable("settings"))
    db.Execute(
        "CREATE TABLE settings (rlk_code char(10), rlk_name char(100)); INSERT INTO settings (rlk_code, rlk_name) "
        "VALUES ('?', '?'); ");
  // act is added together with its data, copied from j_act_no as text; an existing act column is
  // left alone.
  if (!db.HasColumn("journal", "act"))
    db.Execute("ALTER TABLE journal ADD act char(10); UPDATE journal SET act = CAST(j_act_no AS TEXT); ");
  AddColumn(db, "journal", "decision", "char(10)");
}

// Legacy work shifts without a hash get the row hash of the work-shift entity (its prefix from
// "config.ini"), computed over the columns as the upgrade will name them, so the integrity
// check accepts them once the database is upgraded.
void HashLegacyShifts(CppSQLite3DB& db) {
  // The AS names turn the legacy columns into those the entity's hash reads. All rows are
  // collected and the cursor is closed when its scope ends, before any update touches shift. The
  // id is kept in the text form the cursor returned.
  TDESession session;
  std::vector<std::pair<std::string, std::string>> hashes;  // s_id as stored, hash
  {
    TDBCursor rows(&db);
    rows.OpenSql(
        "SELECT s_id AS id, s_begdate || ' ' || s_begtime AS begin_time, s_enddate || ' ' || s_endtime AS end_time, "
        "s_oper AS user_id, random, end_cause, tm AS time_total, tm_scl AS time_scales, tm_scl_d AS time_scales_dyn, "
        "tm_scl_s AS time_scales_stat, n_ax_res AS cnt_axle_cancel, n_s_break AS cnt_break, n_abn_term AS cnt_crash, "
        "n_measure AS cnt_measurement, n_axis AS cnt_axle, n_scl_conn AS cnt_scales_conn FROM shift WHERE hash IS NULL");
    for (; !rows.Eof(); rows.Next()) hashes.emplace_back(rows.FieldText("id"), session.ComputeRowHash(rows));
  }
  CppSQLite3Statement update = db.PrepareStatement("UPDATE shift SET hash = :hash WHERE s_id = :id");
  for (const auto& [id, hash] : hashes) {
    update.Bind(":hash", hash);
    update.Bind(":id", id);
    update.Execute();
  }
}

// Drivers or cargoes were one row per journal row (j_id); equal rows, letter case aside,
// become one row with an id of its own, and the journal points to it. Rows are compared
// column by column, so no text can make two different rows equal.
void MakeUnique(CppSQLite3DB& db, const char* table, const char* journalColumn, const std::vector<const char*>& keys) {
  // Keys are upper-cased and compared as a vector of strings, so case is ignored and no separator
  // can join two columns. For example, j_id 5 ("A","x"), 7 ("a","X") and 9 ("B","x") get ids 1, 1
  // and 2. Rows 5 and 9 take their id, journal rows 5 and 7 point to 1 and row 9 to 2. Row 7 then
  // goes in the final delete.
  const std::string t = table;
  db.Execute("CREATE INDEX staging_" + t + "_j_id ON " + t + " (j_id)");
  // Created only when absent and left in place afterwards, unlike the table's own staging index.
  db.Execute("CREATE INDEX IF NOT EXISTS staging_journal_j_id ON journal (j_id)");
  CppSQLite3Statement setId = db.PrepareStatement("UPDATE " + t + " SET id = :id WHERE j_id = :j_id");
  CppSQLite3Statement link =
      db.PrepareStatement(std::string("UPDATE journal SET ") + journalColumn + " = :id WHERE j_id = :j_id");
  // Maps each key to its id; nextId grows only when a new key appears.
  std::map<std::vector<std::string>, int> ids;
  int nextId = 1;
  CppSQLite3Query q = db.ExecuteQuery("SELECT * FROM " + t);
  struct TRow {
    long long JournalId;
    int Id;
    bool IsFirst;  // the first row of its kind keeps its place and takes the id
  };
  std::vector<TRow> rows;
  for (; !q.AtEnd(); q.MoveNext()) {
    std::vector<std::string> key;
    for (const char* k : keys) key.push_back(platform::UpperCase1251(q.TextColumn(k)));
    auto [it, isNew] = ids.emplace(std::move(key), nextId);
    if (isNew) ++nextId;
    rows.push_back({q.Int64Column(q.ColumnIndex("j_id")), it->second, isNew});
  }
  // Released before any update, so writes do not run against an open read of the same table.
  q.Release();
  for (const TRow& row : rows) {
    if (row.IsFirst) {
      setId.Bind(":id", row.Id);
      setId.BindInt64(":j_id", row.JournalId);
      setId.Execute();
    }
    link.Bind(":id", row.Id);
    link.BindInt64(":j_id", row.JournalId);
    link.Execute();
  }
  // Rows whose id is 0 are deleted. Each first row of its kind has just received an id of 1 or
  // more, so it stays.
  db.Execute("DELETE FROM " + t + " WHERE id = 0");
  db.Execute("DROP INDEX staging_" + t + "_j_id");
}

}  // namespace

// Takes the largest value over all rows, so several rows in version do no harm. Throws when
// version has neither known column.
int DetectDbfVersion(CppSQLite3DB& db) {
  if (!db.HasTable("version")) return 0;
  const char* column = db.HasColumn("version", "database") ? "database"
                       : db.HasColumn("version", "verdb") ? "verdb"
                                                           : nullptr;
  if (!column) throw Exception("Table version of the older database has neither column database nor verdb");
  CppSQLite3Query q = db.ExecuteQuery(std::string("SELECT ") + column + " FROM version");
  int v = 0;
  // The second argument is the value IntColumn falls back to.
  for (; !q.AtEnd(); q.MoveNext()) v = std::max(v, q.IntColumn(0, 0));
  return v;
}

// due records a bound and returns true only when the detected version is below it. For example,
// version 3024 runs 3025, 3026, 3027, 3028, 3029, 3033, 3035, 3036, 3037, 3038, 3040 and 3041.
// Version 0 runs every step, and 3041 or above runs none, returning an empty vector.
std::vector<int> UpdateDbfStructure(CppSQLite3DB& db) {
  const int v = DetectDbfVersion(db);
  Log(TLogLevel::Info, "Legacy database version %d", v);
  std::vector<int> steps;
  auto due = [&](int bound) {
    if (v >= bound) return false;
    steps.push_back(bound);
    return true;
  };
  if (due(3019)) StepBefore3019(db);
  if (due(3020)) {
    // Any existing drivers table is dropped before the procedure runs.
    if (db.HasTable("drivers")) db.Execute("DROP TABLE drivers");
    db.RunProcedure("dbf_3019_to_3020");
    NumberCargoNames(db);
  }
  // These ALTERs have no existence checks; they depend on the version being below 3021.
  if (due(3021))
    db.Execute(
        "ALTER TABLE owners ADD person numeric(1); ALTER TABLE journal ADD respondent numeric(1); ALTER TABLE drivers "
        "ADD passport char(20); ");
  if (due(3023)) StepBefore3023(db);
  if (due(3024)) db.RunProcedure("dbf_3023_to_3024");
  if (due(3025)) db.RunProcedure("dbf_3024_to_3025");
  if (due(3026)) db.RunProcedure("dbf_3025_to_3026");
  if (due(3027)) db.RunProcedure("dbf_3026_to_3027");
  if (due(3028)) {
    db.RunProcedure("dbf_3027_to_3028");
    // Shifts are hashed right after the 3028 procedure, before any later step.
    HashLegacyShifts(db);
  }
  if (due(3029)) db.RunProcedure("dbf_3028_to_3029");
  if (due(3033)) db.Execute("ALTER TABLE calcdata ADD error numeric(6);");
  if (due(3035))
    db.Execute("CREATE TABLE route_obj (id     numeric(8), type   numeric(6), param1 numeric(8,4), param2 numeric(8,4)); ");
  if (due(3036)) db.RunProcedure("dbf_3035_to_3036");
  if (due(3037)) db.RunProcedure("dbf_3036_to_3037");
  if (due(3038)) db.RunProcedure("dbf_3037_to_3038");
  if (due(3040)) {
    db.RunProcedure("dbf_3039_to_3040");
    // Merging runs after the 3040 procedure, with the listed columns deciding which rows are
    // equal.
    MakeUnique(db, "drivers", "driver", {"name", "license", "address", "passport"});
    MakeUnique(db, "cargo", "cargo", {"name", "kind", "category", "weight", "g_width", "g_height", "g_length"});
  }
  if (due(3041)) db.RunProcedure("dbf_3040_to_3041");
  return steps;
}
