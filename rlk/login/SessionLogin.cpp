// Login and logout around the work shift.
#include "rlk/login/SessionLogin.h"

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/login/LoginForm.h"
#include "rlk/login/LogoutForm.h"
#include "database/WriteFailure.h"
#include "database/entities/DESession.h"
#include "platform/UiPrompt.h"

// The shift's end in the program log, before the shift forgets its user.
void CloseSessionLogged(TDESession& session, int endCause) {
  if (!session.IsOpen) return;
  const int id = session.Id;
  const std::string user = session.User.GetText();
  session.Close(endCause);
  if (endCause == static_cast<int>(TSessionEndCause::Break))
    Logger.Info("Перерыв в рабочей смене %d (оператор %s)", id, user.c_str());
  else if (endCause == static_cast<int>(TSessionEndCause::Closed))
    Logger.Info("Рабочая смена %d закрыта (оператор %s)", id, user.c_str());
  else
    Logger.Info("Рабочая смена %d прервана (оператор %s)", id, user.c_str());
}

namespace {

bool SayOpened(TDESession& session, int userId, bool opened) {
  if (!opened) {
    Logger.Error("Не удалось открыть рабочую смену пользователя %d", userId);
    return false;
  }
  if (session.CntBreak > 0)
    Logger.Info("Рабочая смена %d продолжена после перерыва (оператор %s)", session.Id, session.User.GetText().c_str());
  else
    Logger.Info("Рабочая смена %d открыта (оператор %s)", session.Id, session.User.GetText().c_str());
  return true;
}

}  // namespace

bool OpenSessionLogged(TDESession& session, int userId) { return SayOpened(session, userId, session.Open(userId)); }

namespace {

// Two posts on one desktop: each login window names its post by the caption of "config.ini",
// written as the main window writes it.
std::string LoginCaption(const char* base) {
  const std::string post = ConfigIni ? ConfigIni->ReadString("config", "caption", "") : std::string();
  return post.empty() ? std::string(base) : std::string(base) + "  '" + post + "'";
}

}  // namespace

TLoginOutcome LoginSession(TDESession& session, const std::string& databaseFile) {
  const int lastUserId = IniFile ? IniFile->ReadInteger("Session", "LastUserID", 0) : 0;
  const std::string caption = LoginCaption(session.IsOpen ? "Смена пользователя" : "Вход в систему");
  int endCause = 0;
  if (session.IsOpen) {
    const std::optional<int> choice = ShowLogoutDialog();
    if (!choice) return {};
    endCause = *choice;
  }
  const std::optional<int> userId = ShowLoginDialog(databaseFile, caption, lastUserId);
  if (!userId) return {};
  // Weighing goes on while the question stands: the old shift stays open until it is answered,
  // and the change is then made with no window between its steps.
  const bool wasOpen = session.IsOpen;
  const int continueId = session.ShiftToContinue(*userId, endCause);
  if (wasOpen && !session.IsOpen) return {};  // the program ended its shift meanwhile: it is ending
  CloseSessionLogged(session, endCause);
  Logger.Info("Вход в систему: пользователь %d", *userId);
  if (!SayOpened(session, *userId, session.OpenChosen(*userId, continueId, endCause))) {
    platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК",
                      "Не удалось открыть рабочую смену.\nВход в систему не выполнен.", nullptr});
    return {std::nullopt, "не удалось открыть рабочую смену"};
  }
  if (IniFile) IniFile->WriteInteger("Session", "LastUserID", session.User.Id);
  return {session.User.Id, {}};
}

namespace {

// The program ends whatever the disk says: a shift's close that cannot be written (a full disk)
// is said in the log (and to the operator, who is there to read it) and the shift ends here all
// the same, so that the measuring window's last try for the kept vehicles runs.
void CloseSessionAtEnd(TDESession& session, int endCause, bool tellOperator) {
  const int id = session.Id;
  try {
    CloseSessionLogged(session, endCause);
  } catch (const std::exception& e) {
    session.EndUnwritten();
    const std::string reason = IsPassingWriteFailure(e) ? DescribeWriteFailure(e, *session.GetDatabase()) : e.what();
    const std::string text = "Закрытие рабочей смены " + std::to_string(id) + " не записано в журнал (" + reason + ")";
    Logger.Error("%s; программа закрывается", text.c_str());
    if (tellOperator)
      platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, "Комплекс РЛК",
                        text + ".\nПрограмма будет закрыта.", nullptr});
  }
}

}  // namespace

bool LogoutSession(TDESession& session) {
  const std::optional<int> endCause = ShowLogoutDialog();
  if (!endCause) return false;
  CloseSessionAtEnd(session, *endCause, true);
  return true;
}

void EndSessionAtShutdown(TDESession& session) {
  CloseSessionAtEnd(session, static_cast<int>(TSessionEndCause::Break), false);
}
