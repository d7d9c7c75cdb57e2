// The procedure store and the schema the creation procedures make on real database files.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "database/CppSQLite3DB.h"
#include "database/StoredProcedures.h"
#include "database/tests/TestSupport.h"

namespace {

// Columns of a table as "name TYPE" (with " PK" for the row id) joined by ", ".
std::string Columns(CppSQLite3DB& db, const std::string& table) {
  auto stmt = db.PrepareStatement("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
  stmt.Bind(1, table);
  std::string out;
  for (auto q = stmt.ExecuteQuery(); !q.AtEnd(); q.MoveNext()) {
    if (!out.empty()) out += ", ";
    out += q.TextColumn(0) + " " + q.TextColumn(1) + (q.IntColumn(2) ? " PK" : "");
  }
  return out;
}

std::vector<std::string> Tables(CppSQLite3DB& db) {
  std::vector<std::string> names;
  for (auto q = db.ExecuteQuery("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"); !q.AtEnd();
       q.MoveNext())
    names.push_back(q.TextColumn(0));
  return names;
}

// "index(table: columns)" of every explicit index.
std::string Indexes(CppSQLite3DB& db) {
  std::string out;
  for (const auto& table : Tables(db)) {
    auto list = db.PrepareStatement("SELECT name FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name");
    list.Bind(1, table);
    for (auto q = list.ExecuteQuery(); !q.AtEnd(); q.MoveNext()) {
      const std::string index = q.TextColumn(0);
      auto info = db.PrepareStatement("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
      info.Bind(1, index);
      std::string cols;
      for (auto c = info.ExecuteQuery(); !c.AtEnd(); c.MoveNext()) cols += (cols.empty() ? "" : ",") + c.TextColumn(0);
      out += (out.empty() ? "" : " ") + index + "(" + table + ": " + cols + ")";
    }
  }
  return out;
}

// All rows of a query as "a|b|c" lines, texts as stored bytes.
std::string Rows(CppSQLite3DB& db, const std::string& sql) {
  std::string out;
  for (auto q = db.ExecuteQuery(sql); !q.AtEnd(); q.MoveNext()) {
    for (int i = 0; i < q.ColumnCount(); ++i) out += (i ? "|" : "") + q.TextColumn(i, "NULL");
    out += "\n";
  }
  return out;
}

const char* const Schema3303[][2] = {
    {"actions", "id INTEGER PK, name TEXT"},
    {"assistant", "id INTEGER PK, name TEXT"},
    {"brand", "id INTEGER PK, name TEXT"},
    {"cargo", "id INTEGER PK, name TEXT, kind INTEGER, category INTEGER, weight INTEGER, gabarit_width INTEGER, "
              "gabarit_height INTEGER, gabarit_length INTEGER, hidden INTEGER"},
    {"cargo_kind", "id INTEGER PK, name TEXT"},
    {"condition", "id INTEGER PK, scales INTEGER, scales1 INTEGER, scales2 INTEGER, location INTEGER"},
    {"contractor", "id INTEGER PK, hidden INTEGER, person INTEGER, name TEXT, address TEXT, phone TEXT, inn TEXT, "
                   "country INTEGER, region INTEGER, comments TEXT"},
    {"country", "code INTEGER PK, name TEXT"},
    {"driver", "id INTEGER PK, hidden INTEGER, birthday TEXT, address TEXT, name TEXT, license TEXT, passport TEXT, "
               "phone TEXT, job TEXT"},
    {"journal",
     "id INTEGER PK, vtype TEXT, type INTEGER, time_stamp TEXT, automobile_id INTEGER, trailer_id INTEGER, "
     "session_id INTEGER, route_id INTEGER, actions_id INTEGER, hitch INTEGER, axle_count INTEGER, violation_id "
     "INTEGER, violation_score INTEGER, direction TEXT, owner_id INTEGER, bridge INTEGER, condition_id INTEGER, "
     "freighter_id INTEGER, driver_id INTEGER, assistant_id INTEGER, assistant2_id INTEGER, law_id INTEGER, "
     "respondent INTEGER, compensation REAL, trans_area_id INTEGER, consignee_id INTEGER, cargo_id INTEGER, "
     "script_id INTEGER, comments TEXT, escort TEXT, violations TEXT, gabarit_width INTEGER, gabarit_height "
     "INTEGER, gabarit_length INTEGER, measurement_id INTEGER, measurement1_id INTEGER, measurement2_id INTEGER, "
     "photo1_id INTEGER, photo2_id INTEGER, permit_in JSON, permit_out JSON, calculations JSON, docs JSON"},
    {"journal_variable", "code INTEGER PK, name TEXT"},
    {"law", "id INTEGER PK, name TEXT, section TEXT, part INTEGER, hint TEXT"},
    {"location", "id INTEGER PK, name TEXT"},
    {"measurement", "id INTEGER PK, time_stamp TEXT, type INTEGER, total_weight INTEGER, total_error INTEGER, "
                    "speed REAL, axle_time JSON, axle_weight JSON, axle_spacing JSON, axle_before_time JSON, "
                    "axle_scales_time JSON, axle_error JSON"},
    {"photo", "id INTEGER PK, time_stamp TEXT, code INTEGER, image JPEG"},
    {"region", "code INTEGER PK, name TEXT"},
    {"roadnorm", "code INTEGER PK, name TEXT"},
    {"route", "id INTEGER PK, km INTEGER, name TEXT, parts JSON, objects JSON, hidden INTEGER"},
    {"scales", "id INTEGER PK, name TEXT, sn TEXT, calibr_date TEXT, calibr_certif TEXT, hidden INTEGER"},
    {"script", "id INTEGER PK, hash TEXT, date_stamp TEXT, name TEXT, signed INTEGER, script TEXT"},
    {"script_method", "script_id INTEGER, code INTEGER, name TEXT"},
    {"settings", "rlk_code TEXT"},
    {"session", "id INTEGER PK, begin_time TEXT, end_time TEXT, user_id INTEGER, hash TEXT, random INTEGER, "
                "end_cause INTEGER, time_total TEXT, time_scales TEXT, time_scales_dyn TEXT, time_scales_stat TEXT, "
                "cnt_axle_cancel INTEGER, cnt_break INTEGER, cnt_crash INTEGER, cnt_measurement INTEGER, "
                "cnt_axle INTEGER, cnt_scales_conn INTEGER"},
    {"slog", "id INTEGER PK, event_id INTEGER, time_stamp TEXT, session_id INTEGER, user_id INTEGER, details TEXT, "
             "hash TEXT"},
    {"slog_event", "id INTEGER PK, name TEXT"},
    {"trans_area", "id INTEGER PK, name TEXT"},
    {"user", "id INTEGER PK, name TEXT, role_id INTEGER, hash TEXT"},
    {"user_role", "id INTEGER PK, name TEXT"},
    {"vehicle", "id INTEGER PK, model_id INTEGER, reg_number TEXT, ext_number TEXT, hidden INTEGER"},
    {"vehicle_class", "id INTEGER PK, name TEXT"},
    {"vehicle_model",
     "id INTEGER PK, modify_date TEXT, vin TEXT, vtype TEXT, axle_count INTEGER, weight INTEGER, before1995 "
     "INTEGER, container INTEGER, name TEXT, class_id INTEGER, special_length INTEGER, special_mass1 INTEGER, "
     "special_mass2 INTEGER, print_label TEXT, brand TEXT, author TEXT, curb_weight INTEGER, axles JSON, "
     "axle_groups JSON, spacing JSON, hidden INTEGER"},
    {"version", "n INTEGER"},
    {"violation", "id INTEGER PK, name TEXT"},
};

const char* const InitialRows3303 =
    "actions\n1|Составлен акт\n2|Составлен акт, автомобиль отпущен\n"
    "3|Составлен акт, автомобиль задержан до устранения нарушения\n"
    "cargo_kind\n1|делимый\n2|неделимый\n3|спецавтотранспорт\n"
    "law\n1|КоАП РФ 12.21.1 ч.1|12.21.1|1|-\n2|КоАП РФ 12.21.1 ч.2|12.21.1|2|-\n"
    "3|КоАП РФ 12.21.1 ч.3|12.21.1|3|-\n4|КоАП РФ 12.21.1 ч.4|12.21.1|4|-\n"
    "settings\n\n"
    "slog_event\n1|смена открыта\n2|смена закрыта\n3|подключение к весам\n4|отключение от весов\n"
    "5|потеря связи с весами\n6|восстановление связи с весами\n7|переход в режим измерений в движении\n"
    "8|переход в статический режим измерений\n9|переход в режим статического домера\n10|зафиксирована ось\n"
    "11|зафиксирована ось в движении\n12|зафиксирована ось в статике\n"
    "13|зафиксирована ось в режиме статического домера\n14|зафиксирована ось в статике автоматически\n"
    "15|сброшено показание завеса\n16|измерение сохранено в БД\n17|измерение удалено из БД\n18|печать документа\n"
    "trans_area\n1|местная\n2|межрегиональная\n3|международная\n"
    "user\n1|Admin|0|5e19f0c4a7b62d93e0f18c5b4a27d6e3\n"
    "user_role\n0|Администратор\n1|Оператор\n2|Эксперт\n"
    "vehicle_class\n100|автомобиль\n101|автомобиль\n102|седельный тягач\n200|прицеп\n201|прицеп\n202|роспуск\n"
    "300|полуприцеп\n"
    "version\n3303\n"
    "violation\n1|Превышение осевой нагрузки\n2|Превышение общей массы\n3|Превышение общей массы и осевой нагрузки\n";

class StoredProceduresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStoredProcedures();
    FDb.OpenFile(FFolder.File("schema.db3"));
    FDb.Execute("PRAGMA synchronous = OFF");  // scripts outside a transaction would sync per statement
  }
  void TearDown() override { FreeStoredProcedures(); }
  TTempFolder FFolder;
  CppSQLite3DB FDb;
};

TEST_F(StoredProceduresTest, CreationProcedureMakesTheCurrentSchema) {
  FDb.RunProcedure("schema_create");
  const auto tables = Tables(FDb);
  ASSERT_EQ(tables.size(), std::size(Schema3303));
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i], Schema3303[i][0]) << "creation order";
    EXPECT_EQ(Columns(FDb, Schema3303[i][0]), Schema3303[i][1]) << Schema3303[i][0];
  }
  EXPECT_EQ(Indexes(FDb),
            "journal_automobile_index(journal: automobile_id) journal_index(journal: time_stamp) "
            "journal_session_index(journal: session_id)");
  std::string rows;
  for (const char* table : {"actions", "cargo_kind", "law", "settings", "slog_event", "trans_area", "user",
                            "user_role", "vehicle_class", "version", "violation"})
    rows += std::string(table) + "\n" + Rows(FDb, std::string("SELECT * FROM \"") + table + "\" ORDER BY rowid");
  EXPECT_EQ(rows, InitialRows3303);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT MAX(n) FROM version"), 3303);
  // The initial texts are stored as 1251 bytes: "Эксперт" begins with 0xDD.
  EXPECT_EQ(FDb.ExecuteScalar("SELECT hex(substr(CAST(name AS BLOB), 1, 1)) = 'DD' FROM user_role WHERE id = 2"), 1);
  // JSON and JPEG columns have numeric affinity: a number-like text becomes a number.
  FDb.Execute("INSERT INTO route (id, parts) VALUES (1, '12'); INSERT INTO photo (id, image) VALUES (1, '7')");
  EXPECT_EQ(Rows(FDb, "SELECT typeof(parts) FROM route UNION ALL SELECT typeof(image) FROM photo"),
            "integer\ninteger\n");
  FDb.Execute("DELETE FROM route; DELETE FROM photo");
  for (const char* table : {"assistant", "brand", "cargo", "journal", "region", "country", "vehicle_model"})
    EXPECT_EQ(FDb.ExecuteScalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

TEST_F(StoredProceduresTest, LegacyCreationAndItsTwoUpdates) {
  FDb.RunProcedure("SCHEMA_CREATE_3300");
  EXPECT_EQ(Tables(FDb).size(), 41u);
  EXPECT_EQ(Indexes(FDb),
            "axes_index(axes: measurement_id) calc_index(calc: j_id) calcdata_index(calcdata: j_id) "
            "photo_index(photo: j_id)");
  EXPECT_EQ(FDb.ExecuteScalar("SELECT MAX(n) FROM version"), 3300);
  EXPECT_EQ(Columns(FDb, "photo"), "j_id INTEGER, time_stamp TEXT, code INTEGER, image JPEG");
  EXPECT_EQ(Columns(FDb, "scales"), "id INTEGER, sn TEXT, datestamp TEXT, certif TEXT, hidden INTEGER");
  EXPECT_EQ(Columns(FDb, "shift").find(" PK"), std::string::npos);
  EXPECT_EQ(Rows(FDb, "SELECT nars_name FROM nars WHERE nars_id = 3"), "Превышение общей и осевой массы\n");
  EXPECT_EQ(Rows(FDb, "SELECT * FROM users"), "1|Admin|0|5e19f0c4a7b62d93e0f18c5b4a27d6e3\n");
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM slog_events"), 18);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM vhcl_class"), 7);
  FDb.RunProcedure("schema_update_3301");
  FDb.RunProcedure("schema_update_3302");
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM pragma_table_info('drivers')"), 9);
  EXPECT_EQ(FDb.ExecuteScalar("SELECT COUNT(*) FROM pragma_table_info('route_part')"), 5);
  EXPECT_EQ(Rows(FDb, "SELECT nars_name FROM nars WHERE nars_id = 3"), "Превышение общей массы и осевой нагрузки\n");
  EXPECT_EQ(FDb.ExecuteScalar("SELECT MAX(n) FROM version"), 3300);
}

