// The writers behind every document Tovin makes: a large sheet, a long Markdown document as a page
// and as slides, and reading a large CSV export.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TovinComputer/Office/CSV.h"
#include "TovinComputer/Office/FlatODF.h"
#include "TovinComputer/Office/MarkdownHTML.h"

namespace {

using namespace tovin;

std::vector<std::vector<std::string>> mixedRows() {
    const std::vector<std::string> cells = {
        "Quarterly report", "1200",  "12,5",     "€ 3.450,75",       "=SUM(B2:B9)", "-0.25",
        "Tea & cake <x>",   "=A1*2", "1,234.56", "=HYPERLINK(\"x\")"};
    std::vector<std::vector<std::string>> rows(10'000);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < 10; ++c) {
            rows[r].push_back(cells[(r + c) % cells.size()]);
        }
    }
    return rows;
}

// About 60,000 characters in 20 pages of headings, paragraphs, lists and tables.
std::string longMarkdown() {
    std::string markdown;
    for (int page = 1; page <= 20; ++page) {
        markdown += "# Page " + std::to_string(page) + "\n\n";
        for (int p = 0; p < 6; ++p) {
            markdown +=
                "A paragraph with **bold words**, *slanted words* and plain text about the "
                "quarter, the costs & the plans for the <next> year, written by the planner.\n";
        }
        markdown += "\n## Points\n";
        for (int i = 0; i < 8; ++i) {
            markdown += "- item " + std::to_string(i) + " with **emphasis** and detail\n";
        }
        markdown += "\n| Name | Amount | Note |\n|---|---:|---|\n";
        for (int i = 0; i < 8; ++i) {
            markdown += "| row " + std::to_string(i) + " | 12,50 | *fine* |\n";
        }
        markdown += "\n";
    }
    return markdown;
}

// About 5 MB of LibreOffice-style CSV with quoted fields and some non-ASCII text.
std::string largeCsv() {
    std::string text;
    for (int row = 0; text.size() < 5'000'000; ++row) {
        text += std::to_string(row) +
                ",\"Müller, Anna\",\"said \"\"hi\"\"\",12.5,,Zürich straße café,\"two\nlines\"\n";
    }
    return text;
}

void Spreadsheet10000Rows(benchmark::State& state) {
    const auto rows = mixedRows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlatODF::spreadsheet(rows, "Sheet1"));
    }
}
BENCHMARK(Spreadsheet10000Rows)->Unit(benchmark::kMillisecond);

void HtmlOf20Pages(benchmark::State& state) {
    const std::string markdown = longMarkdown();
    state.counters["characters"] = static_cast<double>(markdown.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkdownHTML::html(markdown));
    }
}
BENCHMARK(HtmlOf20Pages)->Unit(benchmark::kMillisecond);

void PresentationOf20Pages(benchmark::State& state) {
    const std::string markdown = longMarkdown();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlatODF::presentation(markdown));
    }
}
BENCHMARK(PresentationOf20Pages)->Unit(benchmark::kMillisecond);

void CsvRead5MB(benchmark::State& state) {
    const std::string text = largeCsv();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CSV::read(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(CsvRead5MB)->Unit(benchmark::kMillisecond);

}  // namespace
