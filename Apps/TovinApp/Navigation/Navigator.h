#pragma once

#include <string>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

// What a page, sheet or panel asks of the window that shows it: the computer panel beside it, the
// app's other windows and the preview. The main window is the app's navigator; a view is handed
// it and includes this header, never the window's or another page's, so that a change to one page
// reaches neither the window nor the pages beside it. Which task, project or routine shows is the
// store's selection, not the navigator's.
//
// Threads: the main thread only. A view keeps the navigator no longer than the window keeps the
// view.
class Navigator {
  public:
    virtual ~Navigator() = default;

    // Whether the computer panel shows beside the page, and showing or hiding it.
    virtual bool showsPanel() const = 0;
    virtual void setShowsPanel(bool on) = 0;
    // Brings a tab of the computer panel forward: "browser", "files", "commands" or "activity".
    virtual void setComputerTab(const std::string& tab) = 0;
    // Opens another window of the app by its scene id ("memory", "plugins", "settings").
    virtual void openWindow(const std::string& scene) = 0;
    // Opens Tovin's preview of a file.
    virtual void openPreview(const Url& file) = 0;
};

}  // namespace tovin
