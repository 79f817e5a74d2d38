#pragma once

#include <filesystem>

#include "TovinPlatform/Process/UniqueFd.h"

// Unix-domain stream sockets that only this user's programs reach: the socket file is made in a
// folder of this user's own, closed to everyone else (0700), and each side checks the other's
// user with SO_PEERCRED. A path longer than a socket address holds is reached through the
// folder's descriptor, so a deep profile folder still serves.
//
// Stateless; any thread.
namespace tovin::LocalSocket {

// Listens at `path`, replacing a socket file left there. The folder must exist, be a folder (not
// a link) and belong to this user; it is made 0700. Throws Error when the socket can't be made.
// The descriptor is close-on-exec.
UniqueFd listen(const std::filesystem::path& path);

// Connects to `path`; nothing (an empty descriptor) when nobody listens there, the path is no
// socket, or the listener belongs to another user.
UniqueFd connect(const std::filesystem::path& path);

// Whether the peer of the connected socket `fd` runs as this user.
bool peerIsThisUser(int fd);

}  // namespace tovin::LocalSocket