TEST_F(StoredProceduresTest, StoreParsing) {
  LoadStoredProcedures(
      "CREATE TABLE before_any (x);\r\n"
      "### PROCEDURE first \r\n"
      "CREATE TABLE a (x);\r\n"
      "\r\n"
      "-- comment\r\n"
      "### PROCEDURE Second\n"
      "CREATE TABLE b (x);\n"
      " ### PROCEDURE not_a_header\n"
      "### PROCEDURE first\r\n"
      "CREATE TABLE duplicate (x);\r\n");
  std::string body;
  ASSERT_TRUE(FindStoredProcedure("FIRST", body));
  EXPECT_EQ(body, "CREATE TABLE a (x);\r\n\r\n-- comment\r\n");
  ASSERT_TRUE(FindStoredProcedure("second", body));
  EXPECT_EQ(body, "CREATE TABLE b (x);\r\n ### PROCEDURE not_a_header\r\n");
  EXPECT_FALSE(FindStoredProcedure("not_a_header", body));
  FDb.RunProcedure("First");
  EXPECT_TRUE(FDb.HasTable("a"));
  EXPECT_FALSE(FDb.HasTable("before_any"));
  EXPECT_FALSE(FDb.HasTable("duplicate"));
}

TEST_F(StoredProceduresTest, Errors) {
  try {
    FDb.RunProcedure("no_such_thing");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(std::string(e.what()), "CPPSQLITE_ERROR[1000]: Не найдена хранимая процедура\r\nno_such_thing");
  }
  LoadStoredProcedures("### PROCEDURE broken\nCREATE TABLE ok (x);\nCREATE TABL nope;\n");
  try {
    FDb.RunProcedure("broken");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Context(), "CREATE TABLE ok (x);\r\nCREATE TABL nope;\r\n");
  }
  EXPECT_TRUE(FDb.HasTable("ok"));  // not a transaction of its own
  FreeStoredProcedures();
  try {
    FDb.RunProcedure("schema_create");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(std::string(e.what()), "CPPSQLITE_ERROR[1000]: Не инициализированы хранимые процедуры\r\nschema_create");
  }
}

