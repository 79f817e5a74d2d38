#include "TovinApp/Assistant/AssistantSettingsModel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stop_token>
#include <string>
#include <system_error>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SilentAssistant.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

constexpr const char* kCommandsOnline = "tovin.commands.alwaysOnline";
constexpr const char* kShowDetails = "tovin.showDetails";
constexpr const char* kOnboardingDone = "onboardingDone";

// Where the task goes, as the online footers name it.
std::string assistantDestination(OnlineService service, const char* custom) {
    return service == OnlineService::custom ? loc(custom) : OnlineServices::name(service);
}

// How a check that never got an HTTP refusal ended, in the person's words.
AssistantSettingsModel::Check assistantCheckFailure(const std::exception_ptr& error,
                                                    OnlineService service,
                                                    std::chrono::milliseconds within) {
    const std::string name = OnlineServices::name(service);
    try {
        std::rethrow_exception(error);
    } catch (const SilentAssistant& silent) {
        return CheckState::failed(checkSilence(name, silent));
    } catch (const CloudEngine::NoPath& missing) {
        // Said where the person already is: the address on this page, and the server's words
        // whole (the row wraps them).
        const auto address = Url::parse(missing.address);
        const std::string path = address ? address->path() : missing.address;
        return CheckState::failed(
            !LocalAssistantEngine::hasWords(missing.said)
                ? formatText(loc("%@ has no %@ (it answered 404 with no words). Check the "
                                 "address above."),
                             {name, path})
                : formatText(loc("%@ has no %@ (it answered \u201c%@\u201d). Check the address "
                                 "above."),
                             {name, path, missing.said}));
    } catch (const CloudEngine::Unfinished&) {
        return CheckState::failed(
            formatText(loc("%@ started answering but didn\u2019t finish within %@"),
                       {name, SlowAssistant::duration(within)}));
    } catch (const InferenceError& failure) {
        if (const auto* http = failure.as<InferenceError::Http>()) {
            // A status the sentence has no words for is said with the service's own.
            std::string reason = AssistantSettingsModel::reason(http->status, service);
            if (const std::string said = ServerAddress::said(http->body);
                !said.empty() &&
                reason == formatText(loc("%@ said no (%lld)"), {name, http->status})) {
                reason += ": \u201c" + said + "\u201d";
            }
            return CheckState::failed(reason);
        }
    } catch (const HttpError& failure) {
        switch (failure.kind()) {
            case HttpError::Kind::notConnected:
            case HttpError::Kind::cannotConnect:
            case HttpError::Kind::timedOut:
            case HttpError::Kind::connectionLost:
                return CheckState::failed(formatText(loc("Couldn\u2019t reach %@"), {name}));
            default:
                break;
        }
    } catch (...) {
    }
    return CheckState::failed(
        formatText(loc("%@ answered, but not in a way Tovin understands"), {name}));
}

}  // namespace

std::string checkSilence(const std::string& name, const SilentAssistant& silent) {
    return silent.answered() ? formatText(loc("%@ took the request but sent no word within %@"),
                                          {name, SlowAssistant::duration(silent.limit())})
                             : formatText(loc("%@ didn\u2019t answer within %@"),
                                          {name, SlowAssistant::duration(silent.limit())});
}

AssistantSettingsModel::AssistantSettingsModel(const SettingsServices& services)
    : services_(services), alive_(std::make_shared<AssistantSettingsModel*>(this)) {
    release_ = services_.trace.isRelease && services_.trace.isRelease();
    tracing_ = !release_ && services_.trace.isOn && services_.trace.isOn();
    hasKey_ = services_.onlineKeys->exists(service());
    settingsToken_ =
        services_.store->observe(PrototypeStore::Field::settings, [this] { changed(); });
    // A key stored or removed elsewhere (the first-run window) shows here at once.
    keyToken_ = services_.store->observe(PrototypeStore::Field::keyVersion, [this] {
        hasKey_ = services_.onlineKeys->exists(service());
        changed();
    });
}

AssistantSettingsModel::~AssistantSettingsModel() = default;

std::string AssistantSettingsModel::reason(int status, OnlineService service) {
    const std::string name = OnlineServices::name(service);
    switch (status) {
        case 400:
        case 404:
            return formatText(loc("%@ doesn\u2019t know this assistant"), {name});
        case 401:
        case 403:
            return loc("The key isn\u2019t valid");
        case 402:
            return formatText(loc("No credits left on %@"), {name});
        case 429:
            return loc("Too many requests, try again soon");
        default:
            return formatText(loc("%@ said no (%lld)"), {name, status});
    }
}

const AssistantSettings& AssistantSettingsModel::assistant() const {
    return services_.store->settings().assistant;
}

void AssistantSettingsModel::write(const std::function<void(AssistantSettings&)>& edit) {
    TovinSettings settings = services_.store->settings();
    edit(settings.assistant);
    services_.store->setSettings(std::move(settings));
}

