#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovin {

class Database;
class Embedder;
class HttpClient;
class MemoryService;
class QdrantSupervisor;
struct MemorySettings;

namespace TovinApp {

// What the memory choice reads. Tests give their own; `standard` gives the app's.
struct MemoryInputs {
    // The sentence embedder; throws when there is none (then no memory).
    std::function<std::shared_ptr<Embedder>()> embedder;
    // The remote server's API key (connector "memory", secret "QDRANT_API_KEY"), if any.
    std::function<std::optional<std::string>()> remoteKey;
    // Where a local Qdrant program may be, in order: beside the running program, then in its
    // build tree. Never the current directory.
    std::vector<std::filesystem::path> qdrantCandidates;
    std::filesystem::path storage;  // the local server's data: <application support>/Memory
    int port = 6333;
    std::shared_ptr<const HttpClient> http;
    std::shared_ptr<Database> database;  // the table memory's database; none: in memory only
    // Starts the local server's supervisor without waiting for it; the app keeps it running.
    std::function<void(std::shared_ptr<QdrantSupervisor>)> supervise;

    static MemoryInputs standard();
};

// Where a Qdrant program that ships with `program` (the running program's path) may be, in the
// order they are tried: installed beside it ("../libexec/tovin/qdrant", then "qdrant" in its own
// folder), then "qdrant/qdrant" under the root of the build tree it was built in (the nearest
// folder at or above its own that holds "CMakeCache.txt"). Existence is not checked here. An
// empty or relative `program` gives none: a place found from the current directory would run
// whatever program that folder holds.
std::vector<std::filesystem::path> qdrantCandidates(const std::filesystem::path& program);

// The long-term memory for these settings, or none (memory off, or no embedder). Never waits
// for a server.
std::shared_ptr<MemoryService> makeMemory(const MemorySettings& settings,
                                          const MemoryInputs& inputs);

}  // namespace TovinApp
}  // namespace tovin
