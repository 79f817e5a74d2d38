#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Support/FakeSecretStore.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Connect/AppConnector.h"
#include "TovinApp/Plugins/PluginsPageModel.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin::test {

// The catalogue's entry of an id.
inline CatalogApp catalogApp(std::string_view id) {
    for (const CatalogApp& app : AppCatalog::all()) {
        if (app.id == id) {
            return app;
        }
    }
    ADD_FAILURE() << "no catalogue app " << id;
    return {};
}

// A plugins page's surroundings: a store on a manual executor (the test plays the main thread),
// defaults in memory, an in-memory keyring, a connectors file and skills folders in a temporary
// folder, and a connector whose desktop permissions the test sets.
struct PluginsFixture {
    PluginsFixture() {
        PrototypeStore::Services storeServices;
        storeServices.main = main;
        storeServices.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(storeServices));
        AppConnector::Services made;
        made.file = file;
        made.secrets = &secrets;
        made.accessibility = [this] { return accessible; };
        made.calendar = [this](const std::string&, std::stop_token) { return calendarAllowed; };
        made.main = main;
        connector = std::make_unique<AppConnector>(std::move(made));
        services.store = store.get();
        services.main = main;
        services.defaults = defaults;
        services.keychain = &keychain;
        services.secrets = &secrets;
        services.connector = connector.get();
        services.connectorsFile = file;
        services.sharedSkills = dir / "shared-skills";
        services.ownSkills = dir / "Tovin" / "Skills";
        services.importFiles = {{"Claude", dir / "claude.json"}, {"Cursor", dir / "cursor.json"}};
        services.openAddress = [this](std::string_view address) { opened.emplace_back(address); };
    }

    // Plays the main thread until something a connector thread posted has run.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (main->runReady() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A skill folder holding one SKILL.md.
    std::filesystem::path skillFolder(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& description,
                                      const std::string& fileName = "SKILL.md") {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / fileName)
            << "---\nname: " << name << "\ndescription: " << description
            << "\n---\nDo the steps.\n";
        return folder;
    }

    TempDir dir;
    std::filesystem::path file = dir / "Tovin" / "Connectors.json";
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<PrototypeStore> store;
    std::shared_ptr<FakeSecretStore> secretStore = std::make_shared<FakeSecretStore>();
    Keychain keychain{secretStore};
    ConnectorSecrets secrets{keychain};
    bool accessible = true;
    bool calendarAllowed = true;
    std::unique_ptr<AppConnector> connector;
    std::vector<std::string> opened;
    PluginsPageModel::Services services;
};

}  // namespace tovin::test
