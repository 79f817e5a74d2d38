// The scripted run of a request on sample data: a few steps two seconds apart, a sign-in that
// waits for the person's answer, then a saved invoice. It runs on the main executor's clock.

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

Uuid PrototypeStore::simulate(const std::string& request) {
    TaskStep understood;
    understood.id = Uuid::random();
    understood.text = "Understood your request";
    understood.status = TaskStep::Status::done;
    understood.date = services_.now();
    understood.sender = TaskStep::Sender::assistant;
    TovinTask made(Uuid::random(), request, title(request), TaskState::running, "Getting started",
                   {understood}, std::nullopt, {}, services_.now(), std::nullopt);
    const Uuid id = made.id();
    put(std::move(made));
    changed(Field::tasks);
    setSelection(SidebarItem::task(id));
    simulate(id);
    return id;
}

void PrototypeStore::simulate(const Uuid& id) {
    auto run = std::make_shared<Run>();
    run->id = id;
    // A later run of the same task takes its place in the table; the earlier one plays on.
    runners_.insert_or_assign(id, run);
    changed(Field::runners);
    later([run](PrototypeStore& store) {
        const std::optional<TovinTask> listed = store.task(run->id);
        run->site = site(listed ? listed->request : std::string()).value_or("the portal");
        store.runScript(run, 0);
    });
}

void PrototypeStore::runScript(const std::shared_ptr<Run>& run, int stage) {
    if (run->cancelled) {
        return;
    }
    switch (stage) {
        case 0:
            step(run, "Opening " + run->site, "Opened " + run->site, 1);
            return;
        case 1:
            waitForHelp(run, 2);
            return;
        case 2:
            step(run, "Signing in to " + run->site, "Signed in", 3);
            return;
        case 3:
            step(run, "Finding your last invoice", "Found the September invoice", 4);
            return;
        case 4:
            step(run, "Saving 1 invoice", "Saved to Accounting", 5);
            return;
        default:
            break;
    }
    const std::filesystem::path accounting = AppPaths::current().home() / "Accounting";
    update(run->id, [&](TovinTask& task) {
        task.state = TaskState::done;
        task.status = "Done. 1 invoice saved to Accounting.";
        task.results = {TaskResult{Uuid::random(), TaskResult::Kind::file,
                                   run->site + " – September 2026.pdf",
                                   Url::fromFilePath(accounting.string() + "/")}};
    });
}

void PrototypeStore::step(const std::shared_ptr<Run>& run, const std::string& status,
                          const std::string& text, int next) {
    update(run->id, [&](TovinTask& task) {
        task.status = status;
        TaskStep line;
        line.id = Uuid::random();
        line.text = text;
        line.status = TaskStep::Status::active;
        line.date = services_.now();
        line.sender = TaskStep::Sender::assistant;
        task.steps.push_back(std::move(line));
    });
    if (!services_.main) {
        return;
    }
    services_.main->postAfter(simulatedStep,
                              [alive = std::weak_ptr<PrototypeStore*>(alive_), run, text, next] {
                                  const auto store = alive.lock();
                                  if (!store || *store == nullptr || run->cancelled) {
                                      return;
                                  }
                                  PrototypeStore& self = **store;
                                  self.update(run->id, [&](TovinTask& task) {
                                      if (!task.steps.empty()) {
                                          task.steps.back().text = text;
                                          task.steps.back().status = TaskStep::Status::done;
                                      }
                                  });
                                  self.runScript(run, next);
                              });
}

void PrototypeStore::waitForHelp(const std::shared_ptr<Run>& run, int next) {
    update(run->id, [&](TovinTask& task) {
        task.state = TaskState::needsYou;
        task.status = "Waiting for you to sign in";
        task.help = HelpRequest::login(run->site);
    });
    pollHelp(run, next);
}

void PrototypeStore::pollHelp(const std::shared_ptr<Run>& run, int next) {
    const std::optional<TovinTask> listed = task(run->id);
    if (!listed || !listed->help) {
        runScript(run, next);
        return;
    }
    if (!services_.main) {
        return;
    }
    services_.main->postAfter(helpPoll,
                              [alive = std::weak_ptr<PrototypeStore*>(alive_), run, next] {
                                  const auto store = alive.lock();
                                  if (store && *store != nullptr && !run->cancelled) {
                                      (*store)->pollHelp(run, next);
                                  }
                              });
}

}  // namespace tovin
