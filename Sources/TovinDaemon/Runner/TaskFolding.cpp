#include "TovinDaemon/Runner/TaskFolding.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"

namespace tovin::TaskFolding {

namespace {

// The pieces of `text` between single blanks (U+0020 only), empty ones dropped.
std::vector<std::string_view> foldBlankPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// A whole decimal number with an optional sign, and nothing else.
std::optional<std::int64_t> foldWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t foldSearchesOf(const TaskStep& step) {
    if (step.icon != "magnifyingglass" || !step.text.starts_with("Searched the web")) {
        return 0;
    }
    const auto pieces = foldBlankPieces(step.text);
    if (pieces.size() >= 4) {
        if (const auto count = foldWholeNumber(pieces[3])) {
            return *count;
        }
    }
    return 1;
}

void foldEndRun(TovinTask& task, Date now) {
    task.draft.reset();
    task.thinking.reset();
    task.help.reset();
    task.endRun(now);
}

}  // namespace

PrivacyReceipt receipt(const TovinTask& task, bool online) {
    PrivacyReceipt result = task.receipt.value_or(PrivacyReceipt{});
    std::int64_t searches = 0;
    for (const auto& step : task.steps) {
        // A step that claims absurd numbers must not overflow the sum.
        if (__builtin_add_overflow(searches, foldSearchesOf(step), &searches)) {
            searches = foldSearchesOf(step) > 0 ? std::numeric_limits<std::int64_t>::max()
                                                : std::numeric_limits<std::int64_t>::min();
        }
    }
    result.webSearches = searches;
    // A page the planner read for itself left the computer as surely as a search did.
    for (const auto& step : task.steps) {
        if (step.icon == "doc.text.magnifyingglass" && step.text == "Read a web page" &&
            step.detail) {
            if (const auto url = Url::parse(*step.detail)) {
                result.record(ComputerAction::open(*url), std::nullopt);
            }
        }
    }
    result.onlineAssistant = online;
    return result;
}

void apply(TovinTask& task, std::optional<std::vector<TaskResult>>& found, const TaskEvent& event,
           Date now, bool online) {
    if (hasEnded(task.state)) {
        return;
    }
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, TaskEvent::Status>) {
                task.status = value.text;
            } else if constexpr (std::is_same_v<Case, TaskEvent::Step>) {
                task.steps.push_back(value.step);
                task.draft.reset();
                task.thinking.reset();
                if (value.step.sender == TaskStep::Sender::assistant) {
                    task.note(
                        value.step.status == TaskStep::Status::failed
                            ? formatText(loc("Step: %@ (didn\u2019t work)"), {value.step.text})
                            : formatText(loc("Step: %@"), {value.step.text}),
                        now);
                }
            } else if constexpr (std::is_same_v<Case, TaskEvent::Plan>) {
                task.plan = value.items;
            } else if constexpr (std::is_same_v<Case, TaskEvent::Receipt>) {
                task.receipt = value.receipt;
            } else if constexpr (std::is_same_v<Case, TaskEvent::Found>) {
                found = value.results;
            } else if constexpr (std::is_same_v<Case, TaskEvent::Usage>) {
                if (!task.usage) {
                    task.usage = TaskUsage(value.usage.assistant, value.usage.onThisComputer);
                }
                task.usage->add(value.usage);
                task.note(value.usage.summary(), now);
            } else if constexpr (std::is_same_v<Case, TaskEvent::Context>) {
                task.context = value.usage;
            } else if constexpr (std::is_same_v<Case, TaskEvent::Log>) {
                task.note(value.text, now);
            } else if constexpr (std::is_same_v<Case, TaskEvent::Draft>) {
                if (value.text) {
                    task.draft = value.text;
                }
            } else if constexpr (std::is_same_v<Case, TaskEvent::Thinking>) {
                task.thinking = value.text;
            } else if constexpr (std::is_same_v<Case, TaskEvent::NeedsHelp>) {
                // Waiting for the person is the approvals' and help requests' business.
            } else if constexpr (std::is_same_v<Case, TaskEvent::Finished>) {
                std::vector<TaskResult> results = value.results;
                if (found) {
                    results.insert(results.end(), found->begin(), found->end());
                    found.reset();
                }
                task.state = TaskState::done;
                task.status = value.summary;
                // A run that produced nothing keeps what an earlier run of the task produced.
                if (!results.empty() || task.results.empty()) {
                    task.results = std::move(results);
                }
                foldEndRun(task, now);
                task.receipt = receipt(task, online);
            } else if constexpr (std::is_same_v<Case, TaskEvent::Failed>) {
                task.draft.reset();
                task.thinking.reset();
                task.note(formatText(loc("Couldn\u2019t finish: %@"), {value.reason}), now);
                task.state = TaskState::failed;
                task.status = value.reason;
                foldEndRun(task, now);
                task.receipt = receipt(task, online);
            } else if constexpr (std::is_same_v<Case, TaskEvent::Stopped>) {
                task.state = TaskState::stopped;
                task.status = loc("Stopped");
                foldEndRun(task, now);
            }
        },
        event.value());
}

}  // namespace tovin::TaskFolding
