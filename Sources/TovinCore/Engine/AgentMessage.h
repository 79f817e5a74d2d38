#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovinCore/Engine/ToolCall.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One message of a tool-calling conversation.
class AgentMessage {
  public:
    struct System {
        std::string text;
        friend bool operator==(const System&, const System&) = default;
    };
    // What the planner puts before the model on the task's behalf.
    struct User {
        std::string text;
        friend bool operator==(const User&, const User&) = default;
    };
    // A model turn.
    struct Assistant {
        std::optional<std::string> text;  // visible text, if any
        std::vector<ToolCall> calls;
        // The service's reasoning details as JSON text, for services that want them sent back
        // (the online engine sends them as "reasoning_details").
        std::optional<std::string> reasoning;
        friend bool operator==(const Assistant&, const Assistant&) = default;
    };
    // The output of one tool call, answering the call with the same id.
    struct Tool {
        std::string id;
        std::string content;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    using Value = std::variant<System, User, Assistant, Tool>;

    AgentMessage(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

    static AgentMessage system(std::string text) { return AgentMessage(System{std::move(text)}); }
    static AgentMessage user(std::string text) { return AgentMessage(User{std::move(text)}); }
    static AgentMessage assistant(std::optional<std::string> text, std::vector<ToolCall> calls,
                                  std::optional<std::string> reasoning = std::nullopt) {
        return AgentMessage(Assistant{std::move(text), std::move(calls), std::move(reasoning)});
    }
    static AgentMessage tool(std::string id, std::string content) {
        return AgentMessage(Tool{std::move(id), std::move(content)});
    }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const AgentMessage&, const AgentMessage&) = default;

  private:
    Value value_;
};

template <>
struct Codec<AgentMessage> {
    static void encode(Json& out, const AgentMessage& value, const CodecOptions& options);
    static AgentMessage decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
