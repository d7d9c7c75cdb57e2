// Putting files into folders that may lie on other file systems (a local cache and a mounted
// exchange folder), without ever replacing a file that is already at the target.
// Names are 1251 texts; errors come back as plain English texts for logs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Renames without replacing: false with errno EEXIST when the target exists. Falls back to
// link + unlink where the file system lacks RENAME_NOREPLACE.
bool RenameNoReplace(std::string_view from1251, std::string_view to1251);

// Copies `from` into a new file `to` for the readers of the target folder's group: the file gets
// the access the folder's default ACL gives, or else exactly 0640 whatever the umask, and the
// folder's group (from a folder with the set-group-id bit by itself, else when the user may set
// it); it is flushed to the disk. `to` must be a name that readers of the folder ignore until it
// is renamed. False with the reason; nothing is left at `to` then, and `from` is never touched.
bool CopyForFolderGroup(std::string_view from1251, std::string_view to1251, std::string& error);

// The text of an errno value for logs.
std::string ErrorText(int errorNumber);

}  // namespace platform
