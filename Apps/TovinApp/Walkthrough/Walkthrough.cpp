#include "TovinApp/Walkthrough/Walkthrough.h"

#include <chrono>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace tovin::Walkthrough {
namespace {

using std::chrono::milliseconds;

// One run of the script: where it is, and what it follows.
struct WalkthroughRun : std::enable_shared_from_this<WalkthroughRun> {
    std::weak_ptr<PrototypeStore*> store;
    std::shared_ptr<WalkthroughBar> bar;
    std::shared_ptr<MainExecutor> main;
    std::function<void()> finished;
    std::optional<Uuid> followed;
    std::optional<Uuid> approving;

    // Runs `step` after `delay` if the store is still there; otherwise the run ends.
    void after(Clock::Duration delay, std::function<void(PrototypeStore&)> step) {
        main->postAfter(delay, [self = shared_from_this(), step = std::move(step)] {
            if (const auto alive = self->store.lock(); alive && *alive != nullptr) {
                step(**alive);
            } else {
                self->end();
            }
        });
    }

    void end() {
        if (auto done = std::exchange(finished, nullptr)) {
            done();
        }
    }

    void start() {
        after(std::chrono::seconds(2), [self = shared_from_this()](PrototypeStore&) {
            self->bar->show();
            self->type(0);
        });
    }

    // Each letter is followed by its pause, the last one too.
    void type(std::size_t next) {
        if (next == request.size()) {
            after(std::chrono::seconds(1),
                  [self = shared_from_this()](PrototypeStore& store) { self->submit(store); });
            return;
        }
        bar->setText(bar->text() + request[next]);
        after(milliseconds(45),
              [self = shared_from_this(), next](PrototypeStore&) { self->type(next + 1); });
    }

    void submit(PrototypeStore& store) {
        bar->submit();
        followed = store.selectedTaskID();
        if (!followed) {
            end();
            return;
        }
        waitForHelp(store);
    }

    void waitForHelp(PrototypeStore& store) {
        const std::optional<TovinTask> task = store.task(*followed);
        if (!task || !task->help) {
            after(milliseconds(200),
                  [self = shared_from_this()](PrototypeStore& again) { self->waitForHelp(again); });
            return;
        }
        after(std::chrono::seconds(4), [self = shared_from_this()](PrototypeStore& again) {
            again.resolveHelp(*self->followed);
            self->waitForDone(again);
        });
    }

    void waitForDone(PrototypeStore& store) {
        const std::optional<TovinTask> task = store.task(*followed);
        if (!task || task->state != TaskState::done) {
            after(milliseconds(200),
                  [self = shared_from_this()](PrototypeStore& again) { self->waitForDone(again); });
            return;
        }
        after(std::chrono::seconds(4), [self = shared_from_this()](PrototypeStore& again) {
            again.addRoutine(*self->followed, Schedule::monthly);
            self->after(std::chrono::seconds(2), [self](PrototypeStore& later) {
                if (!later.routines().empty()) {
                    later.setSelection(SidebarItem::routine(later.routines().back().id()));
                }
                self->after(std::chrono::seconds(4),
                            [self](PrototypeStore& last) { self->approveWaiting(last); });
            });
        });
    }

    void approveWaiting(PrototypeStore& store) {
        for (const TaskEntry& task : store.tasks()) {
            if (task.state == TaskState::needsYou) {
                approving = task.id();
                break;
            }
        }
        if (!approving) {
            end();
            return;
        }
        store.setSelection(SidebarItem::task(*approving));
        after(std::chrono::seconds(5), [self = shared_from_this()](PrototypeStore& again) {
            again.approve(*self->approving, false);
            self->after(std::chrono::seconds(4), [self](PrototypeStore&) { self->end(); });
        });
    }
};

}  // namespace

void run(PrototypeStore& store, std::shared_ptr<WalkthroughBar> bar,
         std::shared_ptr<MainExecutor> main, std::function<void()> finished) {
    auto walk = std::make_shared<WalkthroughRun>();
    walk->store = store.lifetime();
    walk->bar = std::move(bar);
    walk->main = std::move(main);
    walk->finished = std::move(finished);
    walk->start();
}

}  // namespace tovin::Walkthrough
