// Reading a file of bounded size and crash-safe replacement of a file's contents, both with
// the reason of a failure (Files.h has the plain primitives).
// File names are 1251 texts; errors come back as plain English texts for logs and messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The file's bytes, or nullopt with the reason in `error` when it cannot be read, is not a
// regular file (a FIFO or device is refused at once, never waited on) or is larger than maxBytes
// (checked before anything is read into memory).
std::optional<std::string> ReadFileUpTo(std::string_view fileName1251, std::size_t maxBytes,
                                         std::string& error);

// Writes `data` to a new file beside the target, flushes it to disk and renames it over the
// target, so that a crash or a full disk leaves either the old or the new contents, never a
// mix. The target keeps its permission bits, or gets `mode` when one is given; a new target
// without a mode is the user's alone (0600). False with the
// reason in `error`; the target is then untouched and no temporary file is left behind.
bool ReplaceFileContents(std::string_view fileName1251, std::string_view data, std::string& error,
                         std::optional<unsigned> mode = std::nullopt);

// A document the operator saves where they choose (a report export, a chart, a photo, a map):
// replaced as ReplaceFileContents does, but a new file gets the permissions the user's umask (or
// the folder's default ACL) gives, as in any desktop program, so that the colleague or share it
// was saved for can read it; an existing one keeps its mode. The program's own files (journal,
// logs, settings, cache) use ReplaceFileContents and stay the user's alone.
bool SaveDocumentFile(std::string_view fileName1251, std::string_view data, std::string& error);

// For a writer that makes a document through a library of its own (a PDF, say): a new name
// beside the target for the temporary file, of the kind RemoveReplaceLeftovers clears; the
// library creates it as any new file, by the umask...
std::string TemporaryFileBeside(std::string_view fileName1251);
// ...and, once the temporary file is complete, flushes it to disk and renames it over the
// target, which keeps its mode when it existed (a document, as SaveDocumentFile). False with the
// reason in `error`; the temporary file is then deleted and the target untouched.
bool CommitTemporaryFile(std::string_view temp1251, std::string_view fileName1251, std::string& error);

// Deletes the temporary files ReplaceFileContents writes beside this target that a process which
// died before its rename left behind (nothing else, not even those of other targets).
void RemoveReplaceLeftovers(std::string_view fileName1251);

}  // namespace platform
