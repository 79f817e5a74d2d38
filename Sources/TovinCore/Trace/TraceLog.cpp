#include "TovinCore/Trace/TraceLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <system_error>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr auto switchFileInterval = std::chrono::seconds(1);
constexpr auto renderWindow = std::chrono::seconds(2);
constexpr std::size_t receivedLimit = 200'000;

// Test runners never trace: ours are all named "…Tests" (TovinCore_TraceTests,
// …IntegrationTests).
bool looksLikeTestRun(std::string_view name) {
    return name.ends_with("Tests");
}

void systemLog(std::string_view kind, std::string_view task) {
    // The ident must outlive every later call; a literal does.
    static const bool opened = [] {
        ::openlog("app.tovin", LOG_PID | LOG_NDELAY, LOG_USER);
        return true;
    }();
    (void)opened;
    const std::string message =
        task.empty() ? fmt::format("trace {}", kind) : fmt::format("trace {} {}", kind, task);
    ::syslog(LOG_DEBUG, "%s", message.c_str());
}

std::atomic<TraceLog*> installed{nullptr};

}  // namespace

TraceLog::TraceLog(Options options)
    : options_(std::move(options)), alwaysOff_(options_.isTestRun || options_.isRelease) {}

TraceLog::~TraceLog() = default;

TraceLog::Options TraceLog::processOptions() {
    Options options;
    options.processName = program_invocation_short_name;
    options.isTestRun = looksLikeTestRun(options.processName);
    options.isRelease = BuildInfo::main().release;
    options.fromEnvironment = std::getenv("TOVIN_TRACE") != nullptr;
    options.folder = [] { return AppPaths::current().logs(); };
    options.clock = &SystemClock::shared();
    options.wallClock = [] { return std::chrono::system_clock::now(); };
    options.mirror = systemLog;
    options.currentTask = [] { return TaskScope::id(); };
    return options;
}

TraceLog& TraceLog::current() {
    if (TraceLog* log = installed.load(std::memory_order_acquire)) {
        return *log;
    }
    // Made once and never destroyed: threads may still trace while the process exits.
    static TraceLog* const processLog = new TraceLog(processOptions());
    return *processLog;
}

TraceLog::Override::Override(TraceLog& log)
    : previous_(installed.exchange(&log, std::memory_order_acq_rel)) {}

TraceLog::Override::~Override() {
    installed.store(previous_, std::memory_order_release);
}

bool TraceLog::isOn() {
    if (alwaysOff_) {
        return false;
    }
    if (options_.fromEnvironment) {
        return true;
    }
    if (hasChecked_.load(std::memory_order_acquire)) {
        const auto now = options_.clock->now().time_since_epoch().count();
        const auto at = checkedAt_.load(std::memory_order_relaxed);
        if (now >= at && Clock::Duration(now - at) < switchFileInterval) {
            return checkedOn_.load(std::memory_order_relaxed);
        }
    }
    return testSwitchFile();
}

bool TraceLog::testSwitchFile() {
    std::lock_guard lock(checkedMutex_);
    const auto now = options_.clock->now().time_since_epoch().count();
    if (hasChecked_.load(std::memory_order_relaxed)) {
        const auto at = checkedAt_.load(std::memory_order_relaxed);
        if (now >= at && Clock::Duration(now - at) < switchFileInterval) {
            return checkedOn_.load(std::memory_order_relaxed);  // another thread just looked
        }
    }
    std::error_code error;
    const fs::path switchFile = flag();
    const bool on = switchFile.empty() || !fs::exists(switchFile, error);
    checkedOn_.store(on, std::memory_order_relaxed);
    checkedAt_.store(now, std::memory_order_relaxed);
    hasChecked_.store(true, std::memory_order_release);
    return on;
}

