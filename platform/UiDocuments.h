// Opening a document (a PDF manual, say) in the program the desktop associates with its kind.
// The opener is replaceable, so that tests check what would be opened without starting a
// viewer.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Numbered as the operator's earlier system reported them in its log.
enum class TOpenDocumentResult : int { Opened = 33, NotFound = 2, NoProgram = 31 };

// Opens the file (1251 path) with the desktop's program for its kind, without waiting for it.
// NotFound when the file is missing; NoProgram when the desktop could not hand it to any.
TOpenDocumentResult OpenDocument(const std::string& fileName);

// Receives an existing file's path (1251) and answers as the desktop would; an empty opener
// restores the desktop's. Returns the previous one.
using TDocumentOpener = std::function<TOpenDocumentResult(const std::string& fileName)>;
TDocumentOpener SetDocumentOpener(TDocumentOpener opener);

}  // namespace platform
