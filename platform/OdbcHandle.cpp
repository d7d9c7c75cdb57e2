// Diagnostics of ODBC handles made into the wrapper's error texts.
#include "platform/OdbcHandle.h"

#include "platform/OdbcError.h"
#include "platform/Text1251.h"

namespace platform::odbc {
namespace {

constexpr int MaxDiagnosticRecords = 8;  // enough for the cause; drivers may chain dozens

// Replaces every occurrence of each secret with "***". The search resumes three bytes after a hit,
// just past the mask, so text already masked is not matched again. Empty secrets are skipped,
// since an empty string would match at every position.
void MaskSecrets(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
}

}  // namespace

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::vector<std::string>& secrets,
                        std::string& sqlState) {
  std::string text;
  sqlState.clear();
  if (!handle) return "no handle";
  // Records are read from 1 upward until the driver has no more or the cap is reached. A message
  // longer than the buffer comes back cut short with success-with-info, so it is still used.
  for (SQLSMALLINT record = 1; record <= MaxDiagnosticRecords; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &nativeError, message,
                                       sizeof message, &length);
    if (!Succeeded(rc)) break;
    if (record == 1) sqlState = reinterpret_cast<const char*>(state);
    if (!text.empty()) text += "; ";
    text += "[";
    text += reinterpret_cast<const char*>(state);
    text += "] ";
    text += reinterpret_cast<const char*>(message);
  }
  // Masking runs on the driver's own bytes, before the 1251 conversion.
  MaskSecrets(text, secrets);
  return text.empty() ? "no diagnostics from the driver" : Utf8ToCp1251(text);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, std::string_view what,
           const std::vector<std::string>& secrets) {
  if (Succeeded(rc)) return;
  // An invalid handle has no diagnostic records to read, so this error carries no SQL state.
  if (rc == SQL_INVALID_HANDLE) throw TOdbcError(std::string(what) + ": invalid handle", "");
  std::string state;
  const std::string diagnostics = Diagnostics(type, handle, secrets, state);
  throw TOdbcError(std::string(what) + ": " + diagnostics, state);
}

}  // namespace platform::odbc
