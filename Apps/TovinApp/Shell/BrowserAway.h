#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "TovinApp/Store/PrototypeStore.h"

class QWidget;

namespace tovin {

// While a task waits for the person to sign in and Tovin's main window is not on the screen
// (closed to the tray, or minimised), the agent's browser is minimised too: its sign-in page would
// otherwise be the window in sight, and a password belongs in Tovin's sign-in card, never in the
// page. The browser comes back, behind Tovin's window, once the main window shows again or no
// sign-in waits any more. The notice of the sign-in is the Notifier's.
//
// While the main window shows, each card that begins to wait (an approval, a sign-in, a question)
// sends the browser back behind Tovin's window, as the driver orders windows (a desktop may refuse
// the app's own request to come forward), so that the browser never covers the card's buttons.
//
// Where the compositor alone places windows (the browser native on Wayland, as on GNOME's own
// Wayland session without XWayland) nothing sends the browser behind Tovin's: there, while the
// main window shows and a card waits, the browser is minimised instead, and it comes back once no
// card waits.
//
// Threads: the main thread only. `keepAway` is called when the answer changes, starting from
// "not away", and with "not away" again for each card that begins to wait while the main window
// shows.
class BrowserAway {
  public:
    // `cardsHideBrowser`: the browser is minimised while a card waits (see above).
    BrowserAway(PrototypeStore& store, std::function<bool()> mainShown,
                std::function<void(bool away)> keepAway, bool cardsHideBrowser = false);
    ~BrowserAway();
    BrowserAway(const BrowserAway&) = delete;
    BrowserAway& operator=(const BrowserAway&) = delete;

    // Follows the task list, and the main window's shows, hides and minimising when one is given.
    void install(QWidget* mainWindow);
    // Looks again (after a change of the tasks or of the main window).
    void update();

    // Whether the browser is kept away, for these tasks and the main window shown or not.
    static bool away(const std::vector<TovinTask>& tasks, bool mainShown,
                     bool cardsHideBrowser = false);

  private:
    PrototypeStore& store_;
    std::function<bool()> mainShown_;
    std::function<void(bool)> keepAway_;
    bool cardsHideBrowser_ = false;
    bool away_ = false;
    std::set<Uuid> waiting_;  // the tasks whose card waits, as last seen
    PrototypeStore::Token token_;
    std::unique_ptr<class BrowserAwayWatch> watch_;
};

}  // namespace tovin
