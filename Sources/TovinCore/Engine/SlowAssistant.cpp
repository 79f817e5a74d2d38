#include "TovinCore/Engine/SlowAssistant.h"

#include <fmt/format.h>

namespace tovin {

namespace {

std::string slowAssistantSentence(std::optional<std::int64_t> tokens,
                                  std::optional<double> perSecond,
                                  std::chrono::milliseconds limit) {
    std::string why;
    if (perSecond) {
        why = fmt::format("it wrote {} tokens a second and didn\u2019t finish its reply in {}",
                          SlowAssistant::rate(*perSecond), SlowAssistant::duration(limit));
    } else if (tokens) {
        why = fmt::format("it was still reading the task after {}", SlowAssistant::duration(limit));
    } else {
        why = fmt::format("it didn\u2019t finish its reply in {}", SlowAssistant::duration(limit));
    }
    return std::string(SlowAssistant::stepText) + ": " + why +
           ". Try again when the computer is less busy, or choose a smaller assistant in "
           "Settings \u203a Assistant.";
}

}  // namespace

SlowAssistant::SlowAssistant(std::optional<std::int64_t> tokens, double writing,
                             std::chrono::milliseconds limit)
    : AssistantProblem(
          slowAssistantSentence(tokens,
                                tokens && *tokens > 0 && writing > 0
                                    ? std::optional<double>(static_cast<double>(*tokens) / writing)
                                    : std::nullopt,
                                limit)),
      tokens_(tokens),
      writing_(writing),
      limit_(limit) {}

std::optional<double> SlowAssistant::tokensPerSecond() const {
    if (!tokens_ || *tokens_ <= 0 || writing_ <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*tokens_) / writing_;
}

std::string SlowAssistant::detail() const {
    if (const auto perSecond = tokensPerSecond()) {
        return fmt::format("{} tokens a second ({} in {}).", rate(*perSecond), *tokens_,
                           duration(limit_));
    }
    if (tokens_) {
        return fmt::format("It was still reading the task after {}.", duration(limit_));
    }
    return fmt::format("It didn\u2019t finish its reply in {}.", duration(limit_));
}

std::string SlowAssistant::rate(double perSecond) {
    if (perSecond < 0.1) {
        return fmt::format("{:.1g}", perSecond);
    }
    // The bounds are where a rate rounds up to the next form.
    if (perSecond < 0.995) {
        return fmt::format("{:.2f}", perSecond);
    }
    if (perSecond < 9.95) {
        return fmt::format("{:.1f}", perSecond);
    }
    return fmt::format("{:.0f}", perSecond);
}

std::string SlowAssistant::duration(std::chrono::milliseconds limit) {
    const auto milliseconds = limit.count();
    if (milliseconds >= 60'000 && milliseconds % 60'000 == 0) {
        const auto minutes = milliseconds / 60'000;
        return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
    }
    if (milliseconds % 1000 == 0) {
        const auto seconds = milliseconds / 1000;
        return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
    }
    return fmt::format("{:.1f} seconds", static_cast<double>(milliseconds) / 1000);
}

}  // namespace tovin
