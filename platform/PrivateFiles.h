// Files and folders private to the user, for logs in shared places such as the temp folder:
// a folder is used only when it is a real folder of ours that others cannot write to, and a
// file is never followed through a symbolic link; and settings files only the user may read.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// $TEMP, else $TMPDIR, else /tmp (a UTF-8 path).
std::string TempFolder();

// Creates the folder with mode 0700 when missing. True when it then is a folder (not a link)
// owned by the user and not writable by group or others; otherwise false, with what is wrong
// with it in *why when given.
bool MakePrivateFolder(const std::string& utf8Path, std::string* why = nullptr);

// The folder (a 1251 name) as the user's alone: made with mode 0700 when missing; an existing
// one must be a real folder (not a link) of the user, and loses every access of group and
// others (where MakePrivateFolder refuses a folder open to others, this one closes it), or with
// GroupMayRead every access of others and the group's write only, so that a group an
// administrator let read the files in it (the logs) still can. False with the reason. A
// trailing '/' changes nothing: a link is refused with or without it.
enum class TFolderAccess { OwnerOnly, GroupMayRead };
bool TightenPrivateFolder(std::string_view path1251, std::string& error, TFolderAccess access = TFolderAccess::OwnerOnly);

// Replaces the file's contents as ReplaceFileContents (FileIO.h) does, the file then of mode
// 0600 whatever it had: for settings that hold passwords. A 1251 name, as there.
bool ReplacePrivateFileContents(std::string_view fileName1251, std::string_view data, std::string& error);

// The post's data files (databases, logs, settings) are the user's alone: a missing one is made
// empty with mode 0600 whatever the umask, and an existing one of the user loses the access of
// others (group access, which an administrator may give on purpose, stays). A UTF-8 path.
// False when the file cannot be made.
bool PrepareOwnDataFile(const std::string& utf8Path, bool createMissing);
// The same for a file open on fd: others lose their access when the user owns it.
void TakeAwayOthersAccess(int fd);
// For settings that hold passwords, and the packets of a post's cache: the user's own regular
// file at the path loses the access of group and others too. A link, another user's file or a
// missing one is left as it is.
void KeepToOwner(const std::string& utf8Path);

// The file (a 1251 name) opened for appending as the user's alone: made with mode 0600 when
// missing, an existing one of the user loses every access of group and others; nullptr for a
// link, another user's file or one that cannot be opened.
std::FILE* OpenPrivateAppendStream(std::string_view fileName1251);

// Appends the bytes in one write to the file, created with mode 0600 when missing.
// False when it cannot be opened, is a link or is not the user's.
bool AppendToPrivateFile(const std::string& utf8Path, std::string_view bytes);

}  // namespace platform
