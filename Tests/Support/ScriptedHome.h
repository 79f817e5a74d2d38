#pragma once

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

// The back end on its real chain, for the tests that run tasks end to end through the built
// driver and a real browser. Header-only: it makes the daemon's back end, which the shared test
// library does not link, and each test program names its own driver program.
namespace tovin::test {

// A person's home in a temporary folder: the XDG folders and the app's paths under it, standard
// user defaults of its own, a Downloads folder, and a Scripts folder of planner replies that the
// mock engine plays.
class ScriptedHome {
  public:
    ScriptedHome() {
        ::setenv("XDG_DATA_HOME", (path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path() / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (path() / "state").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        UserDefaults::setStandard(defaults);
        std::filesystem::create_directories(path() / "Downloads");
        std::filesystem::create_directories(path() / "Scripts");
    }

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path scripts() const { return path() / "Scripts"; }
    std::filesystem::path databaseFile() const { return path() / "data" / "tovin.sqlite"; }

    // A script for the task whose request holds `match`: one planner reply per step.
    void script(const std::string& match, const std::vector<nlohmann::json>& steps) const {
        nlohmann::json replies = nlohmann::json::array();
        for (const nlohmann::json& step : steps) {
            replies.push_back(step.dump());
        }
        files::writeAtomically(scripts() / (match + ".json"),
                               nlohmann::json{{"match", match}, {"steps", replies}}.dump());
    }

    // The person's files as tasks see them: each task's folder under "Tasks", the downloads.
    std::shared_ptr<PersonFiles> taskFiles() const {
        return std::make_shared<PersonFiles>(PersonFiles::forTasks(
            path() / "Tasks", path() / "Downloads", OfficeConverter(), path() / "Workspaces"));
    }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();

  private:
    TempDir folder_;
    std::optional<AppPaths::Override> paths_;
};

// The agent's computer over the built driver, with no default browser of the person's. Its end
// stops the driver's process group (the driver and the browser it started) and closes the
// computer, and with it the browser unless `closesBrowser` is false.
class DriverChain {
  public:
    DriverChain(std::shared_ptr<PersonFiles> files, std::filesystem::path driver,
                bool closesBrowser = true)
        : closesBrowser_(closesBrowser) {
        AgentComputer::Options options;
        options.files = std::move(files);
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [driver = std::move(driver)] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(driver));
        };
        computer = std::make_shared<AgentComputer>(std::move(options));
    }
    ~DriverChain() {
        if (auto pid = computer->boundPid()) {
            ::kill(-*pid, SIGTERM);
        }
        computer->close(closesBrowser_);
    }
    DriverChain(const DriverChain&) = delete;
    DriverChain& operator=(const DriverChain&) = delete;

    std::shared_ptr<AgentComputer> computer;

  private:
    bool closesBrowser_;
};

// The back end over the chain's computer and `files`, thinking with `engine`, its database in the
// home: no online assistant, no completion check and no toolkit to install.
inline std::shared_ptr<LocalBackend> scriptedBackend(const ScriptedHome& home,
                                                     const DriverChain& chain,
                                                     std::shared_ptr<PersonFiles> files,
                                                     std::shared_ptr<InferenceEngine> engine) {
    LocalBackend::Setup made;
    made.engine = std::move(engine);
    made.computerControl = std::make_shared<LiveAgentComputerControl>(chain.computer);
    made.files = std::move(files);
    made.online = [] { return std::shared_ptr<ToolCallingEngine>(); };
    made.checkCompletion = false;
    made.defaults = home.defaults;
    made.database = std::make_shared<Database>(home.databaseFile());
    made.installToolkit = false;
    return LocalBackend::make(std::move(made));
}

}  // namespace tovin::test
