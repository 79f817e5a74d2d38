#include "TovinApp/Settings/MemoryKey.h"

#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"

namespace tovin::MemoryKey {

std::optional<std::string> load(ConnectorSecrets& secrets) {
    return secrets.load(connector, name);
}

bool save(const std::string& key, ConnectorSecrets& secrets) {
    return secrets.save(connector, name, key);
}

void remove(ConnectorSecrets& secrets) {
    secrets.remove(connector, name);
}

bool stored(ConnectorSecrets& secrets) {
    return secrets.keychain().exists(std::string("Tovin connector ") + connector, name);
}

}  // namespace tovin::MemoryKey
