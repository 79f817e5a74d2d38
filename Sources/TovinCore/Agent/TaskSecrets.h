#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/SecretMasker.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class AgentMessage;
struct ChatTurn;

// What the person typed into a sign-in card (user name and password), which must never be shown
// to a model or written anywhere, and where each sign-in went. The one home of redaction by
// value: every text built for a model and every writer of a file or a stored row (the
// trajectory, the trace, the journal, the memory's episodes, recipes, exports) passes its text
// through here, and each value comes out as "•••" however it is spelled (see SecretMasker).
//
// A value of fewer than six bytes is masked only where it stands alone (no ASCII letter or digit
// right before or after it), so that a short user name does not eat every word that holds it;
// longer values are masked wherever they stand.
//
// The values are the run's: a value given in one task is masked in every task of the run, the
// ones that come later included (a later task on the same site may be shown the password the
// site keeps on file), from the sign-in until the process ends. They live in memory only and
// nothing of them is ever written. What a task keeps of its own is where its sign-ins went;
// `forget` drops that when the task is removed, and the values stay the run's.
//
// Threads: every operation may be called from any thread. The registry, the run's values and
// each set guard themselves; no lock is held while a caller's text is masked.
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
    // Drops the task's set: the task is gone. Its values stay the run's.
    static void forget(const Uuid& task);
    // Drops every set and every value: the run is over (a test that plays one ends with it).
    static void forgetRun();

    // The masker of the run's values; null while the run holds none.
    static std::shared_ptr<const SecretMasker> masker();
    // `text` with the run's values masked; unchanged while it holds none.
    static std::string redact(std::string_view text);
    // Every text and key of `value`, at any depth, likewise.
    static void redact(Json& value);
    // The same for a text or record of `task`: every task's are masked with the run's values.
    static std::string redact(std::string_view text, const Uuid& task);
    static void redact(Json& value, const Uuid& task);
    // The texts of a conversation, likewise.
    static std::vector<ChatTurn> redacted(std::vector<ChatTurn> turns);
    static std::vector<AgentMessage> redacted(const std::vector<AgentMessage>& messages);

    TaskSecrets() = default;
    TaskSecrets(const TaskSecrets&) = delete;
    TaskSecrets& operator=(const TaskSecrets&) = delete;

    // Adds a value given in this task to the run's; an empty one adds nothing.
    void add(std::string_view value);

    // Remembers a sign-in given in this task.
    void remember(SignIn signIn);
    // The origin of an earlier sign-in of this task for the same site (its name, folded, equals
    // `site`) or on the same host, when that origin is not `origin`; else nothing.
    std::optional<std::string> otherOrigin(std::string_view site, std::string_view origin) const;

  private:
    mutable std::mutex mutex_;
    std::vector<SignIn> signIns_;
};

}  // namespace tovin
