#include "Screen/WindowArea.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

}  // namespace

std::optional<PictureBox> windowArea(const ScreenFrame& frame, int width, int height) {
    if (width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    if (std::abs(frame.width - width) <= 1 && std::abs(frame.height - height) <= 1) {
        return PictureBox{0, 0, frame.width, frame.height};
    }
    if (frame.width < width - 1 || frame.height < height - 1) {
        return std::nullopt;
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
    if (std::abs(foundWidth - width) > 2 || std::abs(foundHeight - height) > 2) {
        return std::nullopt;
    }
    return PictureBox{left, top, foundWidth, foundHeight};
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
