#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TovinApp/CommandBar/BarPlacement.h"
#include "TovinApp/CommandBar/CommandBarKey.h"

class QWidget;

namespace tovin {

class CommandBarController;
class Dictation;
class GlobalHotKey;
class MainExecutor;
class PortalShortcut;
class PrototypeStore;
class UserDefaults;

// The app's quick ways in, as it keeps them for the whole run: the dictation that the app's
// message fields share, the command bar over the store, and the command bar's key (Alt+Space unless
// the person chose another; see CommandBarKey) that toggles it once the main window has been shown.
//
// Threads: the main thread only.
class QuickEntry {
  public:
    struct Wiring {
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<UserDefaults> defaults;
        // The main window when it is open, and its detail area in its content's coordinates.
        std::function<QWidget*()> mainWindow;
        std::function<std::optional<BarRect>()> detailFrame;
        // Opens the main window after a request was sent.
        std::function<void()> openMain;
    };

    QuickEntry(PrototypeStore& store, Wiring wiring);
    ~QuickEntry();
    QuickEntry(const QuickEntry&) = delete;
    QuickEntry& operator=(const QuickEntry&) = delete;

    // The main window is on screen for the first time: the bar's window is made ahead of use and
    // the command bar's key is given to it. Later calls do nothing.
    void mainWindowShown();

    // How the session has the command bar's key (before the main window shows: not yet asked).
    const CommandBarKey::Status& keyStatus() const { return keyStatus_; }
    // The person picks another chord: stored, and given to the bar at once.
    void chooseKey(const std::string& chord);
    // A launch with the command bar's switch reached this copy (GNOME's shortcut).
    void toggleBar();

    // Shared with what drives the bar through WalkthroughBar (push-to-talk, the walkthrough).
    const std::shared_ptr<CommandBarController>& commandBar() const { return commandBar_; }
    Dictation& dictation() const { return *dictation_; }
    GlobalHotKey* hotKey() const { return hotKey_.get(); }

  private:
    std::unique_ptr<Dictation> dictation_;
    std::shared_ptr<CommandBarController> commandBar_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<PortalShortcut> portalKey_;
    std::shared_ptr<UserDefaults> defaults_;
    CommandBarKey::Status keyStatus_;
    bool keyGiven_ = false;
};

}  // namespace tovin
