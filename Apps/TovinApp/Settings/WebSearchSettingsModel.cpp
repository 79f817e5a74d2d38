#include "TovinApp/Settings/WebSearchSettingsModel.h"

#include <exception>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Web/WebSearch.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {
namespace WebSearchTexts {

std::string pickerLabel(WebSearchProvider provider) {
    std::string label(WebSearchProviders::label(provider));
    if (provider == WebSearchProvider::parallel) {
        label += " (default)";
    }
    return label;
}

std::string keyLabel(WebSearchProvider provider) {
    return std::string(WebSearchProviders::label(provider)) + " key";
}

std::string placeholder(WebSearchProvider provider) {
    return WebSearchProviders::needsKey(provider) ? "Required" : "Optional";
}

std::optional<std::string> keyLink(WebSearchProvider provider) {
    const std::optional<Url> page = WebSearchProviders::keyPage(provider);
    if (!page || page->host().empty()) {
        return std::nullopt;
    }
    return "Get a key at " + page->host();
}

std::vector<std::string> footer(WebSearchProvider provider) {
    std::vector<std::string> lines{loc(WebSearchProviders::summary(provider))};
    if (provider == WebSearchProvider::duckDuckGo) {
        lines.emplace_back("Your searches go to DuckDuckGo.");
    } else {
        lines.push_back("Your searches go to " + std::string(WebSearchProviders::label(provider)) +
                        ", with a short line from your request. Memories, files and the "
                        "conversation never do. When it can\u2019t answer, DuckDuckGo does.");
    }
    return lines;
}

}  // namespace WebSearchTexts

WebSearchSettingsModel::WebSearchSettingsModel(const SettingsServices& services)
    : services_(services),
      shown_(services.store->settings().assistant.webSearch),
      alive_(std::make_shared<WebSearchSettingsModel*>(this)) {
    // A provider chosen elsewhere (the plugins page) starts the section over, as a pick here does.
    settingsToken_ = services_.store->observe(PrototypeStore::Field::settings, [this] {
        if (provider() != shown_) {
            shown_ = provider();
            refresh();
        }
    });
    // A key stored or removed elsewhere (the plugins page's sheet) shows here at once.
    keyToken_ = services_.store->observe(PrototypeStore::Field::keyVersion, [this] {
        hasKey_ = WebSearchKey::exists(provider(), *services_.keychain);
        changed();
    });
    refresh();
}

WebSearchSettingsModel::~WebSearchSettingsModel() = default;

WebSearchProvider WebSearchSettingsModel::provider() const {
    return services_.store->settings().assistant.webSearch;
}

void WebSearchSettingsModel::choose(WebSearchProvider provider) {
    TovinSettings settings = services_.store->settings();
    settings.assistant.webSearch = provider;
    services_.store->setSettings(std::move(settings));
}

bool WebSearchSettingsModel::showsKeyRow() const {
    return WebSearchProviders::takesKey(provider());
}

bool WebSearchSettingsModel::showsNoKeyNotice() const {
    return WebSearchProviders::needsKey(provider()) && !hasKey_;
}

void WebSearchSettingsModel::refresh() {
    hasKey_ = WebSearchKey::exists(provider(), *services_.keychain);
    changingKey_ = false;
    keyDraft_.clear();
    keyProblem_.clear();
    check_ = CheckState::idle();
    changed();
}

void WebSearchSettingsModel::saveKey() {
    if (!WebSearchKey::save(keyDraft_, provider(), *services_.keychain)) {
        const bool blank = keyDraft_.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
        keyProblem_ =
            blank ? std::string() : loc("Tovin couldn\u2019t save the key in your keyring.");
        changed();
        return;
    }
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    refresh();
    tryIt();
}

void WebSearchSettingsModel::changeKey() {
    changingKey_ = true;
    changed();
}

void WebSearchSettingsModel::cancelChange() {
    changingKey_ = false;
    keyDraft_.clear();
    changed();
}

void WebSearchSettingsModel::removeKey() {
    WebSearchKey::remove(provider(), *services_.keychain);
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    refresh();
}

void WebSearchSettingsModel::tryIt() {
    check_ = CheckState::checking(loc("Searching\u2026"));
    changed();
    const WebSearchProvider chosen = provider();
    services_.worker([chosen, session = Uuid::random().string(), web = services_.web,
                      keychain = services_.keychain, main = services_.main,
                      alive = std::weak_ptr<WebSearchSettingsModel*>(alive_)] {
        CheckState outcome;
        try {
            const WebSearch search(web, chosen, session, [keychain](WebSearchProvider each) {
                return WebSearchKey::load(each, *keychain);
            });
            const WebSearch::Found found = search.search(trialQuery, trialObjective, {});
            outcome = found.results.empty()
                          ? CheckState::failed(loc("No results came back"))
                          : CheckState::works("Works \u00B7 " +
                                              std::string(WebSearchProviders::label(found.by)));
        } catch (const WebLookup::Failure& failure) {
            // The results page answered with no usable result: the search worked, nothing came.
            outcome = failure.kind() == WebLookup::Failure::Kind::noAnswer
                          ? CheckState::failed(loc("No results came back"))
                          : CheckState::failed(loc("Search didn\u2019t answer"));
        } catch (const std::exception&) {
            // The error's own words are not shown: they name hosts and statuses, not a cause.
            outcome = CheckState::failed(loc("Search didn\u2019t answer"));
        }
        main->post([alive, outcome = std::move(outcome)] {
            if (const auto model = alive.lock()) {
                (*model)->check_ = outcome;
                (*model)->changed();
            }
        });
    });
}

}  // namespace tovin
