// The program rlk from its entry (see the header).
#include "rlk/main/Program.h"

#include <clocale>
#include <csignal>
#include <cstdio>

#include "core/Logger.h"
#include "core/Options.h"
#include "database/MainDatabase.h"
#include "database/WriteFailure.h"
#include "rlk/main/Core.h"
#include "rlk/main/MainForm.h"
#include "platform/QtTermination.h"
#include "platform/Text1251.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"
#include "platform/WinMsg.h"

namespace {

// A window message of another build (a pelosrv or FrameHost of the previous build still running).
void LogStrayMessage(const char* text) { Logger.Warning("%s", text); }

void ReportStartupFailure(const std::string& message) {
  std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(message).c_str());
  platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, ApplicationTitle, message});
}

}  // namespace

QPalette WithReadableDisabledText(QPalette palette) {
  // The style's disabled grey is barely seen on the grey of buttons and menus; this one still
  // reads as disabled next to black, and reads.
  const QColor disabled(0x6A, 0x6A, 0x6A);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabled);
  palette.setColor(QPalette::Disabled, QPalette::Light, palette.color(QPalette::Disabled, QPalette::Window));
  return palette;
}

TRlkApplication::TRlkApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setPalette(WithReadableDisabledText(palette()));
  // The X window class of every window is made of this name: it must be real text, not the
  // program's 1251 bytes.
  setApplicationName(platform::ToQString(ApplicationTitle));
  setQuitOnLastWindowClosed(false);
  std::setlocale(LC_NUMERIC, "C");
}

bool TRlkApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (MainForm) {
      MainForm->OnApplicationException(e);
    } else {
      Logger.Critical("AppException '%s'", e.what());
    }
  } catch (...) {
    Logger.Critical("Unknown exception");
  }
  return false;
}

int RunMainWindow(const TCoreServices& services, const std::string& exeDir) {
  platform::SetStrayMessageReporter(LogStrayMessage);
  try {
    TMainForm form(services, exeDir);
    platform::TTerminationSignals termination([&form](int signalNumber) { form.EndAtShutdown(signalNumber); });
    if (form.FormCreate()) {
      if (!form.EndingAtShutdown()) return QApplication::exec();
      form.EndAtShutdown(SIGTERM);   // a shift the start-up opened after the signal ends too
      return 0;
    }
    if (form.StartRefusal().empty()) return 0;  // a second instance, or the operator left at the login
    // The operator and the log have been told; whoever started the program reads why here.
    std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8("Программа не может быть запущена: " + form.StartRefusal()).c_str());
    return 1;
  } catch (const std::exception& e) {
    Logger.Critical("Application exception: %s", e.what());
    if (IsPassingWriteFailure(e)) {
      // a full disk (or a failing one) before the start: said in words, with where
      const std::string text = "Программа не может быть запущена: журнал не принимает записи (" +
                               (MainDatabase.Handle() ? DescribeWriteFailure(e, MainDatabase)
                                                      : DescribeWriteFailure(e, Options.DatabaseFile)) +
                               ").\n\n" + e.what();
      Logger.Critical("%s", text.c_str());
      ReportStartupFailure(text);
    } else {
      ReportStartupFailure(e.what());
    }
  } catch (...) {
    Logger.Critical("Unknown exception");
    ReportStartupFailure("Unknown exception");
  }
  return 1;
}
