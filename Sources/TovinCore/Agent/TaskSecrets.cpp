#include "TovinCore/Agent/TaskSecrets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <utility>

#include "TovinCore/Agent/TaskScope.h"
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

// How many sets hold a value: while none does, redaction costs one load.
std::atomic<int>& secretSetsHolding() {
    static std::atomic<int> count{0};
    return count;
}

int secretHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool secretWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Matches one value at one place of a text, each of its bytes written as itself, as a percent
// escape, as "+" for a blank, or as JSON escapes it. Two spellings begin alike only for "%" and
// "\", so failures are remembered by place to keep the search linear.
class SecretMatch {
  public:
    SecretMatch(std::string_view text, std::string_view value) : text_(text), value_(value) {}

    // Where a match that begins at `at` ends, if there is one.
    std::optional<std::size_t> from(std::size_t at) {
        failed_.clear();
        return step(at, 0);
    }

  private:
    // Straight on while each byte has one spelling here; a search only where two begin alike.
    std::optional<std::size_t> step(std::size_t at, std::size_t done) {
        for (;;) {
            if (done == value_.size()) {
                return at;
            }
            if (at >= text_.size() || (!failed_.empty() && failed_.contains({at, done}))) {
                return std::nullopt;
            }
            std::size_t ends[3];
            const std::size_t count = spellings(at, static_cast<unsigned char>(value_[done]), ends);
            if (count == 0) {
                return std::nullopt;
            }
            if (count == 1) {
                at = ends[0];
                ++done;
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (auto end = step(ends[i], done + 1)) {
                    return end;
                }
            }
            failed_.insert({at, done});
            return std::nullopt;
        }
    }

    // Where each spelling of `byte` that begins at `at` ends.
    std::size_t spellings(std::size_t at, unsigned char byte, std::size_t (&ends)[3]) const {
        std::size_t count = 0;
        const std::size_t left = text_.size() - at;
        const char first = text_[at];
        if (static_cast<unsigned char>(first) == byte) {
            ends[count++] = at + 1;
        }
        if (first == '%' && left >= 3) {
            const int high = secretHexDigit(text_[at + 1]);
            const int low = secretHexDigit(text_[at + 2]);
            if (high >= 0 && low >= 0 && high * 16 + low == byte) {
                ends[count++] = at + 3;
            }
        }
        if (first == '+' && byte == ' ') {
            ends[count++] = at + 1;
        }
        if (first == '\\' && left >= 2) {
            const char escaped = text_[at + 1];
            const bool same = (byte == '"' || byte == '\\' || byte == '/') && escaped == byte;
            const bool named = (byte == '\n' && escaped == 'n') ||
                               (byte == '\r' && escaped == 'r') ||
                               (byte == '\t' && escaped == 't') ||
                               (byte == '\b' && escaped == 'b') || (byte == '\f' && escaped == 'f');
            if (same || named) {
                ends[count++] = at + 2;
            } else if (escaped == 'u' && left >= 6 && byte < 0x80) {
                int code = 0;
                bool hex = true;
                for (std::size_t i = 2; i < 6 && hex; ++i) {
                    const int digit = secretHexDigit(text_[at + i]);
                    hex = digit >= 0;
                    code = code * 16 + digit;
                }
                if (hex && code == byte) {
                    ends[count++] = at + 6;
                }
            }
        }
        return count;
    }

    std::string_view text_;
    std::string_view value_;
    std::set<std::pair<std::size_t, std::size_t>> failed_;
};

// Whether the text at `at` may begin a spelling of `value`.
bool secretMayBegin(char c, std::string_view value) {
    const char first = value.front();
    return c == first || c == '%' || c == '\\' || (c == '+' && first == ' ');
}

void secretApplyToJson(Json& value, const std::vector<std::string>& values, int depth) {
    if (depth > 1024) {
        return;
    }
    if (value.is_string()) {
        value = maskSecretValues(value.get_ref<const std::string&>(), values);
    } else if (value.is_object()) {
        Json masked = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json member = std::move(it.value());
            secretApplyToJson(member, values, depth + 1);
            masked[maskSecretValues(it.key(), values)] = std::move(member);
        }
        value = std::move(masked);
    } else if (value.is_array()) {
        for (Json& element : value) {
            secretApplyToJson(element, values, depth + 1);
        }
    }
}

std::shared_ptr<TaskSecrets> secretsFor(std::optional<Uuid> task) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return nullptr;
    }
    if (!task) {
        task = TaskScope::id();
    }
    return task ? TaskSecrets::find(*task) : nullptr;
}

