// Switching the main database to an archive.
#include "rlk/menu/ArchiveCommand.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "rlk/login/LoginForm.h"
#include "rlk/login/SessionLogin.h"
#include "database/CppSQLite3DB.h"
#include "database/DatabaseUpdate.h"
#include "database/ForeignSchema.h"
#include "database/MainDatabase.h"
#include "database/entities/DESession.h"
#include "platform/Files.h"
#include "platform/UiPrompt.h"

namespace menu {

namespace {

constexpr const char* AppTitle = "Комплекс РЛК";
constexpr int ShiftClosed = 1;

// Upgrades the archive and reads it on a connection of its own; throws when it is not a usable
// journal database.
void CheckArchive(const std::string& file) {
  UpdateDatabaseSchema(file);
  CppSQLite3DB probe;
  OpenOutsideDatabase(probe, file);
  probe.ExecuteScalar("SELECT count(*) FROM session");
  probe.ExecuteScalar("SELECT count(*) FROM user");
  probe.ExecuteScalar("SELECT count(*) FROM journal");
}

void ShowError(const std::string& text) {
  Logger.Error("Открытие архива: %s", text.c_str());
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, AppTitle, text});
}

// The open journal itself, by whatever name: an archive it is not. Opening it would close the
// shift and detach the scales for nothing.
bool IsLiveJournal(const std::string& file) {
  if (Options.DatabaseFile.empty() || !platform::IsSameFile(file, Options.DatabaseFile)) return false;
  ShowError("Выбранный файл - база данных, с которой программа сейчас работает, а не архив:\n" + file +
            "\nАрхив не открыт.");
  return true;
}

}  // namespace

bool OpenArchive(TDESession& session, const std::string& archiveFile, int userId, const TArchiveHooks& hooks) {
  if (IsLiveJournal(archiveFile)) return false;
  try {
    CheckArchive(archiveFile);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  const std::string oldFile = Options.DatabaseFile;
  // The scales let go first: the vehicles still on their way to the journal are stored, and the
  // scales' disconnection written, in the shift still open.
  if (hooks.EnterArchiveMode) hooks.EnterArchiveMode();
  CloseSessionLogged(session, ShiftClosed);
  MainDatabase.CloseFile();
  try {
    OpenDatabase(archiveFile);
    MainDatabase.SetStatementTimeLimit(OutsideStatementLimitMs(archiveFile));
  } catch (const std::exception& e) {
    // Checked a moment ago; should it fail now, the program goes on with its own database.
    MainDatabase.CloseFile();
    OpenDatabase(oldFile);
    ShowError(e.what());
    return false;
  }
  Options.DatabaseFile = archiveFile;
  session.SetDatabase(&MainDatabase);
  Logger.Info("Открыт архив %s", archiveFile.c_str());
  if (!OpenSessionLogged(session, userId)) ShowError("Не удалось открыть рабочую смену в архиве.");
  if (hooks.Switched) hooks.Switched(userId);
  return true;
}

bool OpenArchiveCommand(TDESession& session, const std::string& exeDir, const TArchiveHooks& hooks) {
  platform::TFileDialogRequest request;
  request.Kind = platform::TFileDialogKind::Open;
  request.Folder = exeDir + "Archive";
  request.Filter = "*.db3 (*.db3)";
  const auto file = platform::ChooseFile(request);
  if (!file || IsLiveJournal(*file)) return false;
  // The login reads the archive's users: its schema is checked before that.
  try {
    CppSQLite3DB probe;
    OpenOutsideDatabase(probe, *file);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  const std::optional<int> userId =
      hooks.Login ? hooks.Login(*file) : ShowLoginDialog(*file, "Подключение к архиву", 0);
  if (!userId) return false;
  return OpenArchive(session, *file, *userId, hooks);
}

}  // namespace menu
