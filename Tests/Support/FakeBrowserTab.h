#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Browsing/BrowserTab.h"

namespace tovin::test {

// A scripted browser tab for the agent-loop and browsing tests.
//
// It shows one current page. `navigate` switches to the page scripted for that address (or a
// blank page of that address); `perform` acts, then moves on to the next page queued with
// `thenShow`, if any. Freshness follows the interface's contract against the current page:
// markers for the page, guards for elements, and `perform` throws stale like a real tab when the
// control no longer holds. Scripted failures are thrown once each, in order.
//
// Every call is recorded. Safe to drive from a task thread while the test reads `calls()`.
// A stop request makes every call throw Cancelled before it does anything.
class FakeBrowserTab : public BrowserTab {
  public:
    struct Call {
        enum class Kind { navigate, observe, isFresh, perform, screenshot };
        Kind kind = Kind::observe;
        std::optional<Url> url = std::nullopt;                // navigate
        std::optional<BrowseControl> control = std::nullopt;  // isFresh (when given), perform
        std::optional<std::string> text = std::nullopt;       // perform
        std::string pageMarker{};  // isFresh, perform: the marker of the page passed

        friend bool operator==(const Call&, const Call&) = default;
    };

    explicit FakeBrowserTab(BrowsePage current = {});

    // Scripting.
    void show(BrowsePage page);      // the current page, from now on
    void thenShow(BrowsePage page);  // the page after the next perform (queued in order)
    void script(const std::string& url, BrowsePage page);  // what navigate(url) shows
    void failNavigate(BrowseError::Kind kind);
    void failPerform(BrowseError::Kind kind);
    void offerPicture(Bytes picture);

    std::vector<Call> calls() const;
    BrowsePage current() const;

    void navigate(const Url& url, std::stop_token stop) override;
    BrowsePage observe(std::stop_token stop) override;
    bool isFresh(const BrowsePage& page, const BrowseControl* control,
                 std::stop_token stop) override;
    void perform(const BrowseControl& control, const BrowsePage& page,
                 const std::optional<std::string>& text, std::stop_token stop) override;
    std::optional<Bytes> screenshot(std::stop_token stop) override;

  private:
    bool freshLocked(const BrowsePage& page, const BrowseControl* control) const;

    mutable std::mutex mutex_;
    BrowsePage current_;
    std::deque<BrowsePage> next_;
    std::map<std::string, BrowsePage> byUrl_;
    std::deque<BrowseError::Kind> navigateFailures_;
    std::deque<BrowseError::Kind> performFailures_;
    std::optional<Bytes> picture_;
    std::vector<Call> calls_;
};

}  // namespace tovin::test
