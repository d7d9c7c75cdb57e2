// The user entity and its password digest.
//
// Digest: MD5 over id, name, role and password written one after another, followed by ten
// numbers of a linear congruential generator seeded with the id. Stored databases (the
// shipped administrator among them) depend on this exact generator.
#include "database/entities/dictionaries/DEUser.h"

#include <cstdint>

#include "core/MD5.h"
#include "database/DBCursor.h"

namespace {

// Save and Delete share this refusal text.
const char* const LastAdministrator = "Должен быть по крайней мере один пользователь\nс правами администратора.";

// The generator of the digest: 32-bit state, state * 22695477 + 1, draws of 15 bits.
class TDigestRandom {
 public:
  explicit TDigestRandom(std::uint32_t seed) : FState(seed) { Next(); }  // the first draw is thrown away
  int Next() {
    // The 32-bit state wraps modulo 2^32, and a draw is bits 16–30, so 0 to 32767. With seed 0,
    // the discarded draw leaves the state at 1; the next draw sets it to 22695478, whose bits from
    // 16 up give 346.
    FState = FState * 22695477u + 1u;
    return static_cast<int>((FState >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t FState;
};

}  // namespace

TDEUser::TDEUser() {
  Name.Caption = "Ф.И.О.";
  Name.Required = true;
  Name.MaxLength = 100;
  Password.Caption = "пароль";
  Password.Required = true;
  Password.MaxLength = 20;
  Password.Masked = true;
  Role.Caption = "тип";
  Role.Required = true;
  Role.AddItem("администратор", 0);
  Role.AddItem("оператор", 1);
  Role.AddItem("эксперт", 2);
  EditConfig.Title = "Изменение учётной записи пользователя";
  EditConfig.PictureHeight = 110;
  CurrentEditList = &EditConfig.Rows;
  for (TEditParam* row : {static_cast<TEditParam*>(&Name), static_cast<TEditParam*>(&Password),
                          static_cast<TEditParam*>(&Role)})
    CurrentEditList->push_back(row);
  DictConfig.BrowseTitle = "Журнал пользователей";
  DictConfig.SelectTitle = "Выбор пользователя";
  DictConfig.SearchHint = "поиск по Ф.И.О.";
  DictConfig.KeyField = "id";
  DictConfig.SearchField = "name";
  DictConfig.CanAdd = DictConfig.CanEdit = DictConfig.CanDelete = true;
  DictConfig.AddColumn("name", "Ф.И.О.", 1, 2);
  DictConfig.AddColumn("role", "тип", 1, 1);
  Clear();
}

void TDEUser::Clear() {
  TDatabaseEntity::Clear();
  Name.Clear();
  Password.Clear();
  Role.Clear();
}

void TDEUser::SetSearchText(const std::string& text) { Name.SetValue(text); }

bool TDEUser::Load(int id) {
  // Id is reset first so that a failed select returns false. Role comes from role_id, and the
  // password row is never read.
  Id = 0;
  Clear();
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT * FROM user WHERE id = :id");
  cursor.BindId("id", id);
  if (cursor.Select()) {
    cursor.GetParam("name", Name);
    cursor.GetParam("role_id", Role);
    Hash = cursor.FieldText("hash");
    Id = id;
    IsNull = false;
  }
  return Id != 0;
}

std::string TDEUser::PasswordHash() const {
  // For example, id 3, name "Иванов", role 1 and password "abc" give the text "3Иванов1abc",
  // followed by the ten draws.
  std::string text = std::to_string(Id) + Name.Value + std::to_string(Role.Value) + Password.Value;
  TDigestRandom random(static_cast<std::uint32_t>(Id));
  for (int i = 0; i < 10; ++i) text += std::to_string(random.Next());
  return TMD5Calculator::Hex(text);
}

bool TDEUser::NoOtherAdministrator(int id) const {
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("SELECT count(*) AS cnt FROM user WHERE id <> :id AND role_id = :admin");
  cursor.BindId("id", id);
  cursor.BindInt("admin", static_cast<int>(TRole::Administrator));
  // When the select fails, this returns false, so the guard lets the change pass.
  return cursor.Select() && cursor.FieldInt("cnt") == 0;
}

bool TDEUser::Save() {
  TDBCursor clash(GetDatabase());
  clash.Prepare("SELECT count(*) AS cnt FROM user WHERE name = :name AND id <> :id");
  clash.BindParam("name", Name);
  clash.BindId("id", Id);
  if (clash.Select() && clash.FieldInt("cnt") >= 1) return Refuse("Пользователь с таким именем уже существует");
  // A non-administrator is refused when nobody else is an administrator. For a new user, with Id
  // 0, every existing administrator counts.
  if (Role.Value != static_cast<int>(TRole::Administrator) && NoOtherAdministrator(Id))
    return Refuse(LastAdministrator);
  TDBCursor write(GetDatabase());
  if (Id != 0) {
    // Every update rewrites the digest from the typed password together with the new name and
    // role.
    StorePasswordHash();
    write.Prepare("UPDATE user SET name = :name, role_id = :role_id, hash = :hash WHERE id = :id");
    write.BindText("hash", Hash);
    write.BindId("id", Id);
  } else {
    // The new row gets its hash only in the second statement below.
    write.Prepare("INSERT INTO user (name, role_id) VALUES (:name, :role_id)");
  }
  write.BindParam("name", Name);
  write.BindParam("role_id", Role);
  write.Exec();
  if (Id == 0) {  // the digest holds the id, so a new user's digest follows the insert
    Id = write.LastInsertId();
    StorePasswordHash();
    TDBCursor hash(GetDatabase());
    hash.Prepare("UPDATE user SET hash = :hash WHERE id = :id");
    hash.BindText("hash", Hash);
    hash.BindId("id", Id);
    hash.Exec();
  }
  IsNull = false;
  return true;
}

bool TDEUser::Delete(int id) {
  // Any recorded work shift blocks the delete, even before the administrator check.
  if (CountById("SELECT count(*) AS cnt FROM session WHERE user_id = :id", id) >= 1)
    return Refuse("Запись нельзя удалить, поскольку \nсуществуют смены, отработанные данным пользователем.");
  // The refusal comes whenever no administrator other than this user exists, whatever the role of
  // the user being deleted.
  if (NoOtherAdministrator(id)) return Refuse(LastAdministrator);
  TDBCursor cursor(GetDatabase());
  cursor.Prepare("DELETE FROM user WHERE id = :id");
  cursor.BindId("id", id);
  cursor.Exec();
  return true;
}

void TDEUser::OpenList(TDBCursor& cursor) {
  cursor.OpenSql("SELECT u.id, u.name, ur.name AS role FROM user u LEFT OUTER JOIN user_role ur ON ur.id = u.role_id "
                 "ORDER BY u.name");
}

void TDEUser::FillUserList(std::vector<TEditListItem>& users) const {
  TDBCursor cursor(GetDatabase());
  // Appends to users without clearing it first.
  for (cursor.OpenSql("SELECT id, name FROM user ORDER BY name"); !cursor.Eof(); cursor.Next())
    users.push_back({cursor.FieldText("name"), cursor.FieldInt("id")});
}

std::unique_ptr<TDatabaseEntity> TDEUser::New() { return std::make_unique<TDEUser>(); }
