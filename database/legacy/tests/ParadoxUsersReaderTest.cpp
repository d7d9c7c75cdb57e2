// The Paradox users table with a rule injected in place of the older software's own.
#include <gtest/gtest.h>

#include "database/legacy/LegacyUnscrambling.h"
#include "database/legacy/ParadoxUsersReader.h"
#include "database/legacy/tests/LegacyTestSupport.h"
#include "database/tests/TestSupport.h"

namespace {

// Each test installs the test scrambling rule before it runs and removes it afterwards, so tests
// outside this fixture see no rule installed.
class ParadoxUsersReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyUnscrambling(TLegacyUnscrambling{ScrambleParadoxBlock, nullptr}); }
  void TearDown() override { SetLegacyUnscrambling(std::nullopt); }
};

// Three data blocks with two users, none and one. The empty block adds no record and the others
// are read in order. The negative key -7 and the password's control bytes survive the round trip.
TEST_F(ParadoxUsersReaderTest, ReadsRecordsOfEveryBlock) {
  const std::string file = ParadoxUsersFile({{{1, "Администратор", 0, "\x01\x02pw", 123456}, {2, "Петров", 1, "x", -7}},
                                      {},
                                      {{300, "Сидоров", 2, "", 0}}});
  std::string problem;
  auto records = ParadoxUsersReader::ReadBytes(file, problem);
  ASSERT_TRUE(records);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0].name, "Администратор");
  EXPECT_EQ((*records)[0].password, "\x01\x02pw");
  EXPECT_EQ((*records)[0].key, 123456);
  EXPECT_EQ((*records)[1].key, -7);
  EXPECT_EQ((*records)[1].right, 1);
  EXPECT_EQ((*records)[2].id, 300);
}

// The stored top bit is inverted, so 80 01 is 1, 7F FF is -1, and all-zero bytes are 0 rather than
// -32768 as the code reads them.
TEST_F(ParadoxUsersReaderTest, IntegersAreBigEndianWithTheTopBitFlipped) {
  const unsigned char one[] = {0x80, 0x01}, minusOne[] = {0x7F, 0xFF}, zero[] = {0, 0};
  EXPECT_EQ(ParadoxUsersReader::ShortValue(one), 1);
  EXPECT_EQ(ParadoxUsersReader::ShortValue(minusOne), -1);
  EXPECT_EQ(ParadoxUsersReader::ShortValue(zero), 0);
  const unsigned char big[] = {0x80, 0x01, 0x00, 0x00};
  EXPECT_EQ(ParadoxUsersReader::LongValue(big), 65536);
}

// Cutting 100 bytes leaves the second data block incomplete, so only the first block's record is
// read, and a problem text is set without failing the read.
TEST_F(ParadoxUsersReaderTest, WrongSizesAndOffsetsAreBounded) {
  std::string problem;
  // An incomplete last block is ignored.
  std::string file = ParadoxUsersFile({{{1, "A", 0, "p", 1}}, {{2, "B", 0, "p", 1}}});
  file.resize(file.size() - 100);
  auto records = ParadoxUsersReader::ReadBytes(file, problem);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);
  EXPECT_NE(problem, "");
  // A last-record offset beyond the block reads only what the block holds.
  std::string wild = ParadoxUsersFile({{{1, "A", 0, "p", 1}}});
  // Data block 1 starts right after the header block. It is unscrambled, its last-record offset is
  // set to 32000, and it is scrambled again, so the count is capped at what fits after byte 6.
  auto* block = reinterpret_cast<unsigned char*>(wild.data() + ParadoxUsersReader::BlockSize);
  ScrambleParadoxBlock(block, ParadoxUsersReader::BlockSize, 1);
  PutParadoxShort(wild, ParadoxUsersReader::BlockSize + 4, 32000);
  ScrambleParadoxBlock(block, ParadoxUsersReader::BlockSize, 1);
  records = ParadoxUsersReader::ReadBytes(wild, problem);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), size_t((ParadoxUsersReader::BlockSize - 6) / ParadoxUsersReader::RecordSize));
  // Shorter than one header: no records.
  records = ParadoxUsersReader::ReadBytes("abc", problem);
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());
}

// Without the fixture no rule is installed: reading the file fails with the message below, and
// password decryption also gives nothing.
TEST(ParadoxUsersReaderNoRule, IsSkippedWhileNoRuleIsInstalled) {
  TTempFolder folder;
  WriteFile(folder.File("users.db"), std::string(4096, '\0'));
  std::string problem;
  EXPECT_FALSE(ParadoxUsersReader::Read(folder.File("users.db"), problem));
  EXPECT_EQ(problem, "the unscrambling rule of the older software is not installed");
  EXPECT_FALSE(DecryptOldDatabasePassword("abc", 1));
}

}  // namespace
