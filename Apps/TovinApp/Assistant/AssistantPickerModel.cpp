#include "TovinApp/Assistant/AssistantPickerModel.h"

#include <algorithm>
#include <array>

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Reasoning = AssistantSettings::Reasoning;

constexpr std::array kPickerLevels{Reasoning::automatic, Reasoning::off, Reasoning::low,
                                   Reasoning::medium, Reasoning::high};

// The last non-empty piece of an id split at "/", the whole id when it has none.
std::string pickerShortName(const std::string& id) {
    std::string last;
    std::size_t start = 0;
    while (start <= id.size()) {
        const std::size_t slash = std::min(id.find('/', start), id.size());
        if (slash > start) {
            last = id.substr(start, slash - start);
        }
        start = slash + 1;
    }
    return last.empty() ? id : last;
}

}  // namespace

AssistantPickerModel::Services AssistantPickerModel::standard(
    PrototypeStore& store, std::shared_ptr<AssistantDownloads> downloads,
    OnlineAssistantKey& keys) {
    Services services;
    PrototypeStore* shared = &store;
    services.get = [shared] { return shared->settings().assistant; };
    services.set = [shared](const AssistantSettings& assistant) {
        TovinSettings settings = shared->settings();
        settings.assistant = assistant;
        shared->setSettings(std::move(settings));
    };
    services.observe = [shared, downloads](std::function<void()> observer) {
        std::vector<ObserverList<>::Token> tokens;
        tokens.push_back(shared->observe(PrototypeStore::Field::settings, observer));
        tokens.push_back(shared->observe(PrototypeStore::Field::keyVersion, observer));
        if (downloads) {
            tokens.push_back(downloads->observe(AssistantDownloads::Field::disk, observer));
            // A finished download or a delete moves the version: survey the disk again.
            tokens.push_back(
                downloads->observe(AssistantDownloads::Field::version, [shared, downloads] {
                    downloads->refresh(shared->settings().assistant.local.name);
                }));
            downloads->refresh(shared->settings().assistant.local.name);
        }
        return tokens;
    };
    services.onDisk = [downloads]() -> std::optional<std::vector<std::string>> {
        if (!downloads || !downloads->disk()) {
            return std::nullopt;
        }
        const auto& ids = downloads->disk()->onDisk;
        return std::vector<std::string>(ids.begin(), ids.end());
    };
    services.hasKey = [&keys](OnlineService service) { return keys.exists(service); };
    services.all = [] { return LocalModels::all(); };
    services.canThink = [](std::string_view id) -> std::optional<bool> {
        if (const std::optional<LocalModel> model = LocalModels::named(id)) {
            return model->canThink();
        }
        return std::nullopt;
    };
    services.displayName = [shared](const AssistantSettings& assistant) {
        return shared->scripted() ? loc(PrototypeStore::scriptedName) : displayName(assistant);
    };
    services.openSettings = [shared] { shared->openSettings(SettingsPart::assistant); };
    services.scripted = [shared] { return shared->scripted(); };
    return services;
}

std::optional<std::string> AssistantPickerModel::setupProblem(const PrototypeStore& store) {
    if (store.scripted()) {
        return std::nullopt;
    }
    return tovin::setupProblem(store.settings().assistant);
}

AssistantPickerModel::AssistantPickerModel(Services services) : services_(std::move(services)) {}

std::vector<ModelSuggestion> AssistantPickerModel::onlineChoices(
    const AssistantSettings& assistant) {
    std::vector<ModelSuggestion> kept = OnlineServices::suggestions(assistant.service);
    if (kept.size() > 6) {
        kept.resize(6);
    }
    const std::string active = assistant.activeModel();
    const bool listed = std::any_of(kept.begin(), kept.end(), [&active](const auto& suggestion) {
        return suggestion.id == active;
    });
    if (active.empty() || listed) {
        return kept;
    }
    kept.insert(kept.begin(), ModelSuggestion{active, pickerShortName(active), "", false});
    return kept;
}

std::string AssistantPickerModel::label() const {
    const AssistantSettings assistant = services_.get();
    // An online assistant without its key is none: the chip names no model that can't answer.
    // Scripted replies need no assistant: the chip names them, key or none.
    const bool scripted = services_.scripted && services_.scripted();
    if (!scripted && assistant.provider == AssistantSettings::Provider::online &&
        services_.hasKey && !services_.hasKey(assistant.service)) {
        return loc("Set up an assistant");
    }
    return services_.displayName(assistant);
}

