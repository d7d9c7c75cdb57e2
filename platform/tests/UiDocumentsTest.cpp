// Opening a document: a missing file never reaches the opener; an existing one does, under
// its 1251 name; an empty opener restores the desktop's. The desktop's opener is the real
// xdg-open in a desktop of the test's own (its programs, defaults and mailcap): a registered
// viewer gets the file and the opening counts by its exit status; without one the caller hears
// that no program is there, not that the manual opened.
#include "platform/UiDocuments.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <optional>
#include <vector>

#include <stdlib.h>

#include "platform/Text1251.h"
#include "platform/tests/TestFolder.h"

namespace {

using platform::TOpenDocumentResult;

void EnsureGuiApp() {  // a QApplication, as the other tests of this program make
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Sets environment variables for its lifetime and puts the old values back.
class TEnvironment {
 public:
  void Set(const char* name, const std::string& value) {
    Remember(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Remember(name);
    unsetenv(name);
  }
  ~TEnvironment() {
    for (auto it = FOld.rbegin(); it != FOld.rend(); ++it)
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
  }

 private:
  void Remember(const char* name) {
    const char* old = getenv(name);
    FOld.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FOld;
};

// A desktop without a session of its own (xdg-open's generic way), whose only programs and
// defaults are those the test writes; the system's file kinds stay known.
class TTestDesktop {
 public:
  TTestDesktop() {
    namespace fs = std::filesystem;
    for (const char* dir : {"config", "data/applications", "system"}) fs::create_directories(FFolder.Path() / dir);
    fs::create_directory_symlink("/usr/share/mime", FFolder.Path() / "system" / "mime");
    FEnv.Set("XDG_CONFIG_HOME", FFolder / "config");
    FEnv.Set("XDG_CONFIG_DIRS", FFolder / "config");
    FEnv.Set("XDG_DATA_HOME", FFolder / "data");
    FEnv.Set("XDG_DATA_DIRS", FFolder / "system");
    FEnv.Set("MAILCAPS", FFolder / "no-mailcap");
    FEnv.Set("BROWSER", FFolder / "no-browser");
    FEnv.Set("DISPLAY", ":0");
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "WAYLAND_DISPLAY", "XDG_SESSION_DESKTOP"})
      FEnv.Unset(name);
  }
  // A PDF viewer made default: a script that writes the file it got and ends with `exitCode`.
  void AddViewer(int exitCode) {
    const std::string script = FFolder / "viewer.sh";
    TTestFolder::Write(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + Received() + "'\necho viewer says bye >&2\nexit " +
                                   std::to_string(exitCode) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    TTestFolder::Write(FFolder / "data/applications/rlktestviewer.desktop",
                       "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + script +
                           " %f\nMimeType=application/pdf;\n");
    TTestFolder::Write(FFolder / "config/mimeapps.list", "[Default Applications]\napplication/pdf=rlktestviewer.desktop\n");
  }
  std::string Received() const { return FFolder / "received"; }
  std::string Manual() const {
    const std::string manual = FFolder.Dir() + "Руководство пользователя.pdf";
    TTestFolder::Write(platform::OsPath(manual), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
    return manual;
  }

 private:
  TTestFolder FFolder;
  TEnvironment FEnv;
};

struct TOutcome {
  TOpenDocumentResult Result;
  std::string Detail;
};

std::optional<TOutcome> OpenAndWait(const std::string& file) {
  std::optional<TOutcome> outcome;
  int calls = 0;
  platform::OpenDocument(file, [&](TOpenDocumentResult result, const std::string& detail) {
    outcome = TOutcome{result, detail};
    ++calls;
  });
  QElapsedTimer waited;
  waited.start();
  while (!outcome && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);  // no second call
  EXPECT_LE(calls, 1);
  return outcome;
}

TEST(UiDocuments, OnlyAnExistingFileReachesTheOpenerWithItsAnswer) {
  TTestFolder folder;
  const std::string manual = folder.Dir() + platform::FromOsPath("Руководство пользователя.pdf");
  std::vector<std::string> opened;
  TOpenDocumentResult answer = TOpenDocumentResult::Opened;
  const platform::TDocumentOpener old =
      platform::SetDocumentOpener([&](const std::string& file, const platform::TOpenDocumentDone& done) {
        opened.push_back(file);
        done(answer, {});
      });
  std::vector<TOpenDocumentResult> results;
  auto record = [&](TOpenDocumentResult r, const std::string&) { results.push_back(r); };
  platform::OpenDocument(manual, record);
  EXPECT_TRUE(opened.empty());
  TTestFolder::Write(platform::OsPath(manual), "%PDF-1.4\n");
  platform::OpenDocument(manual, record);
  answer = TOpenDocumentResult::NoProgram;
  platform::OpenDocument(manual, record);
  EXPECT_EQ(results, (std::vector<TOpenDocumentResult>{TOpenDocumentResult::NotFound, TOpenDocumentResult::Opened,
                                                        TOpenDocumentResult::NoProgram}));
  EXPECT_EQ(opened, (std::vector<std::string>{manual, manual}));
  EXPECT_TRUE(platform::SetDocumentOpener(old));  // hands back the test's opener
  EXPECT_FALSE(old);                               // the desktop's is in place again
}

TEST(UiDocuments, TheDesktopsViewerGetsTheFileAndItsExitStatusCounts) {
  EnsureGuiApp();
  struct TCase {
    const char* What;
    int ViewerExit;
    TOpenDocumentResult Expected;
  } cases[] = {{"viewer shows it", 0, TOpenDocumentResult::Opened},
               {"viewer fails", 1, TOpenDocumentResult::Failed}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestDesktop desktop;
    desktop.AddViewer(c.ViewerExit);
    const std::string manual = desktop.Manual();
    const std::optional<TOutcome> outcome = OpenAndWait(manual);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->Result, c.Expected) << outcome->Detail;
    EXPECT_EQ(TTestFolder::Read(desktop.Received()), platform::OsPath(manual)) << "the path reaches it whole";
    if (c.ViewerExit != 0) {
      EXPECT_NE(outcome->Detail.find("viewer says bye"), std::string::npos) << outcome->Detail;
    }
  }
}

TEST(UiDocuments, WithoutAViewerTheCallerIsToldNoProgramIsThere) {
  EnsureGuiApp();
  TTestDesktop desktop;
  const std::optional<TOutcome> outcome = OpenAndWait(desktop.Manual());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Result, TOpenDocumentResult::NoProgram) << outcome->Detail;
  EXPECT_FALSE(std::filesystem::exists(desktop.Received()));
}

}  // namespace
