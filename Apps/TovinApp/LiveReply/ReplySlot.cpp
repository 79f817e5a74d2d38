#include "TovinApp/LiveReply/ReplySlot.h"

#include <algorithm>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::optional<std::string_view> ReplySlot::target(const TovinTask& task, const LiveText* live) {
    switch (task.state) {
        case TaskState::running:
            return live != nullptr && live->draft ? std::optional<std::string_view>(*live->draft)
                                                  : std::nullopt;
        case TaskState::done:
            return task.status;
        default:
            return std::nullopt;
    }
}

using Reveal = ReplySlot::Reveal;

void Reveal::appear(bool running, bool reduceMotion) {
    if (running && !reduceMotion) {
        return;
    }
    shown_ = everything;
    if (!running) {
        announced_ = everything;
    }
}

Reveal::Tick Reveal::tick(std::string_view text, bool running, Clock::TimePoint now,
                          bool screenReader) {
    Tick out;
    if (!text.starts_with(revealed_)) {
        if (shown_ != everything) {
            shown_ = 0;
        }
        if (announced_ != everything) {
            announced_ = 0;
        }
    }
    const auto length = static_cast<std::int64_t>(text::characterCount(text));
    if (shown_ < length) {
        const std::int64_t hidden = length - shown_;
        shown_ = std::min(length, shown_ + std::max<std::int64_t>(2, (hidden + 11) / 12));
        ++revealingTicks_;
        out.keepInView = revealingTicks_ % ticksPerScroll == 0;
        out.speak = announce(text, length, false, now, screenReader);
    } else if (shown_ < length + fade) {
        shown_ += 3;
    } else if (!running) {
        out.speak = announce(text, length, true, now, screenReader);
        out.keepInView = true;
        out.finished = true;
    }
    revealed_ =
        shown_ >= length ? std::string(text) : text::prefix(text, static_cast<std::size_t>(shown_));
    return out;
}

std::optional<std::string> Reveal::announce(std::string_view text, std::int64_t length, bool final,
                                            Clock::TimePoint now, bool screenReader) {
    if (!screenReader || announced_ >= length) {
        return std::nullopt;
    }
    if (!final && now - lastAnnounced_ < announceEvery) {
        return std::nullopt;
    }
    const std::string revealed =
        shown_ >= length ? std::string(text) : text::prefix(text, static_cast<std::size_t>(shown_));
    const std::string fresh = text::dropFirst(revealed, static_cast<std::size_t>(announced_));
    std::string chunk;
    if (final) {
        chunk = fresh;
    } else {
        const std::size_t end = fresh.find_last_of(".!?\n");
        if (end == std::string::npos) {
            return std::nullopt;
        }
        chunk = fresh.substr(0, end + 1);
    }
    announced_ += static_cast<std::int64_t>(text::characterCount(chunk));
    lastAnnounced_ = now;
    std::string spoken = text::trimWhitespaceAndNewlines(chunk);
    if (spoken.empty()) {
        return std::nullopt;
    }
    return spoken;
}

std::string Reveal::visible(std::string_view text) const {
    const auto length = static_cast<std::int64_t>(text::characterCount(text));
    return shown_ < length ? text::prefix(text, static_cast<std::size_t>(shown_))
                           : std::string(text);
}

bool Reveal::streaming(std::string_view text, bool running) const {
    const auto length = static_cast<std::int64_t>(text::characterCount(text));
    return running || shown_ < length + fade;
}

std::int64_t Reveal::lead(std::string_view text) const {
    const auto length = static_cast<std::int64_t>(text::characterCount(text));
    return shown_ >= length ? std::min(shown_ - length, fade) : 0;
}

}  // namespace tovin
