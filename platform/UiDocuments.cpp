// Documents opened through the desktop's opener, xdg-open, started as our child so that its exit
// status tells how the opening went (QDesktopServices only tells that xdg-open could be started,
// and xdg-open's complaint went to standard error only). Behind one replaceable opener.
//
// An opening: started [OpenWithDesktop] -> opener running (its output drained and its end
// polled by a timer) -> opener ended [Check: done called once] -> output closed by every
// process that held it (a viewer the opener handed the file to may keep it) [Check: deleted].
#include "platform/UiDocuments.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <mutex>
#include <optional>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Files.h"

namespace platform {
namespace {

constexpr const char* XdgOpenPath = "/usr/bin/xdg-open";
constexpr const char* XdgMimePath = "/usr/bin/xdg-mime";
constexpr int XdgOpenNoMethod = 3;   // xdg-open's "no method available for opening"
constexpr int PollIntervalMs = 200;
constexpr int AskTimeoutMs = 10000;
constexpr size_t KeptOutputBytes = 2000;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// One line of xdg-mime's answer; empty when it cannot be asked.
std::string AskXdgMime(const std::vector<std::string>& args) {
  TChildProcess child;
  if (!child.Start(XdgMimePath, args)) return {};
  child.CloseInput();
  std::string out;
  child.ReadOutput(out, 64 * 1024, AskTimeoutMs);
  if (!child.WaitExit(AskTimeoutMs)) child.Kill();
  return Trimmed(out.substr(0, out.find('\n')));
}

// The desktop file of the program registered for the file's kind; empty when there is none.
std::string RegisteredProgram(const std::string& fileName) {
  std::string type = AskXdgMime({"query", "filetype", fileName});
  type = type.substr(0, type.find(';'));
  return type.empty() ? std::string() : AskXdgMime({"query", "default", type});
}

class TDesktopOpening : public QObject {
 public:
  TDesktopOpening(std::string fileName, TOpenDocumentDone done)
      : QObject(QCoreApplication::instance()), FFileName(std::move(fileName)), FDone(std::move(done)) {
    connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
  }
  bool Start() {
    if (!FChild.Start(XdgOpenPath, {FFileName})) return false;
    FChild.CloseInput();
    FTimer.start(PollIntervalMs);
    return true;
  }

 private:
  void Check() {
    std::string chunk;
    const bool closed = FChild.ReadOutput(chunk, 64 * 1024, 0) == TChildProcess::TOutputEnd::Closed;
    FOutput += chunk;
    if (FOutput.size() > KeptOutputBytes) FOutput.erase(0, FOutput.size() - KeptOutputBytes);
    if (!FReported) {
      const std::optional<int> code = FChild.Poll();
      if (!code) return;
      FReported = true;
      Report(*code);
    }
    if (closed) {
      FTimer.stop();
      deleteLater();
    }
  }
  void Report(int code) {
    TOpenDocumentResult result = TOpenDocumentResult::Opened;
    if (code != 0)
      result = code == XdgOpenNoMethod || RegisteredProgram(FFileName).empty() ? TOpenDocumentResult::NoProgram
                                                                               : TOpenDocumentResult::Failed;
    if (FDone) FDone(result, code == 0 ? std::string() : Trimmed(FOutput));
  }

  std::string FFileName;
  TOpenDocumentDone FDone;
  TChildProcess FChild;
  QTimer FTimer;
  std::string FOutput;  // the last of what the opener (and a viewer it started) wrote
  bool FReported = false;
};

void OpenWithDesktop(const std::string& fileName, TOpenDocumentDone done) {
  auto* opening = new TDesktopOpening(fileName, done);
  if (opening->Start()) return;
  delete opening;
  if (done) done(TOpenDocumentResult::NoProgram, std::string(XdgOpenPath) + " cannot be started");
}

std::mutex OpenerLock;  // guards Opener
TDocumentOpener Opener;

}  // namespace

void OpenDocument(const std::string& fileName, TOpenDocumentDone done) {
  if (!FileExists(fileName)) {
    if (done) done(TOpenDocumentResult::NotFound, {});
    return;
  }
  TDocumentOpener opener;
  {
    std::lock_guard<std::mutex> lock(OpenerLock);
    opener = Opener;
  }
  if (opener) opener(fileName, std::move(done));
  else OpenWithDesktop(fileName, std::move(done));
}

TDocumentOpener SetDocumentOpener(TDocumentOpener opener) {
  std::lock_guard<std::mutex> lock(OpenerLock);
  TDocumentOpener old = std::move(Opener);
  Opener = std::move(opener);
  return old;
}

}  // namespace platform
