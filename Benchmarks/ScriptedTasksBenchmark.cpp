// The app over a long day, on scripted replies: the whole system as the program builds it (the
// start-up over a fresh home, the store, the main window with each new task's page), driven
// through the store as the window does.
//   - MemoryPerTask: 200 tasks one after another, each writing a file and ending with a reply;
//     the resident memory after each, and its growth per task from the 20th on (goal: flat);
//     with 600, the growth once the bounded caches are full.
//   - HugeReply: one task whose reply is 10 MB; how long the main thread goes without answering
//     while the reply arrives and is shown (goal: under 100 ms), and how far resident memory rose
//     (goal: within three times the reply).
// Run under Xvfb (or with QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/FakeSecretStore.h"
#include "TovinApp/App/QtMainExecutor.h"
#include "TovinApp/App/StartUp.h"
#include "TovinApp/App/TovinApp.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

std::size_t scriptedResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// A fresh home for the run's files, set before anything reads the folders.
fs::path scriptedHome(const std::string& name) {
    const fs::path home =
        fs::temp_directory_path() / ("tovin-scripted-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* part :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        ::setenv(part, (home / part).c_str(), 1);
    }
    return home;
}

QApplication& scriptedApp() {
    static int argc = 1;
    static char name[] = "scripted-tasks";
    static char* argv[] = {name, nullptr};
    // As the program's start sets it.
    [[maybe_unused]] static const bool heap = (TovinApp::keepHeapSmall(), true);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The app as one launch builds it, over the scripts in `scripts`, with its main window shown.
class ScriptedApp {
  public:
    explicit ScriptedApp(const fs::path& scripts) {
        scriptedApp();
        setViewTime(main_,
                    std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()));
        TovinApp::StoreInputs inputs;
        inputs.defaults =
            std::make_shared<MemoryUserDefaults>(nlohmann::json{{"mock", scripts.string()}});
        inputs.keychain = &keychain_;
        inputs.main = main_;
        inputs.database =
            std::make_shared<Database>(AppPaths::current().applicationSupport() / "tovin.sqlite");
        inputs.engine.keys = &keys_;
        TovinApp::MemoryInputs memory;
        memory.embedder = []() -> std::shared_ptr<Embedder> {
            throw std::runtime_error("no memory in this run");
        };
        inputs.memory = memory;
        launch_.emplace(TovinApp::makeStore(std::move(inputs)));
        window_ = std::make_unique<MainWindow>(*launch_->store, [](const std::string&) {});
        window_->resize(1440, 900);
        window_->show();
        runUntil([&] { return !launch_->store->restoring(); }, std::chrono::seconds(30));
    }
    ~ScriptedApp() {
        if (launch_->backend) {
            launch_->backend->stopAll();
            launch_->computer->close(true);
        }
        window_.reset();
        launch_.reset();
    }

    PrototypeStore& store() { return *launch_->store; }
    // Runs the main loop until `done` holds or the time is up; whether it held.
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            // What views gave up with deleteLater goes as the app's own loop would let it go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Starts `request` and runs until its task has ended and its reply shows.
    bool run(const std::string& request, std::chrono::seconds limit) {
        const std::size_t before = store().tasks().size();
        store().start(request);
        const bool ended = runUntil(
            [&] {
                const auto& tasks = store().tasks();
                return tasks.size() > before &&
                       std::any_of(tasks.begin(), tasks.end(), [&](const TaskEntry& task) {
                           return task.request == request && hasEnded(task.state);
                       });
            },
            limit);
        // The reveal and its fade, as the person sees the reply come.
        runUntil([] { return false; }, std::chrono::milliseconds(400));
        return ended;
    }

  private:
    Keychain keychain_{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys_{keychain_};
    std::shared_ptr<QtMainExecutor> main_ = std::make_shared<QtMainExecutor>();
    std::optional<TovinApp::Launch> launch_;
    std::unique_ptr<MainWindow> window_;
};

void scriptedWrite(const fs::path& file, const nlohmann::json& script) {
    std::ofstream(file) << script.dump();
}

void MemoryPerTask(benchmark::State& state) {
    const auto tasks = static_cast<int>(state.range(0));
    const fs::path home = scriptedHome("memory");
    const fs::path scripts = home / "scripts";
    fs::create_directories(scripts);
    for (int i = 0; i < tasks; ++i) {
        const std::string reply = "Saved the summary of week " + std::to_string(i) +
                                  " in your task's folder, with the three figures you asked for.";
        scriptedWrite(
            scripts / ("task-" + std::to_string(1000 + i) + ".json"),
            {{"match", "weekly summary " + std::to_string(1000 + i)},
             {"steps",
              {nlohmann::json{{"action",
                               {{"write", "~/Shared/Task/week.md"},
                                {"text", "# Week " + std::to_string(i) + "\n\nDone."}}},
                              {"note", "Writing the summary"}}
                   .dump(),
               nlohmann::json{{"done", reply}}.dump(), nlohmann::json{{"done", reply}}.dump()}}});
    }
    for (auto _ : state) {
        ScriptedApp app(scripts);
        std::vector<double> resident;
        std::vector<double> heap;
        for (int i = 0; i < tasks; ++i) {
            if (!app.run("Write the weekly summary " + std::to_string(1000 + i),
                         std::chrono::seconds(60))) {
                state.SkipWithError("a task did not end");
                return;
            }
            resident.push_back(static_cast<double>(scriptedResidentBytes()));
            heap.push_back(static_cast<double>(mallinfo2().uordblks));
        }
        const auto at = [&](int task) { return resident[static_cast<std::size_t>(task - 1)]; };
        state.counters["MB_after_20"] = at(std::min(20, tasks)) / 1e6;
        state.counters["MB_after_all"] = at(tasks) / 1e6;
        if (tasks > 20) {
            state.counters["KB_per_task_from_20"] = (at(tasks) - at(20)) / 1e3 / (tasks - 20);
            // What the heap holds in use, apart from what the allocator keeps of freed memory.
            state.counters["heap_KB_per_task_from_20"] =
                (heap.back() - heap[19]) / 1e3 / (tasks - 20);
        }
        if (tasks >= 100) {
            state.counters["KB_per_task_20_to_100"] = (at(100) - at(20)) / 1e3 / 80;
            state.counters["KB_per_task_100_to_end"] = (at(tasks) - at(100)) / 1e3 / (tasks - 100);
        }
        if (tasks > 400) {
            // Past the bounds of the Markdown caches (401 entries each) and near the file icons'
            // (500 paths): what a task costs once the caches hold all they keep.
            state.counters["heap_KB_per_task_from_400"] =
                (heap.back() - heap[399]) / 1e3 / (tasks - 400);
        }
    }
    fs::remove_all(home);
}
// 600 tasks (about five minutes) shows what is left once the bounded caches are full.
BENCHMARK(MemoryPerTask)->Arg(200)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void HugeReply(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path home = scriptedHome("huge");
    const fs::path scripts = home / "scripts";
    fs::create_directories(scripts);
    // Paragraphs of a report, as a model that does not stop writes them.
    std::size_t replyBytes = 0;
    {
        // Written a piece at a time and let go of before the app starts, so that nothing of the
        // benchmark's own is counted beside what the app holds.
        std::string reply;
        for (int i = 0; reply.size() < bytes; ++i) {
            reply += "Paragraph " + std::to_string(i) +
                     " of the report: the figures of the quarter, **compared** with the year "
                     "before, shop by shop and month by month, with what changed and why.\n\n";
        }
        replyBytes = reply.size();
        const std::string done = nlohmann::json{{"done", std::move(reply)}}.dump();
        const std::string step = nlohmann::json(done).dump();
        std::ofstream file(scripts / "huge.json");
        file << R"({"match":"long report","steps":[)" << step << ',' << step << "]}";
    }
    for (auto _ : state) {
        ScriptedApp app(scripts);
        app.runUntil([] { return false; }, std::chrono::milliseconds(500));
        malloc_trim(0);
        const double before = static_cast<double>(scriptedResidentBytes());
        double peak = before;
        // A heartbeat every 10 ms: the longest the main thread kept it waiting.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            peak = std::max(peak, static_cast<double>(scriptedResidentBytes()));
        });
        beat.start(10);
        const bool ended = app.run("Write the long report", std::chrono::seconds(300));
        app.runUntil([] { return false; }, std::chrono::milliseconds(1000));
        beat.stop();
        if (!ended) {
            state.SkipWithError("the task did not end");
            return;
        }
        state.counters["reply_MB"] = static_cast<double>(replyBytes) / 1e6;
        state.counters["longest_wait_ms"] = static_cast<double>(longest);
        state.counters["rise_MB"] = (peak - before) / 1e6;
        state.counters["rise_x_reply"] = (peak - before) / static_cast<double>(replyBytes);
    }
    fs::remove_all(home);
}
BENCHMARK(HugeReply)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovin
