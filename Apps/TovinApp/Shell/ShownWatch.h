#pragma once

#include <functional>

class QWidget;

namespace tovin {

// Calls `shown` after each time the app shows `window` (not when the window system merely maps it
// again, as after a minimise), on the main thread, for as long as the window exists: once the
// window is on screen (its first exposure, or a second after the show when none comes), so that
// the work it starts never holds the window back.
void watchShows(QWidget* window, std::function<void()> shown);

}  // namespace tovin
