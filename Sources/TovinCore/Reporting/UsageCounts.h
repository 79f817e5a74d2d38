#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class HttpClient;
class TovinTask;
class UserDefaults;

// Anonymous usage counts, sent only when the person turned them on ("tovin.metrics.on"). The app
// records three events with a few properties each — "launch" at start-up, "task" when a task
// ends, "onboarding" when onboarding is finished — and they go out in batches, one JSON document
// per batch, to the maker's usage-metrics service under a random install identifier that names
// the installation and nothing else. Sending is fire and forget: a batch that fails is lost.
//
// A batch goes out 120 seconds after its first event, as soon as it holds 25 events, or when the
// app quits (`flush`). While the switch is off nothing is queued, and turning it off empties the
// queue (`discard`).
//
// Threads: every member may be called from any thread. `record` and `discard` never wait for the
// network; `flush` blocks until `send` returned for its batch, while other calls go on (events
// recorded during a send start a new batch). A batch that goes out on its own (its 120 seconds
// are up, or it reached 25 events) is sent from a sender thread, at most three sends at a time, so
// a send that waits on the network never holds back the next batch's timer. The 120-second wait
// runs on the injected clock. Destroying the object drops what is queued, stops the sends in
// flight and waits for them to return.
class UsageCounts {
  public:
    // One property's value. JSON: the bare payload; a real rounded to three decimals (halves away
    // from zero), a word cut to its first 64 characters.
    class Value {
      public:
        static Value int_(std::int64_t value) { return Value(value); }
        static Value double_(double value) { return Value(value); }
        static Value bool_(bool value) { return Value(value); }
        static Value word(std::string value) { return Value(std::move(value)); }

        using Payload = std::variant<std::int64_t, double, bool, std::string>;
        const Payload& payload() const { return payload_; }

        friend bool operator==(const Value&, const Value&) = default;

      private:
        explicit Value(Payload payload) : payload_(std::move(payload)) {}
        Payload payload_;
    };

    using Properties = std::map<std::string, Value>;

    struct Event {
        std::string name;
        std::int64_t at = 0;  // whole seconds since 1970-01-01 UTC
        Properties props;

        friend bool operator==(const Event&, const Event&) = default;
    };

    // The body of one request.
    struct Batch {
        std::string install;
        std::string version;
        std::vector<Event> events;

        friend bool operator==(const Batch&, const Batch&) = default;
    };

    // Hands one encoded batch to the service and returns when done; its outcome is ignored, and
    // it stops early when `stop` is stopped.
    using Send = std::function<void(const std::string& body, std::stop_token stop)>;

    struct Options {
        // Where the install identifier lives.
        std::shared_ptr<UserDefaults> defaults;
        // Steady time for the 120-second wait; must outlive the object.
        Clock* clock = nullptr;
        // Wall time for each event's "at".
        std::function<std::chrono::system_clock::time_point()> wallClock;
        // The app's short version; batches say "dev" when there is none.
        std::optional<std::string> version;
        Send send;
    };

    explicit UsageCounts(Options options);
    ~UsageCounts();
    UsageCounts(const UsageCounts&) = delete;
    UsageCounts& operator=(const UsageCounts&) = delete;

    // The process-wide one: the standard user defaults, the real clocks, this build's version and
    // the post to the metrics service.
    static UsageCounts& shared();

    // Queues one event when `on` (the caller's reading of `isOn`) and `name` is one of the events
    // of `allowed`, keeping only the properties that event allows.
    void record(std::string_view name, const Properties& props, bool on);
    // Sends what is queued now, when an install identifier is stored (without one the events are
    // dropped).
    void flush();
    // Drops what is queued.
    void discard();
    // Stops every send under way and every later one (the app's quit, once its wait is over).
    void stopSending() { stopSends_.request_stop(); }

    // The queued events (for tests and diagnostics).
    std::vector<Event> queued() const;

    // ---- The switch and the identifier (the user defaults, not the queue) ----

    static constexpr std::string_view onKey = "tovin.metrics.on";
    static constexpr std::string_view installKey = "tovin.metrics.install";

    // Without an argument: the app's standard user defaults.
    static bool isOn();
    static void setOn(bool on);
    static std::optional<std::string> installID();
    static void resetID();

    static bool isOn(const UserDefaults& defaults);
    // Turning the counts on for the first time also makes the install identifier.
    static void setOn(UserDefaults& defaults, bool on);
    static std::optional<std::string> installID(const UserDefaults& defaults);
    // A fresh random identifier: a UUID's canonical text in lower case.
    static void resetID(UserDefaults& defaults);

    // ---- What is sent ----

    // Each event and the properties it may carry. A task's search steps are counted under
    // "search_steps", so that "search" always names the web-search provider.
    static const std::map<std::string, std::vector<std::string>, std::less<>>& allowed();

    // The service's address: the setting "tovin.metrics.endpoint" (also as a launch argument),
    // else the maker's.
    static constexpr std::string_view endpointKey = "tovin.metrics.endpoint";
    static constexpr std::string_view defaultEndpoint = "https://metrics.tovin.app/v1/events";
    static std::string endpoint(const UserDefaults& defaults);

    // The default send: a POST of the batch as JSON to `endpoint`, through a client that keeps no
    // cookies, caches or credentials, with a 10-second idle and a 60-second total time-out.
    static Send post(std::shared_ptr<UserDefaults> defaults,
                     std::shared_ptr<const HttpClient> client);
    static std::shared_ptr<const HttpClient> makeClient();

    // The properties of the "task" event for a task that ended.
    static Properties task(const TovinTask& task, std::string_view specialist,
                           std::string_view searchProvider);
    // The tool kind of a timeline step's icon ("magnifyingglass" → "search"), if it has one.
    static std::optional<std::string_view> toolKind(const std::optional<std::string>& icon);

  private:
    // The queued events as one encoded batch, emptying the queue; none when there is nothing to
    // send.
    std::optional<std::string> takeBatch();
    // Sends the queued batch from a sender thread.
    void flushInBackground();
    void sendFromOutbox(const std::shared_ptr<std::atomic<bool>>& done);

    const Options options_;
    std::stop_source stopSends_;

    mutable std::mutex mutex_;
    std::vector<Event> queue_;
    DelayedExecutor::Handle timer_;

    // Encoded batches waiting for a sender, and the sender threads (each with its end flag).
    struct Sender {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex sendsMutex_;
    std::deque<std::string> outbox_;
    std::list<Sender> senders_;
    int sending_ = 0;

    // Last: its thread stops (and a closure in progress finishes) before the state above goes.
    std::unique_ptr<DelayedExecutor> executor_;
};

template <>
struct Codec<UsageCounts::Value> {
    static void encode(Json& out, const UsageCounts::Value& value, const CodecOptions& options);
    static UsageCounts::Value decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<UsageCounts::Event> {
    static void encode(Json& out, const UsageCounts::Event& value, const CodecOptions& options);
    static UsageCounts::Event decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<UsageCounts::Batch> {
    static void encode(Json& out, const UsageCounts::Batch& value, const CodecOptions& options);
    static UsageCounts::Batch decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
