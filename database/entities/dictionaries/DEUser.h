// The accounts that may log in: a name, a role and the stored digest of the password. The
// password row is typed blind, never loaded and never stored; the digest mixes in the id,
// the name and the role, so equal passwords give different digests. At least one
// administrator always remains, and users with recorded work shifts are never deleted.
#pragma once

#include <vector>

#include "database/entities/DatabaseEntity.h"

class TDEUser : public TDatabaseEntity {
 public:
  enum class TRole : int { Administrator = 0, Operator = 1, Expert = 2 };

  TDEUser();

  void Clear() override;
  void SetSearchText(const std::string& text) override;
  bool Load(int id) override;
  bool Save() override;
  bool Delete(int id) override;
  void OpenList(TDBCursor& cursor) override;
  std::string GetText() override { return Name.Value; }
  std::unique_ptr<TDatabaseEntity> New() override;

  // The digest of the current id, name, role and password (32 lower-case hex digits).
  std::string PasswordHash() const;
  // The typed password matches the stored digest.
  bool CheckPassword() const { return PasswordHash() == Hash; }
  void StorePasswordHash() { Hash = PasswordHash(); }
  // Every user, by name: the name as the text and the id as the code.
  void FillUserList(std::vector<TEditListItem>& users) const;

  TEditParamText Name;
  TEditParamText Password;
  TEditParamList Role;
  std::string Hash;  // the stored digest; stays until the next load

 private:
  // No administrator other than this user is left (":id" the user).
  bool NoOtherAdministrator(int id) const;
};
