#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// A new PDF document put together from the pages of others, through qpdf (its warnings kept
// quiet). Not thread-safe; one per merge.
class PdfPages {
  public:
    PdfPages();
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // Appends the pages of the PDF document `bytes`: all of them, or the given 1-based numbers in
    // order, numbers outside the document skipped. False, with nothing added, when the bytes are
    // not a PDF that opens.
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
