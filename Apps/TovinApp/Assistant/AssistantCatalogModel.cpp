#include "TovinApp/Assistant/AssistantCatalogModel.h"

#include <algorithm>

#include <fmt/format.h>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

AssistantCatalogModel::Services AssistantCatalogModel::fromSettings(
    const SettingsServices& settings) {
    Services services;
    PrototypeStore* store = settings.store;
    services.get = [store] { return store->settings().assistant; };
    services.set = [store](const AssistantSettings& assistant) {
        TovinSettings changed = store->settings();
        changed.assistant = assistant;
        store->setSettings(std::move(changed));
    };
    services.observe = [store](std::function<void()> observer) {
        return store->observe(PrototypeStore::Field::settings, std::move(observer));
    };
    services.load = settings.loadCatalogue;
    services.worker = settings.worker;
    services.main = settings.main;
    return services;
}

AssistantCatalogModel::AssistantCatalogModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<AssistantCatalogModel*>(this)) {
    recordToken_ = services_.observe([this] { changed(); });
    services_.worker([load = services_.load, main = services_.main, alive = std::weak_ptr(alive_)] {
        std::optional<std::vector<Entry>> loaded;
        try {
            loaded = load();
        } catch (...) {
            // Whatever went wrong, the person is told the same: the error's words name hosts
            // and statuses, not a cause they can act on.
        }
        main->post([alive, loaded = std::move(loaded)] {
            const auto model = alive.lock();
            if (!model) {
                return;
            }
            AssistantCatalogModel* self = *model;
            if (loaded) {
                self->entries_ = *loaded;
            } else {
                self->problem_ = loc("Check the connection and try again.");
            }
            self->loading_ = false;
            self->changed();
        });
    });
}

AssistantCatalogModel::~AssistantCatalogModel() = default;

std::string AssistantCatalogModel::price(double dollars) {
    if (dollars == 0) {
        return loc("free");
    }
    return dollars < 0.1 ? fmt::format("${:.3f}", dollars) : fmt::format("${:.2f}", dollars);
}

std::string AssistantCatalogModel::size(std::int64_t tokens) {
    if (tokens < 1'000'000) {
        return std::to_string(tokens / 1000) + "k";
    }
    return std::to_string(tokens / 1'000'000) + "M";
}

void AssistantCatalogModel::setSearch(std::string search) {
    search_ = std::move(search);
    changed();
}

std::vector<AssistantCatalogModel::Entry> AssistantCatalogModel::found() const {
    const std::string needle = text::trimWhitespace(search_);
    if (needle.empty()) {
        return entries_;
    }
    std::vector<Entry> listed;
    for (const Entry& entry : entries_) {
        if (text::containsCaseInsensitive(entry.name, needle) ||
            text::containsCaseInsensitive(entry.id, needle)) {
            listed.push_back(entry);
        }
    }
    return listed;
}

std::string AssistantCatalogModel::detail(const Entry& entry) {
    return formatText(loc("%@ \u00B7 %@ in, %@ out \u00B7 reads %@"),
                      {entry.id, price(entry.priceIn), price(entry.priceOut), size(entry.context)});
}

std::string AssistantCatalogModel::footer() const {
    return formatText(loc("%lld assistants that can use Tovin\u2019s tools. Prices in US dollars "
                          "per million words read and written."),
                      {static_cast<std::int64_t>(entries_.size())});
}

bool AssistantCatalogModel::inUse(const Entry& entry) const {
    return services_.get().activeModel() == entry.id;
}

void AssistantCatalogModel::write(const std::function<void(AssistantSettings&)>& edit) {
    AssistantSettings assistant = services_.get();
    edit(assistant);
    services_.set(assistant);
}

void AssistantCatalogModel::useForTasks(const Entry& entry) {
    write([&entry](AssistantSettings& assistant) { assistant.model = entry.id; });
}

bool AssistantCatalogModel::canAddBackup() const {
    return services_.get().fallbacks.size() < mostBackups;
}

void AssistantCatalogModel::addBackup(const Entry& entry) {
    if (!canAddBackup()) {
        return;
    }
    write([&entry](AssistantSettings& assistant) {
        if (std::find(assistant.fallbacks.begin(), assistant.fallbacks.end(), entry.id) ==
            assistant.fallbacks.end()) {
            assistant.fallbacks.push_back(entry.id);
        }
    });
}

void AssistantCatalogModel::useForBrowserSteps(const Entry& entry) {
    // Two writes, in this order, as the binding sees them.
    write([](AssistantSettings& assistant) {
        assistant.browsing = AssistantSettings::BrowsingDecider::other;
    });
    write([&entry](AssistantSettings& assistant) { assistant.browsingModel = entry.id; });
}

}  // namespace tovin
