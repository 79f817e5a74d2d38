#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Trace/TraceLog.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class AgentMessage;
struct HttpRequest;

// The app's diagnostic trace: one JSON object per line in one file per UTC day
// ("trace-2025-03-09.jsonl") in the logs folder, for developers who follow what the app sends and
// receives while a task runs. Any code in the process records an event with a dotted kind and a
// dictionary of fields:
//
//     Trace::event("web.fetch", {{"url", url}, {"status", status}});
//     Trace::event("assistant.turn.request", [&] { return costlyFields(); });  // built only when
//     on
//
// The trace is always off in test runs and in release builds; otherwise `TOVIN_TRACE` (any value)
// turns it on, and without it the switch file ".trace-off" in the logs folder turns it off.
//
// A line is compact JSON with sorted keys and "/" not escaped: "t" (UTC time of day with
// milliseconds), "kind", "proc", "task" (the first 8 characters of the task's identifier, when
// given) and the caller's fields, which win over those four. Secrets never reach the file: the
// event is redacted before it is serialised, so every line stays one JSON object whatever its
// values hold. A field is masked by its name where the name means a credential (password,
// client_secret, access_token, api_key, Authorization, Cookie…; not a key press's "key" nor a
// count under "token"); every text is masked where a credential's name announces a value inside
// it (query and form parameters, header lines, JSON that did not parse, at any level of escaping)
// and wherever it is shaped like a service key or a bearer credential; a text that holds JSON is
// parsed and redacted as JSON; addresses lose their user information; and every value a person
// typed into a sign-in card of a task still known (TaskSecrets) becomes "•••", however it is
// encoded. The system log gets only
// the event's kind and task, never its fields. Files stay private (0600) and last three days.
//
// Every operation may be called from any thread and never fails towards the caller: tracing is
// best effort, and a failure loses at most the event at hand. All forward to TraceLog::current().
class Trace {
  public:
    Trace() = delete;

    static bool isOn();
    // Turns the switch file off (on = true deletes it) or on, here at once and in other processes
    // that share the folder within a second. A test run, a release build or `TOVIN_TRACE` still
    // win.
    static void set(bool on);

    // Writes one event when the trace is on. `fields` must be a JSON object (or null); a value JSON
    // cannot hold (a number that is not finite) drops the whole event.
    static void event(std::string_view kind, const Json& fields,
                      std::optional<Uuid> task = std::nullopt);
    // The same, with the fields built only when the trace is on.
    template <class MakeFields>
    requires std::invocable<MakeFields&>
    static void event(std::string_view kind, MakeFields&& makeFields,
                      std::optional<Uuid> task = std::nullopt) {
        if (!isOn()) {
            return;
        }
        event(kind, std::invoke(makeFields), task);
    }

    // The "http" event of one exchange: "method", "url", "status", "ms", "sent" (the body as JSON,
    // or as text when it is not JSON; null without a body) and "received" (the first 200,000 bytes
    // of the reply, likewise), tagged with the current task. `since` comes from `now()`, taken
    // before the request went out.
    static void http(const HttpRequest& request, int status, std::string_view reply,
                     Clock::TimePoint since);

    // Whole milliseconds from `since` (a `now()` reading) to now on the steady clock.
    static std::int64_t milliseconds(Clock::TimePoint since);
    static Clock::TimePoint now();

    // The bytes as parsed JSON when they hold a JSON object or array, else as text (ill-formed
    // UTF-8 replaced by U+FFFD).
    static Json json(std::string_view bytes);

    // Counts one render of the view `key`; writes "ui.renders" with the counts of the window (its
    // field "per2s") when a render comes two seconds or more after the window began.
    static void count(std::string_view key);

    // The trace form of a conversation message, for callers that trace requests to models.
    static Json describe(const AgentMessage& message);

    static bool isRelease();
    static std::filesystem::path folder();
    static std::filesystem::path flag();
    static std::filesystem::path file();

    // Deletes the trace files of `folder` dated before three calendar days before `now` (local
    // calendar; the date compared is the cutoff's UTC date). The cutoff day's file and every other
    // name stay. Errors are ignored.
    static void prune(const std::filesystem::path& folder,
                      std::chrono::system_clock::time_point now);

    // The UTC date of `time` as the day's file names it ("2025-03-09"), and its UTC time of day
    // as a line's "t" gives it ("14:03:22.507").
    static std::string day(std::chrono::system_clock::time_point time);
    static std::string timeOfDay(std::chrono::system_clock::time_point time);

    // Masks one text as an event's texts are masked: JSON inside it is redacted as JSON; values
    // announced by a credential's name ("client_secret=…", "\"password\": \"…\"",
    // "Authorization: Basic …" at a line's start) and every run shaped like a service key ("sk-…",
    // "sk-ant-…", "AIza…", "gsk_…", "Bearer …") become "‹key›"; "https://user:pass@host" loses
    // "user:pass@".
    static std::string redact(std::string_view text);
    // Redacts a JSON value at any depth: a member whose name means a credential is masked (text
    // always, numbers only under names that hold nothing else), every text as by `redact`, every
    // key by shape.
    static void redactFields(Json& value);
    // Whether a JSON field or header of this name holds a credential: "password", "client_secret",
    // "code_verifier", "Authorization", "Cookie", "X-Api-Key", "access_token", "token"… but not
    // "key", "sort_key", "max_tokens" or "next_page_token".
    static bool isSecretName(std::string_view name);

    // The text that replaces whatever is masked.
    static constexpr std::string_view mask = "\u2039key\u203A";
};

}  // namespace tovin
