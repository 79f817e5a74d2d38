#include "TovinInfer/Engine/ChatStream.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SilentAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

// The blanks a stream line is trimmed of: tab and the Unicode space separators, not line breaks.
std::string_view chatStreamTrim(std::string_view line) {
    auto blankAt = [&](std::size_t at, std::size_t& length) {
        auto decoded = text::decodeUtf8(line, at);
        length = decoded.length;
        return decoded.valid && text::isWhitespace(decoded.codePoint);
    };
    std::size_t length = 0;
    while (!line.empty() && blankAt(0, length)) {
        line.remove_prefix(length);
    }
    // Trailing blanks are ASCII in practice, but a multi-byte space separator is found by
    // stepping back over continuation bytes.
    while (!line.empty()) {
        std::size_t start = line.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) {
            --start;
        }
        if (!blankAt(start, length) || start + length != line.size()) {
            break;
        }
        line.remove_suffix(line.size() - start);
    }
    return line;
}

constexpr std::string_view kChatStreamPathKey = "\"path\"";

const nlohmann::json& chatStreamEmptyObject() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

struct FirstPieceSlot {
    std::shared_ptr<const ChatStream::FirstPiece> timer;
};

}  // namespace

ChatStream::FirstPiece::FirstPiece(Clock& clock) : clock_(&clock), started_(clock.now()) {}

void ChatStream::FirstPiece::mark() const {
    std::lock_guard lock(mutex_);
    if (!arrived_) {
        arrived_ = clock_->now();
    }
}

std::optional<double> ChatStream::FirstPiece::seconds() const {
    std::lock_guard lock(mutex_);
    if (!arrived_) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(*arrived_ - started_).count();
}

std::shared_ptr<const ChatStream::FirstPiece> ChatStream::firstPiece() {
    auto slot = TaskContext::current().get<FirstPieceSlot>();
    return slot ? slot->timer : nullptr;
}

TaskContext ChatStream::withFirstPiece(const TaskContext& context,
                                       std::shared_ptr<const FirstPiece> timer) {
    return context.with(FirstPieceSlot{std::move(timer)});
}

ChatStream::ChatStream() = default;
ChatStream::~ChatStream() = default;
ChatStream::ChatStream(ChatStream&&) noexcept = default;
ChatStream& ChatStream::operator=(ChatStream&&) noexcept = default;

bool ChatStream::sawTimings() const {
    return timings_ != nullptr;
}

const nlohmann::json& ChatStream::timings() const {
    return timings_ ? *timings_ : chatStreamEmptyObject();
}

