#include "Screen/WindowArea.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "X11Desktop.h"

namespace tovin::driver {

namespace {

// Whether a pixel belongs to a window rather than to its shadow.
bool areaOpaque(const ScreenFrame& frame, int x, int y) {
    const std::uint8_t* pixel =
        frame.rgba.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
    return frame.hasAlpha ? pixel[3] == 255 : (pixel[0] | pixel[1] | pixel[2]) != 0;
}

// Whether two pixels differ enough to be two things rather than one thing's shading.
bool areaDiffers(const std::uint8_t* a, const std::uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
}

}  // namespace

std::optional<PictureBox> windowOnScreen(const ScreenFrame& frame, int width, int height) {
    const int w = frame.width, h = frame.height;
    if (width <= 0 || height <= 0 || width > w || height > h ||
        frame.rgba.size() < static_cast<std::size_t>(w) * h * 4) {
        return std::nullopt;
    }
    const auto at = [&](int x, int y) {
        return frame.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    };
    // Running counts of edges: `across[y][x]` counts, in row y, the columns before x where the
    // pixel differs from the one above (row 0 and row h, the screen's edges, always do);
    // `down[x][y]` counts, in column x, the rows before y where the pixel differs from the one to
    // its left (columns 0 and w always do). A side's share of edges is then two look-ups.
    const std::size_t rowLength = static_cast<std::size_t>(w) + 1;
    const std::size_t columnLength = static_cast<std::size_t>(h) + 1;
    std::vector<int> across(rowLength * (static_cast<std::size_t>(h) + 1), 0);
    std::vector<int> down(columnLength * (static_cast<std::size_t>(w) + 1), 0);
    for (int y = 0; y <= h; ++y) {
        int* row = across.data() + static_cast<std::size_t>(y) * rowLength;
        for (int x = 0; x < w; ++x) {
            const bool edge = y == 0 || y == h || areaDiffers(at(x, y - 1), at(x, y));
            row[x + 1] = row[x] + (edge ? 1 : 0);
        }
    }
    for (int x = 0; x <= w; ++x) {
        int* column = down.data() + static_cast<std::size_t>(x) * columnLength;
        for (int y = 0; y < h; ++y) {
            const bool edge = x == 0 || x == w || areaDiffers(at(x - 1, y), at(x, y));
            column[y + 1] = column[y] + (edge ? 1 : 0);
        }
    }
    const auto sideAcross = [&](int y, int x) {  // the side along row boundary y from column x
        const int* row = across.data() + static_cast<std::size_t>(y) * rowLength;
        return static_cast<double>(row[x + width] - row[x]) / width;
    };
    const auto sideDown = [&](int x, int y) {
        const int* column = down.data() + static_cast<std::size_t>(x) * columnLength;
        return static_cast<double>(column[y + height] - column[y]) / height;
    };
    // A side counts when most of it is an edge, and three must; their sum ranks places. The top
    // side counts half: where it blends into a title bar, the place a title bar higher has three
    // sides too, but not the bottom one.
    constexpr double kSide = 0.8;
    const auto score = [&](int x, int y) {
        const double top = sideAcross(y, x), bottom = sideAcross(y + height, x);
        const double left = sideDown(x, y), right = sideDown(x + width, y);
        const int strong = (top >= kSide) + (bottom >= kSide) + (left >= kSide) + (right >= kSide);
        return strong < 3 ? -1.0 : top / 2 + bottom + left + right;
    };
    struct Place {
        int x = 0, y = 0;
        double score = -1;
    };
    const auto bestWhere = [&](const std::function<bool(int, int)>& allowed) {
        Place found;
        for (int y = 0; y + height <= h; ++y) {
            for (int x = 0; x + width <= w; ++x) {
                if (const double here = score(x, y); here > found.score && allowed(x, y)) {
                    found = Place{x, y, here};
                }
            }
        }
        return found;
    };
    const Place best = bestWhere([](int, int) { return true; });
    if (best.score < 0) {
        return std::nullopt;
    }
    const Place second = bestWhere(
        [&](int x, int y) { return std::abs(best.x - x) > 2 || std::abs(best.y - y) > 2; });
    if (second.score >= 0 && best.score - second.score < 0.25) {
        return std::nullopt;
    }
    return PictureBox{best.x, best.y, width, height};
}

std::optional<PictureBox> windowArea(const ScreenFrame& frame, int width, int height,
                                     bool drawnFrame) {
    if (width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    if (std::abs(frame.width - width) <= 1 && std::abs(frame.height - height) <= 1) {
        return PictureBox{0, 0, frame.width, frame.height};
    }
    // mutter's picture of a window is no larger than the screen and holds the window from its
    // top-left corner: a window taller (or wider) than the screen shows without its bottom (or
    // right) part. The side that is not cut still has to match.
    const bool cutWidth = frame.width < width - 1, cutHeight = frame.height < height - 1;
    if (cutWidth && cutHeight) {
        return std::nullopt;
    }
    if ((cutHeight && std::abs(frame.width - width) <= 1) ||
        (cutWidth && std::abs(frame.height - height) <= 1)) {
        return PictureBox{0, 0, frame.width, frame.height};
    }
    // The window's top and bottom edges from the middle half of the columns (clear of the rounded
    // corners), then its sides from the middle half of the rows between them.
    const auto rowHolds = [&](int y, int from, int to) {
        for (int x = from; x < to; ++x) {
            if (areaOpaque(frame, x, y)) {
                return true;
            }
        }
        return false;
    };
    const auto columnHolds = [&](int x, int from, int to) {
        for (int y = from; y < to; ++y) {
            if (areaOpaque(frame, x, y)) {
                return true;
            }
        }
        return false;
    };
    int top = 0, bottom = frame.height - 1;
    while (top < frame.height && !rowHolds(top, frame.width / 4, frame.width * 3 / 4)) {
        ++top;
    }
    while (bottom > top && !rowHolds(bottom, frame.width / 4, frame.width * 3 / 4)) {
        --bottom;
    }
    if (top >= bottom) {
        return std::nullopt;
    }
    const int middleFrom = top + (bottom - top) / 4, middleTo = top + (bottom - top) * 3 / 4 + 1;
    int left = 0, right = frame.width - 1;
    while (left < frame.width && !columnHolds(left, middleFrom, middleTo)) {
        ++left;
    }
    while (right > left && !columnHolds(right, middleFrom, middleTo)) {
        --right;
    }
    const int foundWidth = right - left + 1, foundHeight = bottom - top + 1;
    // A side that runs to the picture's edge may be cut there.
    const auto fits = [](int found, int asked, bool toEdge) {
        return std::abs(found - asked) <= 2 || (toEdge && found < asked);
    };
    if (fits(foundWidth, width, right == frame.width - 1 && frame.width < width) &&
        fits(foundHeight, height, bottom == frame.height - 1 && frame.height < height)) {
        return PictureBox{left, top, foundWidth, foundHeight};
    }
    // A border of a few pixels on three sides, a title bar of a line of text or two on top.
    const int border = (foundWidth - width) / 2, titleBar = foundHeight - height - 2 * border;
    if (drawnFrame && foundWidth - width >= 0 && border <= 8 && titleBar >= 16 && titleBar <= 64) {
        return PictureBox{left + border, top + border + titleBar, width, height};
    }
    return std::nullopt;
}

std::string framePng(const ScreenFrame& frame, std::optional<PictureBox> part, int level) {
    PictureBox box = part.value_or(PictureBox{0, 0, frame.width, frame.height});
    box.x = std::clamp(box.x, 0, frame.width);
    box.y = std::clamp(box.y, 0, frame.height);
    box.width = std::clamp(box.width, 0, frame.width - box.x);
    box.height = std::clamp(box.height, 0, frame.height - box.y);
    if (box.width == 0 || box.height == 0) {
        box = PictureBox{0, 0, frame.width, frame.height};
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(box.width) * box.height * 3);
    for (int y = 0; y < box.height; ++y) {
        const std::uint8_t* in =
            frame.rgba.data() + (static_cast<std::size_t>(box.y + y) * frame.width + box.x) * 4;
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * box.width * 3;
        for (int x = 0; x < box.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return encodePng(rgb, box.width, box.height, level);
}

}  // namespace tovin::driver
