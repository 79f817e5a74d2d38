#include "TovinDaemon/Planners/ToolPlanner/Draft.h"

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

ToolPlanner::Draft::Draft(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), shown_(clock_->now() - std::chrono::seconds(1)) {}

std::optional<std::string> ToolPlanner::Draft::add(const std::string& piece) {
    const std::lock_guard lock(mutex_);
    if (handedOver_) {
        return std::nullopt;
    }
    text_ += piece;
    started_ = true;
    std::string trimmed = text::trimWhitespaceAndNewlines(text_);
    if (trimmed.empty() || trimmed.starts_with('{')) {
        return std::nullopt;
    }
    const Clock::TimePoint now = clock_->now();
    if (now - shown_ <= refresh) {
        return std::nullopt;
    }
    shown_ = now;
    return trimmed;
}

std::optional<std::string> ToolPlanner::Draft::handOver() {
    const std::lock_guard lock(mutex_);
    std::string trimmed = text::trimWhitespaceAndNewlines(text_);
    if (handedOver_ || trimmed.empty() || trimmed.starts_with('{')) {
        return std::nullopt;
    }
    handedOver_ = true;
    return trimmed;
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
