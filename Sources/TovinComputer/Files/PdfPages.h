#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// A new PDF document put together from the pages of others, through qpdf (its warnings kept
// quiet) in the PDF module, which the first PdfPages of the run loads. Not thread-safe; one per
// merge.
class PdfPages {
  public:
    // Why no PDF can be put together in this run: the PDF module, loaded at the first call, could
    // not be (the reason names its file); nothing when it is loaded. Then every `add` is false.
    static std::optional<std::string> unavailable();
    // Where the module is loaded from: by default the helper file of Files/PdfModule.h (in
    // ../libexec/tovin/ or beside the program). A new file is loaded at the next use.
    static void useModule(std::filesystem::path file);

    PdfPages();
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // Appends the pages of the PDF document `bytes`: all of them, or the given 1-based numbers in
    // order, numbers outside the document skipped. False, with nothing added, when the bytes are
    // not a PDF that opens (or the module is unavailable).
    bool add(std::string_view bytes,
             const std::optional<std::vector<std::int64_t>>& pages = std::nullopt);
    std::size_t pageCount() const;
    // The document's bytes; nothing when it can't be written.
    std::optional<std::string> write();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tovin
