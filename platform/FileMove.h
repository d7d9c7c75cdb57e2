// Putting files into folders that may lie on other file systems (a local cache and a mounted
// exchange folder), without ever replacing a file that is already at the target.
// Names are 1251 texts; errors come back as plain English texts for logs.
#pragma once

#include <cstddef>
#include <optional>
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

// Whether `path` is a regular file of this user (not followed through a link) holding exactly the
// bytes of the file `source`: a copy of ours that already arrived. Another user's file of the
// same bytes is not ours, whatever it holds.
bool HoldsSameBytes(std::string_view path1251, std::string_view source1251);

// For the operator's (Russian) logs: what stands at `path` (not followed through a link) and whose
// it is, such as "папка пользователя bob (uid 1001)"; empty when nothing is there.
std::string DescribeEntry(std::string_view path1251);
// The user id of what stands at `path` (not followed through a link); nullopt when nothing is there.
std::optional<unsigned> OwnerOf(std::string_view path1251);
// Whether what stands at `path` is this user's own (not followed through a link).
bool IsOwnEntry(std::string_view path1251);

// Takes a regular file of this user (not followed through a link) of at most maxBytes back out
// of a folder that others may write into: its bytes go into a private file `to` (0600, written
// whole under `to` + BackMark first, then renamed), then `from` is removed. False with the reason
// when `from` is no such file or `to` cannot be written; `from` stays then.
bool TakeBackOwnFile(std::string_view from1251, std::string_view to1251, std::size_t maxBytes, std::string& error);
// Copies a regular file of this user of at most maxBytes into a private file `to` the same way.
bool CopyOwnFile(std::string_view from1251, std::string_view to1251, std::size_t maxBytes, std::string& error);
// What a kill of the two above leaves beside `to`; nobody else writes such names.
inline constexpr std::string_view BackMark = ".back";

// Whether new files in the folder get the folder's group by themselves (its set-group-id bit);
// nullopt when the folder cannot be examined.
std::optional<bool> FolderPassesItsGroup(std::string_view dir1251);
// Whether only a file's owner (and the folder's) may remove or rename it in the folder (its
// sticky bit); nullopt when the folder cannot be examined.
std::optional<bool> FolderKeepsFilesToOwners(std::string_view dir1251);

// The names of a user ("name (uid N)") and of a group for logs; the number when there is none.
std::string UserNameOf(unsigned uid);
// The user's login name alone ("uid N" when there is none), for a text with little room.
std::string AccountNameOf(unsigned uid);
std::string GroupNameOf(unsigned gid);
// Whether this process has the group, as its own or one of its supplementary groups.
bool HasGroup(unsigned gid);

// The text of an errno value for logs.
std::string ErrorText(int errorNumber);

}  // namespace platform
