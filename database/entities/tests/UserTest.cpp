// Users and violation kinds on the shipped schema: the password digest (checked against
// values computed with python3 hashlib over the same text in code page 1251), round trips,
// the unique name, the last administrator and the work-shift rules.
#include "database/entities/dictionaries/DEUser.h"
#include "database/entities/dictionaries/DEViolationType.h"
#include "database/entities/tests/EntityTestSupport.h"

namespace {

using UserTest = TEntityFixture;

// Expected LastError when a save or delete would leave no user with role 0. The same text also
// covers deleting a non-administrator while no administrator exists.
const char* const LastAdmin = "Должен быть по крайней мере один пользователь\nс правами администратора.";

TEST_F(UserTest, DigestMatchesTheReferenceForAsciiAndCyrillicNames) {
  // One reference user per row. The id, name, role and password all enter the digest text, so
  // changing any one of them changes the expected value.
  struct Case {
    int id;
    const char* name;
    int role;
    const char* password;
    // Computed with python3:
    //   s = id; draw(): s = (s * 22695477 + 1) % 2**32; return (s >> 16) & 0x7FFF
    //   draw() once, then text = str(id) + name + str(role) + password + ten str(draw())
    //   hashlib.md5(text.encode('cp1251')).hexdigest()
    const char* digest;
  } cases[] = {
      {1, "Admin", 0, "secret", "bb828c0c0f5666e2abdbb258cfb5647d"},
      {2, "Operator", 1, "12345", "dfbad6d31ed9bc09fdb509f5e292fc3e"},
      {7, "Иванов Иван", 1, "пароль", "7f060a7220a7a9b7ddabcde0a3d2d2a1"},
      {3, "Петрова", 2, "Qwerty", "e33f313da5dd23593227046965a9e63d"},
      {4, "Admin", 0, "", "60c03805488cb0ab88dd6094f5229624"},
  };
  // For each case the computed digest must match. StorePasswordHash must make CheckPassword accept
  // the same password, and one appended character must make it refuse. The empty password of the
  // last case still has a digest of its own.
  for (const Case& c : cases) {
    TDEUser user;
    user.Id = c.id;
    user.Name.SetValue(c.name);
    user.Role.SetValue(c.role);
    user.Password.SetValue(c.password);
    EXPECT_EQ(user.PasswordHash(), c.digest) << c.name;
    user.StorePasswordHash();
    EXPECT_TRUE(user.CheckPassword());
    user.Password.SetValue(std::string(c.password) + "x");
    EXPECT_FALSE(user.CheckPassword()) << c.name;
  }
}

// Masked is on from construction. The id is part of the digest text, so the stored hash can only
// be the final one once Save has assigned the id.
TEST_F(UserTest, NewUserGetsItsDigestAfterTheInsertAndEditsNeedThePasswordAgain) {
  TDEUser user;
  EXPECT_TRUE(user.Password.Masked);
  user.Name.SetValue("Иванов Иван");
  user.Role.SetValue(1);
  user.Password.SetValue("пароль");
  ASSERT_TRUE(user.Save());
  const std::string id = std::to_string(user.Id);
  // The hash column holds exactly what PasswordHash gives for the saved fields and the new id.
  EXPECT_EQ(Text("SELECT hash FROM user WHERE id = " + id), user.PasswordHash());

  TDEUser twin;  // the same password gives another digest
  twin.Name.SetValue("Петров Пётр");
  twin.Role.SetValue(1);
  twin.Password.SetValue("пароль");
  ASSERT_TRUE(twin.Save());
  // Same password and role, but another id and name, so the stored digests differ.
  EXPECT_NE(twin.Hash, user.Hash);

  TDEUser login;
  login.Password.SetValue("чужой");
  // Load replaces the password set before it with null, so a checked password always comes from
  // the caller after loading.
  ASSERT_TRUE(login.Load(user.Id));
  EXPECT_TRUE(login.Password.IsNull) << "the password is never loaded, nor kept from before";
  EXPECT_EQ(login.Role.Value, 1);
  login.Password.SetValue("пароль");
  EXPECT_TRUE(login.CheckPassword());
  login.Password.SetValue("Пароль");
  EXPECT_FALSE(login.CheckPassword());

  login.Role.SetValue(2);  // a changed role changes the digest
  login.Password.SetValue("пароль");
  ASSERT_TRUE(login.Save());
  // After the role change the stored hash no longer equals the digest saved on insert. It equals
  // the one computed from the new role and the same password.
  EXPECT_NE(Text("SELECT hash FROM user WHERE id = " + id), user.Hash);
  EXPECT_EQ(Text("SELECT hash FROM user WHERE id = " + id), login.PasswordHash());

  // With a null stored hash, CheckPassword refuses even the empty password.
  FDb.Execute("UPDATE user SET hash = NULL WHERE id = " + id);
  TDEUser empty;
  ASSERT_TRUE(empty.Load(user.Id));
  empty.Password.SetValue("");
  EXPECT_FALSE(empty.CheckPassword());
}

TEST_F(UserTest, SaveAndDeleteRules) {
  // The shipped schema's administrator; the rules below treat role 0 as administrator.
  const int admin = Scalar("SELECT id FROM user WHERE role_id = 0");
  TDEUser op;
  op.Name.SetValue("Оператор");
  op.Role.SetValue(1);
  op.Password.SetValue("1");
  ASSERT_TRUE(op.Save());

  struct Case {
    const char* what;
    int id;
    const char* name;
    int role;
    const char* refusal;  // "" when saved
  } cases[] = {
      {"another's name", op.Id, "Admin", 1, "Пользователь с таким именем уже существует"},
      {"its own name", op.Id, "Оператор", 2, ""},
      {"the only administrator to operator", admin, "Admin", 1, LastAdmin},
      {"the administrator keeps its role", admin, "Admin", 0, ""},
  };
  for (const Case& c : cases) {
    TDEUser user;
    ASSERT_TRUE(user.Load(c.id));
    user.Name.SetValue(c.name);
    user.Role.SetValue(c.role);
    user.Password.SetValue("p");
    // Save succeeds exactly when no refusal is expected, and LastError carries the refusal text,
    // empty on success. The second case leaves the operator with role 2 for the rest of the test.
    EXPECT_EQ(user.Save(), std::string(c.refusal).empty()) << c.what;
    EXPECT_EQ(user.LastError, c.refusal) << c.what;
  }

  TDEUser victim;
  // Raw SQL bypasses the entity rules and leaves no role 0 user, so even deleting the operator is
  // refused with the last-administrator text.
  FDb.Execute("UPDATE user SET role_id = 1 WHERE id = " + std::to_string(admin));
  EXPECT_FALSE(victim.Delete(op.Id)) << "no administrator other than him: refused too";
  EXPECT_EQ(victim.LastError, LastAdmin);
  FDb.Execute("UPDATE user SET role_id = 0 WHERE id = " + std::to_string(admin));
  // Deleting the only administrator is refused the same way.
  EXPECT_FALSE(victim.Delete(admin));
  EXPECT_EQ(victim.LastError, LastAdmin);

  TDEUser second;
  second.Name.SetValue("Второй");
  second.Role.SetValue(0);
  second.Password.SetValue("2");
  ASSERT_TRUE(second.Save());
  TDEUser demote;
  ASSERT_TRUE(demote.Load(admin));
  demote.Role.SetValue(1);
  demote.Password.SetValue("p");
  // With second holding role 0, demoting the original administrator passes.
  EXPECT_TRUE(demote.Save()) << "a second administrator exists";

  // A session row naming the operator blocks its deletion with the worked-shift message. The
  // former administrator, now role 1 and without sessions, is removed.
  Insert("INSERT INTO session (user_id) VALUES (" + std::to_string(op.Id) + ")");
  EXPECT_FALSE(victim.Delete(op.Id));
  EXPECT_EQ(victim.LastError, "Запись нельзя удалить, поскольку \nсуществуют смены, отработанные данным пользователем.");
  EXPECT_TRUE(victim.Delete(admin));
  EXPECT_EQ(Scalar("SELECT count(*) FROM user WHERE id = " + std::to_string(admin)), 0);

  std::vector<TEditListItem> users;
  // Only second and the operator remain, and each list entry carries the user id as Code.
  TDEUser().FillUserList(users);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Text, "Второй");
  EXPECT_EQ(users[0].Code, second.Id);
  // The role column lists role titles rather than numbers.
  EXPECT_EQ(Listed<TDEUser>("role"), (std::vector<std::string>{"Администратор", "Эксперт"}));
}

TEST_F(UserTest, ViolationKindsOnlyLoadAndList) {
  TDEViolationType kind;
  // The shipped schema holds kind 1.
  ASSERT_TRUE(kind.Load(1));
  EXPECT_EQ(kind.GetText(), "Превышение осевой нагрузки");
  const int before = Scalar("SELECT count(*) FROM violation");
  kind.Name.SetValue("Другое");
  // Save and Delete are refused, and neither changes the row count nor the stored name of kind 1.
  EXPECT_FALSE(kind.Save());
  EXPECT_FALSE(kind.Delete(1));
  EXPECT_EQ(Scalar("SELECT count(*) FROM violation"), before);
  EXPECT_EQ(Text("SELECT name FROM violation WHERE id = 1"), "Превышение осевой нагрузки");
  // A failed Load resets Id to 0.
  EXPECT_FALSE(kind.Load(999));
  EXPECT_EQ(kind.Id, 0);
  EXPECT_EQ(Listed<TDEViolationType>("id").front(), "1");
  EXPECT_TRUE(kind.DictConfig.Columns.empty());
}

}  // namespace
