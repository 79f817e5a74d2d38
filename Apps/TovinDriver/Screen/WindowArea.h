#pragma once

#include <optional>
#include <string>

#include "Screen/PipeWireFrames.h"

namespace tovin::driver {

// A rectangle of a picture, in its pixels.
struct PictureBox {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PictureBox&, const PictureBox&) = default;
};

// Where a window's own area lies in a picture the compositor took of it: the area its accessible
// frame measures (`width` × `height`), which is the whole picture for toolkits that count their
// shadow as part of the window (GTK 3) and lies inside the shadow for those that don't (GTK 4).
// The shadow is found from the picture itself: transparent where the picture has alpha, black
// where the compositor dropped it. None when no area of that size shows: then the picture is of
// another window, or of one whose edges are black. A window taller or wider than the screen
// shows cut at its bottom or right edge: the area is then the part that shows.
//
// With `drawnFrame`, the window may also be one whose toolkit draws its own title bar and border
// outside the area its frame measures (Qt on Wayland): the picture's window is then larger by a
// thin border on the left, right and bottom and a title bar on top, and the area lies inside it.
std::optional<PictureBox> windowArea(const ScreenFrame& frame, int width, int height,
                                     bool drawnFrame = false);

// Where a window's own area (`width` × `height` pixels) lies in a picture of the whole screen,
// which tells nothing of where its windows are: the one place where a rectangle of that size has
// edges all round, the picture changing across its sides (the shadow, the wallpaper or another
// window outside; the screen's edge counts as one). One side may blend in (a title bar of the
// window's own colour above it). None when no such rectangle shows, or when two far apart show
// as clearly: then Tovin can't tell which is the window.
std::optional<PictureBox> windowOnScreen(const ScreenFrame& frame, int width, int height);

// The PNG of a part of a picture (all of it without `part`).
std::string framePng(const ScreenFrame& frame, std::optional<PictureBox> part, int level = 1);

}  // namespace tovin::driver
