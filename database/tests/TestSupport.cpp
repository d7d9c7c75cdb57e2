#include "database/tests/TestSupport.h"

#include <stdlib.h>

#include <QApplication>

#include <json/writer.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/Text1251.h"

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rlkdbXXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string TTempFolder::File(const std::string& name1251) const {
  return platform::FromOsPath(FPath.string()) + "/" + name1251;
}

struct TLogCapture::TState {
  mutable std::mutex Mutex;
  std::vector<std::pair<dbsupport::TLogLevel, std::string>> Lines;
};

TLogCapture::TLogCapture() : FState(std::make_shared<TState>()) {
  auto state = FState;
  dbsupport::SetLogSink([state](dbsupport::TLogLevel level, const std::string& line) {
    std::lock_guard lock(state->Mutex);
    state->Lines.emplace_back(level, line);
  });
}

TLogCapture::~TLogCapture() { dbsupport::SetLogSink(nullptr); }

std::vector<std::pair<dbsupport::TLogLevel, std::string>> TLogCapture::Lines() const {
  std::lock_guard lock(FState->Mutex);
  return FState->Lines;
}

int TLogCapture::Count(dbsupport::TLogLevel level) const {
  int n = 0;
  for (const auto& [l, text] : Lines()) n += l == level;
  return n;
}

bool TLogCapture::Contains(const std::string& text) const {
  for (const auto& [l, line] : Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void EnsureQtApp() {
  static int argc = 1;
  static char name[] = "database_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

bool EnsureQtAppAtScale(double ratio) {
  if (!QCoreApplication::instance()) {
    qputenv("QT_SCALE_FACTOR", QByteArray::number(ratio));
    EnsureQtApp();
    qunsetenv("QT_SCALE_FACTOR");  // the programs a test starts get the bare scale
  }
  return qApp->devicePixelRatio() == ratio;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string JsonCppCompact(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(v, &out);
  return out.str();
}
