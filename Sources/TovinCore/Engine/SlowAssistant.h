#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Models/AssistantProblem.h"

namespace tovin {

// A turn of an assistant on this computer that ran into its time limit: the assistant was
// reached and was working, but too slowly for what the task asked of it. Sending the same turn
// again would take as long, so the task ends with this sentence (and Try Again), keeping what was
// written. Thrown by the local engines in place of the HTTP client's time-out.
class SlowAssistant : public AssistantProblem {
  public:
    // `tokens` written before the limit (none when the turn was not streamed and so not
    // counted), in `writing` seconds from the first of them; `limit` is the turn's own.
    SlowAssistant(std::optional<std::int64_t> tokens, double writing,
                  std::chrono::milliseconds limit);

    // What the timeline's step says.
    static constexpr std::string_view stepText =
        "The assistant on this computer is slower than this task needs";

    std::optional<std::int64_t> tokens() const { return tokens_; }
    std::chrono::milliseconds limit() const { return limit_; }
    // Tokens written per second of writing; none when nothing was counted as written.
    std::optional<double> tokensPerSecond() const;
    // The step's detail, its speed first (a narrow window shortens the middle of a detail):
    // "0.14 tokens a second (172 in 20 minutes)." or what it did instead.
    std::string detail() const;

    // "0.14", "1.2", "36": a rate with the digits that say something.
    static std::string rate(double perSecond);
    // "20 minutes", "1 minute", "90 seconds", "2.5 seconds".
    static std::string duration(std::chrono::milliseconds limit);

  private:
    std::optional<std::int64_t> tokens_;
    double writing_;
    std::chrono::milliseconds limit_;
};

}  // namespace tovin
