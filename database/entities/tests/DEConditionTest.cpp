// The scales verification journal and the post condition on a copy of the shipped database:
// the entry's text, the unique listed serial, versioned entries, binding the platforms to the
// serials the scales report, and condition rows that survive only while journal records use them.
#include "database/entities/DECondition.h"

#include <gtest/gtest.h>

#include "database/entities/tests/EntityTestSupport.h"

namespace {

class DEConditionTest : public TEntityFixture {
 protected:
  // An empty name or certificate, or a zero date, leaves that field unset. EXPECT is used rather
  // than ASSERT so that the caller still gets the id to check.
  int AddScales(const char* name, const char* sn, const char* certificate, TDateTime date) {
    TDEScales s;
    if (*name) s.Name.SetValue(name);
    s.SerialNumber.SetValue(sn);
    if (*certificate) s.Certificate.SetValue(certificate);
    if (date != 0) s.CalibrationDate.SetValue(date);
    EXPECT_TRUE(s.Save()) << s.LastError;
    return s.Id;
  }
};

// An empty name drops the model from the text; a missing certificate and date give "(нет данных о
// поверке)". IsComplete needs the name, the certificate and the date.
TEST_F(DEConditionTest, ScalesTextShowsNameSerialAndVerification) {
  struct Case { const char* name; const char* sn; const char* certificate; TDateTime date; const char* text; } cases[] = {
      {"ВА-20", "1234", "С-77", EncodeDate(2024, 2, 1), "весы ВА-20 з/н 1234 поверены 01.02.2024 св. № С-77"},
      {"", "1235", "С-78", EncodeDate(2023, 12, 31), "весы з/н 1235 поверены 31.12.2023 св. № С-78"},
      {"ВА-20", "1236", "", 0, "весы ВА-20 з/н 1236 (нет данных о поверке)"},
  };
  for (const Case& c : cases) {
    TDEScales loaded;
    ASSERT_TRUE(loaded.Load(AddScales(c.name, c.sn, c.certificate, c.date)));
    EXPECT_EQ(loaded.GetText(), c.text);
    EXPECT_EQ(loaded.IsComplete(), *c.name && *c.certificate && c.date != 0) << c.text;
  }
  // Unlike a cargo, a scales entry that fails to load ends with Id 0 and an empty text.
  TDEScales missing;
  EXPECT_FALSE(missing.Load(999));
  EXPECT_EQ(missing.Id, 0);
  EXPECT_EQ(missing.GetText(), "");
}

// A duplicate listed serial is refused with its message and adds no row. Hiding the first entry
// frees the serial.
TEST_F(DEConditionTest, ListedSerialIsUniqueAndAHiddenOneDoesNotCount) {
  const int first = AddScales("А", "555", "1", EncodeDate(2024, 1, 1));
  TDEScales second;
  second.SerialNumber.SetValue("555");
  EXPECT_FALSE(second.Save());
  EXPECT_EQ(second.LastError, "заводской номер не уникален");
  EXPECT_EQ(Scalar("SELECT count(*) FROM scales"), 1);
  FDb.Execute("UPDATE scales SET hidden = 1 WHERE id = " + std::to_string(first));
  EXPECT_TRUE(second.Save()) << second.LastError;
  EXPECT_NE(second.Id, first);
}

// The entry that condition.scales1 names is hidden, and the other one is removed. That leaves only
// "id:1" in the concatenation.
TEST_F(DEConditionTest, DeleteHidesAnEntryInUseAndRemovesAnyOther) {
  const int used = AddScales("А", "1", "", 0);
  const int unused = AddScales("Б", "2", "", 0);
  FDb.Execute("INSERT INTO condition (scales1) VALUES (" + std::to_string(used) + ")");
  TDEScales s;
  EXPECT_TRUE(s.Delete(used));
  EXPECT_TRUE(s.Delete(unused));
  EXPECT_EQ(Text("SELECT group_concat(id || ':' || hidden) FROM scales"), std::to_string(used) + ":1");
}

TEST_F(DEConditionTest, ConnectedSerialsBindThePlatforms) {
  AddScales("ВА-20", "123", "С-1", EncodeDate(2024, 2, 1));
  AddScales("ВА-Н", "ВА-Н", "С-2", EncodeDate(2024, 2, 1));
  struct Case { const char* name; int serial1, serial2; const char* sn1; const char* sn2; bool created; } cases[] = {
      {"ВА-Н", 0, 0, "ВА-Н", "", false},       // no serials: the name stands for serial 1
      {"ВА-20", 123, 123, "123", "", false},   // equal serials count once
      {"ВА-20", 123, 0, "123", "", false},
      {"ВА-20", 123, 456, "123", "456", true},  // an unknown serial gets an entry of its own
  };
  // Each case uses a fresh condition; reloading it shows that the bound ids were saved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sn1 + std::string("/") + c.sn2);
    TDECondition condition;
    // The count before the call shows whether the call created an entry.
    const int entriesBefore = Scalar("SELECT count(*) FROM scales");
    EXPECT_TRUE(condition.SetConnectedScales(c.name, c.serial1, c.serial2));
    EXPECT_EQ(condition.Scales1.SerialNumber.Value, c.sn1);
    EXPECT_EQ(condition.Scales2.IsNull, *c.sn2 == 0);
    EXPECT_EQ(condition.Scales2.SerialNumber.Value, c.sn2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM scales") - entriesBefore, c.created ? 1 : 0);
    EXPECT_EQ(condition.IsScalesInfoComplete(), !c.created);
    TDECondition stored;
    ASSERT_TRUE(stored.Load(condition.Id));
    EXPECT_EQ(stored.Scales1.Id, condition.Scales1.Id);
    EXPECT_EQ(stored.Scales2.Id, condition.Scales2.Id);
  }
}

TEST_F(DEConditionTest, SameSerialsAgainChangeNothingAndSaveNothing) {
  AddScales("ВА-20", "123", "С-1", EncodeDate(2024, 2, 1));
  TDECondition condition;
  ASSERT_TRUE(condition.SetConnectedScales("ВА-20", 123, 0));
  const int id = condition.Id;
  // The second call with the same serials returns false, keeps the id and adds no condition row.
  EXPECT_FALSE(condition.SetConnectedScales("ВА-20", 123, 0));
  EXPECT_EQ(condition.Id, id);
  EXPECT_EQ(Scalar("SELECT count(*) FROM condition"), 1);
  // The text holds one line per bound platform, each ending with a newline.
  EXPECT_EQ(condition.GetScalesText(), "весы ВА-20 з/н 123 поверены 01.02.2024 св. № С-1\n");
}

TEST_F(DEConditionTest, EditedEntryInUseIsVersionedAndUpdateScalesMovesTheConditionToIt) {
  const int oldEntry = AddScales("ВА-20", "123", "С-1", EncodeDate(2024, 2, 1));
  TDECondition condition;
  ASSERT_TRUE(condition.SetConnectedScales("ВА-20", 123, 0));
  TDEScales edited;
  ASSERT_TRUE(edited.Load(oldEntry));
  edited.Certificate.SetValue("С-2");
  ASSERT_TRUE(edited.Save());
  EXPECT_NE(edited.Id, oldEntry);
  EXPECT_EQ(Scalar("SELECT hidden FROM scales WHERE id = " + std::to_string(oldEntry)), 1);
  TDECondition reloaded;
  ASSERT_TRUE(reloaded.Load(condition.Id));
  // UpdateScales moves the condition to the newest visible entry with the reported serial, here
  // the edited version, and saves the link.
  EXPECT_EQ(reloaded.Scales1.Id, oldEntry) << "the condition keeps the hidden entry until told";
  reloaded.ReportedSerial1 = "123";
  EXPECT_TRUE(reloaded.UpdateScales());
  EXPECT_EQ(reloaded.Scales1.Id, edited.Id);
  EXPECT_EQ(Scalar("SELECT scales1 FROM condition WHERE id = " + std::to_string(reloaded.Id)), edited.Id);
}

TEST_F(DEConditionTest, SavingKeepsTheOldRowOnlyWhileJournalRecordsUseIt) {
  FDb.Execute("INSERT INTO location (id, name) VALUES (7, 'км 12 М-4')");
  TDECondition condition;
  condition.Location.Load(7);
  condition.PostCode.SetValue("ПВК-3");
  ASSERT_TRUE(condition.Save());
  const int first = condition.Id;
  ASSERT_TRUE(condition.Save());
  // The second save replaces the unused row, so the count stays at 1. Once a journal row uses it,
  // the next save keeps it and adds a new row. Only one settings row exists throughout.
  EXPECT_EQ(Scalar("SELECT count(*) FROM condition"), 1) << "an unused row is replaced";
  FDb.Execute("INSERT INTO journal (condition_id) VALUES (" + std::to_string(condition.Id) + ")");
  const int used = condition.Id;
  ASSERT_TRUE(condition.Save());
  EXPECT_NE(condition.Id, used);
  EXPECT_NE(condition.Id, first);
  EXPECT_EQ(Scalar("SELECT count(*) FROM condition"), 2);
  EXPECT_EQ(Scalar("SELECT count(*) FROM settings"), 1);
  TDECondition loaded;
  ASSERT_TRUE(loaded.Load(condition.Id));
  EXPECT_EQ(loaded.Location.GetText(), "км 12 М-4");
  EXPECT_EQ(loaded.PostCode.Value, "ПВК-3");
  EXPECT_TRUE(loaded.Scales1.IsNull);
  // With no platform bound, the scales information is incomplete and the scales text is empty.
  EXPECT_FALSE(loaded.IsScalesInfoComplete()) << "no platform bound";
  EXPECT_EQ(loaded.GetScalesText(), "");
}

TEST_F(DEConditionTest, PostCodeIsReadEvenWithoutAConditionRow) {
  FDb.Execute("UPDATE settings SET rlk_code = 'ПВК-9'");
  TDECondition condition;
  // PostCode comes from settings.rlk_code even when the condition row is missing. Save writes it
  // back even after the settings row is deleted.
  EXPECT_FALSE(condition.Load(42));
  EXPECT_EQ(condition.PostCode.Value, "ПВК-9");
  FDb.Execute("DELETE FROM settings");
  condition.PostCode.SetValue("ПВК-10");
  ASSERT_TRUE(condition.Save());
  EXPECT_EQ(Text("SELECT rlk_code FROM settings"), "ПВК-10");
}

}  // namespace
