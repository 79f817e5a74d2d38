#include "TovinComputer/Files/PdfPages.h"

// qpdf's own shared pointers only, not its old PointerHolder compatibility layer.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace tovin {

struct PdfPages::Parts {
    // The documents pages came from: their objects are copied out lazily, up to the write.
    std::vector<std::shared_ptr<QPDF>> sources;
    std::vector<std::string> sourceBytes;
    QPDF output;
    std::size_t pages = 0;
};

PdfPages::PdfPages() : parts_(std::make_unique<Parts>()) {
    parts_->output.setSuppressWarnings(true);
    parts_->output.emptyPDF();
}

PdfPages::~PdfPages() = default;

bool PdfPages::add(std::string_view bytes, const std::optional<std::vector<std::int64_t>>& pages) {
    auto source = std::make_shared<QPDF>();
    // qpdf reads the buffer in place for as long as the document lives.
    std::string& kept = parts_->sourceBytes.emplace_back(bytes);
    std::vector<QPDFPageObjectHelper> all;
    try {
        source->setSuppressWarnings(true);
        source->processMemoryFile("document.pdf", kept.data(), kept.size());
        all = QPDFPageDocumentHelper(*source).getAllPages();
    } catch (const std::exception&) {
        parts_->sourceBytes.pop_back();
        return false;
    }
    std::vector<QPDFPageObjectHelper> chosen;
    if (!pages) {
        chosen = all;
    } else {
        for (const std::int64_t number : *pages) {
            if (number >= 1 && static_cast<std::size_t>(number) <= all.size()) {
                chosen.push_back(all[static_cast<std::size_t>(number - 1)]);
            }
        }
    }
    try {
        QPDFPageDocumentHelper target(parts_->output);
        for (QPDFPageObjectHelper& page : chosen) {
            target.addPage(page, false);
            ++parts_->pages;
        }
    } catch (const std::exception&) {
        return false;
    }
    parts_->sources.push_back(std::move(source));
    return true;
}

std::size_t PdfPages::pageCount() const {
    return parts_->pages;
}

std::optional<std::string> PdfPages::write() {
    try {
        QPDFWriter writer(parts_->output);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tovin
