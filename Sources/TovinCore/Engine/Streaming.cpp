#include "TovinCore/Engine/Streaming.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {

namespace {

constexpr std::string_view thinkingMarker = "\uE000";
constexpr std::string_view writingMarker = "\uE001";
constexpr std::string_view statusMarker = "\uE002";
constexpr std::string_view fieldSeparator = "\x1F";

// The sinks whose function this thread is running right now, so that closing a sink from inside
// its own function does not wait for itself.
thread_local std::vector<const Streaming::Sink*> runningHere;

long callsRunningHere(const Streaming::Sink* sink) {
    return std::count(runningHere.begin(), runningHere.end(), sink);
}

// The rest of `chunk` when its first character is `marker` standing alone.
std::optional<std::string_view> afterMarker(std::string_view chunk, std::string_view marker) {
    if (!chunk.starts_with(marker) || text::characterBoundary(chunk, 1) != marker.size()) {
        return std::nullopt;
    }
    return chunk.substr(marker.size());
}

// An optional "+" or "-", then one or more ASCII digits, within the range of std::int64_t.
std::optional<std::int64_t> parseCount(std::string_view field) {
    std::string_view digits = field;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars reads the minus sign itself, which keeps the most negative value in range.
    const std::string_view number =
        negative ? field.substr(field.size() - digits.size() - 1) : digits;
    std::int64_t value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc{} || result.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// ---- Sink
// ----------------------------------------------------------------------------------------

Streaming::Sink::Sink(Function function) : function_(std::move(function)) {}

void Streaming::Sink::operator()(const std::string& chunk) const {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !function_) {
            return;
        }
        ++running_;
    }
    struct Running {
        const Sink* sink;
        explicit Running(const Sink* sink) : sink(sink) { runningHere.push_back(sink); }
        ~Running() {
            runningHere.pop_back();
            std::lock_guard lock(sink->mutex_);
            if (--sink->running_ == 0 || sink->closed_) {
                sink->idle_.notify_all();
            }
        }
    } running(this);
    function_(chunk);
}

void Streaming::Sink::close() const {
    const long own = callsRunningHere(this);
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [&] { return running_ <= own; });
}

bool Streaming::Sink::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- Binding
// -------------------------------------------------------------------------------------

Streaming::Binding::Binding(Sink::Function function)
    : sink_(function ? std::make_shared<const Sink>(std::move(function)) : nullptr),
      scope_(TaskContext::current().withShared<Sink>(sink_)) {}

Streaming::Binding::~Binding() {
    if (sink_) {
        sink_->close();
    }
}

std::shared_ptr<const Streaming::Sink> Streaming::onText() {
    return TaskContext::current().get<Sink>();
}

// ---- Chunks
// --------------------------------------------------------------------------------------

std::string Streaming::thought(std::string_view text) {
    return std::string(thinkingMarker) + std::string(text);
}

std::string Streaming::status(std::string_view text) {
    return std::string(statusMarker) + std::string(text);
}

std::string Streaming::writing(std::string_view tool, std::int64_t characters,
                               std::optional<std::string_view> path) {
    std::string chunk(writingMarker);
    chunk += tool;
    chunk += fieldSeparator;
    chunk += std::to_string(characters);
    chunk += fieldSeparator;
    chunk += path.value_or(std::string_view{});
    return chunk;
}

std::optional<std::string> Streaming::statusLine(std::string_view chunk) {
    if (auto rest = afterMarker(chunk, statusMarker)) {
        return std::string(*rest);
    }
    return std::nullopt;
}

std::optional<Streaming::WritingProgress> Streaming::writingProgress(std::string_view chunk) {
    const auto rest = afterMarker(chunk, writingMarker);
    if (!rest) {
        return std::nullopt;
    }
    auto fields = text::split(*rest, fieldSeparator, /*keepEmpty=*/true);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    const auto characters = parseCount(fields[1]);
    if (!characters) {
        return std::nullopt;
    }
    WritingProgress progress;
    progress.tool = std::move(fields[0]);
    progress.characters = *characters;
    if (!fields[2].empty()) {
        progress.path = std::move(fields[2]);
    }
    return progress;
}

Streaming::Split Streaming::split(std::string_view chunk) {
    if (auto rest = afterMarker(chunk, thinkingMarker)) {
        return Split{true, std::string(*rest)};
    }
    return Split{false, std::string(chunk)};
}

}  // namespace tovin
