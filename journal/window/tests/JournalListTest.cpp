/*
 * Tests TJournalList against the fixture's database. Most tests set fields of Filter, call
 * LoadRecords to run the query, then ApplyFilter with a fixed "now" to narrow the loaded records
 * into Shown. The tests check the SQL text that the filter builds, the Russian count words, the
 * 100000-record load limit, switches that work only on loaded rows, the plate search against a
 * reference join, and how axle weights are parsed and rounded. They also check that FetchRecord
 * refreshes or appends a record and that StoreSelection writes the shown ids.
 */
#include "journal/window/JournalList.h"

#include <json/value.h>

#include "database/DbSupport.h"
#include "journal/window/tests/JournalWindowFixture.h"

namespace {

class JournalListTest : public TJournalWindowFixture {
 protected:
  // Turns a "YYYY-MM-DD hh:mm:ss" stamp into a TDateTime by adding the encoded date and the
  // encoded time of day, so tests can pass readable moments as "now" or as bounds.
  TDateTime At(const char* stamp) { return ParseStamp(stamp); }
  static TDateTime ParseStamp(const char* stamp) {
    int y, mo, d, h, mi, s;
    std::sscanf(stamp, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
  }
  // Keeps the order of Shown(), so each expectation checks both which records pass the filter and
  // their order.
  std::vector<int> ShownIds(const TJournalList& list) {
    std::vector<int> ids;
    for (const TJournalRecord* r : list.Shown()) ids.push_back(r->Id);
    return ids;
  }
};

// Each filter flag appends its own clause after BaseSql, and "AND" joins the shift and search
// clauses. The double spaces are part of the expected text, so any change to spacing in
// BuildQuerySql breaks these cases. Searching uses a subquery on vehicle rather than a join.
TEST_F(JournalListTest, QueryTextFollowsTheFilter) {
  const std::string base = TJournalList::BaseSql;
  struct Case {
    const char* name;
    bool interval;
    int session;
    bool search;
    std::string tail;
  } cases[] = {
      {"all", false, 0, false, " ORDER BY j.id LIMIT :limit"},
      {"interval", true, 0, false,
       " WHERE date(j.time_stamp) >= :bd AND date(j.time_stamp) <= :ed  ORDER BY j.id LIMIT :limit"},
      {"shift", false, 3, false, " WHERE j.session_id = :session_id  ORDER BY j.id LIMIT :limit"},
      {"search", false, 0, true,
       " WHERE  j.automobile_id IN (SELECT id FROM vehicle WHERE RegNumberLike(reg_number, :reg_number))  ORDER BY "
       "j.id LIMIT :limit"},
      {"shift+search", false, 3, true,
       " WHERE j.session_id = :session_id  AND  j.automobile_id IN (SELECT id FROM vehicle WHERE "
       "RegNumberLike(reg_number, :reg_number))  ORDER BY j.id LIMIT :limit"},
  };
  for (const Case& c : cases) {
    TJournalList list(&FDb);
    list.Filter.IntervalOn = c.interval;
    list.Filter.SessionId = c.session;
    list.Filter.SearchOn = c.search;
    EXPECT_EQ(list.BuildQuerySql(), base + c.tail) << c.name;
  }
  // Pins the start of BaseSql's column list, which the row comparisons in the plate-search test
  // also depend on.
  EXPECT_EQ(base.substr(0, 40), "SELECT j.id, j.session_id, j.time_stamp,");
}

// Zero gives its own phrase. Otherwise the ending follows the last digit, with 11 to 14 as
// exceptions: 1, 21 and 101 take "запись"; 3, 22 and 1004 take "записи"; 11, 14, 25, 111 and 112
// take "записей".
TEST_F(JournalListTest, CountWordsFollowRussianPlurals) {
  struct Case {
    int count;
    const char* text;
  } cases[] = {{0, "нет записей"},     {1, "1 запись"},     {21, "21 запись"},     {3, "3 записи"},
               {22, "22 записи"},      {11, "11 записей"},  {14, "14 записей"},    {25, "25 записей"},
               {111, "111 записей"},   {112, "112 записей"}, {101, "101 запись"},  {1004, "1004 записи"}};
  for (const Case& c : cases) EXPECT_EQ(TJournalList::CountText(c.count), c.text) << c.count;
}

TEST_F(JournalListTest, MoreThanTheLimitLoadsTheOldestWithTheNote) {
  // The recursive CTE inserts ids 1 to 100001, which is one row more than the load limit.
  FDb.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) "
              "INSERT INTO journal (id, vtype, type, time_stamp, session_id, axle_count) "
              "SELECT i, '1-1.T2', 2, '2026-12-12 10:00:00', 1, 2 FROM n");
  TJournalList list(&FDb);
  list.LoadRecords();
  list.ApplyFilter(At("2026-12-12 12:00:00"));
  // Because the query orders by j.id under LIMIT, the oldest 100000 rows are kept. The last loaded
  // id is therefore 100000, and the label states that only the first 100000 were read.
  ASSERT_EQ(list.Loaded().size(), 100000u);
  EXPECT_TRUE(list.LimitReached());
  EXPECT_EQ(list.Loaded().back().Id, 100000);
  EXPECT_NE(list.LabelText().find("[100000 записей] из первых 100000"), std::string::npos) << list.LabelText();
  // A vehicle saved afterwards is still added.
  FDb.Execute("INSERT INTO journal (id, vtype, type, time_stamp, session_id, axle_count) "
              "VALUES (200000, '1-1.T2', 2, '2026-12-12 11:00:00', 1, 2)");
  // FetchRecord returns true when it appends a record that was not loaded before. The load limit
  // does not stop it, so the shown count then rises above the limit to 100001.
  EXPECT_EQ(list.FetchRecord(200000), std::optional<bool>(true));
  list.ApplyFilter(At("2026-12-12 12:00:00"));
  EXPECT_EQ(list.Shown().size(), 100001u);
  EXPECT_EQ(list.Shown().back()->Id, 200000);
}

