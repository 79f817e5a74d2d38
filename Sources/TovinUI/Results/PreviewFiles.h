#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <QImage>
#include <QSize>
#include <QString>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Pdf/PdfPages.h"

// What every file preview reads a file with. Only regular files are read (links resolved): a FIFO
// or device with a picture's, PDF's or Markdown's name is never opened, so no reader blocks on
// it. Blocking; callers keep these off the main thread. Any thread.
namespace tovin::previewfiles {

// The largest picture decoded, in MiB of pixels (a 4000 × 3000 picture takes 46).
inline constexpr int pictureAllocationLimit = 256;

// The URL's path extension in lower case ("MD" → "md"); "" when it has none.
std::string lowerExtension(const Url& url);
// Whether the URL names a Markdown file: its lower-cased extension is "md" or "markdown".
bool isMarkdownFile(const Url& url);

// The picture decoded through QImageReader (allocation limit on, turned as its EXIF says) and
// scaled down to fit in `bound` when larger; null when unreadable.
QImage picture(const std::filesystem::path& file, QSize bound);
// The PDF's page `index` fitted in `bound`; null when there is none.
QImage pdfPage(const std::filesystem::path& file, int index, QSize bound);
// A drawn PDF page as a picture; null for an empty page.
QImage pageImage(const pdf::PageImage& page);
// Up to `limit` bytes from the start of the file; nothing when it is no regular file or
// unreadable.
std::optional<std::string> head(const std::filesystem::path& file, std::size_t limit);

}  // namespace tovin::previewfiles