void TraceLog::set(bool on) {
    const fs::path switchFile = flag();
    if (!switchFile.empty()) {
        if (on) {
            std::error_code ignored;
            fs::remove(switchFile, ignored);
        } else {
            try {
                files::createPrivateDirectories(switchFile.parent_path());
            } catch (const std::exception&) {
                // The file below fails too, and the next test of it corrects the answer.
            }
            const int fd = ::open(switchFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    std::lock_guard lock(checkedMutex_);
    checkedOn_.store(on && !options_.isRelease, std::memory_order_relaxed);
    checkedAt_.store(options_.clock->now().time_since_epoch().count(), std::memory_order_relaxed);
    hasChecked_.store(true, std::memory_order_release);
}

void TraceLog::event(std::string_view kind, const Json& fields, std::optional<Uuid> task) {
    if (!isOn()) {
        return;
    }
    try {
        if (!fields.is_null() && !fields.is_object()) {
            return;
        }
        const auto wall = options_.wallClock();
        Json line = Json::object();
        line["t"] = Trace::timeOfDay(wall);
        line["kind"] = std::string(kind);
        line["proc"] = options_.processName;
        std::string shortTask;
        if (task) {
            shortTask = task->string().substr(0, 8);
            line["task"] = shortTask;
        }
        if (fields.is_object()) {
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                line[it.key()] = it.value();
            }
        }
        // A number that JSON cannot hold drops the event before anything else looks at it.
        if (!codec::allNumbersFinite(line)) {
            return;
        }
        Trace::redactFields(line);
        // What a person typed into a sign-in card, in whatever task's event it stands.
        TaskSecrets::redact(line);
        std::string text = dumpJson(line);
        text += '\n';
        const fs::path logFolder = folder();
        if (!logFolder.empty()) {
            append(text, logFolder / ("trace-" + Trace::day(wall) + ".jsonl"));
        }
        // The system log is readable beyond the person's own files: it learns what happened and
        // for which task, never the fields.
        if (options_.mirror) {
            options_.mirror(Trace::redact(kind), shortTask);
        }
    } catch (const std::exception&) {
        // Best effort: the event is lost, the caller never hears of it.
    }
}

void TraceLog::http(const HttpRequest& request, int status, std::string_view reply,
                    Clock::TimePoint since) {
    if (!isOn()) {
        return;
    }
    try {
        Json fields = Json::object();
        fields["method"] = request.method.empty() ? std::string("GET") : request.method;
        fields["url"] = request.url;
        fields["status"] = status;
        fields["ms"] = milliseconds(since);
        fields["sent"] = request.body.empty() ? Json(nullptr) : Trace::json(request.body);
        // A longer reply is cut before it is read, so a cut JSON reply is kept as text.
        fields["received"] = Trace::json(reply.substr(0, receivedLimit));
        event("http", fields, currentTask());
    } catch (const std::exception&) {
    }
}

void TraceLog::count(std::string_view key) {
    if (!isOn()) {
        return;
    }
    std::optional<Json> snapshot;
    try {
        std::lock_guard lock(rendersMutex_);
        const auto now = options_.wallClock();
        if (!renderSince_) {
            renderSince_ = now;
        }
        auto found = renderCounts_.find(key);
        if (found == renderCounts_.end()) {
            found = renderCounts_.emplace(std::string(key), 0).first;
        }
        ++found->second;
        if (now - *renderSince_ >= renderWindow) {
            snapshot = Json::object();
            for (const auto& [view, renders] : renderCounts_) {
                (*snapshot)[view] = renders;
            }
            renderCounts_.clear();
            renderSince_ = now;
        }
    } catch (const std::exception&) {
        return;
    }
    if (snapshot) {
        event("ui.renders", Json{{"per2s", std::move(*snapshot)}}, currentTask());
    }
}

std::int64_t TraceLog::milliseconds(Clock::TimePoint since) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock->now() - since)
        .count();
}

Clock::TimePoint TraceLog::now() const {
    return options_.clock->now();
}

fs::path TraceLog::folder() const {
    try {
        return options_.folder ? options_.folder() : fs::path();
    } catch (const std::exception&) {
        return {};  // no home folder: nowhere to write
    }
}

fs::path TraceLog::flag() const {
    const fs::path base = folder();
    return base.empty() ? base : base / ".trace-off";
}

fs::path TraceLog::file() const {
    const fs::path base = folder();
    return base.empty() ? base : base / ("trace-" + Trace::day(options_.wallClock()) + ".jsonl");
}

void TraceLog::append(std::string_view line, const fs::path& path) {
    std::lock_guard lock(writerMutex_);
    std::error_code error;
    if (!fs::exists(path, error)) {
        // The first line of a day: the moment to forget the oldest days.
        Trace::prune(folder(), options_.wallClock());
    }
    try {
        files::appendToFile(path, line);
    } catch (const std::exception&) {
        // Tracing is best effort: the event at hand is lost.
    }
}

std::optional<Uuid> TraceLog::currentTask() const {
    return options_.currentTask ? options_.currentTask() : std::nullopt;
}

}  // namespace tovin
