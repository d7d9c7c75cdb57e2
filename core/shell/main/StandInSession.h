// Stand-in for the work shift until the shift entity with its event log is in the program:
// keeps who is logged in and logs the openings and closings, writing nothing to the database.
#pragma once

#include "core/shell/main/CoreSession.h"
#include "database/entities/dictionaries/DEUser.h"

class TStandInSession : public ICoreSession {
 public:
  bool IsOpen() const override { return FOpen; }
  int UserId() const override { return FOpen ? FUser.Id : 0; }
  std::string UserName() const override { return FOpen ? FUser.Name.Value : std::string(); }
  int UserRole() const override { return FUser.Role.Value; }
  bool Open(int userId) override;
  void Close(int endCause) override;

 private:
  TDEUser FUser;
  bool FOpen = false;
};
