// "Открыть архив...": the program switches its main database to an archive file for the rest
// of the run. The archive is upgraded and opened on its own connection first; only when that
// worked are the shift and the main database swapped, so a damaged archive leaves the program
// on its own database with its shift open.
#pragma once

#include <functional>
#include <optional>
#include <string>

class TDESession;

namespace menu {

// What the main window does around the switch.
struct TArchiveHooks {
  // The login window on the archive: the id of the checked user, nullopt when cancelled.
  std::function<std::optional<int>(const std::string& archiveFile)> Login;
  // Called after the archive was found usable, before the main database is switched (the
  // measuring window detaches, the scales items are disabled).
  std::function<void()> EnterArchiveMode;
  // Called after the shift of the user was opened on the archive (rights, menus, caption).
  std::function<void(int userId)> Switched;
};

// Switches to the archive for the user; false with the error shown when the archive cannot be
// upgraded or opened (nothing changed then).
bool OpenArchive(TDESession& session, const std::string& archiveFile, int userId, const TArchiveHooks& hooks);
// The menu item: the file dialog in exeDir + "Archive", the login on the chosen file, then
// OpenArchive. False when cancelled or failed.
bool OpenArchiveCommand(TDESession& session, const std::string& exeDir, const TArchiveHooks& hooks);

}  // namespace menu
