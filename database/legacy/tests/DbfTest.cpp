// The dBASE reader on a python3-dbf table and on damaged files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "database/legacy/Dbf.h"
#include "database/legacy/tests/LegacyTestSupport.h"
#include "database/tests/TestSupport.h"

namespace {

// fmemopen reads the buffer in place, so every byte string is kept in a thread-local list for the
// rest of the test run and is never released. A reader that opens when the case expects failure,
// or fails when it should open, is reported with the reader's own Problem text.
std::unique_ptr<TDbf> OpenBytes(const std::string& bytes, bool expectOpen = true) {
  auto dbf = std::make_unique<TDbf>();
  // fmemopen keeps a pointer: the bytes live in the reader's own copy.
  static thread_local std::vector<std::string> keep;
  keep.push_back(bytes);
  std::FILE* f = fmemopen(keep.back().data(), keep.back().size(), "rb");
  EXPECT_EQ(dbf->OpenStream(f), expectOpen) << dbf->Problem();
  return dbf;
}

// The record length here is 1 flag byte + 10 + 8 = 19, which the damaged-file cases below rely on.
const std::vector<TDbfFieldSpec> Fields = {{"ID", 'N', 10}, {"NAME", 'C', 8}};

// The fixture's language driver 0x26 marks code page 866. Field 2 checks that numeric values are
// held as 64-bit integers, and the blank, null and negative values of the last live record show
// how each type reports missing data.
TEST(DbfTest, ReadsATableWrittenByPythonDbf) {
  TDbf dbf;
  ASSERT_TRUE(dbf.Open(LEGACY_FIXTURES "/reader/SAMPLE.DBF")) << dbf.Problem();
  EXPECT_EQ(dbf.LanguageDriver(), 0x26);
  ASSERT_EQ(dbf.Fields.size(), 6u);
  EXPECT_EQ(dbf.Fields[5].Name, "LIMIT");
  EXPECT_EQ(dbf.Fields[1].Decimals, 2);

  ASSERT_TRUE(dbf.Next());
  EXPECT_EQ(dbf.Fields[0].Text, "Иванов Ёж");  // code page 866 read as 1251, blanks stripped
  EXPECT_DOUBLE_EQ(dbf.Fields[1].FloatValue, 12.5);
  EXPECT_EQ(dbf.Fields[2].IntValue, 4000000000LL);  // beyond 32 bits
  EXPECT_EQ(dbf.Fields[3].Text, "2012-03-15");
  EXPECT_FALSE(dbf.Fields[4].IsNull);
  EXPECT_EQ(dbf.Fields[4].IntValue, 1);
  EXPECT_EQ(dbf.Fields[5].IntValue, 7);

  // The deleted second record is skipped.
  ASSERT_TRUE(dbf.Next());
  EXPECT_FALSE(dbf.Fields[0].IsNull);
  EXPECT_EQ(dbf.Fields[0].Text, "");  // all blanks: empty, not NULL
  EXPECT_TRUE(dbf.Fields[1].IsNull);
  EXPECT_EQ(dbf.Fields[2].IntValue, -5);
  EXPECT_TRUE(dbf.Fields[3].IsNull);
  EXPECT_TRUE(dbf.Fields[4].IsNull);
  EXPECT_FALSE(dbf.Next());
}

// Each case is a one-field, one-record table. A comma reads as a decimal point and Text shows it
// as '.'. IntValue drops the fraction toward zero, so -12.9 gives -12. Stars, blanks, a number
// beyond double range, a malformed date, an unknown logical letter and a memo reference are all
// NULL, and Text keeps the stored bytes. The float 1e30 has IntValue clamped to INT64_MAX. A valid
// date becomes YYYY-MM-DD.
TEST(DbfTest, FieldValuesByType) {
  struct TCase {
    TDbfFieldSpec Field;
    std::string Stored;
    bool IsNull;
    std::string Text;
    long long Int;
    double Float;
  };
  const TCase cases[] = {
      {{"N", 'N', 8, 2}, "   12,50", false, "   12.50", 12, 12.5},
      {{"N", 'N', 8, 0}, "   12,50", false, "   12.50", 12, 12.5},
      {{"N", 'N', 8, 0}, "  -12.9 ", false, "  -12.9 ", -12, -12.9},
      {{"N", 'N', 6, 0}, "******", true, "******", 0, 0},
      {{"N", 'N', 6, 0}, "      ", true, "      ", 0, 0},
      {{"N", 'N', 6, 0}, "1e400 ", true, "1e400 ", 0, 0},
      {{"F", 'F', 4, 0}, "1e30", false, "1e30", INT64_MAX, 1e30},
      {{"D", 'D', 8}, "20120315", false, "2012-03-15", 0, 0},
      {{"D", 'D', 8}, "2012 315", true, "2012 315", 0, 0},
      {{"L", 'L', 1}, "y", false, "y", 1, 1},
      {{"L", 'L', 1}, "N", false, "N", 0, 0},
      {{"L", 'L', 1}, "?", true, "?", 0, 0},
      {{"M", 'M', 10}, "        12", true, "        12", 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.Field.Type) + " '" + c.Stored + "'");
    auto dbf = OpenBytes(BuildDbf({c.Field}, {DbfRecord({c.Field}, {c.Stored})}));
    ASSERT_TRUE(dbf->Next());
    const TDbfField& f = dbf->Fields[0];
    EXPECT_EQ(f.IsNull, c.IsNull);
    EXPECT_EQ(f.Text, c.Text);
    EXPECT_EQ(f.IntValue, c.Int);
    EXPECT_DOUBLE_EQ(f.FloatValue, c.Float);
  }
}

