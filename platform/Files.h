// Files and folders: every file-system call of the plain code goes through here.
// Names are 1251 texts; they are converted with OsPath at each call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// fopen of a 1251 name; nullptr on failure (errno kept).
std::FILE* OpenStream(std::string_view fileName, const char* mode);

bool FileExists(std::string_view fileName);       // a regular file (or a link to one)
bool DirectoryExists(std::string_view dirName);
bool PathExists(std::string_view path);           // anything at all
bool DeleteFile(std::string_view fileName);       // true when the file is gone afterwards
// rename(2): atomic, replaces an existing target.
bool RenameFile(std::string_view from, std::string_view to);
// Creates the folder with all missing parents; true when it exists afterwards.
bool CreateDirectories(std::string_view dirName);
// Deletes every plain file directly inside the folder; what cannot be deleted stays.
void DeleteFilesIn(std::string_view dirName);
// Names (1251, without the folder) of the plain files directly inside the folder.
std::vector<std::string> FileNamesIn(std::string_view dirName);

// Whole regular file; nullopt when it cannot be opened or read completely (ReadFileUpTo in
// FileIO.h gives the reason).
std::optional<std::string> ReadWholeFile(std::string_view fileName);
// fsync of a folder, so that renames and deletes inside it reach the disk.
bool SyncDirectory(std::string_view dirName);

// Absolute path of the running program file, as a 1251 text.
std::string ProgramFilePath();
// True when both names refer to the same file (device and inode).
bool IsSameFile(std::string_view a, std::string_view b);
// Size in bytes of a regular file; nullopt when there is none.
std::optional<std::uintmax_t> FileSize(std::string_view fileName);

}  // namespace platform
