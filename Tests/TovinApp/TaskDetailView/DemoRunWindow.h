#pragma once

// The demo through the window, as a person runs it: the whole system built by the start-up in a
// fresh home with the scripted replies, the real driver and browser and the demo sites, and the
// main window over it. The test program defines TOVIN_DRIVER_PROGRAM and TOVIN_MOCK_SCRIPTS and
// builds this in a file of its own with QT_NO_KEYWORDS (the back end's headers use Qt's words).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/AppLaunch.h"
#include "Support/DemoPortLock.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/TaskDetailView/TaskPageFixture.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/QtTestApp.h"

namespace tovin::test {

class DemoRunWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        if (servesDemoSites()) {
            ASSERT_NO_THROW(sites.start(DemoSites::defaultPort));
        }
        app.start(std::make_shared<MemoryUserDefaults>(
                      nlohmann::json{{"mock", scriptsFolder()}, {"demo", true}}),
                  TOVIN_DRIVER_PROGRAM);
        if (HasFatalFailure()) {
            return;
        }
        waitUntil("the start-up job", [&] { return !store().restoring(); });
        window = std::make_unique<MainWindow>(store(), [](const std::string&) {});
        window->resize(1100, 700);
        window->show();
    }

    void TearDown() override {
        window.reset();
        app.quit();
    }

    // The scripted replies' folder: the examples', unless a test brings its own.
    virtual std::string scriptsFolder() const { return TOVIN_MOCK_SCRIPTS; }
    // Whether the demo sites serve: not for a test that brings pages of its own.
    virtual bool servesDemoSites() const { return true; }

    PrototypeStore& store() { return app.store(); }

    // Runs the main thread and the window's events until `done` holds.
    void waitUntil(const std::string& what, const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(180)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                FAIL() << "timed out waiting for " << what << "; " << describe();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            main->advance(std::chrono::milliseconds(20));
            QApplication::processEvents();
        }
    }

    std::string describe() {
        std::ostringstream out;
        for (const TaskEntry& entry : store().tasks()) {
            const TovinTask task = *store().task(entry.id());
            out << "[" << task.request << ": " << static_cast<int>(task.state) << " \""
                << task.status << "\"";
            for (const TaskStep& step : task.steps) {
                out << " | " << step.text;
                if (step.status == TaskStep::Status::failed && step.detail) {
                    out << " (failed: " << *step.detail << ")";
                }
            }
            out << "] ";
        }
        out << "demo state " << sites.state().dump();
        return out.str();
    }

    // Starts the request and shows its new task in the window (an earlier test's task of the
    // same request, restored from the home's database, is not it).
    Uuid start(const std::string& request, const std::optional<Url>& folder = std::nullopt) {
        std::set<Uuid> before;
        for (const TaskEntry& task : store().tasks()) {
            before.insert(task.id());
        }
        store().start(request, {}, folder);
        std::optional<Uuid> id;
        waitUntil("the task to show", [&] {
            for (const TaskEntry& task : store().tasks()) {
                if (task.request == request && !before.contains(task.id())) {
                    id = task.id();
                }
            }
            return id.has_value();
        });
        store().setSelection(SidebarItem::task(id.value_or(Uuid())));
        return id.value_or(Uuid());
    }

    TovinTask task(const Uuid& id) { return store().task(id).value(); }
    bool ended(const Uuid& id) { return hasEnded(task(id).state); }

    // The page's help card, once it is a card of type T.
    template <class T>
    T* helpCard() {
        T* found = nullptr;
        waitUntil("the help card", [&] {
            QWidget* help =
                window->taskPage() != nullptr ? window->taskPage()->helpView() : nullptr;
            found = dynamic_cast<T*>(help);
            return found != nullptr;
        });
        return found;
    }

    test::DemoPortLock demoPort;  // first: held while the sites run
    DemoSites sites;
    AppLaunch app;
    std::shared_ptr<ManualExecutor> main = app.main;
    std::unique_ptr<MainWindow> window;
};

}  // namespace tovin::test
