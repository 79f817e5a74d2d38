#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Http/HttpResponse.h"

namespace tovin {

class HttpClient;
struct HttpRequest;

// Reads one streamed chat-completions reply (server-sent "data:" lines of JSON chunks): hands the
// pieces worth showing to the task's sink as they come, and rebuilds one whole reply at the end so
// that streamed and plain replies are read by the same reader (CloudEngine::reply).
//
// A stream value belongs to one call and one thread. Lines are split here, one at a time (the
// lines of one event are never joined); a line ending in CR LF loses its CR.
//
// What a reply may cost: a line longer than maxLineBytes, or a "data:" line whose JSON nests
// deeper than the codec's bound, throws InferenceError badReply from feed() and take(); a whole
// reply (streamed or plain) of more than maxReplyBytes ends send() and exchange() with the same
// error. Other lines that are not JSON are passed over.
class ChatStream {
  public:
    static constexpr std::size_t maxLineBytes = 4u << 20;    // 4 MiB
    static constexpr std::size_t maxReplyBytes = 64u << 20;  // 64 MiB

    struct Call {
        std::string id;
        std::string name;
        std::string arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };

    // Time from the start of a request to the first piece of the reply handed to the sink (status
    // lines, such as the reading progress, come before it). Shared between the
    // engine that makes it and the stream that marks it; mark() and seconds() may be called from
    // any thread.
    class FirstPiece {
      public:
        explicit FirstPiece(Clock& clock);
        void mark() const;
        std::optional<double> seconds() const;

      private:
        Clock* clock_;
        Clock::TimePoint started_;
        mutable std::mutex mutex_;
        mutable std::optional<Clock::TimePoint> arrived_;  // guarded by mutex_
    };

    // The first-piece timer bound in the current task's context, or null.
    static std::shared_ptr<const FirstPiece> firstPiece();
    // `context` with `timer` bound as the first-piece timer (null binds none).
    static TaskContext withFirstPiece(const TaskContext& context,
                                      std::shared_ptr<const FirstPiece> timer);

    ChatStream();
    ~ChatStream();
    ChatStream(ChatStream&&) noexcept;
    ChatStream& operator=(ChatStream&&) noexcept;

    // Appends received text and returns the pieces of every line it completes, in order.
    std::vector<std::string> feed(std::string_view chunk);
    // Reads one trimmed line; at most one piece.
    std::optional<std::string> take(std::string_view line);
    // The rebuilt whole reply as compact JSON.
    std::string reply() const;
    // The same, with the text moved into it rather than copied: a long reply is not held twice
    // while it is written out. The stream's text is empty afterwards.
    std::string takeReply();

    // The value of the first complete "path" string field of a (possibly unfinished) argument text.
    // A value longer than any path (maxPathBytes) is no path: the search stops there.
    static std::optional<std::string> path(std::string_view arguments);
    static constexpr std::size_t maxPathBytes = 4096;

    // The search for that field in arguments that grow, carried from one look to the next so
    // that each character is looked at about once however long the arguments or an unclosed value
    // get.
    class PathSearch {
      public:
        // Looks on through `arguments` (the text of the last look, grown); the path once found.
        const std::optional<std::string>& advance(std::string_view arguments);

      private:
        enum class Step { key, beforeColon, beforeQuote, value, stopped };
        Step step_ = Step::key;
        std::size_t at_ = 0;   // where the step reads on
        std::size_t key_ = 0;  // where the key being followed starts
        std::size_t value_ = 0;
        std::optional<std::string> found_;
    };

    // Sends `request` and reads its reply as a stream, passing pieces to `onText` on this thread.
    // Status 200: returns the rebuilt reply; an error event throws InferenceError http(500, text);
    // a body that ends unfinished throws HttpError connectionLost. Any other status: returns the
    // body's first 4001 bytes at most, without judging the status. A stop throws Cancelled.
    // With `firstWord`, a server that hands over no piece (reading progress counts: the server is
    // at work), no whole reply and no error within it from the start of the call throws
    // SilentAssistant, saying whether the head of a reply came; the call is ended there (a second
    // thread keeps that time while this one waits in the HTTP client).
    using Sink = std::function<void(const std::string&)>;
    using Wait = std::optional<std::chrono::milliseconds>;
    static std::pair<std::string, HttpResponse> send(const HttpRequest& request,
                                                     const HttpClient& client, const Sink& onText,
                                                     std::stop_token stop, Wait firstWord = {});
    // One chat request of an engine: read as a stream through send() when `onText` is set (the body
    // must then ask for a stream), else as one plain reply whose body is returned whole, without
    // judging the status; `firstWord` bounds only a streamed one. The exchange is traced once it
    // has a reply. A stop throws Cancelled.
    static std::pair<std::string, HttpResponse> exchange(const HttpRequest& request,
                                                         const HttpClient& client,
                                                         const Sink& onText, std::stop_token stop,
                                                         Wait firstWord = {});

    bool complete() const { return complete_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::optional<std::string>& finish() const { return finish_; }
    const std::string& text() const { return text_; }
    const std::map<std::int64_t, Call>& calls() const { return calls_; }
    bool sawTimings() const;
    const nlohmann::json& timings() const;

  private:
    std::optional<std::string> progressOfReading(const nlohmann::json& progress);
    std::optional<std::string> progressOfWriting();
    void mergeCall(const nlohmann::json& element);

    std::string text_;
    std::string reasoning_;
    std::map<std::int64_t, Call> calls_;
    std::optional<std::string> finish_;
    std::optional<std::string> model_;
    std::unique_ptr<nlohmann::json> usage_;
    std::unique_ptr<nlohmann::json> timings_;
    std::string buffer_;
    bool complete_ = false;
    std::optional<std::string> failure_;
    int readTenths_ = -1;
    std::int64_t reported_ = -1;
    // The arguments' character count, kept as pieces arrive so a long call is not recounted.
    std::int64_t argumentCharacters_ = 0;
    // The path of the last call as far as it was looked for: once found it stands (the arguments
    // only grow).
    std::int64_t pathCall_ = -1;
    PathSearch pathSearch_;
};

}  // namespace tovin
