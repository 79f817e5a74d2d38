#pragma once

#include "TovinCore/Task/TovinTask.h"

namespace tovin {

// What a task used of its computer, read from its record, for the task page's browser cards and
// the computer panel.
//
// The browser: it waits for a sign-in, its privacy receipt names a site, or a step browsed
// ("safari", "cursorarrow.click", "arrow.down.circle").
bool usedBrowser(const TovinTask& task);
// An app on this computer: a step with the icon "macwindow".
bool usedApp(const TovinTask& task);
// Either of the two: the task has a screen worth showing.
bool usesScreen(const TovinTask& task);

}  // namespace tovin
