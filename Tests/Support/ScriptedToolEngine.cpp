#include "Support/ScriptedToolEngine.h"

#include <stdexcept>
#include <thread>

#include "TovinCore/Engine/Streaming.h"

namespace tovin::test {

void ScriptedToolEngine::add(Reply reply) {
    const std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

void ScriptedToolEngine::say(std::string text) {
    add(Reply{.reply = AgentReply(std::move(text), {}, 0, 0)});
}

void ScriptedToolEngine::call(std::vector<ToolCall> calls, std::optional<std::string> text) {
    add(Reply{.reply = AgentReply(std::move(text), std::move(calls), 0, 0)});
}

AgentReply ScriptedToolEngine::respond(const std::vector<AgentMessage>& messages,
                                       const std::vector<ToolSpec>& tools, bool webTools,
                                       int maxTokens, std::stop_token) {
    const std::shared_ptr<const Streaming::Sink> sink = Streaming::onText();
    Reply next;
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(Call{messages, tools, webTools, maxTokens, ReasoningOverride::current(),
                              sink != nullptr});
        if (replies_.empty()) {
            throw std::runtime_error("script ended");
        }
        next = std::move(replies_.front());
        replies_.pop_front();
    }
    if (next.onRequest) {
        next.onRequest();
    }
    if (sink && !next.pieces.empty()) {
        std::thread reader([&] {
            for (const Piece& piece : next.pieces) {
                if (piece.before) {
                    piece.before();
                }
                (*sink)(piece.chunk);
            }
        });
        reader.join();
    }
    if (next.error) {
        std::rethrow_exception(next.error);
    }
    return next.reply;
}

std::vector<ScriptedToolEngine::Call> ScriptedToolEngine::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t ScriptedToolEngine::left() const {
    const std::lock_guard lock(mutex_);
    return replies_.size();
}

}  // namespace tovin::test
