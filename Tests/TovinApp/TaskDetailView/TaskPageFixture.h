#pragma once

#include <QApplication>
#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/LiveReply/ReplySlot.h"
#include "TovinApp/Navigation/Navigator.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

// Qt's own way of offering a key press to the window's shortcuts first, as a real key press is.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace tovin::test {

// A key pressed while `target` has the focus: shortcuts first, then the widget.
inline void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text)) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

inline TaskStep pageStep(std::string text, TaskStep::Sender sender = TaskStep::Sender::assistant,
                         std::optional<std::string> icon = std::nullopt,
                         TaskStep::Status status = TaskStep::Status::done) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = status;
    step.date = Date(800'000'100);
    step.sender = sender;
    step.icon = std::move(icon);
    return step;
}

inline TovinTask pageTask(TaskState state, std::vector<TaskStep> steps = {},
                          std::optional<HelpRequest> help = std::nullopt,
                          std::string status = "Working") {
    return TovinTask(Uuid::random(), "Download my last electricity bill",
                     "Download my electricity bill", state, std::move(status), std::move(steps),
                     std::move(help), {}, Date(800'000'000), std::nullopt);
}

class FakeAnnouncer final : public Announcer {
  public:
    bool screenReaderOn() const override { return on; }
    void announce(const std::string& text) override { said.push_back(text); }
    bool on = false;
    std::vector<std::string> said;
};

// One store over a fake back end and a manual executor, and one page on it; the page is handed
// the store's newest copy of the task by `show`, as the main window does, and the fixture is the
// window the page asks for its computer panel.
struct PageFixture final : Navigator {
    explicit PageFixture(std::vector<TovinTask> tasks) {
        testing::qtTestApp();
        testing::useFixedAppearance(Appearance{false, false, false});
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
        TaskPage::Services pageServices;
        pageServices.main = main;
        pageServices.clock = &clock;
        pageServices.defaults = defaults;
        pageServices.announcer = announcer;
        pageServices.navigator = this;
        page = std::make_unique<TaskPage>(*store, std::move(pageServices));
        page->resize(900, 600);
        token = store->observe(PrototypeStore::Field::tasks, [this] {
            if (shown) {
                if (auto task = store->task(*shown)) {
                    page->setTask(*task);
                }
            }
        });
    }

    void show(const Uuid& id) {
        shown = id;
        page->setTask(*store->task(id));
        settle();
    }
    // Lets the posted work and the layout run.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    // Moves the executor and the clock on together.
    void advance(Clock::Duration by) {
        const Clock::Duration step = std::chrono::milliseconds(11);
        for (Clock::Duration done{}; done < by; done += step) {
            clock.advance(step);
            main->advance(step);
        }
        settle();
    }
    void receive(const TovinTask& snapshot) {
        store->receive(snapshot);
        main->advance(PrototypeStore::gatherFor);
        settle();
    }

    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeAnnouncer> announcer = std::make_shared<FakeAnnouncer>();
    ManualClock clock;
    bool panel = false;
    std::string tab;

    bool showsPanel() const override { return panel; }
    void setShowsPanel(bool on) override { panel = on; }
    void setComputerTab(const std::string& shown) override { tab = shown; }
    void openWindow(const std::string&) override {}
    void openPreview(const Url&) override {}
    std::optional<Uuid> shown;
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<TaskPage> page;
    PrototypeStore::Token token;
};

}  // namespace tovin::test
