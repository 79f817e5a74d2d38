// The app over a long day, on scripted replies: the whole system as the program builds it (the
// start-up over a fresh home, the store, the main window with each new task's page), driven
// through the store as the window does.
//   - MemoryPerTask: 200 tasks one after another, each writing a file and ending with a reply;
//     the resident memory after each, and its growth per task from the 20th on (goal: flat);
//     with 600, the growth once the bounded caches are full.
//   - HugeReply: one task whose reply is 10 MB; how long the main thread goes without answering
//     while the reply arrives and is shown (goal: under 100 ms), the most processor time one pass
//     over its events took (what the window's own work costs, apart from the machine's load), how
//     far resident memory rose (goal: within three times the reply) and what the run stored
//     (goal: the reply once).
//   - HugeStreamedReply: the same reply as an online service streams it, a piece at a time, from
//     a loopback chat server: the draft grows on the page while it arrives, and then is the
//     reply (same goals), after a short exchange that loads what any first reply loads. Its
//     second argument is the size of the service's pieces in bytes.
// With TOVIN_BENCH_DETAIL set, each new longest wait and turn, each rise of memory and the stored
// tables are written to stderr as they come, with the monotonic time to find them in a profile.
// Run under Xvfb (or with QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "Support/FakeSecretStore.h"
#include "Support/LoopbackServing.h"
#include "TovinApp/App/StartUp.h"
#include "TovinApp/App/TovinApp.h"
#include "TovinApp/Services/QtMainExecutor.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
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
    explicit ScriptedApp(const fs::path& scripts)
        : ScriptedApp(
              std::make_shared<MemoryUserDefaults>(nlohmann::json{{"mock", scripts.string()}})) {}
    // The app over the settings in `defaults`, with `key` kept for the custom online service.
    explicit ScriptedApp(std::shared_ptr<MemoryUserDefaults> defaults,
                         std::optional<std::string> key = std::nullopt) {
        scriptedApp();
        if (key) {
            keys_.save(*key, OnlineService::custom);
        }
        setViewTime(main_,
                    std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()));
        TovinApp::StoreInputs inputs;
        inputs.defaults = std::move(defaults);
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
            timespec before{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            if (measuring_) {
                timespec after{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
                const double ms = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 +
                                  static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e6;
                if (ms > longestTurn_ && std::getenv("TOVIN_BENCH_DETAIL") != nullptr) {
                    timespec at{};
                    clock_gettime(CLOCK_MONOTONIC, &at);
                    std::fprintf(stderr, "turn of %.1f ms processor time ended at %ld.%06ld\n", ms,
                                 static_cast<long>(at.tv_sec), at.tv_nsec / 1000);
                }
                longestTurn_ = std::max(longestTurn_, ms);
            }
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

    // Starts measuring the processor time the main thread spends in each pass over its events
    // (a pass ends after 10 ms, or after the event that outlasts them), or stops and gives the
    // longest: what the window's own work costs a turn, apart from waits on the machine's other
    // work.
    double measureTurns(bool on) {
        measuring_ = on;
        const double longest = longestTurn_;
        longestTurn_ = 0;
        return longest;
    }

  private:
    bool measuring_ = false;
    double longestTurn_ = 0;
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

// Paragraphs of a report, as a model that does not stop writes them, until `bytes`.
std::string hugeReportText(std::size_t bytes) {
    std::string reply;
    for (int i = 0; reply.size() < bytes; ++i) {
        reply += "Paragraph " + std::to_string(i) +
                 " of the report: the figures of the quarter, **compared** with the year "
                 "before, shop by shop and month by month, with what changed and why.\n\n";
    }
    return reply;
}

// Runs "Write the long report" in `app` while a heartbeat every 10 ms measures the longest the main
// thread kept it waiting, and the resident memory's peak.
void measureHugeReply(benchmark::State& state, ScriptedApp& app, std::size_t replyBytes,
                      const std::string& request = "Write the long report") {
    // As a release build runs: without the developers' trace.
    Trace::set(false);
    app.runUntil([] { return false; }, std::chrono::milliseconds(500));
    malloc_trim(0);
    const double before = static_cast<double>(scriptedResidentBytes());
    double peak = before;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > longest && std::getenv("TOVIN_BENCH_DETAIL") != nullptr) {
            timespec at{};
            clock_gettime(CLOCK_MONOTONIC, &at);
            std::fprintf(stderr, "wait of %lld ms ended at %ld.%06ld\n",
                         static_cast<long long>(now - last), static_cast<long>(at.tv_sec),
                         at.tv_nsec / 1000);
        }
        longest = std::max(longest, now - last);
        last = now;
        const double resident = static_cast<double>(scriptedResidentBytes());
        if (std::getenv("TOVIN_BENCH_DETAIL") != nullptr && resident > peak + 2e6) {
            timespec at{};
            clock_gettime(CLOCK_MONOTONIC, &at);
            std::fprintf(stderr, "resident +%.1f MB at %ld.%06ld heap %.1f MB mapped %.1f MB\n",
                         (resident - before) / 1e6, static_cast<long>(at.tv_sec), at.tv_nsec / 1000,
                         mallinfo2().uordblks / 1e6, mallinfo2().hblkhd / 1e6);
        }
        peak = std::max(peak, resident);
    });
    beat.start(10);
    app.measureTurns(true);
    const bool ended = app.run(request, std::chrono::seconds(300));
    app.runUntil([] { return false; }, std::chrono::milliseconds(1000));
    beat.stop();
    const double longestTurn = app.measureTurns(false);
    if (!ended) {
        state.SkipWithError("the task did not end");
        return;
    }
    state.counters["reply_MB"] = static_cast<double>(replyBytes) / 1e6;
    state.counters["longest_wait_ms"] = static_cast<double>(longest);
    state.counters["longest_turn_cpu_ms"] = longestTurn;
    state.counters["rise_MB"] = (peak - before) / 1e6;
    state.counters["rise_x_reply"] = (peak - before) / static_cast<double>(replyBytes);
    // What the run stored: the values in the database's tables (not its files, whose log keeps
    // pages it no longer needs) and the files beside it. The reply stored once is one reply's
    // worth.
    double stored = 0;
    // The app's folder of the process (the first run's home, for every run of the process).
    const fs::path data = AppPaths::current().applicationSupport();
    std::error_code error;
    for (fs::recursive_directory_iterator it(data, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) &&
            it->path().filename().string().rfind("tovin.sqlite", 0) != 0) {
            stored += static_cast<double>(it->file_size(error));
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((data / "tovin.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        std::vector<std::string> tables;
        sqlite3_exec(
            db, "SELECT name FROM sqlite_master WHERE type = 'table'",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->emplace_back(values[0]);
                return 0;
            },
            &tables, nullptr);
        for (const std::string& table : tables) {
            sqlite3_stmt* rows = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &rows,
                                   nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "cannot read %s: %s\n", table.c_str(), sqlite3_errmsg(db));
                continue;
            }
            double bytes = 0;
            while (sqlite3_step(rows) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                    bytes += sqlite3_column_bytes(rows, c);
                }
            }
            sqlite3_finalize(rows);
            if (std::getenv("TOVIN_BENCH_DETAIL") != nullptr) {
                std::fprintf(stderr, "%12.0f table %s\n", bytes, table.c_str());
            }
            stored += bytes;
        }
    }
    sqlite3_close(db);
    state.counters["stored_x_reply"] = stored / static_cast<double>(replyBytes);
}

