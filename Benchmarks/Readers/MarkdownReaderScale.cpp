// A reply's Markdown split while it streams in (MarkdownStream), one character at a time to
// 200 KB and 16 bytes at a time to 1 MB, on the shapes that kept one block open and split it
// again at every piece: plain paragraphs, one long table, one long fence, and a reply of every
// kind of block; and on the shapes that made it read its unfinished end again at every piece: a
// reply that ends in a long run of line breaks, one long line still unfinished (as text, in a
// fence and in a table's cell). Time and peak memory per byte stay the same from the smallest to
// the largest.
#include <benchmark/benchmark.h>

#include <string>

#include "ScaleSupport.h"
#include "TovinUI/Markdown/MarkdownStream.h"

namespace {

enum class MarkdownShape { paragraphs, table, fence, reply, breaks, line, fenceLine, cellLine };

std::string markdownShaped(MarkdownShape shape, std::size_t bytes) {
    std::string text;
    std::string repeated;
    switch (shape) {
        case MarkdownShape::paragraphs:
            repeated =
                "A plain paragraph of a long reply, with **marks** and a [link](https://a.example) "
                "in it,\nand a second line.\n\n";
            break;
        case MarkdownShape::table:
            text = "| Shop | Price | Shipping |\n|---|---:|---|\n";
            repeated = "| Monitor Outlet | 335 € | 9 € |\n";
            break;
        case MarkdownShape::fence:
            text = "```python\n";
            repeated = "    result = compute(\"value\", 3.14)  # keep the total\n";
            break;
        case MarkdownShape::reply:
            repeated =
                "## Prices\nI checked **three shops** for the *Norvale 27Q4*; the cheapest is "
                "[Schermo](https://www.schermo.example) with `free shipping`.\n\n"
                "| Shop | Price |\n|---|---:|\n| Schermo | 329 € |\n"
                "```python\nbest = min(prices, key=prices.get)\n```\n";
            break;
        case MarkdownShape::breaks:
            text = "A short reply, then nothing but line breaks.";
            repeated = "\n";
            break;
        case MarkdownShape::line:
            repeated = "one long line that never ends, ";
            break;
        case MarkdownShape::fenceLine:
            text = "```\n";
            repeated = "one long line of code that never ends; ";
            break;
        case MarkdownShape::cellLine:
            text = "| Shop | Notes |\n|---|---|\n| Schermo | ";
            repeated = "one long cell that never ends, ";
            break;
    }
    while (text.size() < bytes) {
        text += repeated;
    }
    return text;
}

void MarkdownStreaming(benchmark::State& state, MarkdownShape shape, std::size_t piece) {
    const std::string text = markdownShaped(shape, static_cast<std::size_t>(state.range(0)) << 10);
    const auto grow = [&] {
        tovin::MarkdownStream stream;
        for (std::size_t length = 0; length < text.size();) {
            length = std::min(length + piece, text.size());
            benchmark::DoNotOptimize(stream.update(std::string_view(text).substr(0, length)));
        }
        benchmark::DoNotOptimize(stream.size());
    };
    const std::size_t peak = tovin::scale::peakRise(grow);
    for (auto _ : state) {
        grow();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

#define TOVIN_BY_CHARACTER ->Apply(tovin::scale::sizes<25, 50, 100, 200>)
#define TOVIN_BY_16 ->Apply(tovin::scale::sizes<128, 256, 512, 1024>)
BENCHMARK_CAPTURE(MarkdownStreaming, ParagraphsByCharacter, MarkdownShape::paragraphs, 1)
TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, TableByCharacter, MarkdownShape::table, 1) TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, FenceByCharacter, MarkdownShape::fence, 1) TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, ReplyByCharacter, MarkdownShape::reply, 1) TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, BreaksByCharacter, MarkdownShape::breaks, 1)
TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, LineByCharacter, MarkdownShape::line, 1) TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, FenceLineByCharacter, MarkdownShape::fenceLine, 1)
TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, CellLineByCharacter, MarkdownShape::cellLine, 1)
TOVIN_BY_CHARACTER;
BENCHMARK_CAPTURE(MarkdownStreaming, ParagraphsBy16, MarkdownShape::paragraphs, 16) TOVIN_BY_16;
BENCHMARK_CAPTURE(MarkdownStreaming, TableBy16, MarkdownShape::table, 16) TOVIN_BY_16;
BENCHMARK_CAPTURE(MarkdownStreaming, FenceBy16, MarkdownShape::fence, 16) TOVIN_BY_16;
BENCHMARK_CAPTURE(MarkdownStreaming, ReplyBy16, MarkdownShape::reply, 16) TOVIN_BY_16;

}  // namespace
