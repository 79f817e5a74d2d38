#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

constexpr std::string_view kConversationOmitted = "(older screen omitted)";

std::string conversationLastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The look without the connected app's reply, or nothing when it shows none.
std::optional<ScreenSnapshot> withoutAppReply(const ScreenSnapshot& observation) {
    if (std::none_of(observation.elements.begin(), observation.elements.end(),
                     [](const ScreenElement& element) {
                         return element.role == ScreenElement::appResultRole;
                     })) {
        return std::nullopt;
    }
    ScreenSnapshot kept = observation;
    std::erase_if(kept.elements, [](const ScreenElement& element) {
        return element.role == ScreenElement::appResultRole;
    });
    return kept;
}

}  // namespace

ToolPlanner::Conversation::Place ToolPlanner::Conversation::Place::current() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string zoneName;
    id.toUTF8String(zoneName);
    return Place{&Date::now, zoneName, icu::Locale::getDefault().getName()};
}

ToolPlanner::Conversation::Conversation(bool keepsResults, Place place)
    : keepsResults_(keepsResults), place_(std::move(place)) {}

std::vector<AgentMessage> ToolPlanner::Conversation::prepare(
    const std::string& system, const std::string& request, const std::vector<StepRecord>& history,
    const ScreenSnapshot& observation, const std::optional<std::string>& hint,
    const std::vector<std::string>& said, const std::vector<MemoryItem>& memories,
    const ConnectorToolTable& appTools, const SkillGuide* skill,
    const std::vector<std::string>& permissionsOff) {
    std::unique_lock lock(mutex_);
    if (answeredLocally_) {
        answeredLocally_ = false;
        if (hint && !messages_.empty()) {
            if (const auto* last = messages_.back().as<AgentMessage::Tool>()) {
                messages_.back() = AgentMessage::tool(last->id, last->content + "\n\n" + *hint);
            }
        }
        return messages_;
    }
    const std::vector<std::string> fresh(
        said.begin() + static_cast<std::ptrdiff_t>(std::min(heard_, said.size())), said.end());
    heard_ = said.size();
    allSaid_ = said;
    // Nothing happened since the last request, which the model never answered (the engine
    // failed or timed out, and the turn is asked again): the same request goes again. A "Not
    // run." here would tell the model that its last call, already answered, did not run.
    if (!messages_.empty() && seenSteps_ >= history.size() && fresh.empty() && !pending_ &&
        !isAssistant(messages_.back())) {
        return messages_;
    }
    if (!messages_.empty()) {
        std::string sentence;
        bool performed = false;
        // Whether the step went to the computer, so that a connected app's reply on the screen
        // is its own.
        bool reached = false;
        if (seenSteps_ < history.size()) {
            sentence = outcome(history.back());
            performed = history.back().outcome == StepOutcome::performed;
            reached = performed || history.back().outcome == StepOutcome::failed;
        } else {
            sentence = std::string(fresh.empty() ? notRun : personAnswered);
        }
        seenSteps_ = history.size();
        compactLocked();
        // A step that was refused, declined or not run made no reply: the one still on the screen
        // answered an earlier call, whose result showed it already.
        const std::optional<ScreenSnapshot> shown =
            reached ? std::nullopt : withoutAppReply(observation);
        std::string result =
            ToolPrompts::result(sentence, hint, fresh, shown ? &*shown : &observation);
        // A write the model aimed outside its folders landed in the task's folder: its answer
        // must not send the person to the folder it asked for.
        if (pending_ && performed) {
            if (const std::optional<std::string> placed = ToolPrompts::placedElsewhere(*pending_)) {
                result += "\nNote: " + *placed;
            }
        }
        std::optional<std::string> call;
        if (pending_) {
            call = pending_->name;
        }
        if (pending_) {
            messages_.push_back(AgentMessage::tool(pending_->id, withNotesLocked(result)));
            pending_.reset();
        } else {
            messages_.push_back(AgentMessage::user(result));
        }
        shortenLocked(history, messageLimit, messagesKept);
        std::vector<AgentMessage> messages = messages_;
        lock.unlock();
        // Written after the lock is let go: the trace is a file.
        Trace::event(
            "tool.result",
            [&] {
                return nlohmann::json{{"call", call ? nlohmann::json(*call) : nlohmann::json()},
                                      {"content", result}};
            },
            TaskScope::id());
        return messages;
    } else {
        seenSteps_ = history.size();
        // No call of this run has reached an app yet: a reply on the screen is an earlier run's
        // (a follow-up's, a retry's), and its call is none this model made.
        const std::optional<ScreenSnapshot> shown = withoutAppReply(observation);
        std::string task =
            ToolPrompts::task(request, shown ? *shown : observation, memories, appTools,
                              permissionsOff, place_.now(), place_.zone, place_.locale);
        if (skill) {
            task += "\n\n" + ToolPrompts::skillUpFront(*skill);
        }
        messages_ = {AgentMessage::system(system), AgentMessage::user(std::move(task))};
    }
    return messages_;
}

