#include "TovinCore/Reporting/UsageCounts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "TovinCore/Task/TovinTask.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

constexpr std::size_t batchSize = 25;
constexpr auto batchWait = std::chrono::seconds(120);
constexpr std::size_t longestWord = 64;
// Sends that may wait on the network at once; later batches wait for one of them.
constexpr int mostSendsInFlight = 3;

}  // namespace

// ---- JSON --------------------------------------------------------------------------------------

void Codec<UsageCounts::Value>::encode(Json& out, const UsageCounts::Value& value,
                                       const CodecOptions& options) {
    struct Encode {
        Json& out;
        const CodecOptions& options;
        void operator()(std::int64_t number) const { out = number; }
        void operator()(double number) const {
            // Three decimals keep the body small; std::round takes halves away from zero.
            Codec<double>::encode(out, std::round(number * 1000) / 1000, options);
        }
        void operator()(bool flag) const { out = flag; }
        void operator()(const std::string& word) const { out = text::prefix(word, longestWord); }
    };
    std::visit(Encode{out, options}, value.payload());
}

UsageCounts::Value Codec<UsageCounts::Value>::decode(const Json& in, const CodecOptions& options) {
    if (in.is_boolean()) {
        return UsageCounts::Value::bool_(in.get<bool>());
    }
    if (in.is_number_integer()) {
        return UsageCounts::Value::int_(Codec<std::int64_t>::decode(in, options));
    }
    if (in.is_number_float()) {
        return UsageCounts::Value::double_(in.get<double>());
    }
    if (in.is_string()) {
        return UsageCounts::Value::word(in.get<std::string>());
    }
    codec::typeMismatch("a number, a boolean or a string", in);
}

void Codec<UsageCounts::Event>::encode(Json& out, const UsageCounts::Event& value,
                                       const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("name", value.name);
    w.required("at", value.at);
    w.required("props", value.props);
}

UsageCounts::Event Codec<UsageCounts::Event>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return UsageCounts::Event{
        .name = r.required<std::string>("name"),
        .at = r.required<std::int64_t>("at"),
        .props = r.required<UsageCounts::Properties>("props"),
    };
}

void Codec<UsageCounts::Batch>::encode(Json& out, const UsageCounts::Batch& value,
                                       const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("install", value.install);
    w.required("version", value.version);
    w.required("events", value.events);
}

UsageCounts::Batch Codec<UsageCounts::Batch>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return UsageCounts::Batch{
        .install = r.required<std::string>("install"),
        .version = r.required<std::string>("version"),
        .events = r.required<std::vector<UsageCounts::Event>>("events"),
    };
}

// ---- The queue ---------------------------------------------------------------------------------

UsageCounts::UsageCounts(Options options)
    : options_(std::move(options)), executor_(std::make_unique<DelayedExecutor>(*options_.clock)) {}

UsageCounts::~UsageCounts() {
    stopSends_.request_stop();
    executor_.reset();  // nothing new reaches the outbox
    std::list<Sender> senders;
    {
        std::lock_guard lock(sendsMutex_);
        senders.swap(senders_);
    }
    // Joined here, outside the lock their loops take, before the state they use goes.
    senders.clear();
}

UsageCounts& UsageCounts::shared() {
    static UsageCounts* const counts = [] {
        auto defaults = UserDefaults::standard();
        Options options;
        options.defaults = defaults;
        options.clock = &SystemClock::shared();
        options.wallClock = [] { return std::chrono::system_clock::now(); };
        options.version = BuildInfo::main().shortVersion;
        options.send = post(defaults, makeClient());
        // Never destroyed: the app shell flushes it while the process quits.
        return new UsageCounts(std::move(options));
    }();
    return *counts;
}

void UsageCounts::record(std::string_view name, const Properties& props, bool on) {
    if (!on) {
        return;
    }
    const auto& table = allowed();
    const auto event = table.find(name);
    if (event == table.end()) {
        return;
    }
    Properties kept;
    for (const auto& [key, value] : props) {
        if (std::find(event->second.begin(), event->second.end(), key) != event->second.end()) {
            kept.emplace(key, value);
        }
    }
    const auto since1970 = options_.wallClock().time_since_epoch();
    Event recorded{
        .name = std::string(name),
        .at = std::chrono::duration_cast<std::chrono::seconds>(since1970).count(),
        .props = std::move(kept),
    };

    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(recorded));
    if (queue_.size() >= batchSize) {
        executor_->schedule(Clock::Duration::zero(), [this] { flushInBackground(); });
    } else if (!timer_.pending()) {
        // The first event of a batch sets its clock.
        timer_ = executor_->schedule(batchWait, [this] { flushInBackground(); });
    }
}

