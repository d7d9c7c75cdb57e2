// Login and logout around the work shift.
#include "rlk/login/SessionLogin.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/login/LoginForm.h"
#include "rlk/login/LogoutForm.h"
#include "database/entities/DESession.h"
#include "platform/UiPrompt.h"

std::optional<int> LoginSession(TDESession& session, const std::string& databaseFile) {
  const int lastUserId = IniFile ? IniFile->ReadInteger("Session", "LastUserID", 0) : 0;
  const char* caption = session.IsOpen ? "Смена пользователя" : "Вход в систему";
  int endCause = 0;
  if (session.IsOpen) {
    const std::optional<int> choice = ShowLogoutDialog();
    if (!choice) return std::nullopt;
    endCause = *choice;
  }
  const std::optional<int> userId = ShowLoginDialog(databaseFile, caption, lastUserId);
  if (!userId) return std::nullopt;
  session.Close(endCause);
  if (!session.Open(*userId)) {
    Logger.Error("login: the work shift of user %d could not be opened", *userId);
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК",
                      "Не удалось открыть рабочую смену.\nВход в систему не выполнен.", nullptr});
    return std::nullopt;
  }
  if (IniFile) IniFile->WriteInteger("Session", "LastUserID", session.User.Id);
  return session.User.Id;
}

bool LogoutSession(TDESession& session) {
  const std::optional<int> endCause = ShowLogoutDialog();
  if (!endCause) return false;
  session.Close(*endCause);
  return true;
}