std::vector<std::string> ChatStream::feed(std::string_view chunk) {
    // Only the new bytes can end a line: a long line is never searched twice.
    std::size_t end = buffer_.size();
    buffer_.append(chunk);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (; (end = buffer_.find('\n', end)) != std::string::npos; start = ++end) {
        std::string_view line(buffer_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (auto piece = take(chatStreamTrim(line))) {
            pieces.push_back(std::move(*piece));
        }
    }
    buffer_.erase(0, start);
    if (buffer_.size() > maxLineBytes) {
        throw InferenceError::badReply();
    }
    return pieces;
}

std::optional<std::string> ChatStream::take(std::string_view line) {
    if (!line.starts_with("data:")) {
        return std::nullopt;
    }
    std::string_view payload = chatStreamTrim(line.substr(5));
    if (payload == "[DONE]") {
        complete_ = true;
        return std::nullopt;
    }
    if (line.size() > maxLineBytes) {
        throw InferenceError::badReply();
    }
    bool tooDeep = false;
    const nlohmann::json event =
        codec::parseJsonShallow(payload, tooDeep).value_or(nlohmann::json());
    if (tooDeep) {
        throw InferenceError::badReply();
    }
    if (!event.is_object()) {
        return std::nullopt;
    }
    if (auto it = event.find("model"); it != event.end() && it->is_string()) {
        model_ = it->get<std::string>();
    }
    if (auto it = event.find("usage"); it != event.end() && it->is_object()) {
        usage_ = std::make_unique<nlohmann::json>(*it);
    }
    if (auto it = event.find("timings"); it != event.end() && it->is_object()) {
        timings_ = std::make_unique<nlohmann::json>(*it);
    }
    if (auto it = event.find("prompt_progress"); it != event.end() && it->is_object()) {
        return progressOfReading(*it);
    }
    if (auto it = event.find("error"); it != event.end()) {
        const nlohmann::json& error = *it;
        const nlohmann::json& fields = error.is_object() ? error : chatStreamEmptyObject();
        std::vector<std::string> parts;
        auto keep = [&](const nlohmann::json& value) {
            if (value.is_string()) {
                parts.push_back(value.get<std::string>());
            }
        };
        if (auto code = fields.find("code"); code != fields.end()) {
            keep(*code);
        }
        if (auto type = fields.find("type"); type != fields.end()) {
            keep(*type);
        }
        if (auto message = fields.find("message"); message != fields.end()) {
            keep(*message);
        } else {
            keep(error);
        }
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            joined += (i == 0 ? "" : ": ") + parts[i];
        }
        failure_ = joined;
        return std::nullopt;
    }
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) {
        return std::nullopt;
    }
    for (const auto& element : *choices) {
        if (!element.is_object()) {
            return std::nullopt;
        }
    }
    const nlohmann::json& choice = choices->front();
    if (auto it = choice.find("finish_reason"); it != choice.end() && it->is_string()) {
        finish_ = it->get<std::string>();
        complete_ = true;
    }
    auto deltaIt = choice.find("delta");
    const nlohmann::json& delta =
        deltaIt != choice.end() && deltaIt->is_object() ? *deltaIt : chatStreamEmptyObject();
    auto contentIt = delta.find("content");
    bool hasContent = contentIt != delta.end() && contentIt->is_string() &&
                      !contentIt->get_ref<const std::string&>().empty();
    auto reasoningIt = delta.find("reasoning");
    if (reasoningIt == delta.end()) {
        reasoningIt = delta.find("reasoning_content");
    }
    if (reasoningIt != delta.end() && reasoningIt->is_string() &&
        !reasoningIt->get_ref<const std::string&>().empty()) {
        const auto& piece = reasoningIt->get_ref<const std::string&>();
        reasoning_ += piece;
        if (!hasContent && !delta.contains("tool_calls")) {
            return Streaming::thought(piece);
        }
    }
    if (auto calls = delta.find("tool_calls"); calls != delta.end() && calls->is_array()) {
        bool allObjects = true;
        for (const auto& element : *calls) {
            allObjects = allObjects && element.is_object();
        }
        if (allObjects) {
            for (const auto& element : *calls) {
                mergeCall(element);
            }
        }
    }
    if (auto progress = progressOfWriting()) {
        return progress;
    }
    if (hasContent) {
        const auto& piece = contentIt->get_ref<const std::string&>();
        text_ += piece;
        return piece;
    }
    return std::nullopt;
}

void ChatStream::mergeCall(const nlohmann::json& element) {
    std::int64_t index = static_cast<std::int64_t>(calls_.size());
    if (auto it = element.find("index"); it != element.end() && it->is_number_integer()) {
        index = it->get<std::int64_t>();
    }
    Call& call = calls_[index];
    if (auto it = element.find("id");
        it != element.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        call.id = it->get<std::string>();
    }
    auto functionIt = element.find("function");
    if (functionIt != element.end() && functionIt->is_object()) {
        if (auto it = functionIt->find("name"); it != functionIt->end() && it->is_string()) {
            call.name += it->get_ref<const std::string&>();
        }
        if (auto it = functionIt->find("arguments"); it != functionIt->end() && it->is_string()) {
            const auto& piece = it->get_ref<const std::string&>();
            call.arguments += piece;
            argumentCharacters_ += static_cast<std::int64_t>(text::characterCount(piece));
        } else if (it != functionIt->end() && it->is_object()) {
            // Some servers send a call's arguments whole, as the JSON object itself.
            call.arguments = it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            argumentCharacters_ += static_cast<std::int64_t>(text::characterCount(call.arguments));
        }
    }
}