void AssistantSettingsModel::setMode(AssistantMode mode) {
    write([mode](AssistantSettings& assistant) { assistant.setMode(mode); });
}

std::string AssistantSettingsModel::modeFooter() const {
    if (mode() != AssistantMode::online) {
        return assistantModeSummary(mode());
    }
    return formatText(
        loc("Fastest and smartest; the task and what it reads go to %@. Passwords never do."),
        {assistantDestination(service(), "your server")});
}

std::string AssistantSettingsModel::appFooter() const {
    const LocalAssistant::App app = assistant().local.app;
    // Another app's how-to is that same sentence: said once.
    if (app == LocalAssistant::App::other) {
        return loc(LocalAssistant::appHowToGet(app)) + ".";
    }
    return loc("Any app with an OpenAI-compatible server on this computer. ") +
           loc(LocalAssistant::appHowToGet(app)) + ".";
}

void AssistantSettingsModel::chooseService(OnlineService chosen) {
    write([chosen](AssistantSettings& assistant) { assistant.choose(chosen); });
    hasKey_ = services_.onlineKeys->exists(chosen);
    changingKey_ = false;
    keyDraft_.clear();
    check_ = Check::idle();
    changed();
}

void AssistantSettingsModel::setCustomURL(std::string address) {
    write([&address](AssistantSettings& assistant) { assistant.customURL = std::move(address); });
}

std::string AssistantSettingsModel::keyLabel() const {
    return OnlineServices::name(service()) + " key";
}

std::string AssistantSettingsModel::keyHint() const {
    return OnlineServices::keyHint(service());
}

std::optional<std::string> AssistantSettingsModel::keyLink() const {
    const std::optional<Url> page = OnlineServices::keyPage(service());
    if (!page || page->host().empty()) {
        return std::nullopt;
    }
    return loc("Get a key at ") + page->host();
}

void AssistantSettingsModel::openKeyPage() const {
    if (const std::optional<Url> page = OnlineServices::keyPage(service());
        page && services_.openAddress) {
        services_.openAddress(page->string());
    }
}

std::string AssistantSettingsModel::onlineFooter() const {
    return formatText(loc("Faster and smarter, but not private: the task, the text of pages on "
                          "screen and files the task reads go to %@. Passwords never do."),
                      {assistantDestination(service(), "the server above")});
}

void AssistantSettingsModel::saveKey() {
    if (keyDraft_.empty() || !services_.onlineKeys->save(keyDraft_, service())) {
        return;
    }
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    keyDraft_.clear();
    hasKey_ = true;
    changingKey_ = false;
    changed();
    runCheck();
}

void AssistantSettingsModel::changeKey() {
    changingKey_ = true;
    changed();
}

void AssistantSettingsModel::cancelChange() {
    changingKey_ = false;
    keyDraft_.clear();
    changed();
}

void AssistantSettingsModel::turnOff() {
    services_.onlineKeys->remove(service());
    hasKey_ = false;
    check_ = Check::idle();
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    changed();
}

void AssistantSettingsModel::setModel(std::string model) {
    write([&model](AssistantSettings& assistant) { assistant.model = std::move(model); });
}

std::string AssistantSettingsModel::modelPlaceholder() const {
    std::string id = OnlineServices::defaultModel(service());
    return id.empty() ? loc("Assistant id") : id;
}

bool AssistantSettingsModel::showsSuggestions() const {
    return !OnlineServices::suggestions(service()).empty();
}

std::vector<ModelSuggestion> AssistantSettingsModel::suggestions(bool cheap) const {
    std::vector<ModelSuggestion> group;
    for (const ModelSuggestion& suggestion : OnlineServices::suggestions(service())) {
        if (suggestion.cheap == cheap) {
            group.push_back(suggestion);
        }
    }
    return group;
}

std::string AssistantSettingsModel::suggestionTitle(const ModelSuggestion& suggestion) {
    return suggestion.name + " \u2014 " + suggestion.detail;
}

bool AssistantSettingsModel::isChosen(const ModelSuggestion& suggestion) const {
    return suggestion.id == model();
}

void AssistantSettingsModel::removeBackup(const std::string& id) {
    write([&id](AssistantSettings& assistant) { std::erase(assistant.fallbacks, id); });
}

std::string AssistantSettingsModel::whichFooter() const {
    if (service() == OnlineService::openRouter) {
        return loc(
            "Any OpenRouter id, or Browse All to compare prices and what each can do. "
            "Backups take over when your assistant is busy or down (add them from Browse "
            "All). Changes apply to the next task.");
    }
    return formatText(
        loc("Any %@ assistant that can use tools, by its id. Changes apply to the next task."),
        {OnlineServices::name(service())});
}

bool AssistantSettingsModel::canCheck() const {
    return check_.kind != Check::Kind::checking && (hasKey_ || !keyDraft_.empty());
}