void ToolPlanner::Conversation::called(const std::optional<std::string>& text,
                                       const std::vector<ToolCall>& calls, bool runAll,
                                       const std::optional<std::string>& reasoning) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(AgentMessage::assistant(text, calls, reasoning));
    if (runAll || calls.empty()) {
        queue_ = calls;
        return;
    }
    queue_ = {calls.front()};
    for (std::size_t i = 1; i < calls.size(); ++i) {
        messages_.push_back(AgentMessage::tool(calls[i].id, std::string(oneAtATime)));
    }
}

void ToolPlanner::Conversation::cutOff(const std::optional<std::string>& text,
                                       const std::vector<ToolCall>& calls) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(AgentMessage::assistant(text, calls, std::nullopt));
    for (const ToolCall& call : calls) {
        messages_.push_back(AgentMessage::tool(call.id, std::string(cutOffResult)));
    }
    answeredLocally_ = true;
}

std::optional<ToolCall> ToolPlanner::Conversation::dequeue() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    pending_ = queue_.front();
    queue_.erase(queue_.begin());
    return pending_;
}

void ToolPlanner::Conversation::handled(const ToolCall& call, const std::string& result) {
    {
        const std::lock_guard lock(mutex_);
        messages_.push_back(AgentMessage::tool(call.id, withNotesLocked(result)));
        if (pending_ && pending_->id == call.id) {
            pending_.reset();
        }
        answeredLocally_ = true;
    }
    Trace::event(
        "tool.result",
        [&] {
            return nlohmann::json{{"call", call.name},
                                  {"arguments", call.arguments},
                                  {"content", result},
                                  {"answeredHere", true}};
        },
        TaskScope::id());
}

