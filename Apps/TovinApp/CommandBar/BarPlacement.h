#pragma once

#include <optional>

// Where the quick-entry bar goes on screen: a pure rule, in the desktop's coordinates with the
// origin at the top left of the whole desktop. Any thread.
namespace tovin {

struct BarRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const BarRect&, const BarRect&) = default;
};

struct BarPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const BarPoint&, const BarPoint&) = default;
};

// The main window as the placement sees it; only a window that is visible and not minimised
// counts.
struct BarMainWindow {
    BarRect content;  // its content area on the desktop
    // The available area (without panels and docks) of its screen, else the primary screen's.
    std::optional<BarRect> available;
};

// The bar's top-left corner for a bar of `width` × `height`. Over a main window, the bar is
// centred on `detail` (in the window content's coordinates; the whole content when none), its top
// 72 points below the detail area's top, kept inside the screen's available area: the left edge
// first, then the right edge wins, then the bottom. Without one, it is centred on the primary
// screen with its bottom at 66 % of the available height from the bottom. With neither a screen
// for the window nor a primary screen it stays at `current`.
BarPoint placeBar(double width, double height, const std::optional<BarMainWindow>& main,
                  const std::optional<BarRect>& detail, const std::optional<BarRect>& primary,
                  BarPoint current);

}  // namespace tovin
