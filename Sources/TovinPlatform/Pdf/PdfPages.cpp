#include "TovinPlatform/Pdf/PdfPages.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "TovinLazy/poppler.h"

namespace tovin::pdf {
namespace {

std::unique_ptr<poppler::document> openDocument(const std::filesystem::path& file) {
    // The PDF library loads at the first document opened; without it none opens.
    if (!isRegularFile(file) || tovin_lazy_poppler_load() != nullptr) {
        return nullptr;
    }
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) {
        return nullptr;
    }
    return document;
}

// Draws at the resolution that makes the page `scale` times its size in points.
std::optional<PageImage> drawPage(const poppler::page& page, double scale) {
    if (!(scale > 0)) {
        return std::nullopt;
    }
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const double dpi = 72.0 * scale;
    const poppler::image drawn = renderer.render_page(&page, dpi, dpi);
    if (!drawn.is_valid() || drawn.width() <= 0 || drawn.height() <= 0) {
        return std::nullopt;
    }
    PageImage image;
    image.width = drawn.width();
    image.height = drawn.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const char* data = drawn.const_data();
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(&image.pixels[static_cast<std::size_t>(row) * image.width],
                    data + static_cast<std::size_t>(row) * drawn.bytes_per_row(),
                    static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

poppler::rectf pageSize(const poppler::page& page) {
    poppler::rectf box = page.page_rect(poppler::media_box);
    if (page.orientation() == poppler::page::landscape ||
        page.orientation() == poppler::page::seascape) {
        box = poppler::rectf(0, 0, box.height(), box.width());
    }
    return box;
}

}  // namespace

bool isRegularFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);  // follows links
}

std::optional<int> pageCount(const std::filesystem::path& file) {
    const auto document = openDocument(file);
    if (!document) {
        return std::nullopt;
    }
    return document->pages();
}

std::optional<PageImage> renderPage(const std::filesystem::path& file, int index, int maxWidth,
                                    int maxHeight) {
    const auto document = openDocument(file);
    if (!document || index < 0 || index >= document->pages() || maxWidth <= 0 || maxHeight <= 0) {
        return std::nullopt;
    }
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) {
        return std::nullopt;
    }
    const poppler::rectf box = pageSize(*page);
    if (!(box.width() > 0) || !(box.height() > 0)) {
        return std::nullopt;
    }
    const double scale = std::min(maxWidth / box.width(), maxHeight / box.height());
    return drawPage(*page, scale);
}

std::vector<PageImage> renderPages(const std::filesystem::path& file, int width, int limit) {
    std::vector<PageImage> pages;
    const auto document = openDocument(file);
    if (!document || width <= 0) {
        return pages;
    }
    const int count = std::min(document->pages(), limit);
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        std::optional<PageImage> drawn;
        if (page) {
            const poppler::rectf box = pageSize(*page);
            if (box.width() > 0) {
                drawn = drawPage(*page, width / box.width());
            }
        }
        pages.push_back(drawn ? std::move(*drawn) : PageImage{});
    }
    return pages;
}

}  // namespace tovin::pdf
