// Shared pieces of the main program's tests (see the header).
#include "rlk/main/tests/MainTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "rlk/main/Program.h"
#include "database/CppSQLite3DB.h"
#include "journal/calc/Calculator.h"
#include "resources/CalcBaseResource.h"

namespace {

// The size of the primary screen given to the offscreen platform when the application is made.
QSize TestScreenSize(1920, 1080);
QSize TestRightScreenSize;  // empty: one screen
qreal TestScreenScale = 1;
// The one application of the test program. EnsureMainApp builds it once and it is never deleted.
TRlkApplication* TestApp = nullptr;

}  // namespace

// Before the application exists, records the screen to build. Afterwards the screen is fixed, so
// it only reports whether the wanted single screen is the one already made.
bool UseScreen(QSize size, qreal scale) {
  if (TestApp) return TestScreenSize == size && TestScreenScale == scale && TestRightScreenSize.isEmpty();
  TestScreenSize = size;
  TestScreenScale = scale;
  return true;
}

// Like UseScreen, but for two screens side by side at scale 1.
bool UseTwoScreens(QSize primary, QSize right) {
  if (TestApp) return TestScreenSize == primary && TestRightScreenSize == right && TestScreenScale == 1;
  TestScreenSize = primary;
  TestRightScreenSize = right;
  return true;
}

// Builds the application once per process. Later calls return at once, so the screen settings must
// be chosen before the first call.
void EnsureMainApp() {
  // Static because QCoreApplication keeps argc and argv and needs them for its whole life.
  static int argc = 1;
  static char name[] = "rlk_main_tests";
  static char* argv[] = {name, nullptr};
  if (TestApp) return;
  // Qt's own offscreen screen is 800 x 800, smaller than the windows most tests restore (which are
  // fitted to their screen): the tests' screen is given to the offscreen platform in a file of its
  // own, read as the application is made. The programs a test starts get the bare platform again.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  QTemporaryDir configFolder(QDir::tempPath() + "/rlk_main_tests-screen-XXXXXX");   // removed with its file
  const QString config = configFolder.filePath("screens.json");
  // Only the offscreen platform reads this file. On any other platform the variables are left as
  // they are.
  if (platform == "offscreen" && configFolder.isValid()) {
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      // For 1920 x 1080 this gives "width": 1920, "height": 1080 at x 0.
      QString screens = QString(R"({"name": "test", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96})")
                            .arg(TestScreenSize.width())
                            .arg(TestScreenSize.height());
      // the offscreen platform lists its screens by name, the first one the primary
      if (!TestRightScreenSize.isEmpty())
        screens += QString(R"(, {"name": "test-right", "x": %1, "y": 0, "width": %2, "height": %3, "logicalDpi": 96})")
                       .arg(TestScreenSize.width())
                       .arg(TestRightScreenSize.width())
                       .arg(TestRightScreenSize.height());
      file.write(QString(R"({"screens": [%1]})").arg(screens).toUtf8());
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
  }
  if (TestScreenScale != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(TestScreenScale));
  // The environment is changed only while the application is built and is then put back, so the
  // programs a test starts see the bare platform.
  TestApp = new TRlkApplication(argc, argv);
  if (platform == "offscreen") qputenv("QT_QPA_PLATFORM", platform);
  if (TestScreenScale != 1) qunsetenv("QT_SCALE_FACTOR");
}

// A fresh temporary folder with a copy of the initial database and a Config/config.ini. An empty
// version leaves its key out.
TProgramFolder::TProgramFolder(const std::string& interfaceVersion, const std::string& minVersion)
    : FDir(QDir::tempPath() + "/rlk_main_tests-XXXXXX") {
  QFile::copy(RLK_PROGRAM_DIR "database.init.db3", QString::fromStdString(Dir() + "database.init.db3"));
  std::string config = "[config]\r\n";
  if (!interfaceVersion.empty()) config += "interface_version=" + interfaceVersion + "\r\n";
  if (!minVersion.empty()) config += "min_rlk_version=" + minVersion + "\r\n";
  QDir(FDir.path()).mkdir("Config");
  Write("Config/config.ini", config);
}

// Reads the whole file as bytes. A missing file gives an empty string.
std::string TProgramFolder::Read(const std::string& name) const {
  std::ifstream in(Dir() + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes in binary mode, so "\r\n" in the text reaches the file unchanged.
void TProgramFolder::Write(const std::string& name, const std::string& text) const {
  std::ofstream(Dir() + name, std::ios::binary) << text;
}

// Returns the first column of the first row as text, or an empty string when there are no rows.
std::string TProgramFolder::Query(const std::string& sql) const {
  CppSQLite3DB db;
  db.OpenFile(Dir() + "database.db3", false);
  CppSQLite3Query q = db.ExecuteQuery(sql);
  return q.AtEnd() ? std::string() : q.TextColumn(0);
}

// Makes a database.db3 holding only a version table with one row.
void TProgramFolder::MakeJournalOfVersion(int version) const {
  CppSQLite3DB db;
  db.OpenFile(Dir() + "database.db3");
  db.Execute("CREATE TABLE version (n INTEGER); INSERT INTO version (n) VALUES (" + std::to_string(version) + ")");
}

// The prompt handler records each box and returns true. The file dialog handler returns no file.
// The answer handler records the question and answers Yes. Each previous handler is kept for the
// destructor.
TPromptLog::TPromptLog() {
  FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
    Boxes.push_back(r);
    return true;
  });
  FOldFile = platform::SetFileDialogHandler([](const platform::TFileDialogRequest&) { return std::nullopt; });
  FOldAnswer = platform::SetAnswerHandler([this](const platform::TPromptRequest& r) {
    Boxes.push_back(r);
    return platform::TPromptAnswer::Yes;
  });
}

// Restores the handlers that were there before, so nested logs unwind in reverse order.
TPromptLog::~TPromptLog() {
  platform::SetPromptHandler(FOldPrompt);
  platform::SetFileDialogHandler(FOldFile);
  platform::SetAnswerHandler(FOldAnswer);
}

// Matches whole texts only, not parts of a text.
bool TPromptLog::Contains(const std::string& text) const {
  for (const platform::TPromptRequest& r : Boxes)
    if (r.Text == text) return true;
  return false;
}

// Each text in brackets on its own line, for the messages printed when a test fails.
std::string TPromptLog::Texts() const {
  std::string all;
  for (const platform::TPromptRequest& r : Boxes) all += "[" + r.Text + "]\n";
  return all;
}

namespace {

// Counts each load whose text is exactly the built-in resource, then loads as usual. A changed
// script such as the post's calc.nut is not counted.
class TCountingCalculator : public TCalculator {
 public:
  explicit TCountingCalculator(int& builtinLoads) : FBuiltinLoads(builtinLoads) {}
  bool Load(const std::string& text) override {
    if (text == CalcBaseResource()) ++FBuiltinLoads;
    return TCalculator::Load(text);
  }

 private:
  int& FBuiltinLoads;
};

}  // namespace

// The default services with a calculator factory that counts built-in loads. It keeps a reference
// to builtinLoads, which must outlive every core made from these services.
TCoreServices CountingServices(int& builtinLoads) {
  TCoreServices services = DefaultCoreServices();
  services.CreateCalculator = [&builtinLoads] { return std::make_unique<TCountingCalculator>(builtinLoads); };
  return services;
}
