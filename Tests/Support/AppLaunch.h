#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/App/StartUp.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::test {

// The app as one launch of the program builds it, for the tests that run it end to end: the
// start-up's store, back end and computer over a fake keychain, the database in the app's data
// folder, no memory embedder and the built driver, on a manual main executor that the waits move
// in step with real time. Header-only: the shared test library does not link the app.
class AppLaunch {
  public:
    // Builds the app over `defaults` with the driver program `driver`, as one launch of the
    // program does. A start-up that fell back to sample data fails the test.
    void start(std::shared_ptr<UserDefaults> defaults, const std::string& driver) {
        TovinApp::StoreInputs inputs;
        inputs.defaults = std::move(defaults);
        inputs.keychain = &keychain;
        inputs.main = main;
        inputs.database =
            std::make_shared<Database>(AppPaths::current().applicationSupport() / "tovin.sqlite");
        inputs.engine.keys = &keys;
        TovinApp::MemoryInputs memory;
        memory.embedder = []() -> std::shared_ptr<Embedder> {
            throw std::runtime_error("no embedder here");
        };
        inputs.memory = memory;
        inputs.driver = driver;
        launch.emplace(TovinApp::makeStore(std::move(inputs)));
        ASSERT_TRUE(launch->backend) << "the start-up fell back to sample data";
    }

    // Ends the launch as the program's quit does: its tasks stopped, its computer closed with
    // its browser. Harmless without one.
    void quit() {
        if (launch && launch->backend) {
            launch->backend->stopAll();
            launch->computer->close(true);
        }
        launch.reset();
    }

    PrototypeStore& store() { return *launch->store; }

    // Runs the main thread, its clock in step with real time, until `done` holds. Past `limit`
    // the test fails, with `describe`'s account of the app when one is given.
    void waitUntil(const std::string& what, const std::function<bool()>& done,
                   std::chrono::seconds limit, const std::function<std::string()>& describe = {}) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                FAIL() << "timed out waiting for " << what
                       << (describe ? "; " + describe() : std::string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            main->advance(std::chrono::milliseconds(20));
        }
    }

    Keychain keychain{std::make_shared<FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::optional<TovinApp::Launch> launch;
};

}  // namespace tovin::test
