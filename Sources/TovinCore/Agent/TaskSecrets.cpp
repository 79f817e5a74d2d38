#include "TovinCore/Agent/TaskSecrets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/HostName.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

struct SecretRegistry {
    std::mutex mutex;
    std::map<Uuid, std::shared_ptr<TaskSecrets>> sets;
};

SecretRegistry& secretRegistry() {
    static SecretRegistry registry;
    return registry;
}

// The values of the run, and the masker made of them.
struct SecretRun {
    std::mutex mutex;
    std::vector<std::string> values;
    std::shared_ptr<const SecretMasker> masker;
    // Whether there are any: while there are none, masking costs one load.
    std::atomic<bool> holds{false};
};

SecretRun& secretRun() {
    static SecretRun run;
    return run;
}

std::string secretSiteFolded(std::string_view site) {
    return text::lowercased(text::trimWhitespaceAndNewlines(site));
}

std::string secretOriginHost(std::string_view origin) {
    const auto url = Url::parse(origin);
    return url && !url->host().empty() ? text::canonicalHost(url->host()) : std::string();
}

}  // namespace

std::shared_ptr<TaskSecrets> TaskSecrets::of(const Uuid& task) {
    SecretRegistry& registry = secretRegistry();
    std::lock_guard lock(registry.mutex);
    std::shared_ptr<TaskSecrets>& set = registry.sets[task];
    if (!set) {
        set = std::make_shared<TaskSecrets>();
    }
    return set;
}

std::shared_ptr<TaskSecrets> TaskSecrets::find(const Uuid& task) {
    SecretRegistry& registry = secretRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sets.find(task);
    return found == registry.sets.end() ? nullptr : found->second;
}

void TaskSecrets::forget(const Uuid& task) {
    SecretRegistry& registry = secretRegistry();
    std::lock_guard lock(registry.mutex);
    registry.sets.erase(task);
}

void TaskSecrets::forgetRun() {
    {
        SecretRegistry& registry = secretRegistry();
        std::lock_guard lock(registry.mutex);
        registry.sets.clear();
    }
    SecretRun& run = secretRun();
    std::lock_guard lock(run.mutex);
    run.values.clear();
    run.masker.reset();
    run.holds.store(false, std::memory_order_release);
}

std::shared_ptr<const SecretMasker> TaskSecrets::masker() {
    SecretRun& run = secretRun();
    if (!run.holds.load(std::memory_order_acquire)) {
        return nullptr;
    }
    std::lock_guard lock(run.mutex);
    return run.masker;
}

std::string TaskSecrets::redact(std::string_view text) {
    const std::shared_ptr<const SecretMasker> held = masker();
    return held ? held->mask(text) : std::string(text);
}

void TaskSecrets::redact(Json& value) {
    if (const std::shared_ptr<const SecretMasker> held = masker()) {
        held->mask(value);
    }
}

std::string TaskSecrets::redact(std::string_view text, const Uuid&) {
    return redact(text);
}

void TaskSecrets::redact(Json& value, const Uuid&) {
    redact(value);
}

std::vector<ChatTurn> TaskSecrets::redacted(std::vector<ChatTurn> turns) {
    if (const std::shared_ptr<const SecretMasker> held = masker()) {
        for (ChatTurn& turn : turns) {
            turn.content = held->mask(turn.content);
        }
    }
    return turns;
}

std::vector<AgentMessage> TaskSecrets::redacted(const std::vector<AgentMessage>& messages) {
    const std::shared_ptr<const SecretMasker> held = masker();
    if (!held) {
        return messages;
    }
    const auto mask = [&](const std::string& text) { return held->mask(text); };
    std::vector<AgentMessage> out;
    out.reserve(messages.size());
    for (const AgentMessage& message : messages) {
        if (const auto* system = message.as<AgentMessage::System>()) {
            out.push_back(AgentMessage::system(mask(system->text)));
        } else if (const auto* user = message.as<AgentMessage::User>()) {
            out.push_back(AgentMessage::user(mask(user->text)));
        } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
            out.push_back(AgentMessage::tool(tool->id, mask(tool->content)));
        } else {
            AgentMessage::Assistant turn = std::get<AgentMessage::Assistant>(message.value());
            if (turn.text) {
                turn.text = mask(*turn.text);
            }
            for (ToolCall& call : turn.calls) {
                call.arguments = mask(call.arguments);
            }
            out.emplace_back(std::move(turn));
        }
    }
    return out;
}

void TaskSecrets::add(std::string_view value) {
    if (value.empty()) {
        return;
    }
    SecretRun& run = secretRun();
    std::lock_guard lock(run.mutex);
    if (std::find(run.values.begin(), run.values.end(), value) != run.values.end()) {
        return;
    }
    run.values.emplace_back(value);
    run.masker = std::make_shared<const SecretMasker>(run.values);
    run.holds.store(true, std::memory_order_release);
}

void TaskSecrets::remember(SignIn signIn) {
    std::lock_guard lock(mutex_);
    signIns_.erase(std::remove(signIns_.begin(), signIns_.end(), signIn), signIns_.end());
    signIns_.push_back(std::move(signIn));
}

std::optional<std::string> TaskSecrets::otherOrigin(std::string_view site,
                                                    std::string_view origin) const {
    const std::string name = secretSiteFolded(site);
    const std::string host = secretOriginHost(origin);
    std::lock_guard lock(mutex_);
    for (auto it = signIns_.rbegin(); it != signIns_.rend(); ++it) {
        if (it->origin == origin) {
            continue;
        }
        const bool sameSite = !name.empty() && secretSiteFolded(it->site) == name;
        const bool sameHost = !host.empty() && secretOriginHost(it->origin) == host;
        if (sameSite || sameHost) {
            return it->origin;
        }
    }
    return std::nullopt;
}

}  // namespace tovin