void HugeReply(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path home = scriptedHome("huge");
    const fs::path scripts = home / "scripts";
    fs::create_directories(scripts);
    std::size_t replyBytes = 0;
    {
        // Written a piece at a time and let go of before the app starts, so that nothing of the
        // benchmark's own is counted beside what the app holds.
        std::string reply = hugeReportText(bytes);
        replyBytes = reply.size();
        const std::string done = nlohmann::json{{"done", std::move(reply)}}.dump();
        const std::string step = nlohmann::json(done).dump();
        std::ofstream file(scripts / "huge.json");
        file << R"({"match":"long report","steps":[)" << step << ',' << step << "]}";
    }
    for (auto _ : state) {
        ScriptedApp app(scripts);
        measureHugeReply(state, app, replyBytes);
    }
    fs::remove_all(home);
}
BENCHMARK(HugeReply)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

void HugeStreamedReply(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const auto piece = static_cast<std::size_t>(state.range(1));
    const fs::path home = scriptedHome("streamed");
    // The service's events are made as the client reads them, a paragraph at a time, so that the
    // server in this process holds no copy of the reply.
    const auto paragraph = [](std::size_t i) {
        return "Paragraph " + std::to_string(i) +
               " of the report: the figures of the quarter, **compared** with the year before, "
               "shop by shop and month by month, with what changed and why.\n\n";
    };
    std::size_t replyBytes = 0;
    for (std::size_t i = 0; replyBytes < bytes; ++i) {
        replyBytes += paragraph(i).size();
    }
    httplib::Server server;
    server.Post(R"(.*/chat/completions)", [&](const httplib::Request& request,
                                              httplib::Response& response) {
        // The warm-up's question gets a paragraph; the report's, the whole report.
        const std::size_t total =
            request.body.find("figures of the quarter") != std::string::npos ? replyBytes : 100;
        response.set_chunked_content_provider(
            "text/event-stream",
            [&, total, sent = std::size_t{0}, next = std::size_t{0}, pending = std::string()](
                std::size_t, httplib::DataSink& sink) mutable {
                std::string events;
                for (int i = 0; i < 64 && sent < total; ++i) {
                    while (pending.size() < piece && sent + pending.size() < total) {
                        pending += paragraph(next++);
                    }
                    const std::string part = pending.substr(0, piece);
                    pending.erase(0, part.size());
                    sent += part.size();
                    events +=
                        "data: " +
                        nlohmann::json{{"choices", {{{"delta", {{"content", part}}}}}}}.dump() +
                        "\n\n";
                }
                if (sent >= total) {
                    events +=
                        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                        "data: [DONE]\n\n";
                    sink.write(events.data(), events.size());
                    sink.done();
                    return true;
                }
                sink.write(events.data(), events.size());
                return true;
            });
    });
    server.Get(R"(.*/models)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"data":[{"id":"report-writer"}]})", "application/json");
    });
    const bench::LoopbackServing serving(server);
    for (auto _ : state) {
        TovinSettings settings = TovinSettings::defaults();
        settings.assistant.provider = AssistantSettings::Provider::online;
        settings.assistant.service = OnlineService::custom;
        settings.assistant.customURL = serving.base() + "/v1";
        settings.assistant.model = "report-writer";
        auto defaults = std::make_shared<MemoryUserDefaults>();
        TovinSettingsStore::save(settings, *defaults);
        ScriptedApp app(defaults, std::string("loopback-key"));
        // A short exchange first, as any day has before a long reply: what the first reply from a
        // service loads (the network's libraries, the connection) is not counted as the long
        // reply's.
        if (!app.run("Say hello to me", std::chrono::seconds(60))) {
            state.SkipWithError("the warm-up task did not end");
            return;
        }
        // A question, answered in words: no file is looked for.
        measureHugeReply(
            state, app, replyBytes,
            "Explain the figures of the quarter to me, shop by shop and month by month");
    }
    fs::remove_all(home);
}
// Pieces of a few words, as services send them, and of 64 KB.
BENCHMARK(HugeStreamedReply)
    ->Args({10, 100})
    ->Args({10, 65536})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovin
