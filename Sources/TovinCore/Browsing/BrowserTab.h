#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "TovinCore/Browsing/BrowseControl.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Browsing/BrowsePage.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

// One browser tab that the agent can drive: open an address, observe it, check that an
// observation still holds, act on one of its controls, take a picture.
//
// An observation ages as the page changes. `isFresh` tells whether acting on a control as it was
// observed is still sound, and `perform` throws BrowseError::Kind::stale rather than act on a page
// or control that changed.
//
// Threads: every call blocks until done and may be made from any thread, but one tab is driven
// by one task at a time; implementations need not serve two calls at once, except that
// `screenshot` may run while one other call on the tab runs (live pictures of a browse run).
// Cancellation: every call takes the task's stop token; a stop request ends a waiting call with
// Cancelled, having done nothing or only what was already sent to the page.
class BrowserTab {
  public:
    virtual ~BrowserTab() = default;

    // Opens `url` in the tab and waits for the page to load.
    virtual void navigate(const Url& url, std::stop_token stop) = 0;

    // Reads the tab as it is now.
    virtual BrowsePage observe(std::stop_token stop) = 0;

    // For a `click` or `select` control with a `node`: that element's guard is unchanged since
    // `page` was observed. For any other control, or none (nullptr): the page's marker is.
    virtual bool isFresh(const BrowsePage& page, const BrowseControl* control,
                         std::stop_token stop) = 0;

    // Acts on `control` of `page` as its kind says; `text` is what a `fill` types. Throws
    // BrowseError for the failures it names.
    virtual void perform(const BrowseControl& control, const BrowsePage& page,
                         const std::optional<std::string>& text, std::stop_token stop) = 0;

    // A picture of the visible page (encoded image bytes), or nothing for a tab that cannot take
    // one. Never throws.
    virtual std::optional<Bytes> screenshot(std::stop_token stop);

  protected:
    BrowserTab() = default;
    BrowserTab(const BrowserTab&) = default;
    BrowserTab& operator=(const BrowserTab&) = default;
};

}  // namespace tovin
