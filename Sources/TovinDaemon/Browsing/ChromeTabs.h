#pragma once

#include <memory>
#include <stop_token>

#include "TovinDaemon/Browsing/FastBrowse.h"

namespace tovin {

class BrowserTab;

// The person's own Chrome as a place where browse jobs run, as the browsing computer sees it:
// whether it is chosen, the calling task's own tab there and the person's allowed sites.
// PersonChrome implements it; tests use a fake.
//
// Threads: any thread may call anything; `tab` blocks while it connects, launches Chrome or opens
// a tab, and a stop request ends such a wait with Cancelled.
class ChromeTabs {
  public:
    virtual ~ChromeTabs() = default;

    // Whether browse jobs go to the person's Chrome, read afresh at each call.
    virtual bool isChosen() = 0;
    // The calling task's tab, or none while Chrome is not chosen. Throws BrowseError
    // chromeUnavailable when Chrome can't be reached, and the link's failures.
    virtual std::shared_ptr<BrowserTab> tab(std::stop_token stop) = 0;
    // The person's sites allowed in their Chrome, for the browse loop's site checks.
    virtual FastBrowse::ChromeSites sites() = 0;

  protected:
    ChromeTabs() = default;
    ChromeTabs(const ChromeTabs&) = default;
    ChromeTabs& operator=(const ChromeTabs&) = default;
};

}  // namespace tovin
