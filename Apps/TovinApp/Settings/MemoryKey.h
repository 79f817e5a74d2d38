#pragma once

#include <optional>
#include <string>

namespace tovin {

class ConnectorSecrets;

// The API key of the person's Qdrant server: the connector secret "QDRANT_API_KEY" of the
// connector "memory" (keychain service "Tovin connector memory"), which the memory choice reads
// at start-up. Any thread (the secrets are).
namespace MemoryKey {

inline constexpr const char* connector = "memory";
inline constexpr const char* name = "QDRANT_API_KEY";

std::optional<std::string> load(ConnectorSecrets& secrets);
// Stores the key as given; true when the keyring kept it. A refused key must not be shown as
// saved: the next start would be without it.
bool save(const std::string& key, ConnectorSecrets& secrets);
void remove(ConnectorSecrets& secrets);
// Whether the keyring holds a key (not this run's cache): what the next start will read.
bool stored(ConnectorSecrets& secrets);

}  // namespace MemoryKey
}  // namespace tovin
