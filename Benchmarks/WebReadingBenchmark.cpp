#include "TovinDaemon/Web/PageReader.h"
#include "TovinDaemon/Web/WebLookup.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string webBenchArticle(std::size_t bytes) {
    std::string html =
        "<html><head><title>Article</title><script>var x = 1;</script></head><body>"
        "<nav><a href=\"/\">Home</a></nav><main>";
    int i = 0;
    while (html.size() < bytes) {
        html += "<h2>Section " + std::to_string(i) +
                "</h2><p>Paris caf&eacute;s and <b>bistros</b> serve "
                "coffee &amp; croissants <a href=\"/notes/" +
                std::to_string(i) +
                "\">a long enough link label for markdown</a> every "
                "morning.</p><ul><li>One</li><li>Two</li></ul>";
        ++i;
    }
    return html + "</main><footer>Foot</footer></body></html>";
}

void BM_ReadableText4MB(benchmark::State& state) {
    const std::string html = webBenchArticle(4'000'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::WebLookup::readable(html, "https://example.com/article"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ReadableText4MB)->Unit(benchmark::kMillisecond);

// 400 KB of attributes on one tag: under a second in the release build, however many there are.
void BM_ReadableTextManyAttributes400KB(benchmark::State& state) {
    std::string html = "<a";
    for (int i = 0; html.size() < 400'000; ++i) {
        html += " x" + std::to_string(i) + "=1";
    }
    html += ">link</a>";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::WebLookup::readable(html, "https://example.com/article"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ReadableTextManyAttributes400KB)->Unit(benchmark::kMillisecond);

void BM_Excerpt200k(benchmark::State& state) {
    std::string text;
    int i = 0;
    while (text.size() < 200'000) {
        text += "Line " + std::to_string(i++) +
                " about coffee, bistros and the caf\u00e9s of Paris in 2024.\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::PageReader::excerpt(text, "cafés of Paris 2024", 10000));
    }
}
BENCHMARK(BM_Excerpt200k)->Unit(benchmark::kMillisecond);

}  // namespace