std::string secretSiteFolded(std::string_view site) {
    return text::lowercased(text::trimWhitespaceAndNewlines(site));
}

std::string secretOriginHost(std::string_view origin) {
    const auto url = Url::parse(origin);
    return url && !url->host().empty() ? text::canonicalHost(url->host()) : std::string();
}

}  // namespace

std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values) {
    if (values.empty() || text.empty()) {
        return std::string(text);
    }
    std::vector<std::string_view> ordered(values.begin(), values.end());
    // The longer of two overlapping values wins.
    std::sort(ordered.begin(), ordered.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    std::vector<SecretMatch> matches;
    matches.reserve(ordered.size());
    for (std::string_view value : ordered) {
        matches.emplace_back(text, value);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::optional<std::size_t> end;
        for (std::size_t v = 0; v < ordered.size() && !end; ++v) {
            const std::string_view value = ordered[v];
            if (value.empty() || !secretMayBegin(text[at], value)) {
                continue;
            }
            end = matches[v].from(at);
            if (end && value.size() < TaskSecrets::shortestAnywhere &&
                ((at > 0 && secretWordByte(text[at - 1])) ||
                 (*end < text.size() && secretWordByte(text[*end])))) {
                end.reset();
            }
        }
        if (!end) {
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out.append(TaskSecrets::mask);
        at = *end;
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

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
    std::shared_ptr<TaskSecrets> gone;
    {
        SecretRegistry& registry = secretRegistry();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.sets.find(task);
        if (found == registry.sets.end()) {
            return;
        }
        gone = std::move(found->second);
        registry.sets.erase(found);
    }
    std::lock_guard lock(gone->mutex_);
    if (!gone->values_.empty()) {
        secretSetsHolding().fetch_sub(1, std::memory_order_acq_rel);
        gone->values_.clear();
    }
}

std::string TaskSecrets::redact(std::string_view text, std::optional<Uuid> task) {
    const auto set = secretsFor(task);
    return set ? set->apply(text) : std::string(text);
}

void TaskSecrets::redact(Json& value, std::optional<Uuid> task) {
    if (const auto set = secretsFor(task)) {
        set->apply(value);
    }
}

std::vector<ChatTurn> TaskSecrets::redacted(std::vector<ChatTurn> turns) {
    const auto set = secretsFor(std::nullopt);
    if (!set) {
        return turns;
    }
    const std::vector<std::string> values = set->values();
    for (ChatTurn& turn : turns) {
        turn.content = maskSecretValues(turn.content, values);
    }
    return turns;
}

std::vector<AgentMessage> TaskSecrets::redacted(const std::vector<AgentMessage>& messages) {
    const auto set = secretsFor(std::nullopt);
    if (!set) {
        return messages;
    }
    const std::vector<std::string> values = set->values();
    const auto mask = [&](const std::string& text) { return maskSecretValues(text, values); };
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

std::vector<std::string> TaskSecrets::everyTasksValues() {
    std::vector<std::shared_ptr<TaskSecrets>> sets;
    {
        SecretRegistry& registry = secretRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, set] : registry.sets) {
            sets.push_back(set);
        }
    }
    std::vector<std::string> values;
    for (const auto& set : sets) {
        for (std::string& value : set->values()) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::string TaskSecrets::redactAll(std::string_view text) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return std::string(text);
    }
    return maskSecretValues(text, everyTasksValues());
}

void TaskSecrets::redactAll(Json& value) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return;
    }
    const std::vector<std::string> values = everyTasksValues();
    if (!values.empty()) {
        secretApplyToJson(value, values, 0);
    }
}

void TaskSecrets::add(std::string_view value) {
    if (value.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (std::find(values_.begin(), values_.end(), value) != values_.end()) {
        return;
    }
    if (values_.empty()) {
        secretSetsHolding().fetch_add(1, std::memory_order_acq_rel);
    }
    values_.emplace_back(value);
}

bool TaskSecrets::empty() const {
    std::lock_guard lock(mutex_);
    return values_.empty();
}

std::vector<std::string> TaskSecrets::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::string TaskSecrets::apply(std::string_view text) const {
    return maskSecretValues(text, values());
}

void TaskSecrets::apply(Json& value) const {
    const std::vector<std::string> held = values();
    if (!held.empty()) {
        secretApplyToJson(value, held, 0);
    }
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
