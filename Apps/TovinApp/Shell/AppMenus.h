#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TovinPlatform/Concurrency/ObserverList.h"

class QAction;
class QMenuBar;
class QWidget;

namespace tovin {

class PrototypeStore;
class TextSize;

// The app's menu bar: Tovin (About Tovin, Check for Updates…, Settings…, Quit), File (New Task,
// New Project…), View (the three text sizes), Task (Stop All Tasks) and Window (Plugins, Memory).
// Its shortcuts work from every window of the app while the main window, which carries the bar,
// is open. The text-size items are enabled as the text size allows, following it as it changes.
//
// Threads: the main thread only.
class AppMenus {
  public:
    struct Actions {
        // Opens a window of the app by its scene id ("settings", "plugins", "memory").
        std::function<void(const std::string&)> openWindow;
        // Shows the About panel; empty: the item does nothing.
        std::function<void()> about;
        // Starts one update check, not awaited; empty: only the settings' About part is asked for.
        std::function<void()> checkForUpdates;
        // Shows the quick-entry bar.
        std::function<void()> newTask;
        std::function<void()> quit;
    };

    // The bar is made as a child of `parent` (the caller places it).
    AppMenus(PrototypeStore& store, TextSize& textSize, Actions actions, QWidget* parent);
    ~AppMenus();
    AppMenus(const AppMenus&) = delete;
    AppMenus& operator=(const AppMenus&) = delete;

    QMenuBar* bar() const { return bar_; }
    // The item of a title (as shown, without the mnemonic), for tests; null when there is none.
    QAction* item(const std::string& title) const;

  private:
    void refreshTextSizes();

    PrototypeStore& store_;
    TextSize& textSize_;
    Actions actions_;
    QMenuBar* bar_ = nullptr;
    QAction* bigger_ = nullptr;
    QAction* smaller_ = nullptr;
    QAction* defaultSize_ = nullptr;
    ObserverList<>::Token textSizeToken_;
};

}  // namespace tovin
