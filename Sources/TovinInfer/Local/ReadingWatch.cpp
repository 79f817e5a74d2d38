#include "TovinInfer/Local/ReadingWatch.h"

#include <algorithm>
#include <chrono>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/EngineLine.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

constexpr std::int64_t kReadingLineFrom = 1500;

struct ReadRateStore {
    std::mutex lock;
    std::optional<double> value;
};

ReadRateStore& readRateStore() {
    static ReadRateStore store;
    return store;
}

std::int64_t watchInteger(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return 0;
    }
    return it->get<std::int64_t>();
}

std::optional<std::string> watchString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

ReadingWatch::ReadingWatch(std::string base, std::optional<std::string> key,
                           std::shared_ptr<const HttpClient> session, Clock& clock)
    : base_(std::move(base)),
      key_(std::move(key)),
      session_(std::move(session)),
      clock_(clock),
      started_(clock.now()),
      task_(TaskScope::id()) {
    while (!base_.empty() && base_.back() == '/') {
        base_.pop_back();
    }
}

std::optional<double> ReadingWatch::readRate() {
    std::lock_guard guard(readRateStore().lock);
    return readRateStore().value;
}

void ReadingWatch::setReadRate(std::optional<double> rate) {
    std::lock_guard guard(readRateStore().lock);
    readRateStore().value = rate;
}

void ReadingWatch::run(const TextSink& onText, std::stop_token stop) {
    while (!stop.stop_requested()) {
        clock_.sleepFor(std::chrono::milliseconds(500), stop);
        if (stop.stop_requested()) {
            return;
        }
        const auto request = current(stop);
        if (!request) {
            continue;
        }
        if (const auto text = update(*request)) {
            onText(Streaming::status(*text));
        }
    }
}

std::optional<Json> ReadingWatch::current(std::stop_token stop) {
    try {
        HttpRequest request;
        request.url = base_ + "/slots";
        request.idleTimeout = std::chrono::seconds(1);
        request.totalTimeout = std::chrono::seconds(1);
        if (key_) {
            request.headers.set("Authorization", "Bearer " + *key_);
        }
        const HttpResponse response = session_->send(request, stop);
        return ReadingWatch::request(tryParseJson(response.body).value_or(Json()));
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<Json> ReadingWatch::request(const Json& slots) {
    if (!slots.is_array()) {
        return std::nullopt;
    }
    for (const Json& slot : slots) {
        if (!slot.is_object()) {
            return std::nullopt;
        }
        const auto busy = slot.find("is_processing");
        if (busy == slot.end() || !busy->is_boolean() || !busy->get<bool>()) {
            continue;
        }
        std::int64_t written = 0;
        if (const auto next = slot.find("next_token");
            next != slot.end() && next->is_array() && !next->empty() && next->front().is_object()) {
            written = watchInteger(next->front(), "n_decoded");
        }
        // The slot counts the tokens it holds: the prompt read so far and the reply written.
        Json made{{"status", "running"},
                  {"prompt_tokens",
                   std::max<std::int64_t>(0, watchInteger(slot, "n_prompt_tokens") - written)},
                  {"cached_tokens", watchInteger(slot, "n_prompt_tokens_cache")},
                  {"completion_tokens", written}};
        if (const auto task = slot.find("id_task");
            task != slot.end() && task->is_number_integer()) {
            made["request_id"] = std::to_string(task->get<std::int64_t>());
        }
        if (written > 0) {
            made["phase"] = "generation";
        }
        return made;
    }
    return std::nullopt;
}

std::optional<std::string> ReadingWatch::update(const Json& request) {
    const std::int64_t prompt = watchInteger(request, "prompt_tokens");
    const std::int64_t cached = watchInteger(request, "cached_tokens");
    std::int64_t fresh = 0;
    bool wasTraced = false;
    {
        std::lock_guard guard(lock_);
        if (auto id = watchString(request, "request_id")) {
            id_ = std::move(id);
        }
        fresh_ = std::max<std::int64_t>(0, prompt - cached);
        fresh = fresh_;
        wasTraced = traced_;
        traced_ = true;
    }
    if (!wasTraced) {
        Trace::event("llama.read",
                     Json{{"prompt", prompt},
                          {"cached", cached},
                          {"cache", watchString(request, "cache_hit_type").value_or("")}},
                     task_);
    }
    const auto phase = watchString(request, "phase");
    if (phase == "generation") {
        return writing(watchInteger(request, "completion_tokens"));
    }
    if (phase != "prefill") {
        return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(clock_.now() - started_).count();
    const auto made = line(fresh, elapsed, readRate());
    if (!made) {
        return std::nullopt;
    }
    std::lock_guard guard(lock_);
    if (made->second == tenths_) {
        return std::nullopt;
    }
    tenths_ = made->second;
    return made->first;
}

std::optional<std::string> ReadingWatch::writing(std::int64_t tokens) {
    std::lock_guard guard(lock_);
    if (shown_ && clock_.now() - *shown_ < std::chrono::seconds(1)) {
        return std::nullopt;
    }
    if (tokens < 50 || tokens / 50 == written_ / 50) {
        return std::nullopt;
    }
    written_ = tokens;
    return EngineLine::writingLine(tokens);
}

std::optional<std::pair<std::string, int>> ReadingWatch::line(std::int64_t fresh, double elapsed,
                                                              std::optional<double> rate) {
    if (fresh < kReadingLineFrom) {
        return std::nullopt;
    }
    if (rate && *rate > 0) {
        const double share = elapsed * *rate * 10 / static_cast<double>(fresh);
        const int tenths = static_cast<int>(std::min(9.0, std::max(0.0, std::trunc(share))));
        return std::make_pair(EngineLine::readingShareLine(fresh, tenths * 10), tenths);
    }
    return std::make_pair(EngineLine::readingLine(fresh), 0);
}

void ReadingWatch::finished(double seconds) {
    std::int64_t fresh = 0;
    {
        std::lock_guard guard(lock_);
        fresh = fresh_;
    }
    if (fresh >= kReadingLineFrom && seconds > 0.2) {
        setReadRate(static_cast<double>(fresh) / seconds);
    }
}

void ReadingWatch::showed() {
    std::lock_guard guard(lock_);
    shown_ = clock_.now();
}

void ReadingWatch::cancel() {
    std::optional<std::string> id;
    {
        std::lock_guard guard(lock_);
        id = id_;
    }
    if (!id) {
        return;
    }
    Trace::event("llama.cancel", Json{{"request", *id}}, task_);
}

}  // namespace tovin
