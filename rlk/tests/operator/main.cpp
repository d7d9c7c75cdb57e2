// rlk_operator: the program rlk, started as rlk starts, with a scripted operator at its windows.
// rlk_operator --user NAME --password PW --commands FILE [--break-on-quit]
// It logs in (choosing the password when the user must), opens the shift as the program asks,
// runs the commands appended to FILE and writes their results to FILE.done and the texts of
// the windows it answered to FILE.dialogs. Commands: "report-pdf PATH" (the shift's report
// printed into a PDF file), "export-csv PATH", "export-outside" (to the outside database the
// post's settings name), "menu CAPTION" (a main menu item), "stall MS" (the window thread held
// for MS ms, as a report template on a share that does not answer holds it), "options PAGE" (the
// system options opened on that page, its text fields written to FILE.dialogs), "quit" (through
// "Выход"). Started again on the same FILE it goes on after the commands FILE.done already answers.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "core/shell/DisplayPlatform.h"
#include "platform/QtTranslations.h"
#include "rlk/main/Program.h"
#include "rlk/tests/operator/ScriptedOperator.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: rlk_operator --user NAME --password PW --commands FILE [--break-on-quit]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TOperatorSettings settings;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--user") && hasValue) settings.User = QString::fromUtf8(argv[++i]);
    else if (!std::strcmp(argv[i], "--password") && hasValue) settings.Password = QString::fromUtf8(argv[++i]);
    else if (!std::strcmp(argv[i], "--commands") && hasValue) settings.CommandFile = QString::fromUtf8(argv[++i]);
    else if (!std::strcmp(argv[i], "--break-on-quit")) settings.BreakOnQuit = true;
    else return Usage();
  }
  if (settings.User.isEmpty() || settings.Password.isEmpty() || settings.CommandFile.isEmpty()) return Usage();
  SelectDisplayPlatform();
  // The operator reads Qt's own file and print dialogs; a desktop's native ones are out of its reach.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  int qtArgc = 1;  // the operator's arguments are not Qt's
  TRlkApplication app(qtArgc, argv);
  platform::InstallQtRussianTranslations();
  TScriptedOperator robot(settings);
  const int code = RunMainWindow(DefaultCoreServices());
  if (robot.Quitting()) robot.WriteResult(code == 0 ? QString("ok quit") : QString("error quit: exit code %1").arg(code));
  return code;
}
