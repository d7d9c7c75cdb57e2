// The user's private runtime folder, where instance locks, window-message sockets and pipes
// live: $XDG_RUNTIME_DIR when it is ours, else /tmp/rlk-<uid>. A folder another user made
// first or can look into is never used; the reason is told in words the operator can act on.
// Also the user's login name, for names in places every user shares.
#pragma once

#include <string>

namespace platform {

// The folder (UTF-8, absolute), created 0700 under /tmp when needed; "" when no private
// folder can be used, and then *problem (when given) says why.
std::string UserRuntimeFolder(std::string* problem = nullptr);

// Makes the folder with mode 0700 when missing. "" when it is then a real folder (not a link)
// owned by the user with no access for group or others; else what is wrong with it.
std::string MakeOwnPrivateFolder(const std::string& utf8Path);

// The folder of this user's window sockets in the runtime folder (UTF-8), made when missing;
// "" when it cannot be used (another user's or open to others), and then *problem, when given,
// says why. (Window messages themselves: WinMsg.h.)
std::string WindowSocketFolder(std::string* problem = nullptr);

// The login name of the effective user (its uid in digits when it has no name): for names of
// files and folders that must be the user's own in a place every user shares.
std::string UserName();

}  // namespace platform
