#include "TovinMemory/Qdrant/LocalQdrant.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinLazy/crypto.h"

namespace tovin {

namespace {

constexpr char qdrantHexDigits[] = "0123456789abcdef";

bool isQdrantKey(const std::string& key) {
    return key.size() == 64 && key.find_first_not_of(qdrantHexDigits) == std::string::npos;
}

}  // namespace

std::string localQdrantKey(const std::filesystem::path& storage) {
    files::createPrivateDirectories(storage);
    const std::filesystem::path file = storage / "api-key";
    if (auto stored = files::readFile(file)) {
        std::string key = *stored;
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
            key.pop_back();
        }
        if (isQdrantKey(key)) {
            return key;
        }
    }
    unsigned char bytes[32];
    if (tovin_lazy_crypto_load() != nullptr || RAND_bytes(bytes, sizeof bytes) != 1) {
        throw Error("Tovin couldn't make a key for its memory server.");
    }
    std::string key;
    for (unsigned char byte : bytes) {
        key += qdrantHexDigits[byte >> 4];
        key += qdrantHexDigits[byte & 0xF];
    }
    files::writeAtomically(file, key, 0600);
    return key;
}

const std::vector<std::filesystem::path>& systemSocketTables() {
    static const std::vector<std::filesystem::path> tables{"/proc/net/tcp", "/proc/net/tcp6"};
    return tables;
}

std::optional<uid_t> listenerOwner(int port, const std::vector<std::filesystem::path>& tables) {
    constexpr std::string_view listening = "0A";
    for (const auto& table : tables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits;
            long long uid = -1;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid) ||
                state != listening) {
                continue;
            }
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) {
                continue;
            }
            int localPort = -1;
            try {
                localPort = std::stoi(local.substr(colon + 1), nullptr, 16);
            } catch (const std::exception&) {
                continue;
            }
            if (localPort == port && uid >= 0) {
                return static_cast<uid_t>(uid);
            }
        }
    }
    return std::nullopt;
}

void requireOwnListener(int port, const std::vector<std::filesystem::path>& tables) {
    if (auto owner = listenerOwner(port, tables); owner && *owner != getuid()) {
        throw QdrantError::untrusted(port);
    }
}

}  // namespace tovin

namespace tovin {

QdrantStore makeLocalQdrantStore(int port, const std::filesystem::path& storage,
                                 std::shared_ptr<const HttpClient> client) {
    return QdrantStore::local(port, std::move(client), localQdrantKey(storage),
                              [port] { requireOwnListener(port); });
}

}  // namespace tovin
