#pragma once

#include <sys/types.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovin {

// The key that guards the local Qdrant server: Qdrant answers any caller, cross-origin web pages
// included, so the server runs with a key and the local store sends it. 32 random bytes in hex,
// kept in the file "api-key" (0600) in the server's storage folder (made 0700 when missing), since
// it guards only the data beside it. Made on first use; the same key afterwards. Throws FileError,
// or Error when the system's secure random source fails.
std::string localQdrantKey(const std::filesystem::path& storage);

// The system's tables of TCP sockets, IPv4 and IPv6.
const std::vector<std::filesystem::path>& systemSocketTables();

// The user that owns the socket listening on `port` (any local address), from tables in the form
// of /proc/net/tcp; nothing when none listens there or a table cannot be read.
std::optional<uid_t> listenerOwner(
    int port, const std::vector<std::filesystem::path>& tables = systemSocketTables());

// Throws QdrantError (untrusted) when the socket listening on `port` belongs to another user: a
// server there may be anyone's, and the key must not be handed to it.
void requireOwnListener(int port,
                        const std::vector<std::filesystem::path>& tables = systemSocketTables());

}  // namespace tovin

namespace tovin {

class HttpClient;
class QdrantStore;

// The store for the local server on `port` whose data lives in `storage`: it sends the install's
// key and checks, before every request, that the socket on the port is this user's.
QdrantStore makeLocalQdrantStore(int port, const std::filesystem::path& storage,
                                 std::shared_ptr<const HttpClient> client);

}  // namespace tovin
