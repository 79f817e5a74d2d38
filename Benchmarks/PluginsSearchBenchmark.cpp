// The plugins page's derived lists for one keystroke in the search field, over 500 skills and a
// connectors file of 200 entries: each part's sections, as the page makes them again after every
// change.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <deque>
#include <filesystem>
#include <fstream>

#include "TovinApp/Connect/AppConnector.h"
#include "TovinApp/Plugins/PluginsPageModel.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Secrets/SecretStore.h"

namespace tovin {
namespace {

class PluginsBenchExecutor final : public MainExecutor {
  public:
    void post(Closure closure) override { ready_.push_back(std::move(closure)); }
    Delayed postAfter(Clock::Duration, Closure closure) override {
        ready_.push_back(std::move(closure));
        return {};
    }

  private:
    std::deque<Closure> ready_;
};

class NoSecrets final : public SecretStore {
  public:
    std::optional<std::string> copy(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    bool contains(std::string_view, std::string_view) override { return false; }
    int add(std::string_view, std::string_view, std::string_view) override { return ok; }
    void erase(std::string_view, std::string_view) override {}
    std::string lastProblem() const override { return {}; }
};

void BM_PluginsSearchKeystroke(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tovin-plugins-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    for (int i = 0; i < 500; ++i) {
        const std::filesystem::path skill = folder / "skills" / ("skill-" + std::to_string(i));
        std::filesystem::create_directories(skill);
        std::ofstream(skill / "SKILL.md")
            << "---\nname: skill-" << i << "\ndescription: Gathers report number " << i
            << " from the shared folder and mails it\n---\nSteps.\n";
    }
    std::vector<ConnectorConfig> connectors;
    for (int i = 0; i < 200; ++i) {
        ConnectorConfig config;
        config.name = "connector-" + std::to_string(i);
        config.command = "server";
        connectors.push_back(config);
    }
    ConnectorConfigFile::save(folder / "Connectors.json", connectors);

    auto main = std::make_shared<PluginsBenchExecutor>();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore::Services storeServices;
    storeServices.main = main;
    storeServices.defaults = defaults;
    PrototypeStore store({}, {}, std::move(storeServices));
    Keychain keychain(std::make_shared<NoSecrets>());
    ConnectorSecrets secrets(keychain);
    AppConnector::Services connectorServices;
    connectorServices.file = folder / "Connectors.json";
    connectorServices.secrets = &secrets;
    connectorServices.main = main;
    AppConnector connector(std::move(connectorServices));
    PluginsPageModel::Services services;
    services.store = &store;
    services.main = main;
    services.defaults = defaults;
    services.keychain = &keychain;
    services.secrets = &secrets;
    services.connector = &connector;
    services.connectorsFile = folder / "Connectors.json";
    services.sharedSkills = folder / "none";
    services.ownSkills = folder / "skills";
    PluginsPageModel model(services);

    const std::string typed[] = {"r", "re", "rep", "repo", "repor", "report"};
    std::size_t next = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        model.setSearch(typed[next++ % std::size(typed)]);
        // The shown part (range 0-3), or every part (4).
        for (const PluginsPart part : PluginsParts::allCases) {
            if (state.range(0) < 4 && part != PluginsParts::allCases[state.range(0)]) {
                continue;
            }
            for (const PluginsSection& section : model.content(part)) {
                rows += section.apps.size() + section.skills.size() + section.providers.size() +
                        section.others.size();
            }
        }
    }
    benchmark::DoNotOptimize(rows);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PluginsSearchKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovin
