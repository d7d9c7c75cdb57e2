// Documents opened through the desktop (QDesktopServices: xdg-open or the session's own
// launcher), behind one replaceable opener.
#include "platform/UiDocuments.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <mutex>

#include "platform/Files.h"
#include "platform/Text1251.h"

namespace platform {
namespace {

TOpenDocumentResult OpenWithDesktop(const std::string& fileName) {
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(OsPath(fileName)));
  return QDesktopServices::openUrl(url) ? TOpenDocumentResult::Opened : TOpenDocumentResult::NoProgram;
}

std::mutex OpenerLock;  // guards Opener
TDocumentOpener Opener;

}  // namespace

TOpenDocumentResult OpenDocument(const std::string& fileName) {
  if (!FileExists(fileName)) return TOpenDocumentResult::NotFound;
  TDocumentOpener opener;
  {
    std::lock_guard<std::mutex> lock(OpenerLock);
    opener = Opener;
  }
  return opener ? opener(fileName) : OpenWithDesktop(fileName);
}

TDocumentOpener SetDocumentOpener(TDocumentOpener opener) {
  std::lock_guard<std::mutex> lock(OpenerLock);
  TDocumentOpener old = std::move(Opener);
  Opener = std::move(opener);
  return old;
}

}  // namespace platform
