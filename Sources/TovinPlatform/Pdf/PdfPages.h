#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// PDF pages drawn as pictures, through poppler's page renderer: the app's one PDF renderer (the
// first page under a result, every page in the file preview).
//
// Reads only regular files (links resolved): a FIFO or device with a PDF's name gives nothing
// instead of blocking the reader. Pure functions, safe from any thread; slow for big pages, so
// callers keep them off the main thread. Never throws for bad input.
namespace tovin::pdf {

// A drawn page: `width` × `height` pixels, one 0xAARRGGBB value each, row by row.
struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The number of pages; nothing when the file is no regular file, does not open or is locked.
std::optional<int> pageCount(const std::filesystem::path& file);

// Page `index` (from 0), drawn on white as large as fits in `maxWidth` × `maxHeight` pixels,
// keeping its shape; nothing when the file does not open, is locked or has no such page.
std::optional<PageImage> renderPage(const std::filesystem::path& file, int index, int maxWidth,
                                    int maxHeight);

// The pages from the first, each drawn `width` pixels wide, at most `limit` of them (a damaged
// page gives an empty picture in its place); empty when the document does not open.
std::vector<PageImage> renderPages(const std::filesystem::path& file, int width, int limit);

// Whether the path names a regular file once links are resolved.
bool isRegularFile(const std::filesystem::path& file);

}  // namespace tovin::pdf
