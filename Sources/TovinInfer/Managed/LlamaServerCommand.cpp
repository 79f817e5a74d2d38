#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <system_error>

#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinLazy/crypto.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Process/UniqueFd.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {

namespace fs = std::filesystem;

int LlamaServer::freePort() {
    const AssistantProblem problem("No free port for the assistant");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw problem;
    }
    UniqueFd socket(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw problem;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw problem;
    }
    return ntohs(address.sin_port);
}

std::string LlamaServer::newKey() {
    unsigned char bytes[24];
    if (tovin_lazy_crypto_load() != nullptr || RAND_bytes(bytes, sizeof bytes) != 1) {
        // The key guards the server; without the secure source there is no fit substitute.
        throw AssistantProblem("Tovin couldn't make a key for the assistant");
    }
    std::string key;
    for (const unsigned char byte : bytes) {
        key += fmt::format("{:02x}", byte);
    }
    return key;
}

fs::path LlamaServer::modelFile(const fs::path& model) {
    std::error_code code;
    if (fs::is_regular_file(model, code)) {
        return model;
    }
    std::optional<fs::path> first;
    fs::directory_iterator listing(model, code);
    for (auto it = fs::begin(listing); !code && it != fs::end(listing); it.increment(code)) {
        const fs::path& path = it->path();
        if (path.extension() == ".gguf" && it->is_regular_file(code) &&
            (!first || path.filename() < first->filename())) {
            first = path;
        }
    }
    return first.value_or(model);
}

fs::path LlamaServer::modelFolder(const fs::path& model) {
    std::error_code code;
    if (!fs::is_regular_file(model, code) && model.extension() != ".gguf") {
        return model;
    }
    // A file in the hub's layout may lie in a folder of its repository ("IQ4_XS/…"): the
    // snapshot folder above it is the model's.
    for (fs::path folder = model.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (LocalModel::repoOf(folder)) {
            return folder;
        }
    }
    return model.parent_path();
}

std::vector<std::string> LlamaServer::arguments(const fs::path& model, Kind kind, int port,
                                                std::optional<std::int64_t> context) {
    return arguments(model, kind, port, context, ComputerHardware::current().memory,
                     availableMegabytes(), engineThreads());
}

std::optional<int> LlamaServer::personThreads(const UserDefaults& defaults) {
    if (const auto chosen = defaults.integer(std::string(threadsKey)); chosen && *chosen > 0) {
        return static_cast<int>(std::min<std::int64_t>(*chosen, 1024));
    }
    return std::nullopt;
}

std::optional<int> LlamaServer::personThreads() {
    return personThreads(*UserDefaults::standard());
}

int LlamaServer::engineThreads(const UserDefaults& defaults) {
    return personThreads(defaults).value_or(
        EngineThreads::quiet(static_cast<int>(ComputerHardware::current().cores)));
}

int LlamaServer::engineThreads() {
    return engineThreads(*UserDefaults::standard());
}

std::vector<std::string> LlamaServer::arguments(const fs::path& model, Kind kind, int port,
                                                std::optional<std::int64_t> context,
                                                std::int64_t memory,
                                                std::optional<std::int64_t> available,
                                                int threads) {
    const std::int64_t window =
        context.value_or(kind == Kind::assistant ? assistantContext : decisionContext);
    // One conversation at a time gets the whole window; others wait their turn in the engine.
    // "--jinja" runs the model's own chat template, which is what reads tool calls. The threads
    // keep llama.cpp's own polling level: it decides only how a thread waits for the next token's
    // work, not the spinning at the steps within a token that stalls on a busy computer, and
    // without it each token waits for the scheduler to wake every thread (several times slower
    // beside a build); the number of threads is what keeps them off taken cores.
    std::vector<std::string> list{
        "--model",    modelFile(model).string(), "--host",     "127.0.0.1",
        "--port",     std::to_string(port),      "--alias",    std::string(servedModelName),
        "--ctx-size", std::to_string(window),    "--parallel", "1",
        "--threads",  std::to_string(threads),   "--jinja",    "--slots",
        "--no-webui"};
    if (kind == Kind::assistant) {
        list.push_back("--cache-ram");
        list.push_back(std::to_string(cacheLimit(memory, available)));
    } else {
        // The decision model answers one short question at a time: nothing to keep.
        list.push_back("--cache-ram");
        list.push_back("0");
    }
    return list;
}

std::map<std::string, std::string> LlamaServer::environment(const std::string& key) {
    const fs::path home = LlamaEngine::home();
    try {
        files::createPrivateDirectories(home);
    } catch (const std::exception&) {
    }
    std::error_code code;
    fs::path temporary = fs::temp_directory_path(code);
    if (code) {
        temporary = "/tmp";
    }
    return {
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home.string()},
        {"TMPDIR", temporary.string()},
        {"LANG", "C.UTF-8"},
        {"LLAMA_API_KEY", key},
    };
}

std::optional<std::int64_t> LlamaServer::availableMegabytes(const fs::path& meminfo) {
    const std::optional<std::uint64_t> available = host::memoryReport(meminfo).available;
    if (!available) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*available / (1024 * 1024));
}

std::int64_t LlamaServer::cacheLimit(std::int64_t memory, std::optional<std::int64_t> available) {
    const std::int64_t base = std::clamp<std::int64_t>(memory * 8192 / 100, 1024, 4096);
    if (!available) {
        return base;
    }
    return std::max<std::int64_t>(512, std::min(*available / 5, base));
}

}  // namespace tovin