std::string AssistantPickerModel::symbol() const {
    return services_.get().provider == AssistantSettings::Provider::local ? "desktopcomputer"
                                                                          : "globe";
}

bool AssistantPickerModel::canThink() const {
    const AssistantSettings assistant = services_.get();
    if (assistant.provider != AssistantSettings::Provider::local ||
        assistant.local.app != LocalAssistant::App::tovin) {
        return true;
    }
    return services_.canThink(assistant.local.name).value_or(true);
}

bool AssistantPickerModel::thinks() const {
    const Reasoning level = services_.get().reasoning;
    return canThink() &&
           (level == Reasoning::low || level == Reasoning::medium || level == Reasoning::high);
}

std::string AssistantPickerModel::accessibleName() const {
    return formatText(loc("Assistant: %@"), {label()});
}

std::string AssistantPickerModel::toolTip() {
    return loc("Choose who thinks: an assistant on this computer or online");
}

std::vector<AssistantPickerModel::Group> AssistantPickerModel::menu() const {
    const AssistantSettings assistant = services_.get();
    const bool local = assistant.provider == AssistantSettings::Provider::local;
    std::vector<Group> groups;

    const std::optional<std::vector<std::string>> onDisk = services_.onDisk();
    if (onDisk && !onDisk->empty()) {
        Group own{GroupKind::onThisComputer, loc("On this computer"), {}};
        for (const LocalModel& model : services_.all()) {
            if (std::find(onDisk->begin(), onDisk->end(), model.id) == onDisk->end()) {
                continue;
            }
            own.rows.push_back(Row{model.id, model.name,
                                   local && assistant.local.app == LocalAssistant::App::tovin &&
                                       assistant.local.name == model.id});
        }
        if (!own.rows.empty()) {
            groups.push_back(std::move(own));
        }
    }

    if (assistant.local.app != LocalAssistant::App::tovin && !assistant.local.name.empty()) {
        groups.push_back(Group{
            GroupKind::server,
            formatText(loc("On %@"), {std::string(LocalAssistant::appLabel(assistant.local.app))}),
            {Row{assistant.local.name, assistant.local.name, local}}});
    }

    if (services_.hasKey(assistant.service)) {
        Group online{GroupKind::online,
                     formatText(loc("Online \u00B7 %@"), {OnlineServices::name(assistant.service)}),
                     {}};
        const std::string active = assistant.activeModel();
        for (const ModelSuggestion& suggestion : onlineChoices(assistant)) {
            online.rows.push_back(
                Row{suggestion.id, suggestion.name, !local && active == suggestion.id});
        }
        groups.push_back(std::move(online));
    }

    if (canThink()) {
        Group levels{GroupKind::thinking, {}, {}};
        for (const Reasoning level : kPickerLevels) {
            levels.rows.push_back(Row{std::string(caseName(level)),
                                      loc(AssistantSettings::reasoningLabel(level)),
                                      assistant.reasoning == level});
        }
        groups.push_back(std::move(levels));
    }
    return groups;
}

void AssistantPickerModel::write(const std::function<void(AssistantSettings&)>& edit) {
    AssistantSettings assistant = services_.get();
    edit(assistant);
    services_.set(assistant);
}

void AssistantPickerModel::pick(GroupKind kind, const std::string& id) {
    for (const Group& group : menu()) {
        if (group.kind != kind) {
            continue;
        }
        for (const Row& row : group.rows) {
            if (row.id != id || row.selected) {
                continue;
            }
            switch (kind) {
                case GroupKind::onThisComputer:
                    write([&id](AssistantSettings& assistant) {
                        assistant.provider = AssistantSettings::Provider::local;
                        assistant.local.app = LocalAssistant::App::tovin;
                        assistant.local.name = id;
                    });
                    break;
                case GroupKind::server:
                    write([](AssistantSettings& assistant) {
                        assistant.provider = AssistantSettings::Provider::local;
                    });
                    break;
                case GroupKind::online:
                    write([&id](AssistantSettings& assistant) {
                        assistant.provider = AssistantSettings::Provider::online;
                        assistant.model = id;
                    });
                    break;
                case GroupKind::thinking:
                    for (const Reasoning level : kPickerLevels) {
                        if (caseName(level) == id) {
                            write([level](AssistantSettings& assistant) {
                                assistant.reasoning = level;
                            });
                        }
                    }
                    break;
            }
            return;
        }
    }
}

void AssistantPickerModel::openSettings() const {
    if (services_.openSettings) {
        services_.openSettings();
    }
}

}  // namespace tovin
