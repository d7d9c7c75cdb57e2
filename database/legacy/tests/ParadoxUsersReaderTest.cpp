// The Paradox users table with a rule injected in place of the older software's own.
#include <gtest/gtest.h>

#include "database/legacy/LegacyUnscrambling.h"
#include "database/legacy/ParadoxUsersReader.h"
#include "database/legacy/tests/LegacyTestSupport.h"
#include "database/tests/TestSupport.h"

namespace {

// The test's stand-in rule: each byte XORed with the block number and its offset.
void Scramble(unsigned char* block, int size, int blockNumber) {
  for (int i = 0; i < size; ++i) block[i] ^= static_cast<unsigned char>(blockNumber * 31 + i);
}

void PutShort(std::string& s, size_t at, int v) {
  const auto stored = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000);
  s[at] = static_cast<char>(stored >> 8);
  s[at + 1] = static_cast<char>(stored & 0xFF);
}

void PutLong(std::string& s, size_t at, int v) {
  const auto stored = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(stored >> (24 - 8 * i));
}

// A users.db: header, then one block per group of (id, name, right, password, key).
struct TUser {
  int Id;
  std::string Name;
  int Right;
  std::string Password;
  int Key;
};
std::string UsersFile(const std::vector<std::vector<TUser>>& blocks) {
  std::string file(ParadoxUsersReader::BlockSize, '\0');
  int number = 1;
  for (const auto& users : blocks) {
    std::string block(ParadoxUsersReader::BlockSize, '\0');
    PutShort(block, 4, users.empty() ? -1 : (static_cast<int>(users.size()) - 1) * ParadoxUsersReader::RecordSize);
    size_t at = 6;
    for (const TUser& u : users) {
      PutShort(block, at, u.Id);
      block.replace(at + 2, u.Name.size(), u.Name);
      PutShort(block, at + 52, u.Right);
      block.replace(at + 54, u.Password.size(), u.Password);
      PutLong(block, at + 74, u.Key);
      at += ParadoxUsersReader::RecordSize;
    }
    Scramble(reinterpret_cast<unsigned char*>(block.data()), static_cast<int>(block.size()), number++);
    file += block;
  }
  return file;
}

class ParadoxUsersReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyUnscrambling(TLegacyUnscrambling{Scramble, nullptr}); }
  void TearDown() override { SetLegacyUnscrambling(std::nullopt); }
};

TEST_F(ParadoxUsersReaderTest, ReadsRecordsOfEveryBlock) {
  const std::string file = UsersFile({{{1, "Администратор", 0, "\x01\x02pw", 123456}, {2, "Петров", 1, "x", -7}},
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

TEST_F(ParadoxUsersReaderTest, IntegersAreBigEndianWithTheTopBitFlipped) {
  const unsigned char one[] = {0x80, 0x01}, minusOne[] = {0x7F, 0xFF}, zero[] = {0, 0};
  EXPECT_EQ(ParadoxUsersReader::ShortValue(one), 1);
  EXPECT_EQ(ParadoxUsersReader::ShortValue(minusOne), -1);
  EXPECT_EQ(ParadoxUsersReader::ShortValue(zero), 0);
  const unsigned char big[] = {0x80, 0x01, 0x00, 0x00};
  EXPECT_EQ(ParadoxUsersReader::LongValue(big), 65536);
}

TEST_F(ParadoxUsersReaderTest, WrongSizesAndOffsetsAreBounded) {
  std::string problem;
  // An incomplete last block is ignored.
  std::string file = UsersFile({{{1, "A", 0, "p", 1}}, {{2, "B", 0, "p", 1}}});
  file.resize(file.size() - 100);
  auto records = ParadoxUsersReader::ReadBytes(file, problem);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);
  EXPECT_NE(problem, "");
  // A last-record offset beyond the block reads only what the block holds.
  std::string wild = UsersFile({{{1, "A", 0, "p", 1}}});
  auto* block = reinterpret_cast<unsigned char*>(wild.data() + ParadoxUsersReader::BlockSize);
  Scramble(block, ParadoxUsersReader::BlockSize, 1);
  PutShort(wild, ParadoxUsersReader::BlockSize + 4, 32000);
  Scramble(block, ParadoxUsersReader::BlockSize, 1);
  records = ParadoxUsersReader::ReadBytes(wild, problem);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), size_t((ParadoxUsersReader::BlockSize - 6) / ParadoxUsersReader::RecordSize));
  // Shorter than one header: no records.
  records = ParadoxUsersReader::ReadBytes("abc", problem);
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());
}

TEST(ParadoxUsersReaderNoRule, IsSkippedWhileNoRuleIsInstalled) {
  TTempFolder folder;
  WriteFile(folder.File("users.db"), std::string(4096, '\0'));
  std::string problem;
  EXPECT_FALSE(ParadoxUsersReader::Read(folder.File("users.db"), problem));
  EXPECT_EQ(problem, "the unscrambling rule of the older software is not installed");
  EXPECT_FALSE(DecryptOldDatabasePassword("abc", 1));
}

}  // namespace
