// rlk: the operator's program. Everything is built by the main window's start-up.
#include "core/shell/DisplayPlatform.h"
#include "rlk/main/Program.h"
#include "platform/QtTranslations.h"

int main(int argc, char** argv) {
  SelectDisplayPlatform();
  TRlkApplication app(argc, argv);
  platform::InstallQtRussianTranslations();
  return RunMainWindow(DefaultCoreServices());
}
