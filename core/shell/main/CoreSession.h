// What the core needs of the work shift: who is logged in, with which role, and opening and
// closing the shift.
#pragma once

#include <string>

class ICoreSession {
 public:
  virtual ~ICoreSession() = default;
  virtual bool IsOpen() const = 0;
  virtual int UserId() const = 0;
  virtual std::string UserName() const = 0;  // 1251
  virtual int UserRole() const = 0;          // 0 administrator, 1 operator, 2 expert
  // Opens (or continues) a shift for the user; false when it could not be written.
  virtual bool Open(int userId) = 0;
  // Ends the open shift: 1 closed, 2 a break. Nothing when none is open.
  virtual void Close(int endCause) = 0;
};
