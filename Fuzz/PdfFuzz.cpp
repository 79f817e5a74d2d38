// Property: a document that does not open reads as no text, and nothing else ends the process.
// PDF documents read through poppler: page texts, or nothing for a document that does not open.

#include "FuzzSupport.h"
#include "TovinPlatform/Pdf/PdfText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<std::string>> pages = pdf::pageTexts(bytes);
    if (!pages) {
        TOVIN_FUZZ_CHECK(pdf::text(bytes).empty());
    }
    return 0;
}
