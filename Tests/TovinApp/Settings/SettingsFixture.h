#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

#include "../Dictation/FakeDownloads.h"
#include "../Dictation/FakeVoiceInput.h"
#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Form/CheckState.h"
#include "TovinUI/TextSize.h"

namespace tovin {

inline void PrintTo(const CheckState& state, std::ostream* out) {
    static constexpr const char* kinds[] = {"idle", "checking", "works", "failed"};
    *out << kinds[static_cast<int>(state.kind)] << "(\"" << state.text << "\")";
}

}  // namespace tovin

namespace tovin::test {

// A settings window's surroundings with nothing real behind them: a store on a manual executor
// (the test plays the main thread), defaults in memory, an in-memory keyring, and a worker that
// keeps each check's job until the test runs it.
struct SettingsFixture {
    SettingsFixture() {
        PrototypeStore::Services storeServices;
        storeServices.main = main;
        storeServices.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(storeServices));
        services.store = store.get();
        services.main = main;
        services.defaults = defaults;
        services.textSize = &textSize;
        services.keychain = &keychain;
        services.secrets = &secrets;
        services.worker = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        services.openAddress = [this](std::string_view address) { opened.emplace_back(address); };
        services.openWindow = [this](const std::string& id) { windows.push_back(id); };
        services.restart = [this] { ++restarts; };
        services.downloads = std::make_shared<FakeDownloads>();
        services.tidying = std::make_shared<FakeTidying>();
        services.speechLocale = "en_US";
    }

    // Runs the waiting checks, oldest first, then what they posted back.
    void finishChecks() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
        main->runReady();
    }

    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<PrototypeStore> store;
    std::shared_ptr<FakeSecretStore> secretStore = std::make_shared<FakeSecretStore>();
    Keychain keychain{secretStore};
    ConnectorSecrets secrets{keychain};
    TextSize textSize{defaults};
    std::deque<std::function<void()>> jobs;
    std::vector<std::string> opened;
    std::vector<std::string> windows;
    int restarts = 0;
    SettingsServices services;
};

}  // namespace tovin::test
