// Property: a document reads to its text or throws FileError, and nothing else ends the read.
// Word (.docx) and OpenDocument text (.odt) files read in-process: a zip archive of XML, inflated
// within its bound and read without network access or entities. A broken document throws
// FileError.

#include "FuzzSupport.h"
#include "TovinComputer/Files/DocumentText.h"
#include "TovinPlatform/Files/FileError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const bool word = (input.byte() & 1) != 0;
    const std::string_view archive = input.rest();
    try {
        if (word) {
            (void)documents::wordText(archive, "fuzz.docx");
        } else {
            (void)documents::openDocumentText(archive, "fuzz.odt");
        }
    } catch (const FileError&) {
    }
    return 0;
}
