// The PDF module: qpdf behind the plain record of Files/PdfModule.h, in a library of its own that
// the program loads at its first PDF put together.
#include "TovinComputer/Files/PdfModule.h"

// qpdf's own shared pointers only, not its old PointerHolder compatibility layer.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct TovinPdfDocument {
    // The documents pages came from: their objects are copied out lazily, up to the write, and
    // qpdf reads each one's bytes in place for as long as it lives.
    std::vector<std::shared_ptr<QPDF>> sources;
    std::vector<std::unique_ptr<std::string>> sourceBytes;
    QPDF output;
    std::size_t pages = 0;
};

namespace {

TovinPdfDocument* makeDocument() {
    try {
        auto document = std::make_unique<TovinPdfDocument>();
        document->output.setSuppressWarnings(true);
        document->output.emptyPDF();
        return document.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void freeDocument(TovinPdfDocument* document) {
    delete document;
}

int addPages(TovinPdfDocument* document, const char* bytes, std::size_t size,
             const std::int64_t* numbers, std::size_t count) {
    try {
        auto source = std::make_shared<QPDF>();
        auto kept = std::make_unique<std::string>(bytes, size);
        std::vector<QPDFPageObjectHelper> all;
        try {
            source->setSuppressWarnings(true);
            source->processMemoryFile("document.pdf", kept->data(), kept->size());
            all = QPDFPageDocumentHelper(*source).getAllPages();
        } catch (const std::exception&) {
            return 0;
        }
        std::vector<QPDFPageObjectHelper> chosen;
        if (numbers == nullptr) {
            chosen = all;
        } else {
            for (std::size_t index = 0; index < count; ++index) {
                const std::int64_t number = numbers[index];
                if (number >= 1 && static_cast<std::size_t>(number) <= all.size()) {
                    chosen.push_back(all[static_cast<std::size_t>(number - 1)]);
                }
            }
        }
        // Kept before the pages go in: a page added refers to its source until the write.
        document->sourceBytes.push_back(std::move(kept));
        document->sources.push_back(source);
        QPDFPageDocumentHelper target(document->output);
        for (QPDFPageObjectHelper& page : chosen) {
            target.addPage(page, false);
            ++document->pages;
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

std::size_t pageCount(const TovinPdfDocument* document) {
    return document->pages;
}

int writeDocument(TovinPdfDocument* document, char** bytes, std::size_t* size) {
    try {
        QPDFWriter writer(document->output);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const std::size_t length = buffer->getSize();
        char* copy = static_cast<char*>(std::malloc(length > 0 ? length : 1));
        if (copy == nullptr) {
            return 0;
        }
        if (length > 0) {
            std::memcpy(copy, buffer->getBuffer(), length);
        }
        *bytes = copy;
        *size = length;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void releaseBytes(char* bytes) {
    std::free(bytes);
}

constexpr TovinPdfModule module{tovinPdfModuleVersion, &makeDocument, &freeDocument, &addPages,
                                &pageCount, &writeDocument, &releaseBytes};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TovinPdfModule* tovinPdfModule() {
    return &module;
}