TEST_F(StoredProceduresTest, EmbeddedScriptIs1251WithCrLf) {
  const std::string_view script = SqlScriptsResource();
  EXPECT_NE(script.find("### PROCEDURE schema_create \r\n"), std::string_view::npos);
  EXPECT_EQ(script.find("\xD0\xA1"), std::string_view::npos);  // no UTF-8 Cyrillic left
  EXPECT_NE(script.find("'\xDD\xEA\xF1\xEF\xE5\xF0\xF2'"), std::string_view::npos);  // 'Эксперт' in 1251
  for (size_t i = script.find('\n'); i != std::string_view::npos; i = script.find('\n', i + 1))
    ASSERT_EQ(script[i - 1], '\r');
}

TEST_F(StoredProceduresTest, InitialDatabaseFileIsTheCurrentSchema) {
  // The build puts database.init.db3 into the post folder beside the programs.
  const std::filesystem::path initDb = std::filesystem::path(RLK_POST_DIR) / "database.init.db3";
  ASSERT_TRUE(std::filesystem::exists(initDb)) << initDb;
  CppSQLite3DB init;
  init.OpenFile(initDb.string(), false);
  FDb.RunProcedure("schema_create");
  EXPECT_EQ(Tables(init), Tables(FDb));
  for (const auto& table : Tables(FDb)) EXPECT_EQ(Columns(init, table), Columns(FDb, table));
  EXPECT_EQ(Rows(init, "SELECT * FROM user_role"), Rows(FDb, "SELECT * FROM user_role"));
}

}  // namespace
