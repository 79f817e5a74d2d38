#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The reply or thinking text of one engine request as the person sees it while it streams: the
// text so far, at most every 80 ms, never a text that starts like a JSON object. Of a longer text
// only the beginning is kept and shown (TaskEvent::Draft::shownBytes), and once that beginning has
// been shown nothing more is: a piece costs its own length however long the text grows, and a long
// reply is neither held here beside the engine's own copy nor copied every 80 ms. The engine's
// streaming callback and the turn loop may call from any thread; each member holds the lock for
// its whole body.
class ToolPlanner::Draft {
  public:
    static constexpr std::chrono::milliseconds refresh{80};

    explicit Draft(std::shared_ptr<Clock> clock);

    // The trimmed text so far (its beginning, for a long one) when it should be shown now; nothing
    // otherwise, and always nothing after `handOver`.
    std::optional<std::string> add(const std::string& piece);
    // The trimmed text, once, for showing as a message of its own (the beginning and "…" for a
    // longer one); later pieces are not shown.
    std::optional<std::string> handOver();
    // Some text was added.
    bool started() const;
    // The text was handed over.
    bool handedOver() const;

  private:
    // Where what is shown of the kept text ends: at most shownBytes, never inside a character.
    std::size_t kept() const;

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::string text_;
    Clock::TimePoint shown_;
    bool started_ = false;
    bool handedOver_ = false;
    // More came than is kept.
    bool more_ = false;
    // The beginning shown last was cut: the text grew past what is shown.
    bool shownCut_ = false;
};

// Whether the first streamed piece of a request has arrived: `claim` is true for its first caller
// only. Any thread.
class ToolPlanner::FirstPiece {
  public:
    bool claim();

  private:
    std::mutex mutex_;
    bool seen_ = false;
};

// A time stamp written once: the first `set` wins. Any thread.
class ToolPlanner::Moment {
  public:
    void set(std::int64_t value);
    std::optional<std::int64_t> value() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> stored_;
};

}  // namespace tovin
