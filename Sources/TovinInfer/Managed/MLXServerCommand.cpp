#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinInfer/Managed/MLXServer.h"
#include "TovinInfer/Models/VelmoCatalog.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Process/UniqueFd.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& commonTrailingOptions() {
    static const std::vector<std::string> options{"--no-telemetry", "--no-banner"};
    return options;
}

bool isHybridModelType(const std::string& type) {
    return type == "qwen3_5" || type == "qwen3_5_moe" || type == "qwen3_next";
}

}  // namespace

int MLXServer::freePort() {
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

std::string MLXServer::newKey() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The key guards the server; without the secure source there is no fit substitute.
        throw AssistantProblem("Tovin couldn't make a key for the assistant");
    }
    std::string key;
    for (const unsigned char byte : bytes) {
        key += fmt::format("{:02x}", byte);
    }
    return key;
}

std::vector<std::string> MLXServer::arguments(const fs::path& model, Kind kind, int port) {
    const std::int64_t memory = ComputerHardware::current().memory;
    if (kind == Kind::devareRuv) {
        return arguments(model, kind, port, memory, std::nullopt, std::nullopt);
    }
    return arguments(model, kind, port, memory, availableMegabytes(), VelmoCatalog::installed());
}

std::vector<std::string> MLXServer::arguments(const fs::path& model, Kind kind, int port,
                                              std::int64_t memory,
                                              std::optional<std::int64_t> available,
                                              const std::optional<VelmoCatalog>& catalog) {
    std::vector<std::string> list;
    if (kind == Kind::devareRuv) {
        list = {"system-one", model.string(), "--host",
                "127.0.0.1",  "--port",       std::to_string(port)};
        list.insert(list.end(), commonTrailingOptions().begin(), commonTrailingOptions().end());
        return list;
    }
    list = {"serve",
            LocalModel::repoOf(model).value_or(model.string()),
            "--host",
            "127.0.0.1",
            "--port",
            std::to_string(port),
            "--served-model-name",
            std::string(servedModelName),
            "--no-mllm",
            "--resident-memory-limit-gb",
            std::to_string(memoryLimit(memory)),
            "--cache-memory-mb",
            std::to_string(cacheLimit(memory, available))};
    list.insert(list.end(), commonTrailingOptions().begin(), commonTrailingOptions().end());
    for (const auto& part : {parsers(model, catalog), savedStarts(model, catalog, memory),
                             guessingAhead(model, catalog)}) {
        list.insert(list.end(), part.begin(), part.end());
    }
    return list;
}

std::map<std::string, std::string> MLXServer::environment(const std::string& key, bool watched,
                                                          const fs::path& hub) {
    const fs::path home = MLXRuntime::folder() / "home";
    try {
        files::createPrivateDirectories(home);
    } catch (const std::exception&) {
    }
    std::error_code code;
    fs::path temporary = fs::temp_directory_path(code);
    if (code) {
        temporary = "/tmp";
    }
    std::map<std::string, std::string> variables{
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home.string()},
        {"TMPDIR", temporary.string()},
        {"LANG", "en_US.UTF-8"},
        {"VELMO_MLX_API_KEY", key},
        {"VELMO_MLX_TELEMETRY", "0"},
        {"DO_NOT_TRACK", "1"},
        {"VELMO_MLX_DISABLE_VERSION_CHECK", "1"},
        {"VELMO_MLX_NO_BANNER", "1"},
        {"VELMO_MLX_MODEL_MIRROR", ""},
        {"HF_HUB_DISABLE_TELEMETRY", "1"},
        {"HF_HUB_OFFLINE", "1"},
        {"HF_HUB_CACHE", hub.string()},
        {"VELMO_MLX_PREFIX_CACHE_SHUTDOWN_BUDGET", "8"},
    };
    if (!watched) {
        variables["VELMO_MLX_WATCHDOG_PPID"] = std::to_string(::getpid());
    }
    return variables;
}

std::optional<std::int64_t> MLXServer::availableMegabytes(const fs::path& meminfo) {
    const std::optional<std::uint64_t> available = host::memoryReport(meminfo).available;
    if (!available) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*available / (1024 * 1024));
}

std::int64_t MLXServer::memoryLimit(std::int64_t memory) {
    return std::max<std::int64_t>(4, memory * 8 / 10);
}

std::int64_t MLXServer::cacheLimit(std::int64_t memory, std::optional<std::int64_t> available) {
    const std::int64_t base = std::clamp<std::int64_t>(memory * 8192 / 100, 1024, 4096);
    if (!available) {
        return base;
    }
    return std::max<std::int64_t>(512, std::min(*available / 5, base));
}

std::optional<std::string> MLXServer::modelType(const fs::path& model) {
    try {
        const auto content = files::readFile(model / "config.json");
        if (!content) {
            return std::nullopt;
        }
        const Json config = tryParseJson(*content).value_or(Json());
        if (!config.is_object()) {
            return std::nullopt;
        }
        const auto type = config.find("model_type");
        if (type == config.end() || !type->is_string()) {
            return std::nullopt;
        }
        return type->get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> MLXServer::parsers(const std::optional<std::string>& modelType) {
    if (!modelType) {
        return {};
    }
    if (modelType->starts_with("qwen3")) {
        return {"--enable-auto-tool-choice", "--tool-call-parser", "hermes", "--reasoning-parser",
                "qwen3"};
    }
    if (modelType->starts_with("mistral") || modelType->starts_with("ministral")) {
        return {"--enable-auto-tool-choice", "--tool-call-parser", "mistral"};
    }
    return {};
}

std::vector<std::string> MLXServer::parsers(const fs::path& model,
                                            const std::optional<VelmoCatalog>& catalog) {
    if (catalog) {
        if (const auto entry = catalog->entry(repositoryKey(model)); entry && entry->toolParser) {
            std::vector<std::string> list{"--enable-auto-tool-choice", "--tool-call-parser",
                                          *entry->toolParser};
            if (entry->reasoningParser) {
                list.push_back("--reasoning-parser");
                list.push_back(*entry->reasoningParser);
            }
            return list;
        }
    }
    return parsers(modelType(model));
}

std::vector<std::string> MLXServer::savedStarts(const fs::path& model,
                                                const std::optional<VelmoCatalog>& catalog,
                                                std::int64_t memory) {
    bool hybrid = false;
    std::optional<VelmoCatalog::Entry> entry;
    if (catalog) {
        entry = catalog->entry(repositoryKey(model));
    }
    if (entry) {
        hybrid = entry->hybrid;
    } else {
        const auto type = modelType(model);
        hybrid = type && isHybridModelType(*type);
    }
    if (!hybrid || memory < 24) {
        return {};
    }
    return {"--hybrid-cache-entries", memory < 32 ? "12" : "16"};
}

std::vector<std::string> MLXServer::guessingAhead(const fs::path& model,
                                                  const std::optional<VelmoCatalog>& catalog) {
    const auto repository = LocalModel::repoOf(model);
    if (!repository || !catalog) {
        return {};
    }
    const auto draft = catalog->draft(*repository, false);
    if (!draft || draft->isDownloaded()) {
        return {};
    }
    return {"--no-spec-decode"};
}

std::string MLXServer::repositoryKey(const fs::path& model) {
    if (auto repository = LocalModel::repoOf(model)) {
        return *repository;
    }
    std::string name = model.lexically_normal().filename().string();
    if (name.empty()) {
        name = model.lexically_normal().parent_path().filename().string();
    }
    if (const std::size_t dashes = name.find("--"); dashes != std::string::npos) {
        name.replace(dashes, 2, "/");
    }
    return name;
}

}  // namespace tovin