std::optional<std::string> UsageCounts::takeBatch() {
    // Read before the lock: the defaults may touch the disk.
    const std::optional<std::string> install = installID(*options_.defaults);
    std::vector<Event> events;
    {
        std::lock_guard lock(mutex_);
        timer_.cancel();
        timer_ = {};
        if (queue_.empty()) {
            return std::nullopt;
        }
        events.swap(queue_);
    }
    if (!install) {
        return std::nullopt;  // nobody to send them for: the events are lost
    }
    try {
        return encodeJsonText(Batch{
            .install = *install,
            .version = options_.version.value_or("dev"),
            .events = std::move(events),
        });
    } catch (const EncodingError&) {
        return std::nullopt;
    }
}

void UsageCounts::flush() {
    const auto body = takeBatch();
    if (!body) {
        return;
    }
    try {
        options_.send(*body, stopSends_.get_token());
    } catch (const std::exception&) {
        // Fire and forget: nothing is retried or put back.
    }
}

void UsageCounts::flushInBackground() {
    auto body = takeBatch();
    if (!body) {
        return;
    }
    std::lock_guard lock(sendsMutex_);
    if (stopSends_.stop_requested()) {
        return;
    }
    outbox_.push_back(std::move(*body));
    // Forget the senders that have ended, then start one more when there is room.
    senders_.remove_if([](const Sender& sender) { return sender.done->load(); });
    if (sending_ < mostSendsInFlight) {
        ++sending_;
        auto done = std::make_shared<std::atomic<bool>>(false);
        senders_.push_back(Sender{done, std::jthread([this, done] { sendFromOutbox(done); })});
    }
}

void UsageCounts::sendFromOutbox(const std::shared_ptr<std::atomic<bool>>& done) {
    for (;;) {
        std::string body;
        {
            std::lock_guard lock(sendsMutex_);
            if (outbox_.empty() || stopSends_.stop_requested()) {
                --sending_;
                done->store(true);
                return;
            }
            body = std::move(outbox_.front());
            outbox_.pop_front();
        }
        try {
            options_.send(body, stopSends_.get_token());
        } catch (const std::exception&) {
            // Fire and forget: nothing is retried or put back.
        }
    }
}

void UsageCounts::discard() {
    std::lock_guard lock(mutex_);
    timer_.cancel();
    timer_ = {};
    queue_.clear();
}

std::vector<UsageCounts::Event> UsageCounts::queued() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

// ---- The switch and the identifier -------------------------------------------------------------

bool UsageCounts::isOn() {
    return isOn(*UserDefaults::standard());
}

void UsageCounts::setOn(bool on) {
    setOn(*UserDefaults::standard(), on);
}

std::optional<std::string> UsageCounts::installID() {
    return installID(*UserDefaults::standard());
}

void UsageCounts::resetID() {
    resetID(*UserDefaults::standard());
}

bool UsageCounts::isOn(const UserDefaults& defaults) {
    return defaults.boolean(std::string(onKey));
}

void UsageCounts::setOn(UserDefaults& defaults, bool on) {
    defaults.trySet(std::string(onKey), on);
    if (on && !installID(defaults)) {
        resetID(defaults);
    }
}

std::optional<std::string> UsageCounts::installID(const UserDefaults& defaults) {
    return defaults.string(std::string(installKey));
}

void UsageCounts::resetID(UserDefaults& defaults) {
    defaults.trySet(std::string(installKey), text::lowercased(Uuid::random().string()));
}

// ---- What is sent ------------------------------------------------------------------------------

const std::map<std::string, std::vector<std::string>, std::less<>>& UsageCounts::allowed() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"launch", {"macos", "chip", "memory_gb", "language", "thinks", "assistant", "search"}},
        {"task",
         {"outcome",      "seconds", "steps",      "tools",    "search",      "search_steps",
          "page",         "browser", "files",      "commands", "apps",        "skills",
          "replies",      "read",    "wrote",      "cost",     "on_this_mac", "assistant",
          "used_browser", "project", "specialist", "approved", "declined",    "approval_kinds"}},
        {"onboarding", {"step", "tried_sample", "news"}},
    };
    return table;
}

