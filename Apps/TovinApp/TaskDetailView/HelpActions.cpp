#include "TovinApp/TaskDetailView/HelpActions.h"

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Approvals/StandingApprovals.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {
namespace {

class ConnectorForHelp final : public HelpConnector {
  public:
    explicit ConnectorForHelp(AppConnector& connector) : connector_(connector) {}

    void connect(std::string name, std::function<void(Problem)> done) override {
        connector_.later(
            [name = std::move(name)](const AppConnector& connector, std::stop_token stop) {
                return connector.connect(std::string_view(name), stop);
            },
            std::move(done));
    }

    void save(std::string key, std::string name, std::function<void(Problem)> done) override {
        connector_.later([key = std::move(key), name = std::move(name)](
                             const AppConnector& connector,
                             std::stop_token) { return connector.save(key, name); },
                         std::move(done));
    }

    void connect(CatalogApp app, std::function<void(AppConnector::Outcome)> done) override {
        connector_.later(
            [app = std::move(app)](const AppConnector& connector, std::stop_token stop) {
                return connector.connect(app, stop);
            },
            std::move(done));
    }

  private:
    AppConnector& connector_;
};

// Runs `work` with the store when it still exists (a connection may end after it went).
void withStore(const std::weak_ptr<PrototypeStore*>& alive,
               const std::function<void(PrototypeStore&)>& work) {
    if (const auto store = alive.lock()) {
        work(**store);
    }
}

}  // namespace

std::shared_ptr<HelpConnector> HelpConnector::through(AppConnector& connector) {
    return std::make_shared<ConnectorForHelp>(connector);
}

HelpActions::HelpActions(PrototypeStore& store, Uuid task, std::shared_ptr<HelpConnector> connector,
                         std::shared_ptr<UserDefaults> defaults)
    : store_(store),
      task_(task),
      connector_(std::move(connector)),
      defaults_(std::move(defaults)) {}

std::string HelpActions::connectedFromCard(std::string_view name) {
    return "Connected " + std::string(name) +
           ". Its tools are ready: find them with find_app_tools and carry on.";
}

std::string HelpActions::notNowAnswer(std::string_view name) {
    return "Not now: " + std::string(name) +
           " isn’t connected. Do what you can without it and say what’s missing.";
}

std::string HelpActions::connectedFromChoice(std::string_view name) {
    return "Connected " + std::string(name) + ". Its tools are ready; carry on.";
}

std::string HelpActions::failedFromChoice(std::string_view sentence) {
    return std::string(sentence) + " Carry on another way, or stop.";
}

void HelpActions::signIn(const std::string& username, const std::string& password,
                         std::function<void(const std::string& problem)> problem) const {
    PrototypeStore::SignedIn done;
    if (problem) {
        done = [problem = std::move(problem)](TaskBackend::SignIn outcome) {
            if (outcome == TaskBackend::SignIn::pageChanged) {
                problem(loc(std::string(pageChangedProblem)));
            }
        };
    }
    store_.signIn(task_, username, password, std::move(done));
}

void HelpActions::declineSignIn() const {
    store_.declineSignIn(task_);
}

void HelpActions::choose(const std::string& option, const std::string& question) const {
    const std::optional<CatalogApp> app = AppConnector::appInAnswer(option);
    if (!app || !connector_) {
        store_.answer(task_, question, option);
        return;
    }
    // Holds the task and the store's lifetime, not this object: the answer is sent when the
    // connection ends, also after the page closed.
    connector_->connect(*app, [alive = store_.lifetime(), task = task_, question,
                               name = app->name](const AppConnector::Outcome& outcome) {
        withStore(alive, [&](PrototypeStore& store) {
            switch (outcome.kind) {
                case AppConnector::Outcome::Kind::connected:
                    store.answer(task, question, connectedFromChoice(name));
                    break;
                case AppConnector::Outcome::Kind::needsKey:
                    store.setSelection(SidebarItem{SidebarItem::Kind::plugins, std::nullopt});
                    break;
                case AppConnector::Outcome::Kind::failed:
                    store.answer(task, question, failedFromChoice(outcome.message));
                    break;
            }
        });
    });
}

void HelpActions::dismiss(const std::string& question) const {
    store_.answer(task_, question, std::string(noPreference));
}

std::optional<std::string> HelpActions::destination() const {
    if (const std::optional<Project> project = store_.projects().project(task_)) {
        return project->name;
    }
    return std::nullopt;
}

void HelpActions::approve(const Approval& approval) const {
    store_.approve(task_, false, approval.id);
}

void HelpActions::decline(const Approval& approval) const {
    store_.decline(task_, approval.id);
}

void HelpActions::always(const Approval& approval) const {
    if (!showsAlways(approval.kind)) {
        return;
    }
    StandingApprovals::set(approval.kind, true, defaults_ ? *defaults_ : *UserDefaults::standard());
    approve(approval);
}

void HelpActions::shown() const {
    store_.setVisibleApproval(task_);
}

void HelpActions::hidden() const {
    if (store_.visibleApproval() == task_) {
        store_.setVisibleApproval(std::nullopt);
    }
}

HelpActions::Connect HelpActions::connectCard(std::string_view app) {
    std::string name = AppConnector::displayName(app);
    std::string question = formatText(loc("Connect %@"), {name});
    return Connect{std::move(name), std::move(question), AppConnector::way(app)};
}

void HelpActions::connect(const std::string& app,
                          std::function<void(HelpConnector::Problem)> done) const {
    if (!connector_) {
        return;
    }
    const Connect card = connectCard(app);
    connector_->connect(app, [alive = store_.lifetime(), task = task_, card,
                              done = std::move(done)](const HelpConnector::Problem& problem) {
        if (!problem) {
            withStore(alive, [&](PrototypeStore& store) {
                store.answer(task, card.question, connectedFromCard(card.name));
            });
        }
        if (done) {
            done(problem);
        }
    });
}

void HelpActions::saveKey(const std::string& key, const std::string& app,
                          std::function<void(HelpConnector::Problem)> done) const {
    if (!connector_) {
        return;
    }
    const Connect card = connectCard(app);
    connector_->save(key, app,
                     [alive = store_.lifetime(), task = task_, card,
                      done = std::move(done)](const HelpConnector::Problem& problem) {
                         if (!problem) {
                             withStore(alive, [&](PrototypeStore& store) {
                                 store.answer(task, card.question, connectedFromCard(card.name));
                             });
                         }
                         if (done) {
                             done(problem);
                         }
                     });
}

void HelpActions::openPlugins() const {
    store_.setSelection(SidebarItem{SidebarItem::Kind::plugins, std::nullopt});
}

void HelpActions::notNow(const std::string& app) const {
    const Connect card = connectCard(app);
    store_.answer(task_, card.question, notNowAnswer(card.name));
}

}  // namespace tovin
