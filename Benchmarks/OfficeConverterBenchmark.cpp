// Making office files through the real LibreOffice: a long Markdown document as PDF (HTML to a
// Word file, then to PDF: two runs) and as a Word file, and a sheet of 1,000 rows as a workbook.
// Each run starts LibreOffice with a fresh profile, which dominates. Skipped without LibreOffice.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TovinComputer/Office/OfficeConverter.h"

namespace {

namespace fs = std::filesystem;

std::string officeBenchMarkdown() {
    std::string markdown;
    for (int page = 1; page <= 20; ++page) {
        markdown += "# Page " + std::to_string(page) + "\n\n";
        for (int p = 0; p < 6; ++p) {
            markdown +=
                "A paragraph with **bold words**, *slanted words* and plain text about the "
                "quarter, the costs & the plans for the <next> year, written by the planner.\n\n";
        }
        markdown += "## Points\n";
        for (int i = 0; i < 8; ++i) {
            markdown += "- point " + std::to_string(i) + " of the page\n";
        }
        markdown += "\n";
    }
    return markdown;
}

fs::path officeBenchFolder() {
    fs::path folder = fs::temp_directory_path() / "tovin-office-benchmark";
    fs::create_directories(folder);
    return folder;
}

void officeBenchMake(
    benchmark::State& state, const std::string& name,
    const std::function<void(const tovin::OfficeConverter&, const fs::path&)>& make) {
    const auto soffice = tovin::OfficeConverter::findSoffice();
    if (!soffice) {
        state.SkipWithError("LibreOffice is not installed");
        return;
    }
    const tovin::OfficeConverter converter(soffice);
    const fs::path target = officeBenchFolder() / name;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
        make(converter, target);
    }
    fs::remove_all(officeBenchFolder());
}

void BM_MakeDocumentPdf(benchmark::State& state) {
    const std::string markdown = officeBenchMarkdown();
    officeBenchMake(state, "long.pdf", [&](const auto& converter, const fs::path& target) {
        converter.makeDocument(target, markdown);
    });
}
BENCHMARK(BM_MakeDocumentPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MakeDocumentDocx(benchmark::State& state) {
    const std::string markdown = officeBenchMarkdown();
    officeBenchMake(state, "long.docx", [&](const auto& converter, const fs::path& target) {
        converter.makeDocument(target, markdown);
    });
}
BENCHMARK(BM_MakeDocumentDocx)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MakeSheetXlsx(benchmark::State& state) {
    std::vector<std::vector<std::string>> rows{{"Item", "Count", "Price", "Note"}};
    for (int i = 1; i <= 1000; ++i) {
        rows.push_back({"item " + std::to_string(i), std::to_string(i), "12,50", "=SUM(B2:B3)"});
    }
    officeBenchMake(state, "rows.xlsx", [&](const auto& converter, const fs::path& target) {
        converter.makeSheet(target, rows);
    });
}
BENCHMARK(BM_MakeSheetXlsx)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
