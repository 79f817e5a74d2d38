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
// whole text so far, at most every 80 ms, never a text that starts like a JSON object. The engine's
// streaming callback and the turn loop may call from any thread; each member holds the lock for
// its whole body.
class ToolPlanner::Draft {
  public:
    static constexpr std::chrono::milliseconds refresh{80};

    explicit Draft(std::shared_ptr<Clock> clock);

    // The trimmed text so far when it should be shown now; nothing otherwise, and always nothing
    // after `handOver`.
    std::optional<std::string> add(const std::string& piece);
    // The trimmed text, once, for showing as a message of its own; later pieces are not shown.
    std::optional<std::string> handOver();
    // Some text was added.
    bool started() const;
    // The text was handed over.
    bool handedOver() const;

  private:
    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::string text_;
    Clock::TimePoint shown_;
    bool started_ = false;
    bool handedOver_ = false;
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
