#include "TovinApp/App/MemoryChoice.h"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Settings/MemorySettings.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Memory/QdrantSupervisor.h"
#include "TovinInfer/Embed/ServerEmbedder.h"
#include "TovinMemory/Qdrant/LocalQdrant.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::TovinApp {
namespace {

namespace fs = std::filesystem;

bool memoryChoiceIsExecutable(const fs::path& candidate) {
    std::error_code error;
    return fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0;
}

// A Qdrant server named in the settings is reached as any https service, through the person's
// proxy when one is set.
std::shared_ptr<const HttpClient> memoryChoiceSession(const MemoryInputs& inputs) {
    if (inputs.http) {
        return inputs.http;
    }
    static const auto shared = std::make_shared<const HttpClient>();
    return shared;
}

// The local servers' supervisors and their start-ups, for the life of the app. Destroyed at exit:
// a start still waiting for readiness is stopped and joined first; the servers keep running.
struct MemoryChoiceKeeper {
    std::mutex mutex;
    std::vector<std::shared_ptr<QdrantSupervisor>> supervisors;
    std::vector<std::jthread> starts;
};

void memoryChoiceSupervise(std::shared_ptr<QdrantSupervisor> supervisor) {
    static MemoryChoiceKeeper keeper;
    std::lock_guard lock(keeper.mutex);
    keeper.supervisors.push_back(supervisor);
    keeper.starts.emplace_back([supervisor](std::stop_token stop) {
        try {
            supervisor->start(stop);
        } catch (const std::exception&) {
            // The memory's operations fail until a server answers; the store says so then.
        }
    });
}

}  // namespace

std::vector<fs::path> qdrantCandidates(const fs::path& program) {
    if (program.empty() || !program.is_absolute()) {
        return {};
    }
    const fs::path folder = program.parent_path();
    std::vector<fs::path> candidates{
        (folder / ".." / "libexec" / "tovin" / "qdrant").lexically_normal(), folder / "qdrant"};
    std::error_code error;
    for (fs::path tree = folder; !tree.empty(); tree = tree.parent_path()) {
        if (fs::is_regular_file(tree / "CMakeCache.txt", error)) {
            candidates.push_back(tree / "qdrant" / "qdrant");
            break;
        }
        if (tree == tree.parent_path()) {
            break;
        }
    }
    return candidates;
}

MemoryInputs MemoryInputs::standard() {
    MemoryInputs inputs;
    inputs.embedder = [] { return makeMemoryEmbedder(*UserDefaults::standard(), {}); };
    inputs.remoteKey = [] { return ConnectorSecrets::shared().load("memory", "QDRANT_API_KEY"); };
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        inputs.qdrantCandidates = TovinApp::qdrantCandidates(program);
    }
    inputs.storage = AppPaths::current().applicationSupport() / "Memory";
    inputs.database = Database::shared();
    inputs.supervise = memoryChoiceSupervise;
    return inputs;
}

std::shared_ptr<MemoryService> makeMemory(const MemorySettings& settings,
                                          const MemoryInputs& inputs) {
    if (!settings.enabled) {
        return nullptr;
    }
    std::shared_ptr<Embedder> embedder;
    try {
        embedder = inputs.embedder ? inputs.embedder() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!embedder) {
        return nullptr;
    }
    const MemoryService::Options options{.database = inputs.database, .now = {}};
    const auto service = [&](std::shared_ptr<VectorStore> store) {
        return std::make_shared<MemoryService>(std::move(store), embedder, options);
    };

    if (settings.place == MemorySettings::Place::qdrant && Url::parse(settings.server)) {
        try {
            auto key = inputs.remoteKey ? inputs.remoteKey() : std::nullopt;
            return service(std::make_shared<QdrantStore>(
                QdrantStore::remote(settings.server, std::move(key), memoryChoiceSession(inputs))));
        } catch (const Error&) {
            // A server that is not reached over https is not used; the memory stays here.
        }
    }

    for (const fs::path& candidate : inputs.qdrantCandidates) {
        if (!memoryChoiceIsExecutable(candidate)) {
            continue;
        }
        std::shared_ptr<VectorStore> store;
        std::string key;
        try {
            key = localQdrantKey(inputs.storage);
            store = std::make_shared<QdrantStore>(makeLocalQdrantStore(
                inputs.port, inputs.storage, HttpClient::loopback(inputs.http.get())));
        } catch (const Error&) {
            break;
        }
        auto supervisor = std::make_shared<QdrantSupervisor>(QdrantSupervisor::Setup{
            .binary = candidate,
            .storage = inputs.storage,
            .port = inputs.port,
            .apiKey = std::move(key),
            .clock = std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()),
            .client = nullptr,
            .socketTables = {},
        });
        if (inputs.supervise) {
            inputs.supervise(std::move(supervisor));
        }
        return service(std::move(store));
    }

    return service(std::make_shared<DatabaseVectorStore>(inputs.database));
}

}  // namespace tovin::TovinApp
