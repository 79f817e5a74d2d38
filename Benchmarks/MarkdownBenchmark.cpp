// Replies are split and parsed on every redraw and every streamed piece: a 20 KB reply must cost
// little cold and next to nothing cached; a streaming update must remake one block, not the
// reply; the colouring of long code and the inline parse of pathological text (brackets that
// never close, stars that never pair) must stay in proportion to their size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "TovinUI/Markdown/CodeHighlight.h"
#include "TovinUI/Markdown/InlineMarkdown.h"
#include "TovinUI/Markdown/MarkdownBlocks.h"
#include "TovinUI/Markdown/MarkdownCache.h"
#include "TovinUI/Markdown/MarkdownStream.h"
#include "TovinUI/Markdown/MarkdownView.h"

namespace {

// Each run of a streamed reply frees its blocks, which the C library gives back to the kernel and
// the next run faults in again, page by page: past some size that cost outgrows the splitting
// itself and hides what it costs (a reply in the app grows one heap once). The heap is kept.
const bool markdownBenchHeapKept = [] {
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

// A reply of about `size` bytes: headings, paragraphs with marks and links, a table and code.
std::string reply(std::size_t size) {
    const std::string section =
        "## Prices\n"
        "I checked **three shops** for the *Norvale 27Q4*; the cheapest is "
        "[Schermo](https://www.schermo.example) with `free shipping`, and ~~Pixelhaus~~ is out.\n"
        "\n"
        "| Shop | Price | Shipping |\n|---|---:|---|\n| Schermo | 329 € | free |\n"
        "| Monitor Outlet | 335 € | 9 € |\n"
        "```python\nprices = {\"Schermo\": 329, \"Monitor Outlet\": 344}\n"
        "best = min(prices, key=prices.get)  # the cheapest\n```\n";
    std::string text;
    while (text.size() + section.size() <= size) {
        text += section;
    }
    return text;
}

// Splitting and parsing every block of a reply, as a finished reply is drawn.
void drawReply(const std::string& text, bool cached) {
    const auto blocks =
        cached ? *tovin::MarkdownCache::blocks(text) : tovin::MarkdownBlocks::split(text);
    for (const tovin::MarkdownBlock& block : blocks) {
        if (block.kind == tovin::MarkdownBlock::Kind::table) {
            for (const auto& cell : block.header) {
                benchmark::DoNotOptimize(cached ? *tovin::MarkdownCache::inlines(cell, true)
                                                : tovin::InlineMarkdown::parse(cell));
            }
        } else if (block.kind != tovin::MarkdownBlock::Kind::code) {
            benchmark::DoNotOptimize(cached ? *tovin::MarkdownCache::inlines(block.text, true)
                                            : tovin::InlineMarkdown::parse(block.text));
        }
    }
}

void SplitAndParse20KBCold(benchmark::State& state) {
    const std::string text = reply(20 * 1024);
    for (auto _ : state) {
        drawReply(text, false);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SplitAndParse20KBCold)->Unit(benchmark::kMillisecond);

void SplitAndParse20KBCached(benchmark::State& state) {
    const std::string text = reply(20 * 1024);
    tovin::MarkdownCache::clear();
    drawReply(text, true);
    for (auto _ : state) {
        drawReply(text, true);
    }
}
BENCHMARK(SplitAndParse20KBCached)->Unit(benchmark::kMillisecond);

// The application the views need, on the offscreen platform, made once.
void markdownBenchApp() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "markdown-benchmark";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// One streamed piece of a 4 KB reply into a view on the offscreen platform, per update.
void StreamingUpdate4KB(benchmark::State& state) {
    markdownBenchApp();
    const std::string text = reply(4 * 1024);
    tovin::MarkdownView view;
    std::size_t length = text.size() / 2;
    std::int64_t lead = 0;
    for (auto _ : state) {
        length = length + 4 > text.size() ? text.size() / 2 : length + 4;
        lead = (lead + 1) % 24;
        view.setText(std::string_view(text).substr(0, length), true, lead);
        QApplication::processEvents();
    }
}
BENCHMARK(StreamingUpdate4KB)->Unit(benchmark::kMillisecond)->Iterations(1000);

// A whole reply streamed in pieces of 16 bytes: split as it grows (MarkdownStream), its cost per
// byte stays the same from 16 to 128 KB (each piece reads itself and the line it ends in); split
// afresh on every piece, it grows with the reply.
void StreamWholeReply(benchmark::State& state, bool growing) {
    const std::string text = reply(static_cast<std::size_t>(state.range(0)) << 10);
    for (auto _ : state) {
        tovin::MarkdownStream stream;
        for (std::size_t length = 16;; length = std::min(length + 16, text.size())) {
            if (growing) {
                benchmark::DoNotOptimize(stream.update(std::string_view(text).substr(0, length)));
            } else {
                benchmark::DoNotOptimize(
                    tovin::MarkdownBlocks::split(std::string_view(text).substr(0, length)));
            }
            if (length == text.size()) {
                break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(StreamWholeReply, Growing, true)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamWholeReply, SplitAfresh, false)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

// A reply of 1 MB set whole, then "Show all": the longest turn of the event loop while the rest
// is drawn a part a turn (the window answers between parts), and the time until all shows.
void ShowAll1MB(benchmark::State& state) {
    markdownBenchApp();
    const std::string text = reply(1 << 20);
    double longest = 0;
    for (auto _ : state) {
        tovin::MarkdownView view;
        view.setText(text, false);
        view.showAll();
        while (view.shownSize() < text.size()) {
            const auto start = std::chrono::steady_clock::now();
            QApplication::processEvents();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
        }
    }
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(ShowAll1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void Colour5000Lines(benchmark::State& state) {
    std::string code;
    for (int i = 0; i < 5000; ++i) {
        code +=
            "    result = compute(\"value #" + std::to_string(i) + "\", 3.14)  # keep the total\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::CodeHighlight::colored(code, "python"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}
BENCHMARK(Colour5000Lines)->Unit(benchmark::kMillisecond);

void Parse100KBOfOpeningBrackets(benchmark::State& state) {
    const std::string text(100 * 1024, '[');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::InlineMarkdown::parse(text));
    }
}
BENCHMARK(Parse100KBOfOpeningBrackets)->Unit(benchmark::kMillisecond);

void Parse100KBOfUnpairedStars(benchmark::State& state) {
    std::string text;
    while (text.size() + 3 <= 100 * 1024) {
        text += "*a ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::InlineMarkdown::parse(text));
    }
}
BENCHMARK(Parse100KBOfUnpairedStars)->Unit(benchmark::kMillisecond);

}  // namespace