TEST_F(JournalListTest, SwitchesFilterTheLoadedListWithoutAQuery) {
  const int unprocessed = AddRow({.Type = 1, .Stamp = "2026-12-12 09:00:00"});
  const int norm = AddRow({.Type = 2, .Stamp = "2026-12-12 11:30:00"});
  const int single = AddRow({.Type = 3, .Stamp = "2026-12-12 11:40:00", .Axles = 1});
  const int documented = AddRow({.Type = 4, .Stamp = "2026-12-12 11:50:00"});
  TJournalList list(&FDb);
  list.LoadRecords();
  // With the table empty, any record that ApplyFilter still shows must come from the in-memory
  // list.
  FDb.Execute("DELETE FROM journal");  // from here on only the loaded rows can answer
  const TDateTime now = At("2026-12-12 12:00:00");
  list.ApplyFilter(now);
  EXPECT_EQ(ShownIds(list), (std::vector<int>{unprocessed, norm, single, documented}));
  // Types is indexed by type minus one, so clearing index 1 hides the type-2 record.
  list.Filter.Types[1] = false;
  list.ApplyFilter(now);
  EXPECT_EQ(ShownIds(list), (std::vector<int>{unprocessed, single, documented}));
  // Turning off SingleAxle hides the record with one axle.
  list.Filter.SingleAxle = false;
  list.ApplyFilter(now);
  EXPECT_EQ(ShownIds(list), (std::vector<int>{unprocessed, documented}));
  // With "now" at 12:00 the cutoff is 11:00. Only the 11:50 record is left, because the other
  // records within the hour were already hidden by the earlier switches.
  list.Filter.LastHourOn = true;  // the 09:00 record is older than an hour
  list.ApplyFilter(now);
  EXPECT_EQ(ShownIds(list), (std::vector<int>{documented}));
}

// Rows one second before Begin and one second after End must be excluded, while rows exactly at
// 00:00:00 on either end must be included. Both bounds are therefore inclusive to the second, not
// to the whole end day.
TEST_F(JournalListTest, IntervalBoundsAreInclusive) {
  AddRow({.Stamp = "2026-12-11 23:59:59"});
  const int first = AddRow({.Stamp = "2026-12-12 00:00:00"});
  const int last = AddRow({.Stamp = "2026-12-13 00:00:00"});
  AddRow({.Stamp = "2026-12-13 00:00:01"});
  TJournalList list(&FDb);
  list.Filter.IntervalOn = true;
  list.Filter.Begin = At("2026-12-12 00:00:00");
  // Adding 1 to a TDateTime moves it by one day, so End is 2026-12-13 00:00:00.
  list.Filter.End = list.Filter.Begin + 1;
  list.LoadRecords();
  list.ApplyFilter(At("2026-12-12 12:00:00"));
  EXPECT_EQ(ShownIds(list), (std::vector<int>{first, last}));
}