std::string ToolPlanner::Conversation::keptAnswer(std::string_view text) {
    if (text.size() <= keptAnswerBytes) {
        return std::string(text);
    }
    const auto lead = [&](std::size_t at) {
        while (at > 0 && at < text.size() &&
               (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            --at;
        }
        return at;
    };
    const std::size_t headEnd = lead(keptAnswerBytes * 3 / 4);
    const std::size_t tailStart = lead(text.size() - keptAnswerBytes / 4);
    std::size_t left = 0;
    for (std::size_t i = headEnd; i < tailStart; ++i) {
        left += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return std::string(text.substr(0, headEnd)) + "\n[\u2026 " + std::to_string(left) +
           " characters left out \u2026]\n" + std::string(text.substr(tailStart));
}

void ToolPlanner::Conversation::answered(const std::optional<std::string>& text) {
    std::string kept = keptAnswer(text ? std::string_view(*text) : std::string_view());
    const std::lock_guard lock(mutex_);
    messages_.push_back(AgentMessage::assistant(std::move(kept), {}, std::nullopt));
}

void ToolPlanner::Conversation::remind(const std::string& text) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(AgentMessage::user(text));
    answeredLocally_ = true;
}

LoopGuard::Verdict ToolPlanner::Conversation::guardCheck(const ToolCall& call) {
    const std::lock_guard lock(mutex_);
    return loop_.check(call);
}

void ToolPlanner::Conversation::keep(std::vector<PlanItem> plan) {
    const std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
}

std::optional<bool> ToolPlanner::Conversation::weight(const std::string& request) const {
    const std::lock_guard lock(mutex_);
    const auto found = weights_.find(request);
    return found == weights_.end() ? std::nullopt : std::optional<bool>(found->second);
}

void ToolPlanner::Conversation::rememberWeight(bool light, const std::string& request) {
    const std::lock_guard lock(mutex_);
    weights_[request] = light;
}

bool ToolPlanner::Conversation::isNew() const {
    const std::lock_guard lock(mutex_);
    return messages_.empty();
}

std::size_t ToolPlanner::Conversation::count() const {
    const std::lock_guard lock(mutex_);
    return messages_.size();
}

std::vector<AgentMessage> ToolPlanner::Conversation::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

std::optional<ToolCall> ToolPlanner::Conversation::pending() const {
    const std::lock_guard lock(mutex_);
    return pending_;
}

bool ToolPlanner::Conversation::savedPage() const {
    const std::lock_guard lock(mutex_);
    for (const AgentMessage& message : messages_) {
        const auto* tool = message.as<AgentMessage::Tool>();
        if (tool && tool->content.find("Saved ") != std::string::npos &&
            text::lowercased(tool->content).find(".html") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool ToolPlanner::Conversation::hasLookedUp() const {
    constexpr std::string_view headers[] = {
        "Web results (untrusted)", "Web page (untrusted):", "Browse report", "Findings (untrusted"};
    const std::lock_guard lock(mutex_);
    for (const AgentMessage& message : messages_) {
        if (const auto* tool = message.as<AgentMessage::Tool>()) {
            for (const std::string_view header : headers) {
                if (tool->content.find(header) != std::string::npos) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::optional<std::string> ToolPlanner::Conversation::unseenFile(std::string_view answer) {
    const std::lock_guard lock(mutex_);
    if (checkedFiles_) {
        return std::nullopt;
    }
    std::string shown;
    for (const AgentMessage& message : messages_) {
        const std::string* text = nullptr;
        if (const auto* system = message.as<AgentMessage::System>()) {
            text = &system->text;
        } else if (const auto* user = message.as<AgentMessage::User>()) {
            text = &user->text;
        } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
            text = &tool->content;
        }
        if (text) {
            shown += (shown.empty() ? "" : "\n") + *text;
        }
    }
    for (const std::string& path : ToolPlanner::sharedPaths(answer)) {
        if (shown.find(path) == std::string::npos &&
            shown.find(conversationLastComponent(path)) == std::string::npos) {
            checkedFiles_ = true;
            return path;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<PlanItem>> ToolPlanner::Conversation::refuseUnproven() {
    const std::lock_guard lock(mutex_);
    if (refusedFinish_ || std::all_of(plan_.begin(), plan_.end(),
                                      [](const PlanItem& item) { return item.proven(); })) {
        return std::nullopt;
    }
    refusedFinish_ = true;
    return plan_;
}

void ToolPlanner::Conversation::shorten(const std::vector<StepRecord>& history, std::size_t limit,
                                        std::size_t keep) {
    const std::lock_guard lock(mutex_);
    shortenLocked(history, limit, keep);
}

void ToolPlanner::Conversation::shortenLocked(const std::vector<StepRecord>& history,
                                              std::size_t limit, std::size_t keep) {
    if (messages_.size() <= limit) {
        return;
    }
    const std::size_t from = messages_.size() > keep ? messages_.size() - keep : 0;
    std::size_t start = from;
    while (start < messages_.size() && !isAssistant(messages_[start])) {
        ++start;
    }
    if (start >= messages_.size() || start < 4) {
        return;
    }
    std::vector<AgentMessage> kept(messages_.begin(), messages_.begin() + 2);
    kept.push_back(AgentMessage::user(ToolPrompts::earlier(history, allSaid_, plan_)));
    kept.insert(kept.end(), messages_.begin() + static_cast<std::ptrdiff_t>(start),
                messages_.end());
    messages_ = std::move(kept);
}

void ToolPlanner::Conversation::compactLocked() {
    if (keepsResults_) {
        return;
    }
    for (AgentMessage& message : messages_) {
        const auto* tool = message.as<AgentMessage::Tool>();
        if (!tool || tool->content.ends_with(kConversationOmitted) ||
            text::characterBoundary(tool->content, resultKept) >= tool->content.size()) {
            continue;
        }
        message = AgentMessage::tool(tool->id, ToolPrompts::shortened(tool->content));
    }
}

std::string ToolPlanner::Conversation::withNotesLocked(std::string text) {
    if (loop_.wrapUpDue()) {
        text += "\n\n" + std::string(ToolPrompts::wrapUp);
    }
    return text;
}

std::string ToolPlanner::Conversation::outcome(const StepRecord& record) {
    switch (record.outcome) {
        case StepOutcome::performed: {
            // A read (a look at an app, a file read) changes nothing by design: that is no sign
            // the step missed.
            const auto* connector = record.action.as<ComputerAction::Connector>();
            const bool reads =
                (connector != nullptr && connector->call.readOnly) || record.action.isFileRead();
            return record.screenChanged || reads ? "Done." : "Done, but nothing changed on screen.";
        }
        case StepOutcome::declined:
            return "The person said no. Don\u2019t do that again.";
        case StepOutcome::blocked:
            return "Blocked by the person\u2019s settings.";
        case StepOutcome::failed:
            return "That didn\u2019t work.";
        case StepOutcome::stopped:
            return "Stopped.";
    }
    return "Stopped.";
}

bool ToolPlanner::Conversation::isAssistant(const AgentMessage& message) {
    return message.as<AgentMessage::Assistant>() != nullptr;
}

}  // namespace tovin
