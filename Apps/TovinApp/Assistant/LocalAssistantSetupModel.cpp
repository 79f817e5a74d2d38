#include "TovinApp/Assistant/LocalAssistantSetupModel.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

#include "TovinApp/Assistant/AssistantSettingsModel.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SilentAssistant.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
namespace {

constexpr const char* kNotOnThisComputer = "Use an address on this computer (127.0.0.1)";

std::string localSetupLabel(LocalAssistant::App app) {
    return std::string(LocalAssistant::appLabel(app));
}

// Who the check's words about time name: a server of the person's own has no app name.
std::string localCheckName(LocalAssistant::App app) {
    return app == LocalAssistant::App::other ? loc("The server") : localSetupLabel(app);
}

// How a failed check reads, by what it threw.
LocalAssistantSetupModel::Check localSetupFailure(const std::exception_ptr& error,
                                                  const LocalAssistant& asked) {
    using Check = LocalAssistantSetupModel::Check;
    try {
        std::rethrow_exception(error);
    } catch (const LocalAssistantEngine::Refused& refused) {
        // Said where the person already is: what to change on this page, and the server's words
        // whole (the row wraps them).
        const std::string label = localSetupLabel(asked.app);
        const std::string whole = ServerAddress::saidWhole(refused.body);
        if (refused.status == 404 &&
            !LocalAssistantEngine::missesPath(ServerAddress::said(refused.body), asked.name,
                                              refused.listed)) {
            return Check::failed(formatText(
                loc("%@ doesn\u2019t have %@. Pick one from Installed."), {label, asked.name}));
        }
        if (refused.status == 404) {
            const auto address = Url::parse(refused.address);
            const std::string path = address ? address->path() : refused.address;
            return Check::failed(
                !LocalAssistantEngine::hasWords(whole)
                    ? formatText(loc("%@ has no %@ (it answered 404 with no words). Check the "
                                     "address above."),
                                 {localCheckName(asked.app), path})
                    : formatText(loc("%@ has no %@ (it answered \u201c%@\u201d). Check the address "
                                     "above."),
                                 {localCheckName(asked.app), path, whole}));
        }
        return Check::failed(LocalAssistantEngine::answeredWithError(label, refused.status, "") +
                             (!LocalAssistantEngine::hasWords(whole)
                                  ? std::string()
                                  : " (\u201c" + whole + "\u201d)"));
    } catch (const SilentAssistant& silent) {
        return Check::failed(checkSilence(localCheckName(asked.app), silent));
    } catch (const SlowAssistant& slow) {
        return Check::failed(
            formatText(loc("%@ started answering but didn\u2019t finish within %@"),
                       {localCheckName(asked.app), SlowAssistant::duration(slow.limit())}));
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
    if (settings.checkLimit) {
        services.checkLimit = *settings.checkLimit;
    }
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
    // As the online check: the try says what it saw by nine tenths of the bound; one still under
    // way at the bound (an app being started, a connection that hangs) is said not to answer, and
    // stopped, and its late end changes nothing.
    const std::chrono::milliseconds limit = services_.checkLimit;
    const std::chrono::milliseconds within = limit * 9 / 10;
    auto stop = std::make_shared<std::stop_source>();
    auto settled = std::make_shared<bool>(false);
    services_.main->postAfter(limit, [alive = std::weak_ptr(alive_), stop, settled, asked, limit] {
        if (*settled) {
            return;
        }
        *settled = true;
        stop->request_stop();
        if (const auto model = alive.lock()) {
            (*model)->check_ = Check::failed(
                formatText(loc("%@ didn\u2019t answer within %@"),
                           {localCheckName(asked.app), SlowAssistant::duration(limit)}));
            (*model)->changed();
        }
    });
    services_.worker([asked, client = services_.client, starter = services_.starter,
                      main = services_.main, alive = std::weak_ptr(alive_), stop, settled, within] {
        Check outcome{Check::Kind::works, {}};
        try {
            LocalAssistantEngine engine(asked, client);
            if (starter) {
                engine.starter = starter;
            }
            engine.check(stop->get_token(), within);
        } catch (...) {
            outcome = localSetupFailure(std::current_exception(), asked);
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
