#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/PrivacyReceipt.h"
#include "TovinCore/Task/SharedText.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TaskStep.h"
#include "TovinCore/Task/TaskUsage.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Where a task stands. The record does not restrict which state may follow which.
enum class TaskState { needsYou, running, waiting, done, failed, stopped };

// Whether a task in this state has ended for good: done, failed or stopped.
inline bool hasEnded(TaskState state) {
    return state == TaskState::done || state == TaskState::failed || state == TaskState::stopped;
}

template <>
struct EnumCases<TaskState> {
    static constexpr std::array<std::string_view, 6> names{"needsYou", "running", "waiting",
                                                           "done",     "failed",  "stopped"};
};

// One line of a task's detail log.
struct LogLine {
    Uuid id;
    Date date;
    std::string text;

    // A line with a new random identifier.
    static LogLine make(Date date, std::string text) {
        return LogLine{Uuid::random(), date, std::move(text)};
    }

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

template <>
struct Codec<LogLine> {
    static void encode(Json& out, const LogLine& value, const CodecOptions& options);
    static LogLine decode(const Json& in, const CodecOptions& options);
};

// The one value that describes a task from start to end. A plain value: the back end owns the
// live record and publishes copies; nothing in it changes by itself.
class TovinTask {
  public:
    // The longest detail log `note` keeps.
    static constexpr std::size_t maxLogLines = 300;

    TovinTask(Uuid id, std::string request, std::string title, TaskState state, SharedText status,
              std::vector<TaskStep> steps, std::optional<HelpRequest> help,
              std::vector<TaskResult> results, Date created, std::optional<PrivacyReceipt> receipt);

    const Uuid& id() const { return id_; }

    std::string request;
    std::string title;
    TaskState state;
    // Shared by the task's copies: it may hold a whole reply.
    SharedText status;
    std::vector<TaskStep> steps;
    std::optional<HelpRequest> help;
    std::vector<TaskResult> results;
    std::vector<Url> attachments;
    std::optional<Url> folder;
    std::optional<std::vector<PlanItem>> plan;
    std::optional<PrivacyReceipt> receipt;
    Date created;
    std::optional<double> worked;  // seconds of the runs that have ended
    std::optional<Date> runStarted;
    std::optional<TaskUsage> usage;
    std::optional<ContextUsage> context;
    std::optional<std::string> draft;
    std::optional<std::string> thinking;
    std::optional<std::vector<LogLine>> log;

    // Appends a detail log line, keeping the newest 300.
    void note(std::string text, Date date);
    // Closes the run in progress: adds its length (never negative) to `worked`.
    void endRun(Date date);

    friend bool operator==(const TovinTask&, const TovinTask&) = default;

  private:
    Uuid id_;
};

// From one to seven words, split at white space.
bool isValidStatusLine(std::string_view text);

template <>
struct Codec<TovinTask> {
    static void encode(Json& out, const TovinTask& value, const CodecOptions& options);
    static TovinTask decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
