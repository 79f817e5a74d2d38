#include "TovinApp/Settings/MemorySettingsModel.h"

#include <exception>

#include "TovinApp/Settings/MemoryKey.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
namespace {

std::string trimmed(std::string_view text, std::string_view cut) {
    const auto first = text.find_first_not_of(cut);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(cut) - first + 1));
}

// One GET of "collections" on the server with the stored key; the outcome as the page words it.
CheckState checkServer(const std::string& server, ConnectorSecrets& secrets,
                       const std::shared_ptr<const HttpClient>& client) {
    try {
        const QdrantStore store = QdrantStore::remote(server, MemoryKey::load(secrets), client);
        store.check({});
        return CheckState::works(loc("Works"));
    } catch (const QdrantError& error) {
        switch (error.kind()) {
            case QdrantError::Kind::http:
                if (error.status() == 401 || error.status() == 403) {
                    return CheckState::failed(loc("The key isn\u2019t valid"));
                }
                if (error.status() != 0) {
                    return CheckState::failed(loc("The server answered ") +
                                              std::to_string(error.status()));
                }
                break;
            case QdrantError::Kind::notLocal:
                return CheckState::failed(loc("Use an https address"));
            case QdrantError::Kind::badPath:
            case QdrantError::Kind::untrusted:
                break;
        }
    } catch (const std::exception&) {
        // No connection, a time-out, a refused certificate: the transfer's own failures.
    }
    return CheckState::failed(loc("Couldn\u2019t reach the server"));
}

}  // namespace

MemorySettingsModel::MemorySettingsModel(const SettingsServices& services)
    : services_(services), alive_(std::make_shared<MemorySettingsModel*>(this)) {
    hasKey_ = MemoryKey::stored(*services_.secrets);
    for (const auto field : {PrototypeStore::Field::settings, PrototypeStore::Field::memories}) {
        storeTokens_.push_back(services_.store->observe(field, [this] { changed(); }));
    }
    storeTokens_.push_back(services_.store->observe(PrototypeStore::Field::keyVersion, [this] {
        hasKey_ = MemoryKey::stored(*services_.secrets);
        changed();
    }));
}

MemorySettingsModel::~MemorySettingsModel() = default;

const MemorySettings& MemorySettingsModel::memory() const {
    return services_.store->settings().memory;
}

void MemorySettingsModel::editMemory(const std::function<void(MemorySettings&)>& edit) {
    TovinSettings settings = services_.store->settings();
    edit(settings.memory);
    services_.store->setSettings(std::move(settings));
}

void MemorySettingsModel::setEnabled(bool on) {
    editMemory([&](MemorySettings& memory) { memory.enabled = on; });
}

void MemorySettingsModel::setPlace(MemorySettings::Place place) {
    editMemory([&](MemorySettings& memory) { memory.place = place; });
}

void MemorySettingsModel::setServer(const std::string& server) {
    editMemory([&](MemorySettings& memory) { memory.server = server; });
}

bool MemorySettingsModel::showsServer() const {
    return memory().enabled && memory().place == MemorySettings::Place::qdrant;
}

void MemorySettingsModel::saveKey() {
    const std::string key = trimmed(key_, " \t\r\n\v\f");
    if (key.empty()) {
        return;
    }
    if (!MemoryKey::save(key, *services_.secrets)) {
        keyProblem_ = loc("Tovin couldn\u2019t save the key in your keyring.");
        changed();
        return;
    }
    key_.clear();
    keyProblem_.clear();
    hasKey_ = true;
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    changed();
    runCheck();
}

void MemorySettingsModel::removeKey() {
    MemoryKey::remove(*services_.secrets);
    hasKey_ = false;
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    changed();
}

void MemorySettingsModel::runCheck() {
    const std::string server = trimmed(memory().server, " \t");
    if (server.empty() || !Url::parse(server)) {
        check_ = CheckState::failed(loc("That address isn\u2019t valid"));
        changed();
        return;
    }
    check_ = CheckState::checking(loc("Checking\u2026"));
    changed();
    services_.worker([server, secrets = services_.secrets, client = services_.qdrantClient,
                      main = services_.main, alive = std::weak_ptr<MemorySettingsModel*>(alive_)] {
        CheckState outcome = checkServer(server, *secrets, client);
        main->post([alive, outcome = std::move(outcome)] {
            if (const auto model = alive.lock()) {
                (*model)->check_ = outcome;
                (*model)->changed();
            }
        });
    });
}

const std::vector<MemoryItem>& MemorySettingsModel::facts() const {
    return services_.store->memories();
}

void MemorySettingsModel::forget(const Uuid& id) {
    services_.store->forget({id});
}

void MemorySettingsModel::askToForgetEverything() {
    confirmForget_ = true;
    changed();
}

void MemorySettingsModel::answerForgetEverything(bool forget) {
    confirmForget_ = false;
    if (forget) {
        std::set<Uuid> ids;
        for (const MemoryItem& fact : facts()) {
            ids.insert(fact.id);
        }
        services_.store->forget(ids);
    }
    changed();
}

}  // namespace tovin
