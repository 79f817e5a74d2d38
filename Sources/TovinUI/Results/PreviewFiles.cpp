#include "TovinUI/Results/PreviewFiles.h"

#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "TovinPlatform/Pdf/PdfPages.h"

namespace tovin::previewfiles {

std::string lowerExtension(const Url& url) {
    const std::string name = url.lastPathComponent();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) {
        return {};
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isMarkdownFile(const Url& url) {
    const std::string extension = lowerExtension(url);
    return extension == "md" || extension == "markdown";
}

QImage picture(const std::filesystem::path& file, QSize bound) {
    if (!pdf::isRegularFile(file)) {
        return {};
    }
    // Process-wide, so set once rather than from every worker at the same time.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(pictureAllocationLimit); });
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && bound.isValid() &&
        (size.width() > bound.width() || size.height() > bound.height())) {
        // Handlers that decode at a smaller size (JPEG) never make the full picture.
        size.scale(bound, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

QImage pdfPage(const std::filesystem::path& file, int index, QSize bound) {
    const auto page = pdf::renderPage(file, index, bound.width(), bound.height());
    if (!page) {
        return {};
    }
    return pageImage(*page);
}

QImage pageImage(const pdf::PageImage& page) {
    if (page.width <= 0 || page.height <= 0) {
        return {};
    }
    QImage image(page.width, page.height, QImage::Format_ARGB32);
    for (int row = 0; row < page.height; ++row) {
        std::copy_n(&page.pixels[static_cast<std::size_t>(row) * page.width], page.width,
                    reinterpret_cast<std::uint32_t*>(image.scanLine(row)));
    }
    return image;
}

std::optional<std::string> head(const std::filesystem::path& file, std::size_t limit) {
    if (!pdf::isRegularFile(file)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[1 << 16];
    while (bytes.size() < limit && in) {
        const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tovin::previewfiles