// A lower-case fragment from the middle of the plate must match "А123ВС77", so the match ignores
// case and needs only part of the number.
TEST_F(JournalListTest, SearchFindsThePartOfANumber) {
  const int match = AddRow({.Plate = "А123ВС77"});
  AddRow({.Plate = "В456ОР99"});
  TJournalList list(&FDb);
  list.Filter.SearchOn = true;
  list.Filter.SearchText = "123вс";
  list.LoadRecords();
  list.ApplyFilter(At("2026-12-12 12:00:00"));
  EXPECT_EQ(ShownIds(list), (std::vector<int>{match}));
}

// The plate search reads the matching vehicles first and their records through the index; it
// must give exactly the rows, columns and order of matching the plate joined to every record.
TEST_F(JournalListTest, PlateSearchGivesTheRowsOfTheJoinedPlateMatch) {
  const int cyrillic = AddRow({.Plate = "А123ВС77", .SessionId = 1});
  // The "123вс" search counts this row, so Cyrillic and Latin letters of the same shape must
  // compare equal.
  AddRow({.Plate = "A123BC77", .SessionId = 2});  // the same plate typed in Latin letters
  AddRow({.Plate = "", .SessionId = 1});          // no vehicle
  AddRow({.Plate = "", .MeasurementType = -1, .SessionId = 2});
  // This vehicle is hidden but still counted by the "123вс" and "99" cases, and the spaces inside
  // its plate do not block a match.
  const int hidden = AddRow({.Plate = "а 123 вс 99", .SessionId = 2});
  FDb.Execute("UPDATE vehicle SET hidden = 1 WHERE id = (SELECT automobile_id FROM journal WHERE id = " +
              std::to_string(hidden) + ")");
  AddRow({.Plate = "В456ОР99", .SessionId = 1});
  AddRow({.Plate = "Х001ХХ123", .SessionId = 2});
  // A second and third record of the first vehicle, a record of a vehicle deleted since, and a
  // vehicle without a plate.
  FDb.Execute("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, axle_count) SELECT vtype, "
              "type, time_stamp, automobile_id, 2, axle_count FROM journal WHERE id = " + std::to_string(cyrillic));
  FDb.Execute("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, axle_count) SELECT vtype, "
              "type, time_stamp, automobile_id, 1, axle_count FROM journal WHERE id = " + std::to_string(cyrillic));
  FDb.Execute("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, axle_count) "
              "VALUES ('T2', 2, '2026-12-12 10:00:00', 9999, 1, 2)");
  FDb.Execute("INSERT INTO vehicle (id, reg_number) VALUES (500, NULL)");
  FDb.Execute("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, axle_count) "
              "VALUES ('T2', 2, '2026-12-12 10:00:00', 500, 1, 2)");

  // Each row is rendered as all of its columns joined by "|", with NULL written as "NULL", so a
  // comparison covers every column and the row order. session_id is bound only when it is nonzero,
  // because otherwise the query has no such parameter.
  auto rows = [this](const std::string& sql, int session, const std::string& text, int limit) {
    TDBCursor c(&FDb);
    c.Prepare(sql);
    if (session != 0) c.BindInt("session_id", session);
    c.BindText("reg_number", text);
    c.BindInt("limit", limit);
    c.Open();
    std::vector<std::string> out;
    for (; !c.Eof(); c.Next()) {
      std::string row;
      for (int i = 0; i < c.Query().ColumnCount(); ++i) row += c.Query().TextColumn(i, "NULL") + "|";
      out.push_back(row);
    }
    return out;
  };
  // The expected row counts follow from the setup. For example, "123вс" with no shift finds the
  // Cyrillic and Latin rows, the two copies and the hidden vehicle, which makes 5. Session 2
  // narrows that to 3 and session 1 to 2. An empty text or spaces alone match nothing, and the
  // orphan automobile id 9999 is not searchable as a plate.
  struct Case {
    std::string text;
    int session;
    int limit;
    size_t rows;
  } cases[] = {
      {"123вс", 0, 100, 5},  {"A123BC", 0, 100, 5}, {"123 ВС 77", 0, 100, 4}, {"123вс", 2, 100, 3},
      {"123вс", 1, 100, 2},  {"123вс", 0, 2, 2},    {"99", 0, 100, 2},        {"001", 0, 100, 1},
      {"", 0, 100, 0},       {"  ", 0, 100, 0},     {"Z", 0, 100, 0},         {"9999", 0, 100, 0},
  };
  for (const Case& c : cases) {
    TJournalList list(&FDb);
    list.Filter.SessionId = c.session;
    list.Filter.SearchOn = true;
    // The reference query joins the plate through alias a and applies RegNumberLike directly,
    // which is the result the subquery form must reproduce.
    std::string joined = std::string(TJournalList::BaseSql) +
                         (c.session != 0 ? " WHERE j.session_id = :session_id  AND " : " WHERE ") +
                         " RegNumberLike(a.reg_number, :reg_number)  ORDER BY j.id LIMIT :limit";
    const std::vector<std::string> expected = rows(joined, c.session, c.text, c.limit);
    EXPECT_EQ(expected.size(), c.rows) << c.text << " shift " << c.session;
    EXPECT_EQ(rows(list.BuildQuerySql(), c.session, c.text, c.limit), expected) << c.text << " shift " << c.session;
    // LoadRecords binds its own limit, so it is compared only in the cases that use the larger
    // limit of 100.
    if (c.limit == 100) {
      list.Filter.SearchText = c.text;
      list.LoadRecords();
      ASSERT_EQ(list.Loaded().size(), expected.size()) << c.text;
      for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::to_string(list.Loaded()[i].Id) + "|", expected[i].substr(0, expected[i].find('|') + 1));
    }
  }
}

