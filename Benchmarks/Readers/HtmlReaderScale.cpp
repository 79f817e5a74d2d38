// The HTML reader on the pages that made it build most: formatting opened and never closed before
// many short paragraphs (each of which HTML's rules would open it all again in), an unclosed link
// with many attributes before them, and markup that nests without closing; and on the pages that
// made its scan before parsing search to their end again and again: raw-text tags (every name,
// self-closed and left open) and CDATA in SVG, in MathML and in MathML inside SVG, and comments
// without the other form of their end. Time and peak memory per byte stay the same from 128 KB to
// 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "ScaleSupport.h"
#include "TovinComputer/Files/HtmlTree.h"

namespace {

enum class HtmlShape {
    reopening,
    link,
    nesting,
    svgClosed,
    svgOpen,
    mathClosed,
    mathOpen,
    nestedClosed,
    nestedOpen,
    cdata,
    comments
};

// Every raw-text element once, self-closed or left open.
std::string htmlRawTextTags(bool selfClosed) {
    std::string tags;
    for (const char* name : {"style", "script", "textarea", "title", "xmp", "iframe", "noembed",
                             "noframes", "plaintext"}) {
        tags += "<" + std::string(name) + (selfClosed ? "/>" : ">");
    }
    return tags;
}

std::string htmlShaped(HtmlShape shape, std::size_t bytes) {
    std::string html;
    std::string repeated;
    switch (shape) {
        case HtmlShape::svgClosed:
        case HtmlShape::svgOpen:
            html = "<svg>";
            repeated = htmlRawTextTags(shape == HtmlShape::svgClosed);
            break;
        case HtmlShape::mathClosed:
        case HtmlShape::mathOpen:
            html = "<math>";
            repeated = htmlRawTextTags(shape == HtmlShape::mathClosed);
            break;
        case HtmlShape::nestedClosed:
        case HtmlShape::nestedOpen:
            html = "<svg><foreignObject><math>";
            repeated = htmlRawTextTags(shape == HtmlShape::nestedClosed);
            break;
        case HtmlShape::cdata:
            html = "<svg>";
            repeated = "<![CDATA[<g>";
            break;
        case HtmlShape::comments:
            repeated = "<!-- a --><p>b";
            break;
        case HtmlShape::reopening: {
            // 250 distinct formatting elements in one paragraph.
            static const char* const kTags[] = {"b",     "i",   "u",  "s",    "em",     "strong",
                                                "small", "big", "tt", "code", "strike", "nobr"};
            html = "<p>";
            for (int i = 0; i < 250; ++i) {
                html += i < 12 ? "<" + std::string(kTags[i]) + ">"
                               : "<font size=" + std::to_string(i) + ">";
            }
            html += "start";
            repeated = "<p>word</p>";
            break;
        }
        case HtmlShape::link:
            html = "<p><a href=/far x1=1 x2=2 x3=3 x4=4 x5=5 x6=6 x7=7 x8=8 x9=9>start";
            repeated = "<p>word</p>";
            break;
        case HtmlShape::nesting:
            repeated = "<div><table><td></div>";
            break;
    }
    while (html.size() < bytes) {
        html += repeated;
    }
    return html;
}

void HtmlRead(benchmark::State& state, HtmlShape shape) {
    const std::string html = htmlShaped(shape, static_cast<std::size_t>(state.range(0)) << 10);
    const std::size_t peak = tovin::scale::peakRise([&] { tovin::HtmlTree tree(html); });
    for (auto _ : state) {
        tovin::HtmlTree tree(html);
        benchmark::DoNotOptimize(tree.root());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(html.size());
}

#define TOVIN_HTML_SIZES ->Apply(tovin::scale::sizes<128, 256, 512, 1024>)
BENCHMARK_CAPTURE(HtmlRead, Reopening, HtmlShape::reopening) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, UnclosedLink, HtmlShape::link) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, Nesting, HtmlShape::nesting) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, SvgRawTextClosed, HtmlShape::svgClosed) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, SvgRawTextOpen, HtmlShape::svgOpen) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, MathRawTextClosed, HtmlShape::mathClosed) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, MathRawTextOpen, HtmlShape::mathOpen) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, NestedRawTextClosed, HtmlShape::nestedClosed) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, NestedRawTextOpen, HtmlShape::nestedOpen) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, ForeignCdata, HtmlShape::cdata) TOVIN_HTML_SIZES;
BENCHMARK_CAPTURE(HtmlRead, Comments, HtmlShape::comments) TOVIN_HTML_SIZES;

}  // namespace
