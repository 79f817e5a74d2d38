#pragma once

#include <cstddef>
#include <cstdint>

// What the PDF module (libtovin-pdf.so, PdfModule/) hands the program: qpdf and the libraries it
// needs live in that module, loaded at the first PDF put together, so that a start that never
// merges a PDF does not map and bind them. Plain C types only; nothing the module throws leaves it.
extern "C" {

// One document being put together; the module's own.
struct TovinPdfDocument;

struct TovinPdfModule {
    // The layout of this record: a module of another layout is refused.
    int version;
    // A new empty document; none when it cannot be made.
    TovinPdfDocument* (*make)();
    void (*discard)(TovinPdfDocument* document);
    // Appends the pages of the PDF `bytes` (copied): all of them when `numbers` is null, else the
    // `count` given 1-based numbers in order, numbers outside the document skipped. 1 when the
    // bytes open as a PDF, else 0 with nothing added.
    int (*add)(TovinPdfDocument* document, const char* bytes, std::size_t size,
               const std::int64_t* numbers, std::size_t count);
    std::size_t (*pageCount)(const TovinPdfDocument* document);
    // The document's bytes, which `release` frees: 1, or 0 with nothing written.
    int (*write)(TovinPdfDocument* document, char** bytes, std::size_t* size);
    void (*release)(char* bytes);
};

inline constexpr int tovinPdfModuleVersion = 1;
// The module's file name, and the C function in it that returns its record.
inline constexpr const char* tovinPdfModuleFile = "libtovin-pdf.so";
inline constexpr const char* tovinPdfModuleEntry = "tovinPdfModule";

}  // extern "C"
