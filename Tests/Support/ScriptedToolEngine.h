#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Engine/ContextLimited.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/AssistantSettings.h"

namespace tovin::test {

// A ToolCallingEngine that answers from a script: each request takes the next reply in order, and
// records what it was asked. A reply may stream pieces (text, thinking, status lines, file-writing
// progress, made with the Streaming helpers) to the bound sink from a reader thread of its own,
// finished before `respond` returns; `before` runs on that thread ahead of its piece (to move a
// manual clock). A reply may be an error to throw. Past the end of the script it throws
// std::runtime_error("script ended"). Safe from any thread.
class ScriptedToolEngine : public ToolCallingEngine, public ContextLimited {
  public:
    struct Piece {
        std::string chunk;
        std::function<void()> before = {};
    };
    struct Reply {
        AgentReply reply;
        std::vector<Piece> pieces = {};
        std::exception_ptr error = nullptr;
        // Runs on the calling thread when the request arrives (to stop the task, say).
        std::function<void()> onRequest = {};
    };
    struct Call {
        std::vector<AgentMessage> messages;
        std::vector<ToolSpec> tools;
        bool webTools = false;
        int maxTokens = 0;
        std::optional<AssistantSettings::Reasoning> reasoning;
        bool streamed = false;  // a sink was bound
    };

    explicit ScriptedToolEngine(std::optional<std::int64_t> context = std::nullopt)
        : context_(context) {}

    void add(Reply reply);
    // A reply in words, and one with calls.
    void say(std::string text);
    void call(std::vector<ToolCall> calls, std::optional<std::string> text = std::nullopt);
    template <class E>
    void fail(E error) {
        add(Reply{.reply = {}, .error = std::make_exception_ptr(std::move(error))});
    }

    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override;
    std::optional<std::int64_t> contextLimit() const override { return context_; }

    std::vector<Call> calls() const;
    std::size_t left() const;

  private:
    std::optional<std::int64_t> context_;
    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Call> calls_;
};

}  // namespace tovin::test