// The same field is read from a table marked 0x26, whose text is converted, and from one marked
// 0xC9, whose bytes come back unchanged.
TEST(DbfTest, TextOf866TablesIsConvertedAndOthersPassThrough) {
  const TDbfFieldSpec f{"T", 'C', 6};
  const std::string stored = "\x80\xAF\xE0\xF0\xC4 ";  // А п р Ё and a box-drawing line
  auto dos = OpenBytes(BuildDbf({f}, {DbfRecord({f}, {stored})}, 0x26));
  ASSERT_TRUE(dos->Next());
  EXPECT_EQ(dos->Fields[0].Text, "Апр\xA8?");
  auto win = OpenBytes(BuildDbf({f}, {DbfRecord({f}, {"Тест"})}, 0xC9));
  ASSERT_TRUE(win->Next());
  EXPECT_EQ(win->Fields[0].Text, "Тест");
}

// Each case damages a copy of a valid two-record table. Cuts inside the 32-byte header or the
// first descriptor refuse to open. Cutting the last 5 bytes loses the end marker and part of
// record 2, so 1 record is still read.
TEST(DbfTest, DamagedFilesAreRefusedOrEndEarly) {
  const std::string good = BuildDbf(Fields, {DbfRecord(Fields, {"1", "a"}), DbfRecord(Fields, {"2", "b"})});
  struct TCase {
    const char* What;
    std::string Bytes;
    bool Opens;
    int Records;
  };
  std::string shortRecordLength = good;
  // Offsets 10–11 hold the record length, 8–9 the header length, 0 the version byte and 32 + 16
  // the first descriptor's length byte, as BuildDbf lays them out.
  shortRecordLength[10] = 10;  // the fields need 19 bytes
  std::string unknownLayout = good;
  unknownLayout[0] = 0x30;
  std::string zeroLength = good;
  zeroLength[32 + 16] = 0;
  std::string hugeHeader = good;
  hugeHeader[8] = '\xFF';
  hugeHeader[9] = '\xFF';
  const TCase cases[] = {
      {"empty", "", false, 0},
      {"header cut", good.substr(0, 20), false, 0},
      {"descriptors cut", good.substr(0, 40), false, 0},
      {"last record cut", good.substr(0, good.size() - 5), true, 1},
      {"fields exceed the record", shortRecordLength, false, 0},
      {"unknown layout", unknownLayout, true, 0},
      {"field of length 0", zeroLength, false, 0},
      {"header length past the end", hugeHeader, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto dbf = OpenBytes(c.Bytes, c.Opens);
    int n = 0;
    while (dbf->Next()) ++n;
    EXPECT_EQ(n, c.Records);
  }
}

// The first descriptor's name bytes are overwritten with 11 'X' and no terminator. The name must
// stop at 11 characters and must not run into the type byte.
TEST(DbfTest, NamesWithoutTerminatorAndTooManyFieldsAreBounded) {
  std::string bytes = BuildDbf(Fields, {DbfRecord(Fields, {"1", "a"})});
  std::memset(bytes.data() + 32, 'X', 11);  // first name fills all 11 bytes
  auto dbf = OpenBytes(bytes);
  ASSERT_EQ(dbf->Fields.size(), 2u);
  EXPECT_EQ(dbf->Fields[0].Name, "XXXXXXXXXXX");

  std::vector<TDbfFieldSpec> many;
  for (int i = 0; i < 256; ++i) many.push_back({"F" + std::to_string(i), 'C', 1});
  std::string wide = BuildDbf(many, {});
  // With both header-length bytes zero, the reader is expected to walk the descriptors itself and
  // stop at the 256th with "more than 255 fields".
  wide[8] = 0;  // header length beyond 16 bits is not expressible: let the list run to 0x0D
  wide[9] = 0;
  TDbf reader;
  std::FILE* f = fmemopen(wide.data(), wide.size(), "rb");
  EXPECT_FALSE(reader.OpenStream(f));
  EXPECT_EQ(reader.Problem(), "more than 255 fields");
}

// A failed Open leaves a reader whose Next returns false instead of reading.
TEST(DbfTest, UnreadableFileReportsItsProblem) {
  TDbf dbf;
  EXPECT_FALSE(dbf.Open("/nonexistent/table.dbf"));
  EXPECT_EQ(dbf.Problem(), "cannot be opened");
  EXPECT_FALSE(dbf.Next());
}

}  // namespace
