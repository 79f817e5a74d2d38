#pragma once

#include <array>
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
// comes out as "•••" however it is spelled (see SecretMasker).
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
class SecretMasker;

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
    // The masker of the values held now; null while there are none.
    std::shared_ptr<const SecretMasker> masker() const;
    static std::vector<std::string> everyTasksValues();

    mutable std::mutex mutex_;
    std::vector<std::string> values_;
    std::shared_ptr<const SecretMasker> masker_;
    std::vector<SignIn> signIns_;
};

// Masks a set of values in texts, each one as "•••" wherever it stands in any of the ways a page,
// a file, a program's output or a reply may spell it:
//  - as typed, in either case (full case folding: "STRASSE" for "Straße"), and, for a value of
//    six bytes or more, with blanks or line breaks between its characters (a text that joins
//    lines, a page that breaks a word);
//  - each character as itself or escaped, in any mixture: percent-encoded (either case of hex
//    digits), "+" for a blank, JSON's escapes ("\n", "\u00f6", a surrogate pair for a character
//    beyond the first plane), HTML's character references ("&#246;", "&#xF6;", "&ouml;");
//  - its bytes in hexadecimal, either case;
//  - in base64, the standard alphabet or the address-safe one: a short value as a whole text, a
//    longer one also within a longer text (a user name and password together), where it may
//    begin at any of the three places of a group of three bytes; the characters that hold its
//    bits there go, with the one on each side that holds some of them.
// The time it takes is linear in the text's size (for values of a given length).
//
// Made once for a set of values, then used from any thread for any number of texts.
class SecretMasker {
  public:
    struct Pattern;

    explicit SecretMasker(const std::vector<std::string>& values);
    ~SecretMasker();
    SecretMasker(const SecretMasker&) = delete;
    SecretMasker& operator=(const SecretMasker&) = delete;

    bool empty() const;
    std::string mask(std::string_view text) const;
    // Every text and key of `value`, at any depth.
    void mask(Json& value) const;

  private:
    std::vector<Pattern> patterns_;
    std::array<bool, 256> begins_{};
};

// `text` with every value of `values` masked as TaskSecrets masks them.
std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values);

}  // namespace tovin
