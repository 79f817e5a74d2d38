#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class AgentMessage;
struct ChatTurn;

// What a task holds that must never be shown to a model or written anywhere: the values the
// person typed into a sign-in card (user name and password), and where each sign-in went. The one
// home of redaction by value: every text built for a model and every writer of a task's files
// (the trajectory, the trace, the journal, exports) passes its text through here, and each value
// comes out as "•••" — whole, or percent-encoded, or form-encoded ("+" for a blank), or escaped
// as JSON escapes it, in any mixture and with either case of hex digits.
//
// A value of fewer than six bytes is masked only where it stands alone (no ASCII letter or digit
// right before or after it), so that a short user name does not eat every word that holds it;
// longer values are masked wherever they stand.
//
// The sets live in memory only, one per task, from the task's first sign-in until the task is
// forgotten (`forget`, when the runner removes it) or the process ends; nothing of them is ever
// written. Code inside a task finds its set through the task-local TaskScope; writers that know
// the task pass its id.
//
// Threads: every operation may be called from any thread. The registry and each set guard
// themselves; no lock is held while a caller's text is redacted beyond the copy of the values.
class TaskSecrets {
  public:
    // What stands where a value was.
    static constexpr std::string_view mask = "\u2022\u2022\u2022";
    // Values shorter than this are masked only where they stand alone.
    static constexpr std::size_t shortestAnywhere = 6;

    // A sign-in the person gave through the card: the site as the task named it, and the origin
    // (scheme, host and port) the password went to.
    struct SignIn {
        std::string site;
        std::string origin;
        friend bool operator==(const SignIn&, const SignIn&) = default;
    };

    // The task's set, made on first use.
    static std::shared_ptr<TaskSecrets> of(const Uuid& task);
    // The task's set, or null when it has none.
    static std::shared_ptr<TaskSecrets> find(const Uuid& task);
    // Drops the task's set: the task is gone.
    static void forget(const Uuid& task);

    // `text` with the values of `task` (the task bound by TaskScope when none is given) masked;
    // unchanged when that task holds none.
    static std::string redact(std::string_view text, std::optional<Uuid> task = std::nullopt);
    // Every text and key of `value`, at any depth, likewise.
    static void redact(Json& value, std::optional<Uuid> task = std::nullopt);
    // The texts of a conversation, likewise (the current task's values).
    static std::vector<ChatTurn> redacted(std::vector<ChatTurn> turns);
    static std::vector<AgentMessage> redacted(const std::vector<AgentMessage>& messages);
    // With the values of every task: for what all tasks share (the trace).
    static std::string redactAll(std::string_view text);
    static void redactAll(Json& value);

    TaskSecrets() = default;
    TaskSecrets(const TaskSecrets&) = delete;
    TaskSecrets& operator=(const TaskSecrets&) = delete;

    // Adds a value; an empty one adds nothing.
    void add(std::string_view value);
    bool empty() const;
    std::string apply(std::string_view text) const;
    void apply(Json& value) const;

    // Remembers a sign-in given in this task.
    void remember(SignIn signIn);
    // The origin of an earlier sign-in of this task for the same site (its name, folded, equals
    // `site`) or on the same host, when that origin is not `origin`; else nothing.
    std::optional<std::string> otherOrigin(std::string_view site, std::string_view origin) const;

  private:
    std::vector<std::string> values() const;
    static std::vector<std::string> everyTasksValues();

    mutable std::mutex mutex_;
    std::vector<std::string> values_;
    std::vector<SignIn> signIns_;
};

// `text` with every value of `values` masked as TaskSecrets masks them.
std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values);

}  // namespace tovin
