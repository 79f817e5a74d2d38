#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Engine/ReplyUsage.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/PrivacyReceipt.h"
#include "TovinCore/Task/SharedText.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TaskStep.h"

namespace tovin {

// What the agent loop reports while it works on a task, and how it ends. The task runner folds
// every event into the task's record, in the order the events were made. Kept in memory only:
// never stored or sent as JSON. A plain value.
class TaskEvent {
  public:
    struct Status {  // the task's current status line
        std::string text;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Step {  // one line for the timeline
        TaskStep step;
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct Plan {
        std::vector<PlanItem> items;
        friend bool operator==(const Plan&, const Plan&) = default;
    };
    struct Receipt {  // what has left the computer so far
        PrivacyReceipt receipt;
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };
    struct Found {  // the results produced so far
        std::vector<TaskResult> results;
        friend bool operator==(const Found&, const Found&) = default;
    };
    struct Usage {  // one assistant reply
        ReplyUsage usage;
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    struct Context {
        ContextUsage usage;
        friend bool operator==(const Context&, const Context&) = default;
    };
    struct Log {  // a line for the detail log
        std::string text;
        friend bool operator==(const Log&, const Log&) = default;
    };
    struct Draft {  // the reply being written; none leaves the earlier draft
        // A draft carries at most the reply's first `shownBytes`: more than a view shows of a
        // reply while it is written (its beginning, until it is whole), so that a long reply is
        // not copied whole into every draft, every copy of the task and every view.
        static constexpr std::size_t shownBytes = 128 * 1024;
        std::optional<std::string> text;
        friend bool operator==(const Draft&, const Draft&) = default;
    };
    struct Thinking {  // the model's thinking being written; none clears it
        std::optional<std::string> text;
        friend bool operator==(const Thinking&, const Thinking&) = default;
    };
    struct NeedsHelp {
        HelpRequest request;
        friend bool operator==(const NeedsHelp&, const NeedsHelp&) = default;
    };
    struct Finished {
        SharedText summary;  // the reply: shared with the record it ends
        std::vector<TaskResult> results;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        std::string reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };

    using Value = std::variant<Status, Step, Plan, Receipt, Found, Usage, Context, Log, Draft,
                               Thinking, NeedsHelp, Finished, Failed, Stopped>;

    static constexpr std::array<std::string_view, 14> caseNames{
        "status", "step",  "plan",     "receipt",   "found",    "usage",  "context",
        "log",    "draft", "thinking", "needsHelp", "finished", "failed", "stopped"};

    TaskEvent(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    TaskEvent(Case&& value) : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose

    static TaskEvent status(std::string text) { return Status{std::move(text)}; }
    static TaskEvent step(TaskStep step) { return Step{std::move(step)}; }
    static TaskEvent plan(std::vector<PlanItem> items) { return Plan{std::move(items)}; }
    static TaskEvent receipt(PrivacyReceipt receipt) { return Receipt{std::move(receipt)}; }
    static TaskEvent found(std::vector<TaskResult> results) { return Found{std::move(results)}; }
    static TaskEvent usage(ReplyUsage usage) { return Usage{std::move(usage)}; }
    static TaskEvent context(ContextUsage usage) { return Context{std::move(usage)}; }
    static TaskEvent log(std::string text) { return Log{std::move(text)}; }
    static TaskEvent draft(std::optional<std::string> text) { return Draft{std::move(text)}; }
    static TaskEvent thinking(std::optional<std::string> text) { return Thinking{std::move(text)}; }
    static TaskEvent needsHelp(HelpRequest request) { return NeedsHelp{std::move(request)}; }
    static TaskEvent finished(SharedText summary, std::vector<TaskResult> results = {}) {
        return Finished{std::move(summary), std::move(results)};
    }
    static TaskEvent failed(std::string reason) { return Failed{std::move(reason)}; }
    static TaskEvent stopped() { return Stopped{}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    std::string_view caseName() const { return caseNames[value_.index()]; }

    // `finished`, `failed` and `stopped`: the run is over.
    bool isFinal() const;
    // `status`, `draft` and `thinking`: shown at once, never worth a journal write.
    bool isTransient() const;

    friend bool operator==(const TaskEvent&, const TaskEvent&) = default;

  private:
    Value value_;
};

}  // namespace tovin
