#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

struct HttpRequest;

// One trace destination: the switches that decide whether events are written, the per-day files
// they go to and the system-log mirror. `Trace` (Trace.h) is what the rest of the app calls; it
// forwards to the process's one TraceLog, made from the process's own answers on first use. Tests
// make their own with injected clocks, folder and mirror, and may install one as the process's
// log for a while with `Override`.
//
// Threads: every member may be called from any thread at once. Three mutexes, never nested: the
// switch-file cache, the file writer (held for one whole append, pruning included) and the render
// counts. The mirror and the render event run outside them.
//
// Failures: nothing here reports an error; a failure loses at most the event at hand.
//
// Cost when off: `isOn` is a few loads in test runs and release builds; otherwise one steady-clock
// reading, and a test for the switch file at most once a second. Nothing is formatted and no file
// is touched for an event that is not written.
class TraceLog {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // Receives the system-log copy of an event: its kind and, when it has one, its short task.
    using Mirror = std::function<void(std::string_view kind, std::string_view task)>;

    struct Options {
        // Never on: a test runner, whatever the switches say.
        bool isTestRun = false;
        // Never on: a release build; the environment variable does not override it.
        bool isRelease = false;
        // `TOVIN_TRACE` is present (any value): on, whatever the switch file says.
        bool fromEnvironment = false;
        // The log folder, asked at each use (the person's home may change under tests).
        std::function<std::filesystem::path()> folder;
        // Steady time: the switch-file cache and the "ms" of an HTTP event. Must outlive the log.
        Clock* clock = nullptr;
        // Wall time: the "t" of each line, the day's file, pruning and render windows.
        WallClock wallClock;
        // The "proc" of each line.
        std::string processName;
        // The system-log copy; none skips it.
        Mirror mirror;
        // The task whose work runs on the calling thread, for events that tag themselves.
        std::function<std::optional<Uuid>()> currentTask;
    };

    explicit TraceLog(Options options);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The answers of this process: its name, the build, the environment, the real clocks, the
    // logs folder of AppPaths and syslog with the ident "app.tovin".
    static Options processOptions();

    bool isOn();
    void set(bool on);

    // `fields` must be a JSON object (or null for none); anything else drops the event.
    void event(std::string_view kind, const Json& fields, std::optional<Uuid> task = std::nullopt);
    void http(const HttpRequest& request, int status, std::string_view reply,
              Clock::TimePoint since);
    void count(std::string_view key);
    std::int64_t milliseconds(Clock::TimePoint since) const;
    Clock::TimePoint now() const;

    bool isRelease() const { return options_.isRelease; }
    std::filesystem::path folder() const;
    std::filesystem::path flag() const;
    std::filesystem::path file() const;

    // Appends `line` (which carries its own line feed) to `path` under the writer's lock, first
    // pruning the folder and creating the file (0600) when it does not exist yet.
    void append(std::string_view line, const std::filesystem::path& path);

    // The process's log: the installed override, else the one made from `processOptions`.
    static TraceLog& current();

    // Makes `log` the process's log until destroyed. For tests: install it before the code under
    // test runs and destroy it only after every thread that may trace has finished.
    class Override {
      public:
        explicit Override(TraceLog& log);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

      private:
        TraceLog* previous_;
    };

  private:
    bool testSwitchFile();
    std::optional<Uuid> currentTask() const;

    const Options options_;
    const bool alwaysOff_;

    // The last answer of the switch-file test and when it was taken (ticks of the steady clock;
    // `hasChecked_` false until the first test). Read without the lock on the fast path.
    std::mutex checkedMutex_;
    std::atomic<bool> hasChecked_{false};
    std::atomic<bool> checkedOn_{false};
    std::atomic<Clock::Duration::rep> checkedAt_{0};

    std::mutex writerMutex_;

    std::mutex rendersMutex_;
    std::map<std::string, std::int64_t, std::less<>> renderCounts_;
    std::optional<std::chrono::system_clock::time_point> renderSince_;
};

}  // namespace tovin
