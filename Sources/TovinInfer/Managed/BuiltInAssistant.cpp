#include "TovinInfer/Managed/BuiltInAssistant.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/ContextFit.h"
#include "TovinCore/Engine/ToolFit.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

struct BuiltInCuts {
    std::mutex mutex;
    std::map<std::size_t, std::int64_t> points;
};

BuiltInCuts& builtInCuts() {
    static BuiltInCuts cuts;
    return cuts;
}

}  // namespace

BuiltInAssistant::Budget BuiltInAssistant::budget(std::int64_t context, int maxTokens) {
    const std::int64_t answer = maxTokens < 1 ? 4096 : maxTokens;
    const std::int64_t reserve = std::min(context / 4, answer);
    return {reserve, ContextFit::characters(context - reserve)};
}

BuiltInAssistant::Fitted BuiltInAssistant::fit(const std::vector<AgentMessage>& messages,
                                               const std::vector<ToolSpec>& tools,
                                               std::int64_t context, int maxTokens) {
    const std::int64_t characters = budget(context, maxTokens).characters;
    std::string request;
    const AgentMessage::User* first = nullptr;
    for (const AgentMessage& message : messages) {
        if (const auto* user = message.as<AgentMessage::User>()) {
            if (first == nullptr) {
                first = user;
            } else {
                request += ' ';
            }
            request += user->text;
        }
    }
    std::vector<ToolSpec> kept = ToolFit::fit(tools, characters / 2, request);
    const std::size_t key = first == nullptr ? 0 : std::hash<std::string>{}(first->text);
    std::optional<std::int64_t> remembered;
    {
        const std::lock_guard lock(builtInCuts().mutex);
        const auto found = builtInCuts().points.find(key);
        if (found != builtInCuts().points.end()) {
            remembered = found->second;
        }
    }
    const std::int64_t toolCharacters = ToolFit::size(kept);
    ContextFit::Shortened shortened =
        ContextFit::shorten(messages, characters - toolCharacters, remembered);
    {
        const std::lock_guard lock(builtInCuts().mutex);
        auto& points = builtInCuts().points;
        if (points.size() > 32) {
            points.clear();
        }
        if (shortened.cutBefore) {
            points[key] = *shortened.cutBefore;
        } else {
            points.erase(key);
        }
    }
    if (kept.size() != tools.size() || toolCharacters != ToolFit::size(tools) ||
        shortened.messages.size() != messages.size()) {
        Trace::event("infer.fit",
                     Json{{"context", context},
                          {"tools", tools.size()},
                          {"kept", kept.size()},
                          {"toolChars", toolCharacters},
                          {"messages", messages.size()},
                          {"keptMessages", shortened.messages.size()}},
                     TaskScope::id());
    }
    return {std::move(shortened.messages), std::move(kept)};
}

std::vector<AgentMessage> BuiltInAssistant::opened(std::vector<AgentMessage> messages) {
    if (messages.empty() || messages.front().as<AgentMessage::System>() == nullptr) {
        return messages;
    }
    messages.insert(messages.begin() + 1, AgentMessage::user(std::string(openingText)));
    return messages;
}

std::size_t BuiltInAssistant::rememberedCuts() {
    const std::lock_guard lock(builtInCuts().mutex);
    return builtInCuts().points.size();
}

}  // namespace tovin
