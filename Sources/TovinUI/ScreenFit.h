#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Windows on small screens (a 1024 × 600 netbook, a 1366 × 768 laptop): a window never opens
// larger than the part of its screen that windows may take, its window manager's frame included,
// and never opens with a part of it off that area. A window whose least size is still larger than
// the area cannot be helped here: its content must scroll or shrink.
//
// Threads: the main thread only.
namespace tovin::ScreenFit {

// Where `size` (a window's outer size, frame included) goes so that it lies inside `available`:
// bounded to the area's size, moved in by the least distance, the top-left corner kept inside
// first.
QRect within(const QRect& wanted, const QRect& available);

// The frame the window manager puts around windows here: the largest one around a window already
// on screen, else a cautious guess of a title bar and thin borders.
QMargins frameGuess();

// Bounds `window` (a top-level widget) to the available area of its screen (the primary screen
// when it has none yet) and moves it inside, with `frame` around it. Does nothing to a window that
// already fits.
void fit(QWidget* window, const QMargins& frame);

// Fits every top-level window of the application as it is shown (not menus, tooltips or other
// pop-ups), with the frame guessed. Idempotent; needs the application object.
void install();

}  // namespace tovin::ScreenFit