TEST_F(JournalListTest, RowWeightsStayWithinNineAxlesAndPermitsRoundToTheKilogram) {
  const int eleven = AddRow({.Axles = 11, .AxleWeights = "[1,2,3,4,5,6,7,8,9,10,11]"});
  const int permitted = AddRow({.MeasurementType = -1, .PermitOut = R"({"AxleWeight":[1.005,2.0015],"TotalWeight":0})"});
  TJournalList list(&FDb);
  list.LoadRecords();
  const TJournalRecord& a = list.Loaded()[0];
  ASSERT_EQ(a.Id, eleven);
  // Only nine axles are shown. Slot 0 holds the total of all eleven (1+…+11 = 66), and slot 9
  // holds the ninth axle.
  EXPECT_EQ(a.ShownAxles(), 9);
  EXPECT_EQ(a.Weights[0].ShownKg, 66);  // every axle counts in the total
  EXPECT_EQ(a.Weights[9].ShownKg, 9);
  EXPECT_FALSE(a.IsStatic);
  const TJournalRecord& b = list.Loaded()[1];
  ASSERT_EQ(b.Id, permitted);
  // The permit's axle weights are in tonnes and are multiplied by 1000 and rounded: 1.005 becomes
  // 1005 and 2.0015 becomes 2002. The total of 3007 is the sum of the rounded axles, not a value
  // taken from TotalWeight.
  EXPECT_TRUE(b.IsStatic);  // no measurement counts as static
  EXPECT_TRUE(b.PermitWeightsShown);
  EXPECT_EQ(b.Weights[1].ShownKg, 1005);
  EXPECT_EQ(b.Weights[2].ShownKg, 2002);
  EXPECT_EQ(b.Weights[0].ShownKg, 3007);
}

