#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "TovinCore/Engine/ContextUsage.h"
#include "TovinUI/Tokens.h"

namespace tovin {

// The context ring's popover content: how full the model's context is and what fills it — the
// percentage (with a known limit) and total, a stacked bar, one row per part with its count, and
// a sentence on what Tovin sends. A pure view of the `ContextUsage` it is given: it reads and
// writes nothing else. The texts and the bar's arithmetic are the statics below.
//
// Threads: the main thread only; number texts use the person's locale when drawn.
class ContextBreakdown final : public QWidget {
  public:
    static constexpr double width = 340;
    static constexpr double barHeight = 8;

    // One coloured piece of the bar, in points from the bar's left edge.
    struct Segment {
        ContextUsage::Part part = ContextUsage::Part::instructions;
        double x = 0;
        double width = 0;

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The part's label in the interface language: "Tovin’s tools".
    static std::string label(ContextUsage::Part part);
    // The part's colour: the chart colour at the part's place among all six.
    static AdaptiveColor color(ContextUsage::Part part);
    // "12K tokens" with no limit, "~150K of 200K tokens" with one.
    static std::string total(const ContextUsage& usage);
    // "75% full"; none without a limit.
    static std::optional<std::string> percentText(const ContextUsage& usage);
    // A row's count: "1.5K tokens".
    static std::string countText(const ContextUsage& usage, ContextUsage::Part part);
    // The bar's segments in a bar `barWidth` wide: each part above 0 gets width × count ÷ total
    // points (at least 2), 1 point apart, where total is the limit (the used tokens without one),
    // at least 1. They may run past the bar's end, where the bar cuts them off.
    static std::vector<Segment> segments(const ContextUsage& usage, double barWidth);

    explicit ContextBreakdown(const ContextUsage& usage, QWidget* parent = nullptr);

    void setUsage(const ContextUsage& usage);
    const ContextUsage& usage() const { return usage_; }

  private:
    void rebuild();

    ContextUsage usage_;
};

}  // namespace tovin
