#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class HttpClient;

// Fills the silence of one streaming request to the managed engine server with status lines:
// twice a second it asks the server what the running request is doing and turns the answer into
// "Reading 12K tokens · 40%" while the prompt is read, or "Writing · 350 tokens" while the reply
// is written. How fast this computer reads prompts is learned from earlier requests (a rate kept
// for the whole run), so the share read can be shown.
//
// llama-server tells what its one slot is doing at GET "/slots"; `request` turns that into the
// request object `update` reads. It reports no prompt size before the prompt is read, so the slot
// gives the writing line only: the reading line comes with the reply itself, from the progress
// the server streams when asked to (ChatStream). The server drops a request whose connection
// closes, which is what stopping the request does; `cancel` records that.
//
// One watch per request. `run` polls on a thread of its own; `finished` and `showed` come from
// the thread that delivers the reply; `cancel` from yet another. State is behind one lock and the
// rate behind another; neither is held across a request, and nothing here throws.
class ReadingWatch {
  public:
    using TextSink = std::function<void(const std::string& chunk)>;

    // `base` is the server's address ("http://127.0.0.1:<port>"); `key` its bearer key. The task
    // the watch works for is the current one (its trace events are tied to it).
    ReadingWatch(std::string base, std::optional<std::string> key,
                 std::shared_ptr<const HttpClient> session, Clock& clock);

    // Polls every 500 ms until `stop`, passing each new line to `onText` as a status chunk.
    void run(const TextSink& onText, std::stop_token stop);
    // The seconds from sending the request to its first reply text: learns the reading rate.
    void finished(double seconds);
    // Reply text reached the person now.
    void showed();
    // Records that the running request was cancelled (its connection closed by the stop).
    void cancel();

    // The line to show for one request object of the status reply, if any.
    std::optional<std::string> update(const Json& request);
    // The request object of the running request in llama-server's "/slots" reply (status
    // "running", its task as "request_id", the prompt tokens read so far (the slot's tokens less
    // those written), "cached_tokens", "completion_tokens", and the phase "generation" once a
    // token is written); none when no slot is at work or the reply is not that array.
    static std::optional<Json> request(const Json& slots);
    // The writing line for this many reply tokens, if one is due.
    std::optional<std::string> writing(std::int64_t tokens);
    // The reading line and its tenths for this many fresh tokens after `elapsed` seconds.
    static std::optional<std::pair<std::string, int>> line(std::int64_t fresh, double elapsed,
                                                           std::optional<double> rate);

    // Prompt tokens read per second, learned this run; tests may empty it.
    static std::optional<double> readRate();
    static void setReadRate(std::optional<double> rate);

  private:
    std::optional<Json> current(std::stop_token stop);

    std::string base_;
    std::optional<std::string> key_;
    std::shared_ptr<const HttpClient> session_;
    Clock& clock_;
    Clock::TimePoint started_;
    std::optional<Uuid> task_;

    std::mutex lock_;
    std::optional<std::string> id_;
    std::int64_t fresh_ = 0;
    bool traced_ = false;
    int tenths_ = -1;
    std::int64_t written_ = 0;
    std::optional<Clock::TimePoint> shown_;
};

}  // namespace tovin