std::string UsageCounts::endpoint(const UserDefaults& defaults) {
    return defaults.string(std::string(endpointKey)).value_or(std::string(defaultEndpoint));
}

std::shared_ptr<const HttpClient> UsageCounts::makeClient() {
    HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(10);
    return std::make_shared<const HttpClient>(std::move(options));
}

UsageCounts::Send UsageCounts::post(std::shared_ptr<UserDefaults> defaults,
                                    std::shared_ptr<const HttpClient> client) {
    return [defaults = std::move(defaults), client = std::move(client)](const std::string& body,
                                                                        std::stop_token stop) {
        HttpRequest request;
        request.method = "POST";
        request.url = endpoint(*defaults);
        request.headers.set("Content-Type", "application/json");
        request.body = body;
        request.totalTimeout = std::chrono::seconds(60);
        try {
            (void)client->send(request, std::move(stop));
        } catch (const std::exception&) {
            // The answer, its status and any failure are all ignored.
        }
    };
}

std::optional<std::string_view> UsageCounts::toolKind(const std::optional<std::string>& icon) {
    static const std::map<std::string, std::string_view, std::less<>> kinds{
        {"magnifyingglass", "search"},
        {"doc.text.magnifyingglass", "page"},
        {"safari", "browser"},
        {"cursorarrow.click", "browser"},
        {"doc.text", "files"},
        {"doc.badge.plus", "files"},
        {"tablecells", "files"},
        {"trash", "files"},
        {"arrow.down.circle", "files"},
        {"folder", "files"},
        {"terminal", "commands"},
        {"wand.and.stars", "skills"},
        {"app.connected.to.app.below.fill", "apps"},
        {"puzzlepiece.extension", "apps"},
        {"macwindow", "apps"},
    };
    if (!icon) {
        return std::nullopt;
    }
    const auto found = kinds.find(*icon);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
}

UsageCounts::Properties UsageCounts::task(const TovinTask& task, std::string_view specialist,
                                          std::string_view searchProvider) {
    std::int64_t steps = 0;
    std::map<std::string, std::int64_t> kinds;
    std::int64_t approved = 0;
    std::int64_t declined = 0;
    std::set<std::string> approvalKinds;
    for (const TaskStep& step : task.steps) {
        if (step.sender == TaskStep::Sender::assistant) {
            ++steps;
            if (const auto kind = toolKind(step.icon)) {
                ++kinds[std::string(*kind)];
            }
        }
        if (step.decision) {
            ++(step.decision->approved ? approved : declined);
            approvalKinds.emplace(caseName(step.decision->kind));
        }
    }
    std::int64_t tools = 0;
    for (const auto& [kind, count] : kinds) {
        tools += count;
    }

    Properties props{
        {"outcome", Value::word(std::string(caseName(task.state)))},
        {"seconds", Value::double_(task.worked.value_or(0))},
        {"steps", Value::int_(steps)},
        {"tools", Value::int_(tools)},
        {"used_browser", Value::bool_(kinds.contains("browser"))},
        {"project", Value::bool_(task.folder.has_value())},
        {"specialist", Value::word(std::string(specialist))},
        {"search", Value::word(std::string(searchProvider))},
        {"approved", Value::int_(approved)},
        {"declined", Value::int_(declined)},
    };
    if (!approvalKinds.empty()) {
        std::string joined;
        for (const std::string& kind : approvalKinds) {
            joined += joined.empty() ? kind : "," + kind;
        }
        props.emplace("approval_kinds", Value::word(std::move(joined)));
    }
    for (const auto& [kind, count] : kinds) {
        // The provider's name stays under "search"; the count of search steps has a key of its
        // own instead of writing over it.
        props.insert_or_assign(kind == "search" ? "search_steps" : kind, Value::int_(count));
    }
    if (task.usage) {
        props.emplace("replies", Value::int_(task.usage->replies));
        props.emplace("read", Value::int_(task.usage->read));
        props.emplace("wrote", Value::int_(task.usage->wrote));
        props.emplace("on_this_mac", Value::bool_(task.usage->onThisComputer));
        props.emplace("assistant", Value::word(task.usage->assistant));
        if (task.usage->cost) {
            props.emplace("cost", Value::double_(*task.usage->cost));
        }
    }
    return props;
}

}  // namespace tovin