void AssistantSettingsModel::runCheck() {
    std::string key;
    if (hasKey_) {
        std::optional<std::string> stored = services_.onlineKeys->load(service());
        if (!stored) {
            return;
        }
        key = std::move(*stored);
    } else {
        if (keyDraft_.empty()) {
            return;
        }
        key = keyDraft_;
    }
    const AssistantSettings settings = assistant();
    const std::string model = settings.activeModel();
    const std::optional<Url> base =
        services_.onlineBase ? services_.onlineBase(settings) : settings.onlineBase();
    if (!base) {
        check_ = Check::failed(loc("Add the server\u2019s address (https://\u2026)"));
        changed();
        return;
    }
    check_ = Check::checking(loc("Checking\u2026"));
    changed();
    CloudEngine engine =
        CloudEngine(std::move(key), model, services_.assistantClient).at(settings.service, base);
    if (services_.checkPause) {
        engine.pause = services_.checkPause;
    }
    // A server that takes the request and never answers (or never ends its answer) is said within
    // the bound: the check is stopped there, and what it ends with afterwards changes nothing.
    // The engine keeps a tenth of the bound in hand, so that what it saw is said before the
    // bound ends the check regardless (a start that hangs while connecting).
    const std::chrono::milliseconds limit = services_.checkLimit.value_or(checkLimit);
    const std::chrono::milliseconds within = limit * 9 / 10;
    auto stop = std::make_shared<std::stop_source>();
    auto settled = std::make_shared<bool>(false);
    const std::weak_ptr<AssistantSettingsModel*> alive(alive_);
    services_.main->postAfter(limit, [alive, stop, settled, limit,
                                      name = OnlineServices::name(settings.service)] {
        if (*settled) {
            return;
        }
        *settled = true;
        stop->request_stop();
        if (const auto model = alive.lock()) {
            (*model)->check_ = Check::failed(formatText(
                loc("%@ didn\u2019t answer within %@ seconds"),
                {name,
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count())}));
            (*model)->changed();
        }
    });
    services_.worker([engine = std::move(engine), service = settings.service, main = services_.main,
                      alive, stop, settled, within]() mutable {
        Check outcome = Check::works(loc("Works"));
        try {
            engine.check(stop->get_token(), within);
        } catch (...) {
            outcome = assistantCheckFailure(std::current_exception(), service, within);
        }
        main->post([alive, settled, outcome = std::move(outcome)] {
            if (*settled) {
                return;
            }
            *settled = true;
            if (const auto model = alive.lock()) {
                (*model)->check_ = outcome;
                (*model)->changed();
            }
        });
    });
}

void AssistantSettingsModel::setReasoning(AssistantSettings::Reasoning reasoning) {
    write([reasoning](AssistantSettings& assistant) { assistant.reasoning = reasoning; });
}

std::vector<std::pair<std::string, std::int64_t>> AssistantSettingsModel::firstWordChoices() const {
    AssistantSettings automatic = assistant();
    automatic.firstWordSeconds.reset();
    std::vector<std::pair<std::string, std::int64_t>> choices{
        {formatText(loc("Automatic (%@)"), {SlowAssistant::duration(automatic.firstWordLimit(
                                               mode() != AssistantMode::online))}),
         0}};
    for (const std::int64_t seconds : AssistantSettings::firstWordChoices) {
        choices.emplace_back(SlowAssistant::duration(std::chrono::seconds(seconds)), seconds);
    }
    return choices;
}

void AssistantSettingsModel::setFirstWordSeconds(std::int64_t seconds) {
    write([seconds](AssistantSettings& assistant) {
        assistant.firstWordSeconds =
            seconds > 0 ? std::optional<std::int64_t>(seconds) : std::nullopt;
    });
}

void AssistantSettingsModel::setCommands(bool on) {
    write([on](AssistantSettings& assistant) { assistant.commands = on; });
}

bool AssistantSettingsModel::commandsOnline() const {
    return services_.defaults->boolean(kCommandsOnline);
}

void AssistantSettingsModel::setCommandsOnline(bool on) {
    services_.defaults->trySet(kCommandsOnline, on);
    changed();
}

bool AssistantSettingsModel::showsDetails() const {
    return services_.defaults->boolean(kShowDetails);
}

void AssistantSettingsModel::setShowsDetails(bool on) {
    services_.defaults->trySet(kShowDetails, on);
    changed();
}

void AssistantSettingsModel::setTracing(bool on) {
    if (release_) {
        return;
    }
    if (services_.trace.set) {
        services_.trace.set(on);
    }
    tracing_ = on;
    changed();
}

void AssistantSettingsModel::showTraceFolder() const {
    if (!services_.trace.folder) {
        return;
    }
    const std::filesystem::path folder = services_.trace.folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (services_.openFolder) {
        services_.openFolder(folder);
    }
}

void AssistantSettingsModel::showWelcomeAgain() {
    services_.defaults->trySet(kOnboardingDone, false);
    if (services_.openWindow) {
        services_.openWindow("onboarding");
    }
}

}  // namespace tovin
