#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TovinApp/App/EngineChoice.h"
#include "TovinApp/App/MemoryChoice.h"
#include "TovinApp/Store/PrototypeStore.h"

namespace tovin {

class Database;
class InferenceEngine;
class Keychain;
class LiveAssistantDownloads;
class LocalBackend;
class AgentComputer;
class MainExecutor;
class MemoryService;
class PersonFiles;
class UserDefaults;

namespace TovinApp {

struct BackendFactory;  // StartUpBackend.h

// The standing rules every planner gets in the demo: where the demo's sites are and what the
// shared folders mean.
const std::vector<std::string>& demoRules();

// The folders the demo's rules name, as the person's own folders under `home`
// (~/Shared/Accounting), so that a result lands where the demo's replies say. Made where missing
// (0700); returns the folders and, apart, those it had to make. A folder that cannot be made is
// left out.
struct DemoFolders {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> made;
};
DemoFolders demoFolders(const std::filesystem::path& home);

// What the start-up build reads. Everything left empty takes the app's own: the standard user
// defaults, the app's keychain, the shared database, the running program's engine and memory
// inputs. Paths come from `AppPaths::current()`.
struct StoreInputs {
    std::shared_ptr<UserDefaults> defaults;
    Keychain* keychain = nullptr;  // the connectors' secrets
    std::shared_ptr<MainExecutor> main;
    std::shared_ptr<Database> database;
    EngineInputs engine;                 // its defaults and keys follow the ones above when empty
    std::optional<MemoryInputs> memory;  // MemoryInputs::standard() when none
    // The window's own services (speech, opening addresses, choosing folders); the start-up fills
    // in the back end, memory, executor, defaults, database and usage counts.
    PrototypeStore::Services services;
    // Makes the back end; `LocalBackend::make` when none. Tests look at the setup here.
    std::shared_ptr<BackendFactory> makeBackend;
    // The computer-use driver; `tovin-driver` among the app's helper programs when empty.
    std::filesystem::path driver;
    // The engine choice; the app's own when empty.
    std::function<std::shared_ptr<InferenceEngine>(const EngineInputs&)> makeEngine;
    // The local models' download manager; the app's own over `main` when none.
    std::shared_ptr<LiveAssistantDownloads> downloads;
};

// The built system. The start-up job (routines, the journal's tasks, memories) runs on `job`
// and hands each result to the main executor; declared last, it is joined first when this goes.
struct Launch {
    // The one download manager of the app, on every launch (sample data too).
    std::shared_ptr<LiveAssistantDownloads> downloads;
    std::shared_ptr<LocalBackend> backend;  // none on sample data
    std::shared_ptr<MemoryService> memory;
    std::shared_ptr<AgentComputer> computer;  // the agent's computer the back end acts on
    std::shared_ptr<PersonFiles> files;       // the person's folders as the tasks see them
    std::unique_ptr<PrototypeStore> store;
    // The demo's folders this launch made for the person (the program says so).
    std::vector<std::filesystem::path> madeFolders;
    std::jthread job;
    // Moves a first start's local model to the measured computer's (makeStore); goes first.
    ObserverList<>::Token measuredChoice;

    Launch() = default;
    Launch(Launch&&) = default;
    Launch& operator=(Launch&&) = delete;
};

// Builds the whole system (engine, memory, the person's folders, the computer, the connectors
// and the back end) over the stored settings, or the sample store with "prototype" set or when
// no engine can be made. The full build also starts the chosen local model's draft download and
// the first disk snapshot of the local models. Main thread; never reports an error: a missing piece
// means sample data, no memory or no decision client.
Launch makeStore(StoreInputs inputs);

// What the start leaves until the first window is up: the check of the commands' Python toolkit
// (on a worker). Nothing on sample data.
void afterFirstWindow(const Launch& launch);

// What the app does as it quits, on the main thread: the settings are saved, and the model
// servers the app started (Ollama, LM Studio, llama.cpp, vLLM, its own engine server) are asked to
// stop so that they can end their runners. Returns at once; nothing is awaited.
void quit(PrototypeStore& store);

}  // namespace TovinApp
}  // namespace tovin
