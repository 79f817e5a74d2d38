#include "TovinDaemon/Planners/ToolPlanner/Draft.h"

#include <algorithm>

#include "TovinCore/Task/TaskEvent.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

ToolPlanner::Draft::Draft(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), shown_(clock_->now() - std::chrono::seconds(1)) {}

std::optional<std::string> ToolPlanner::Draft::add(const std::string& piece) {
    const std::lock_guard lock(mutex_);
    if (handedOver_) {
        return std::nullopt;
    }
    started_ = true;
    if (text_.size() < TaskEvent::Draft::shownBytes) {
        text_ += piece;
    } else if (!piece.empty()) {
        more_ = true;
    }
    const Clock::TimePoint now = clock_->now();
    if (shownCut_ || now - shown_ <= refresh) {
        return std::nullopt;
    }
    const std::size_t end = kept();
    std::string trimmed = text::trimWhitespaceAndNewlines(std::string_view(text_).substr(0, end));
    if (trimmed.empty() || trimmed.starts_with('{')) {
        return std::nullopt;
    }
    shown_ = now;
    shownCut_ = more_ || end < text_.size();
    return trimmed;
}

std::optional<std::string> ToolPlanner::Draft::handOver() {
    const std::lock_guard lock(mutex_);
    const std::size_t end = kept();
    std::string trimmed = text::trimWhitespaceAndNewlines(std::string_view(text_).substr(0, end));
    if (handedOver_ || trimmed.empty() || trimmed.starts_with('{')) {
        return std::nullopt;
    }
    handedOver_ = true;
    if (more_ || end < text_.size()) {
        trimmed += "\u2026";
    }
    return trimmed;
}

std::size_t ToolPlanner::Draft::kept() const {
    std::size_t end = std::min(text_.size(), TaskEvent::Draft::shownBytes);
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) {
        --end;  // not inside a character
    }
    return end;
}

bool ToolPlanner::Draft::started() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

bool ToolPlanner::Draft::handedOver() const {
    const std::lock_guard lock(mutex_);
    return handedOver_;
}

bool ToolPlanner::FirstPiece::claim() {
    const std::lock_guard lock(mutex_);
    const bool first = !seen_;
    seen_ = true;
    return first;
}

void ToolPlanner::Moment::set(std::int64_t value) {
    const std::lock_guard lock(mutex_);
    if (!stored_) {
        stored_ = value;
    }
}

std::optional<std::int64_t> ToolPlanner::Moment::value() const {
    const std::lock_guard lock(mutex_);
    return stored_;
}

}  // namespace tovin
