#pragma once

#include <cstdint>
#include <variant>

namespace tovin {

// How a local model fits a computer.
class AssistantFit {
  public:
    struct Quick {  // fits, writes at least 12 words a second
        double wordsPerSecond = 0;
        friend bool operator==(const Quick&, const Quick&) = default;
    };
    struct Slow {  // fits, writes fewer than 12 words a second
        double wordsPerSecond = 0;
        friend bool operator==(const Slow&, const Slow&) = default;
    };
    struct TooBig {  // does not fit; `needs` is the smallest memory (GB) of a computer it fits
        std::int64_t needs = 0;
        friend bool operator==(const TooBig&, const TooBig&) = default;
    };
    using Value = std::variant<Quick, Slow, TooBig>;

    // Implicit on purpose, so a case reads as the fit: `AssistantFit fit =
    // AssistantFit::Quick{20};`
    AssistantFit(Quick value) : value_(value) {}   // NOLINT
    AssistantFit(Slow value) : value_(value) {}    // NOLINT
    AssistantFit(TooBig value) : value_(value) {}  // NOLINT

    const Value& value() const { return value_; }
    bool isQuick() const { return std::holds_alternative<Quick>(value_); }
    bool fits() const { return !std::holds_alternative<TooBig>(value_); }

    friend bool operator==(const AssistantFit&, const AssistantFit&) = default;

  private:
    Value value_;
};

// How much room a model leaves.
enum class MemoryFit { roomy, tight, tooBig };

}  // namespace tovin
