#include "TovinPlatform/Pdf/PdfText.h"

#include "TovinPlatform/Text/Utf8.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

#include "TovinLazy/poppler.h"

namespace tovin::pdf {

namespace {

// poppler writes its complaints about broken documents to standard error unless told otherwise.
void pdfTextQuiet(const std::string&, void*) {}

}  // namespace

std::optional<std::vector<std::string>> pageTexts(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    // The PDF library loads at the first document read; without it no text can be had.
    if (tovin_lazy_poppler_load() != nullptr) {
        return std::nullopt;
    }
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(pdfTextQuiet, nullptr); });
    std::vector<char> data(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!document || document->is_locked()) {
        return std::nullopt;
    }
    std::vector<std::string> pages;
    pages.reserve(static_cast<std::size_t>(document->pages()));
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) {
            pages.emplace_back();
            continue;
        }
        const auto utf8 = page->text().to_utf8();
        pages.push_back(text::repairUtf8(std::string_view(utf8.data(), utf8.size())));
    }
    return pages;
}

std::string text(std::string_view bytes) {
    std::string out;
    if (auto pages = pageTexts(bytes)) {
        for (const auto& page : *pages) {
            if (page.empty()) {
                continue;
            }
            if (!out.empty()) {
                out.push_back('\n');
            }
            out += page;
        }
    }
    return out;
}

}  // namespace tovin::pdf
