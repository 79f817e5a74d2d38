#include "TovinUI/Markdown/MarkdownFade.h"

#include <algorithm>
#include <cmath>

#include "TovinPlatform/Text/Graphemes.h"

namespace tovin::MarkdownFade {

std::optional<std::int64_t> blockLead(std::size_t index, std::size_t count, std::int64_t lead) {
    if (count > 0 && index == count - 1 && lead < fadeLength) {
        return lead;
    }
    return std::nullopt;
}

double opacity(std::int64_t n) {
    const double steps = std::floor(static_cast<double>(n) * 8.0 / fadeLength);
    return std::max(steps / 8.0, 0.12);
}

InlineText fading(const InlineText& runs, std::optional<std::int64_t> lead) {
    if (!lead || *lead > fadeLength - 1) {
        return runs;
    }
    const std::int64_t start = std::max<std::int64_t>(*lead, 0);
    const std::size_t fadedCount = static_cast<std::size_t>(fadeLength - 1 - start);
    if (fadedCount == 0) {
        return runs;
    }
    const std::string text = InlineMarkdown::plainText(runs);
    const std::vector<std::size_t> boundaries = text::characterBoundaries(text);
    const std::size_t characters = boundaries.size() - 1;
    const std::size_t faded = std::min(fadedCount, characters);
    // Byte offset where the fading characters begin; each character's step from its end.
    const std::size_t fadeStart = boundaries[characters - faded];
    const auto stepAt = [&](std::size_t byte) {
        // The character holding `byte`: the last boundary at or before it.
        const auto at = std::upper_bound(boundaries.begin(), boundaries.end(), byte) - 1;
        const auto index = static_cast<std::size_t>(at - boundaries.begin());
        return start + static_cast<std::int64_t>(characters - index);
    };

    InlineText out;
    std::size_t offset = 0;
    for (const InlineRun& run : runs) {
        const std::size_t runEnd = offset + run.text.size();
        if (runEnd <= fadeStart) {
            out.push_back(run);
            offset = runEnd;
            continue;
        }
        std::size_t piece = offset;
        if (piece < fadeStart) {
            InlineRun kept = run;
            kept.text = run.text.substr(0, fadeStart - offset);
            out.push_back(std::move(kept));
            piece = fadeStart;
        }
        while (piece < runEnd) {
            // One character, or the part of it inside this run.
            const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), piece);
            const std::size_t end = std::min(*next, runEnd);
            InlineRun fadedRun = run;
            fadedRun.text = run.text.substr(piece - offset, end - piece);
            fadedRun.fade = opacity(stepAt(piece));
            out.push_back(std::move(fadedRun));
            piece = end;
        }
        offset = runEnd;
    }
    return out;
}

}  // namespace tovin::MarkdownFade