// Axle lists of plain integers are read without the JSON parser; every text must give the
// weights the parser gives.
TEST_F(JournalListTest, AxleListsReadAsTheJsonParserReadsThem) {
  // The texts cover plain lists, empty and oversized lists, leading zeros, negative zero,
  // decimals, spaces, trailing or leading commas, unclosed brackets, quoted values, nulls, objects
  // and nested arrays.
  const std::string texts[] = {"[8000,9000]", "[]", "[0]", "[-5,7]", "[1,2,3,4,5,6,7,8,9,10,11]",
                               "[999999999,1]", "[1234567890]", "[08,1]", "[-0,3]", "[1.5,2]", "[1, 2]",
                               " [4]", "[1,]", "[,1]", "[1", "1]", "[\"7\",2]", "[null,6]", "{\"a\":1}", "x",
                               "[[1],2]"};
  std::vector<int> ids;
  for (const std::string& text : texts) ids.push_back(AddRow({.AxleWeights = text}));
  TJournalList list(&FDb);
  list.LoadRecords();
  ASSERT_EQ(list.Loaded().size(), std::size(texts));
  for (size_t n = 0; n < std::size(texts); ++n) {
    const Json::Value axles = dbsupport::JsonFromText(texts[n]);
    int expected[TJournalRecord::MaxAxles + 1] = {};
    // The reference weights come from the parser. Non-numeric elements count as 0, every element
    // adds to slot 0, only the first MaxAxles elements fill slots 1 onward, and anything that is
    // not an array leaves all slots at 0.
    for (Json::ArrayIndex i = 0; axles.isArray() && i < axles.size(); ++i) {
      const int kg = axles[i].isNumeric() ? axles[i].asInt() : 0;
      expected[0] += kg;
      if (i < TJournalRecord::MaxAxles) expected[i + 1] = kg;
    }
    const TJournalRecord& r = list.Loaded()[n];
    ASSERT_EQ(r.Id, ids[n]);
    for (int i = 0; i <= TJournalRecord::MaxAxles; ++i)
      EXPECT_EQ(r.Weights[i].MeasuredKg, expected[i]) << texts[n] << " slot " << i;
  }
  // 8000 + 9000 = 17000 in the total slot.
  EXPECT_EQ(list.Loaded()[0].Weights[0].MeasuredKg, 17000);
  EXPECT_EQ(list.Loaded()[3].Weights[1].MeasuredKg, -5);
  EXPECT_EQ(list.Loaded()[4].Weights[9].MeasuredKg, 9);
  EXPECT_EQ(list.Loaded()[4].Weights[0].MeasuredKg, 66);
}

TEST_F(JournalListTest, FetchRefreshesInPlaceOrAppends) {
  const int id = AddRow({});
  TJournalList list(&FDb);
  list.LoadRecords();
  FDb.Execute("UPDATE journal SET type = 3 WHERE id = " + std::to_string(id));
  // FetchRecord returns false when it refreshes a record that is already loaded, updating it in
  // place without adding a second copy. It returns nullopt for id 0, where no record is found.
  EXPECT_EQ(list.FetchRecord(id), std::optional<bool>(false));
  EXPECT_EQ(list.Loaded().size(), 1u);
  EXPECT_EQ(list.Loaded()[0].Type, 3);
  EXPECT_EQ(list.FetchRecord(0), std::nullopt);
  const int added = AddRow({.SessionId = 9});  // outside the filter: the filtering decides
  EXPECT_EQ(list.FetchRecord(added), std::optional<bool>(true));
  EXPECT_EQ(list.Loaded().size(), 2u);
}

TEST_F(JournalListTest, StoreSelectionWritesTheShownIdsInOrder) {
  const int a = AddRow({.Type = 1});
  AddRow({.Type = 2});
  const int c = AddRow({.Type = 3});
  TJournalList list(&FDb);
  list.LoadRecords();
  list.Filter.Types[1] = false;
  list.ApplyFilter(At("2026-12-12 12:00:00"));
  // The stray id 77 must be gone after StoreSelection, so the table is replaced rather than
  // appended to. Ordering by rowid checks that the shown order is kept.
  FDb.Execute("INSERT INTO tmp_selected (id) VALUES (77)");
  list.StoreSelection();
  TDBCursor cur(&FDb);
  cur.OpenSql("SELECT group_concat(id) AS ids FROM (SELECT id FROM tmp_selected ORDER BY rowid)");
  EXPECT_EQ(cur.FieldText("ids"), std::to_string(a) + "," + std::to_string(c));
}

}  // namespace
