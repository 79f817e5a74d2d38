#include "TovinApp/Assistant/LocalAssistantSetupModel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/AssistantProblem.h"

namespace tovin {
namespace {

constexpr const char* kNotOnThisComputer = "Use an address on this computer (127.0.0.1)";

std::string localSetupLabel(LocalAssistant::App app) {
    return std::string(LocalAssistant::appLabel(app));
}

// How a failed check reads, by what it threw.
LocalAssistantSetupModel::Check localSetupFailure(const std::exception_ptr& error,
                                                  const LocalAssistant& asked) {
    using Check = LocalAssistantSetupModel::Check;
    try {
        std::rethrow_exception(error);
    } catch (const InferenceError& failure) {
        if (failure.as<InferenceError::NotLocal>() != nullptr) {
            return Check::failed(loc(kNotOnThisComputer));
        }
        const std::string label = localSetupLabel(asked.app);
        if (const auto* http = failure.as<InferenceError::Http>()) {
            if (http->status == 404) {
                return Check::failed(
                    formatText(loc("%@ doesn\u2019t have %@"), {label, asked.name}));
            }
            return Check::failed(
                LocalAssistantEngine::answeredWithError(label, http->status, http->body));
        }
        if (failure.as<InferenceError::BadReply>() != nullptr) {
            // It answered: only not with anything a task could use.
            return Check::failed(formatText(
                loc("%@ answered, but not with a reply. Check the model it runs."), {label}));
        }
    } catch (const AssistantProblem& problem) {
        return Check::failed(loc(problem.what()));
    } catch (...) {
    }
    return Check{Check::Kind::notRunning, {}};
}

}  // namespace

LocalAssistantSetupModel::Services LocalAssistantSetupModel::fromSettings(
    const SettingsServices& settings) {
    Services services;
    PrototypeStore* store = settings.store;
    services.get = [store] { return store->settings().assistant.local; };
    services.set = [store](const LocalAssistant& local) {
        TovinSettings changed = store->settings();
        changed.assistant.local = local;
        store->setSettings(std::move(changed));
    };
    services.observe = [store](std::function<void()> observer) {
        return store->observe(PrototypeStore::Field::settings, std::move(observer));
    };
    services.main = settings.main;
    services.worker = settings.worker;
    services.client = settings.loopbackClient;
    services.starter = settings.localStarter;
    services.listApps = settings.listApps;
    services.launchApp = settings.launchApp;
    return services;
}

LocalAssistantSetupModel::LocalAssistantSetupModel(Services services)
    : services_(std::move(services)),
      last_(services_.get()),
      alive_(std::make_shared<LocalAssistantSetupModel*>(this)) {
    recordToken_ = services_.observe([this] { recordChanged(); });
    find();
    lookAgain();
}

LocalAssistantSetupModel::~LocalAssistantSetupModel() {
    wait_.cancel();
}

void LocalAssistantSetupModel::edit(const std::function<void(LocalAssistant&)>& change) {
    LocalAssistant local = services_.get();
    change(local);
    services_.set(local);
}

void LocalAssistantSetupModel::recordChanged() {
    const LocalAssistant now = services_.get();
    if (now == last_) {
        return;
    }
    const bool newApp = now.app != last_.app;
    last_ = now;
    if (now.app == App::tovin) {
        // Tovin's own engine is set up elsewhere; the section is on its way out.
        wait_.cancel();
        return;
    }
    if (newApp) {
        // Another app: its usual address and model, nothing known about it yet.
        installed_.clear();
        check_ = Check::idle();
        edit([](LocalAssistant& local) {
            local.address = std::string(LocalAssistant::appAddress(local.app));
            local.name = LocalAssistant::appSuggestion(local.app);
        });
        find();
    }
    lookAgain();
    changed();
}

void LocalAssistantSetupModel::setApp(App app) {
    edit([app](LocalAssistant& local) { local.app = app; });
}

void LocalAssistantSetupModel::setAddress(std::string address) {
    edit([&address](LocalAssistant& local) { local.address = std::move(address); });
}

void LocalAssistantSetupModel::setName(std::string name) {
    edit([&name](LocalAssistant& local) { local.name = std::move(name); });
}

void LocalAssistantSetupModel::lookAgain() {
    wait_.cancel();
    wait_ = services_.main->postAfter(lookAgainAfter, [alive = std::weak_ptr(alive_)] {
        const auto model = alive.lock();
        if (!model) {
            return;
        }
        LocalAssistantSetupModel* self = *model;
        self->find([self] {
            const LocalAssistant local = self->services_.get();
            if (self->installed_.empty()) {
                return;
            }
            if (!local.name.empty() && std::find(self->installed_.begin(), self->installed_.end(),
                                                 local.name) == self->installed_.end()) {
                self->check_ = Check::failed(
                    formatText(loc("%@ doesn\u2019t have %@. Pick one from Installed."),
                               {localSetupLabel(local.app), local.name}));
            } else if (self->check_.kind != Check::Kind::works) {
                self->check_ = Check::idle();
            }
            self->changed();
        });
    });
}

void LocalAssistantSetupModel::find(std::function<void()> then) {
    const std::string address = services_.get().address;
    services_.worker([address, client = services_.client, main = services_.main,
                      alive = std::weak_ptr(alive_), then = std::move(then)] {
        std::optional<std::vector<std::string>> names;
        bool notLocal = false;
        // A server that answered the model list with an error: its status and what it said.
        std::optional<InferenceError::Http> refused;
        try {
            names = LocalAssistantEngine::installed(address, *client);
        } catch (const InferenceError& failure) {
            notLocal = failure.as<InferenceError::NotLocal>() != nullptr;
            if (const auto* http = failure.as<InferenceError::Http>(); http && http->status > 0) {
                if (http->status == 404) {
                    // A server without the model list still serves tasks: nothing to pick from.
                    names.emplace();
                } else {
                    refused = *http;
                }
            }
        } catch (...) {
        }
        main->post([alive, names = std::move(names), notLocal, refused, then] {
            const auto model = alive.lock();
            if (!model) {
                return;
            }
            LocalAssistantSetupModel* self = *model;
            if (names) {
                self->found(*names);
            } else if (notLocal) {
                self->check_ = Check::failed(loc(kNotOnThisComputer));
                self->listRefused_ = false;
            } else if (refused) {
                self->installed_.clear();
                self->check_ = Check::failed(LocalAssistantEngine::answeredWithError(
                    localSetupLabel(self->services_.get().app), refused->status, refused->body));
                self->listRefused_ = true;
            } else {
                self->installed_.clear();
                self->check_ = Check{Check::Kind::notRunning, {}};
            }
            self->changed();
            if (then) {
                then();
            }
        });
    });
}

void LocalAssistantSetupModel::found(std::vector<std::string> names) {
    installed_ = std::move(names);
    const LocalAssistant local = services_.get();
    const bool lacksName =
        std::find(installed_.begin(), installed_.end(), local.name) == installed_.end();
    if (!installed_.empty() && (local.name.empty() || (lacksName && installed_.size() == 1))) {
        setName(installed_.front());
    }
    if (check_.kind == Check::Kind::notRunning || std::exchange(listRefused_, false)) {
        check_ = Check::idle();
    }
}

std::string LocalAssistantSetupModel::statusText() const {
    switch (check_.kind) {
        case Check::Kind::idle:
            return {};
        case Check::Kind::checking:
            return loc("Checking\u2026");
        case Check::Kind::works:
            return loc("Works");
        case Check::Kind::notRunning:
            // "Other" names no program the person could start: the address says where to look.
            if (local().app == LocalAssistant::App::other) {
                return formatText(loc("Nothing answers at %@"), {local().address});
            }
            return formatText(loc("%@ isn\u2019t running"), {localSetupLabel(local().app)});
        case Check::Kind::failed:
            return check_.text;
    }
    return {};
}

bool LocalAssistantSetupModel::canCheck() const {
    return check_.kind != Check::Kind::checking && !local().name.empty();
}

void LocalAssistantSetupModel::runCheck() {
    check_ = Check{Check::Kind::checking, {}};
    listRefused_ = false;
    changed();
    const LocalAssistant asked = services_.get();
    services_.worker([asked, client = services_.client, starter = services_.starter,
                      main = services_.main, alive = std::weak_ptr(alive_)] {
        Check outcome{Check::Kind::works, {}};
        try {
            LocalAssistantEngine engine(asked, client);
            if (starter) {
                engine.starter = starter;
            }
            engine.check();
        } catch (...) {
            outcome = localSetupFailure(std::current_exception(), asked);
        }
        main->post([alive, outcome = std::move(outcome)] {
            if (const auto model = alive.lock()) {
                (*model)->check_ = outcome;
                (*model)->changed();
            }
        });
    });
}

std::optional<std::string> LocalAssistantSetupModel::openableApp() const {
    const App app = local().app;
    if (check_.kind != Check::Kind::notRunning || (app != App::ollama && app != App::lmStudio) ||
        !services_.listApps) {
        return std::nullopt;
    }
    const std::string label = localSetupLabel(app);
    for (const DesktopEntries::ListedApp& entry : services_.listApps()) {
        if (entry.name == label) {
            return entry.id;
        }
    }
    return std::nullopt;
}

std::string LocalAssistantSetupModel::openTitle() const {
    return formatText(loc("Open %@"), {localSetupLabel(local().app)});
}

void LocalAssistantSetupModel::openApp() const {
    if (const std::optional<std::string> id = openableApp(); id && services_.launchApp) {
        services_.launchApp(*id);
    }
}

}  // namespace tovin
