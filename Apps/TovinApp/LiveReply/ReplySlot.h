#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "TovinApp/Store/LiveText.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The rules of the reply at the end of a task's conversation: which text it shows, and how that
// text is revealed and read aloud. The widget (`ReplyView`) ticks a `Reveal` and draws from it.
struct ReplySlot {
    // The text the slot shows: a running task's draft, a done task's status, else nothing. It
    // points into `task` or `live`.
    static std::optional<std::string_view> target(const TovinTask& task, const LiveText* live);

    // How much of the reply shows and how much was read aloud, advanced one tick at a time (every
    // 33 ms). Counts are in characters as a person sees them. A tick reveals a twelfth of what is
    // still hidden (at least two characters), then lets the newest characters fade for 24 more;
    // a running reply is read aloud one or more whole sentences at a time, at most every 2 s, and
    // the rest once the task stopped running. When the text no longer begins with what was
    // revealed (a new draft, or a final status unlike the draft), revealing and reading start
    // again from its beginning, so the new text is neither skipped nor cut short.
    //
    // Threads: the owner's (the main thread).
    class Reveal {
      public:
        static constexpr std::int64_t everything = std::numeric_limits<std::int64_t>::max();
        static constexpr std::int64_t fade = 24;
        static constexpr Clock::Duration tickEvery = std::chrono::milliseconds(33);
        static constexpr Clock::Duration announceEvery = std::chrono::seconds(2);
        static constexpr int ticksPerScroll = 6;

        explicit Reveal(Clock::TimePoint created) : lastAnnounced_(created) {}

        // The slot came on screen: a running reply (without reduced motion) reveals from where it
        // is; any other shows whole at once, and one that is not running is never read aloud.
        void appear(bool running, bool reduceMotion);

        struct Tick {
            bool keepInView = false;           // scroll to the end, when following
            std::optional<std::string> speak;  // a chunk to announce
            bool finished = false;             // the loop ends
        };
        Tick tick(std::string_view text, bool running, Clock::TimePoint now, bool screenReader);

        std::int64_t shown() const { return shown_; }
        std::int64_t announced() const { return announced_; }
        Clock::TimePoint lastAnnounced() const { return lastAnnounced_; }

        // What the bubble draws of `text` now, whether it streams, and how far the fade is.
        std::string visible(std::string_view text) const;
        bool streaming(std::string_view text, bool running) const;
        std::int64_t lead(std::string_view text) const;

      private:
        std::optional<std::string> announce(std::string_view text, std::int64_t length, bool final,
                                            Clock::TimePoint now, bool screenReader);

        std::int64_t shown_ = 0;
        std::int64_t announced_ = 0;
        Clock::TimePoint lastAnnounced_;
        int revealingTicks_ = 0;
        // What was revealed of the text last seen, to notice a text that was replaced.
        std::string revealed_;
    };
};

// Reads a sentence out to a screen reader. On Linux: AT-SPI, while the desktop's screen reader is
// on; tests use a fake.
//
// Threads: the main thread only.
class Announcer {
  public:
    virtual ~Announcer() = default;
    virtual bool screenReaderOn() const = 0;
    virtual void announce(const std::string& text) = 0;
};

}  // namespace tovin
