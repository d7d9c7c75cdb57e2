// ODBC handles of the wrapper's own files: one owner per handle, and the driver's diagnostics
// made into an error text. Used only by platform/Odbc*.cpp; others use OdbcConnection.h.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::odbc {

// An ODBC handle of one type, freed by its owner's destructor.
class THandle {
 public:
  THandle() = default;
  THandle(SQLSMALLINT type, SQLHANDLE handle) : FType(type), FHandle(handle) {}
  ~THandle() { Reset(); }
  THandle(THandle&& other) noexcept : FType(other.FType), FHandle(std::exchange(other.FHandle, nullptr)) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Reset();
      FType = other.FType;
      FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;

  SQLHANDLE Get() const { return FHandle; }
  SQLSMALLINT Type() const { return FType; }
  void Reset() {
    if (FHandle) SQLFreeHandle(FType, std::exchange(FHandle, nullptr));
  }

 private:
  SQLSMALLINT FType = 0;
  SQLHANDLE FHandle = nullptr;
};

bool Succeeded(SQLRETURN rc);

// The diagnostic records of the handle as one 1251 text ("[SQLSTATE] message; ..."), with every
// secret of the list replaced by "***"; the first record's state goes to `sqlState`.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::vector<std::string>& secrets,
                        std::string& sqlState);

// Throws TOdbcError "<what>: <diagnostics>" unless rc is a success.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what,
           const std::vector<std::string>& secrets);

}  // namespace platform::odbc