std::optional<std::string> ChatStream::progressOfReading(const nlohmann::json& progress) {
    auto integer = [&](const char* key) -> std::int64_t {
        auto it = progress.find(key);
        return it != progress.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    const std::int64_t total = integer("total");
    const std::int64_t cache = integer("cache");
    const std::int64_t processed = integer("processed");
    // The server's numbers may be anything: work that does not fit is no progress to show, and
    // the share is reckoned in reals.
    std::int64_t work = 0;
    if (__builtin_sub_overflow(total, cache, &work) || work < 1500 || processed >= total) {
        return std::nullopt;
    }
    const double done = (static_cast<double>(processed) - static_cast<double>(cache)) * 10.0 /
                        static_cast<double>(work);
    const auto share = static_cast<std::int64_t>(std::clamp(std::floor(done), 0.0, 9.0));
    if (share <= readTenths_) {
        return std::nullopt;
    }
    readTenths_ = static_cast<int>(share);
    return Streaming::status(
        formatText(loc("Reading %@ tokens \u00B7 %d%%"), {ContextUsage::short_(work), share * 10}));
}

std::optional<std::string> ChatStream::progressOfWriting() {
    if (calls_.empty()) {
        return std::nullopt;
    }
    const Call& last = calls_.rbegin()->second;
    if (last.name.empty()) {
        return std::nullopt;
    }
    std::int64_t total = argumentCharacters_;
    if (total - std::max<std::int64_t>(reported_, 0) < 400) {
        return std::nullopt;
    }
    reported_ = total;
    const std::int64_t index = calls_.rbegin()->first;
    if (index != pathCall_) {
        pathCall_ = index;
        pathSearch_ = PathSearch();
    }
    const std::optional<std::string>& found = pathSearch_.advance(last.arguments);
    return Streaming::writing(last.name, total,
                              found ? std::optional<std::string_view>(*found) : std::nullopt);
}

std::optional<std::string> ChatStream::path(std::string_view arguments) {
    PathSearch search;
    return search.advance(arguments);
}

// The pattern "path"\s*:\s*"([^"]+)" read one step at a time: the key, blanks, a colon, blanks, a
// quote and a value up to its closing quote. Where a step fails, the search goes on for a key
// from just after the one it followed (a failed value may end in the quote that begins the next
// key). A step cut off by the end of the text waits there for more.
const std::optional<std::string>& ChatStream::PathSearch::advance(std::string_view arguments) {
    // The arguments grow by whole JSON strings, so a character is never cut off by their end.
    const auto skipBlanks = [&] {
        while (at_ < arguments.size()) {
            const auto decoded = text::decodeUtf8(arguments, at_);
            if (!decoded.valid || !text::isWhitespaceOrNewline(decoded.codePoint)) {
                return;
            }
            at_ += decoded.length;
        }
    };
    const auto nextKey = [&] {
        step_ = Step::key;
        at_ = key_ + 1;
    };
    while (!found_ && step_ != Step::stopped && at_ < arguments.size()) {
        switch (step_) {
            case Step::key: {
                const std::size_t key = arguments.find(kChatStreamPathKey, at_);
                if (key == std::string_view::npos) {
                    // A key cut off by the end is at most its length less one.
                    at_ = std::max(at_, arguments.size() - std::min(arguments.size(),
                                                                    kChatStreamPathKey.size() - 1));
                    return found_;
                }
                key_ = key;
                at_ = key + kChatStreamPathKey.size();
                step_ = Step::beforeColon;
                break;
            }
            case Step::beforeColon:
            case Step::beforeQuote: {
                skipBlanks();
                if (at_ == arguments.size()) {
                    return found_;
                }
                const char expected = step_ == Step::beforeColon ? ':' : '"';
                if (arguments[at_] != expected) {
                    nextKey();
                    break;
                }
                ++at_;
                if (step_ == Step::beforeQuote) {
                    value_ = at_;
                }
                step_ = step_ == Step::beforeColon ? Step::beforeQuote : Step::value;
                break;
            }
            case Step::value: {
                const std::size_t quote = arguments.find('"', at_);
                if (quote == std::string_view::npos) {
                    at_ = arguments.size();
                    if (at_ - value_ > maxPathBytes) {
                        step_ = Step::stopped;  // longer than any path: a model writing in a loop
                    }
                    return found_;
                }
                if (quote > value_ && quote - value_ <= maxPathBytes) {
                    found_ = std::string(arguments.substr(value_, quote - value_));
                } else if (quote > value_) {
                    step_ = Step::stopped;
                } else {
                    nextKey();  // an empty value never completes
                }
                break;
            }
            case Step::stopped:
                break;
        }
    }
    return found_;
}

namespace {

// The whole reply's JSON from the stream's parts; `content` is the text, moved in.
std::string chatStreamReply(nlohmann::json content, const std::string& reasoning,
                            const std::map<std::int64_t, ChatStream::Call>& calls,
                            const std::optional<std::string>& finish,
                            const std::optional<std::string>& model, const nlohmann::json* usage) {
    nlohmann::json message = nlohmann::json::object();
    message["role"] = "assistant";
    message["content"] = std::move(content);
    if (!reasoning.empty()) {
        message["reasoning"] = reasoning;
    }
    if (!calls.empty()) {
        nlohmann::json called = nlohmann::json::array();
        for (const auto& [index, call] : calls) {
            called.push_back({{"id", call.id.empty() ? "call_" + std::to_string(index) : call.id},
                              {"type", "function"},
                              {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
        }
        message["tool_calls"] = std::move(called);
    }
    nlohmann::json whole = nlohmann::json::object();
    whole["choices"] = nlohmann::json::array(
        {{{"message", std::move(message)}, {"finish_reason", finish.value_or("stop")}}});
    if (model) {
        whole["model"] = *model;
    }
    if (usage != nullptr) {
        whole["usage"] = *usage;
    }
    return dumpJson(whole);
}

// The wait for a stream's first word: a thread that ends the call (through the stop it hands
// the HTTP client, which also follows the caller's) when nothing was heard in time.
class FirstWordWatch {
  public:
    FirstWordWatch(const std::stop_token& caller, ChatStream::Wait limit)
        : limit_(limit), follow_(caller, [this] { cut_.request_stop(); }) {
        if (limit_) {
            thread_ = std::jthread([this](std::stop_token own) {
                std::unique_lock lock(mutex_);
                if (!woken_.wait_for(lock, own, *limit_, [this] { return heard_; }) &&
                    !own.stop_requested()) {
                    silent_ = true;
                    cut_.request_stop();
                }
            });
        }
    }
    ~FirstWordWatch() { end(); }
    FirstWordWatch(const FirstWordWatch&) = delete;
    FirstWordWatch& operator=(const FirstWordWatch&) = delete;

    std::stop_token token() const { return cut_.get_token(); }

    // The head of the reply came; `whole` when it is already an answer (an error, a whole reply)
    // rather than the start of a stream.
    void answered(bool whole) {
        answered_ = true;
        if (whole) {
            heard();
        }
    }
    void heard() {
        if (!limit_ || heardHere_) {
            return;
        }
        heardHere_ = true;
        {
            std::lock_guard lock(mutex_);
            heard_ = true;
        }
        woken_.notify_all();
    }
    void end() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    // After end(): the call was ended because nothing was heard in time.
    void throwIfSilent() const {
        if (silent_) {
            throw SilentAssistant(answered_, *limit_);
        }
    }
    void throwIfUnheard() const {
        if (limit_ && !heardHere_) {
            throw SilentAssistant(answered_, *limit_);
        }
    }

  private:
    ChatStream::Wait limit_;
    std::stop_source cut_;
    std::stop_callback<std::function<void()>> follow_;
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool heard_ = false;      // guarded by mutex_
    bool heardHere_ = false;  // the calling thread's own note of it
    bool answered_ = false;   // the calling thread's
    bool silent_ = false;     // the watch's; read after end() joined it
    std::jthread thread_;
};

}  // namespace

std::string ChatStream::reply() const {
    return chatStreamReply(text_.empty() ? nlohmann::json(nullptr) : nlohmann::json(text_),
                           reasoning_, calls_, finish_, model_, usage_.get());
}

std::string ChatStream::takeReply() {
    // Everything but the text, with a mark where it goes; the text is escaped straight into its
    // place a piece at a time, into room made for it once, so that a long reply is never held as
    // a tree beside its text, nor grown by doubling.
    std::string rest =
        chatStreamReply(nlohmann::json(nullptr), reasoning_, calls_, finish_, model_, usage_.get());
    constexpr std::string_view mark = "\"content\":null";
    const std::size_t at = rest.find(mark);
    if (text_.empty() || at == std::string::npos) {
        return text_.empty() ? rest : reply();
    }
    constexpr std::size_t piece = 64 * 1024;
    std::string out;
    out.reserve(rest.size() + text_.size() + text_.size() / 16 + 2);
    out.append(rest, 0, at + mark.size() - 4);
    out.push_back('"');
    for (std::size_t from = 0; from < text_.size();) {
        std::size_t end = std::min(text_.size(), from + piece);
        while (end < text_.size() && end > from &&
               (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) {
            --end;  // between characters: the writer starts afresh there anyway
        }
        if (end == from) {  // a run of continuation bytes longer than a piece
            end = std::min(text_.size(), from + piece);
            while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) {
                ++end;
            }
        }
        const std::string written = dumpJson(nlohmann::json(text_.substr(from, end - from)));
        out.append(written, 1, written.size() - 2);
        from = end;
    }
    out.push_back('"');
    out.append(rest, at + mark.size());
    std::string().swap(text_);
    return out;
}

std::pair<std::string, HttpResponse> ChatStream::exchange(const HttpRequest& request,
                                                          const HttpClient& client,
                                                          const Sink& onText, std::stop_token stop,
                                                          Wait firstWord) {
    const auto started = Trace::now();
    std::pair<std::string, HttpResponse> reply;
    if (onText) {
        reply = send(request, client, onText, std::move(stop), firstWord);
    } else {
        HttpRequest capped = request;
        capped.maxBodyBytes = maxReplyBytes;
        try {
            reply.second = client.send(capped, stop);
        } catch (const HttpError& error) {
            if (error.kind() == HttpError::Kind::cancelled) {
                throw Cancelled();
            }
            if (error.kind() == HttpError::Kind::tooLarge) {
                throw InferenceError::badReply();
            }
            throw;
        }
        reply.first = std::move(reply.second.body);
    }
    Trace::http(request, reply.second.status, reply.first, started);
    return reply;
}

std::pair<std::string, HttpResponse> ChatStream::send(const HttpRequest& request,
                                                      const HttpClient& client, const Sink& onText,
                                                      std::stop_token stop, Wait firstWord) {
    constexpr std::size_t kChatStreamErrorBodyCap = 4000;
    FirstWordWatch watch(stop, firstWord);
    ChatStream stream;
    std::string errorBody;
    std::string line;
    bool streaming = false;
    // A server that answers a streamed request with the whole reply at once (some model servers
    // of a person's own do): that reply is read as it is.
    bool whole = false;
    std::string wholeBody;
    auto timer = firstPiece();
    HttpRequest capped = request;
    capped.maxBodyBytes = maxReplyBytes;
    HttpResponse response;
    try {
        response = client.stream(
            capped,
            [&](const HttpResponse& head) {
                std::string type = head.headers.value("Content-Type").value_or("");
                std::transform(type.begin(), type.end(), type.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                whole = head.status == 200 && type.starts_with("application/json");
                streaming = head.status == 200 && !whole;
                watch.answered(!streaming);
                return true;
            },
            [&](std::string_view piece) {
                if (whole) {
                    wholeBody.append(piece);
                    return true;
                }
                if (!streaming) {
                    errorBody.append(piece.substr(
                        0, std::min(piece.size(), kChatStreamErrorBodyCap + 1 - errorBody.size())));
                    return errorBody.size() <= kChatStreamErrorBodyCap;
                }
                // Only whole lines are handed on, so a piece that ends inside a character or a
                // JSON object is never read early.
                std::size_t start = 0;
                for (std::size_t end = piece.find('\n'); end != std::string_view::npos;
                     end = piece.find('\n', start)) {
                    line.append(piece.substr(start, end + 1 - start));
                    for (auto& out : stream.feed(text::repairUtf8(line))) {
                        watch.heard();
                        // The reading's own progress lines come before the reply: the first
                        // piece is the reply's.
                        if (timer && !Streaming::statusLine(out)) {
                            timer->mark();
                        }
                        onText(out);
                    }
                    line.clear();
                    start = end + 1;
                }
                line.append(piece.substr(start));
                if (line.size() > maxLineBytes) {
                    throw InferenceError::badReply();
                }
                return true;
            },
            watch.token());
    } catch (const HttpError& error) {
        watch.end();
        if (error.kind() == HttpError::Kind::cancelled) {
            watch.throwIfSilent();
            throw Cancelled();
        }
        // Any time-out before the first word (the call's own limit no longer than the wait) is
        // the same silence.
        if (error.kind() == HttpError::Kind::timedOut) {
            watch.throwIfUnheard();
        }
        if (error.kind() == HttpError::Kind::tooLarge) {
            throw InferenceError::badReply();
        }
        throw;
    }
    watch.end();
    if (whole) {
        return {std::move(wholeBody), std::move(response)};
    }
    if (!streaming) {
        return {std::move(errorBody), std::move(response)};
    }
    if (!line.empty()) {
        for (auto& out : stream.feed(text::repairUtf8(line) + "\n")) {
            onText(out);
        }
    }
    if (stream.timings_) {
        Trace::event("time.llama", *stream.timings_, TaskScope::id());
    }
    if (stream.failure_) {
        throw InferenceError::http(500, *stream.failure_);
    }
    if (!stream.complete_) {
        throw HttpError(HttpError::Kind::connectionLost,
                        "The network connection was lost before the reply was complete.");
    }
    return {stream.takeReply(), std::move(response)};
}

}  // namespace tovin
