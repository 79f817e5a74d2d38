#include <nlohmann/json.hpp>
#include <thread>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Planners/ToolPlanner/LoopGuard.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/TurnState.h"
#include "TovinDaemon/Web/PageCache.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

constexpr int kResearchToolTurns = 6;
constexpr int kResearchEnoughAfter = 4;

std::optional<std::string> researchFindings(const AgentReply& reply) {
    if (!reply.text) {
        return std::nullopt;
    }
    return ToolPlanner::plainAnswer(*reply.text);
}

}  // namespace

std::string ToolPlanner::lookInto(const ToolCall& call, std::string_view request,
                                  std::stop_token stop) const {
    nlohmann::json arguments = tryParseJson(call.arguments).value_or(nlohmann::json());
    if (!arguments.is_object()) {
        arguments = nlohmann::json::object();
    }
    const auto questionValue = arguments.find("question");
    const std::string question = text::trimWhitespaceAndNewlines(
        questionValue != arguments.end() && questionValue->is_string()
            ? questionValue->get<std::string>()
            : std::string());
    if (question.empty()) {
        return "research needs a question.";
    }
    const Clock::TimePoint since = Trace::now();
    if (Narration::sink()) {
        const auto status = arguments.find("status");
        Narration::say(TaskEvent::status(
            PlanParser::shortStatus(status != arguments.end() && status->is_string()
                                        ? std::optional(status->get<std::string>())
                                        : std::optional<std::string>("Looking into it"))));
    }
    const std::optional<std::string> findings = helper(question, request, stop);
    narrateFinishedStep("Looked into it", "text.magnifyingglass",
                        question + "\n\n" + findings.value_or("Nothing found."));
    Trace::event(
        "time.tool",
        [&] {
            return nlohmann::json{{"tool", "research"}, {"ms", Trace::milliseconds(since)}};
        },
        TaskScope::id());
    return ToolPrompts::helperResult(question, findings);
}

std::optional<std::string> ToolPlanner::helper(const std::string& question,
                                               std::string_view request,
                                               std::stop_token stop) const {
    std::vector<AgentMessage> messages = blankStart(ToolPrompts::helperTask(question, request));
    const std::vector<ToolSpec> offer =
        tools({}, commands_, browsing_, ownChrome_, webSearch_, denied_, false);
    const std::optional<std::int64_t> context = contextLimit();
    LoopGuard guard;
    int lookUps = 0;
    // A stop is the person's, not a failed engine: it leaves the side conversation at once.
    const auto respond = [&](const std::vector<ToolSpec>& tools,
                             bool webTools) -> std::optional<AgentReply> {
        try {
            return engine_->respond(TaskSecrets::redacted(messages), tools, webTools, 0, stop);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            return std::nullopt;
        }
    };

    for (int turn = 0;; ++turn) {
        const Clock::TimePoint since = Trace::now();
        const std::optional<AgentReply> reply = respond(offer, webSearch_);
        if (!reply) {
            return std::nullopt;
        }
        Trace::event(
            "assistant.turn.reply",
            [&] {
                nlohmann::json names = nlohmann::json::array();
                for (const ToolCall& call : reply->calls) {
                    names.push_back(call.name);
                }
                return nlohmann::json{
                    {"helper", true},
                    {"ms", Trace::milliseconds(since)},
                    {"calls", names},
                    {"usage",
                     reply->usage ? nlohmann::json(reply->usage->summary()) : nlohmann::json()}};
            },
            TaskScope::id());
        if (reply->usage) {
            Narration::say(TaskEvent::usage(*reply->usage));
            turnTraceLine("helper: ", *reply);
        }
        if (reply->webSearches >= 1) {
            narrateFinishedStep(
                reply->webSearches == 1
                    ? std::string("Searched the web")
                    : "Searched the web " + std::to_string(reply->webSearches) + " times",
                "magnifyingglass", std::nullopt);
        }
        if (reply->calls.empty()) {
            return researchFindings(*reply);
        }
        messages.push_back(
            AgentMessage::assistant(reply->text, reply->calls, reply->reasoningDetails));

        const std::size_t count = reply->calls.size();
        std::vector<std::optional<std::string>> ready(count);
        for (std::size_t i = 0; i < count; ++i) {
            const ToolCall& call = reply->calls[i];
            if (webSearch_ || (call.name != "web_search" && call.name != "web_fetch")) {
                ready[i] = std::string(ToolPrompts::helperOnly);
                continue;
            }
            switch (guard.check(call)) {
                case LoopGuard::Verdict::proceed:
                    break;
                case LoopGuard::Verdict::warn:
                    ready[i] = ToolPrompts::repeated(call.name);
                    break;
                case LoopGuard::Verdict::stop:
                    ready[i] = std::string(ToolPrompts::wrapUp);
                    break;
            }
        }
        // The look-ups of one reply run at once; each thread carries the task's context, so its
        // trace events and narration belong to the task. Results are kept by index, so the
        // answers go back in call order whatever order the threads end in.
        std::vector<std::string> results(count);
        std::vector<std::exception_ptr> failures(count);
        {
            std::vector<std::jthread> running;
            for (std::size_t i = 0; i < count; ++i) {
                if (ready[i]) {
                    results[i] = *ready[i];
                    continue;
                }
                running.push_back(TaskContext::spawn([&, i] {
                    try {
                        results[i] = lookUp(reply->calls[i], context, pages_.get(), request,
                                            search_.get(), stop);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                }));
            }
        }
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::string content = std::move(results[i]);
            if (!ready[i] && ++lookUps >= kResearchEnoughAfter) {
                content += "\n\n" + std::string(ToolPrompts::helperEnough);
            }
            messages.push_back(AgentMessage::tool(reply->calls[i].id, std::move(content)));
        }
        if (turn == kResearchToolTurns - 1) {
            messages.push_back(AgentMessage::user(std::string(ToolPrompts::wrapUp)));
            const std::optional<AgentReply> closing = respond({}, false);
            if (!closing) {
                return std::nullopt;
            }
            return researchFindings(*closing);
        }
    }
}

}  // namespace tovin
