// Opening a document (a PDF manual, say) in the program the desktop associates with its kind.
// The opener is replaceable, so that tests check what would be opened without starting a
// viewer.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Numbered as the operator's earlier system reported them in its log.
enum class TOpenDocumentResult : int { Failed = 0, NotFound = 2, NoProgram = 31, Opened = 33 };

// Hears how an opening ended (on the thread that asked, through its event loop), with what the
// desktop's opener said about a failure (UTF-8, possibly empty).
using TOpenDocumentDone = std::function<void(TOpenDocumentResult result, const std::string& detail)>;

// Opens the file (1251 path) with the desktop's program for its kind (xdg-open), without
// waiting for the viewer; `done` is called once: NotFound at once when the file is missing;
// NoProgram when no program for the kind is there; Failed when the program failed; Opened when
// the opener has ended well (under a desktop without a session of its own, when the viewer closed).
void OpenDocument(const std::string& fileName, TOpenDocumentDone done);

// Receives an existing file's path (1251) and answers through `done` as the desktop would, at
// once or later; an empty opener restores the desktop's. Returns the previous one.
using TDocumentOpener = std::function<void(const std::string& fileName, TOpenDocumentDone done)>;
TDocumentOpener SetDocumentOpener(TDocumentOpener opener);

}  // namespace platform
