#pragma once

#include <memory>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

// The executor and clock that the views keep time with: a copy button's turn back after 1.5 s,
// the appear fade, the avatar's pulse. The app sets its main executor (Qt's event loop) and the
// system clock at start-up; tests set manual ones and move time by hand.
//
// Until they are set, views that keep time keep none: a copy stays "Copied", a fade shows its view
// at once and an avatar stands still.
//
// Threads: set before the first view is made, on the main thread; read on the main thread.
namespace tovin {

void setViewTime(std::shared_ptr<MainExecutor> main, std::shared_ptr<Clock> clock);

// The executor views post their timed work to; null until set.
MainExecutor* viewExecutor();
// The clock views read; the system clock until set.
Clock& viewClock();

}  // namespace tovin
