#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinComputer/Browser/DevToolsTransport.h"
#include "TovinCore/Browsing/BrowserTab.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The page engine: drives exactly one web page for the agent over the DevTools protocol. A reading
// is one evaluation of a page script that gathers the visible controls, text, form fields, the
// message of a page dialog and what freshness checks compare; actions are the browser's own input
// events, sent only after the page was found unchanged since it was read.
//
// The page keeps the engine's numbering and the replaced dialog functions in a property
// `__tovinFast` on its window; a new document starts anew.
//
// Threads: every call blocks until done and takes the task's stop token. One task drives an
// engine at a time, except that `screenshot` may run while one other call runs (live pictures of
// a browse run). Commands may overlap on the transport; the engine's own state (the last input)
// sits behind a mutex that is never held across a command.
// Waits between attempts and page-load waits run on the injected clock.
class ChromeBridge;

class FastBrowser final : public BrowserTab {
  public:
    // Every command of the engine waits this long for its reply.
    static constexpr Clock::Duration commandTimeout = std::chrono::seconds(15);
    // The longest a reading takes: past it, what was read comes with a first line of its text
    // saying the page is too large to read whole (nothing but that line when the page's thread
    // stayed busy).
    static constexpr Clock::Duration readBudget = std::chrono::seconds(10);

    // Opens a DevTools connection to `endpoint` (the browser's relay socket) and attaches to
    // the page `target`, or the first page when none is given or it is not among the pages.
    // Throws BrowseError noBrowser when the browser has no page (or answers without ids), and
    // the connection's failure when it cannot be reached. `clock` paces the engine's waits.
    static std::unique_ptr<FastBrowser> attach(const std::string& endpoint,
                                               const std::optional<std::string>& target,
                                               std::stop_token stop,
                                               Clock& clock = SystemClock::shared());

    // An engine on `session` of `connection`; nothing is sent.
    FastBrowser(std::shared_ptr<DevToolsTransport> connection, std::string session,
                Clock& clock = SystemClock::shared());

    // An engine on a new blank tab of the person's Chrome, driven through `bridge`. Throws the
    // bridge's failure when no tab can be opened.
    static std::unique_ptr<FastBrowser> inChrome(std::shared_ptr<ChromeBridge> bridge,
                                                 std::stop_token stop,
                                                 Clock& clock = SystemClock::shared());
    // Brings the engine's tab of the person's Chrome to the front; nothing for a page of Tovin's
    // own browser. Never fails.
    void bringForward(std::stop_token stop = {});

    // Tells the page to behave as focused while its window is in the background (animation
    // frames keep coming). Never fails.
    void keepRendering(std::stop_token stop);
    // Ends the session (for a page of Tovin's own browser, the whole connection; the browser
    // keeps running). Never fails.
    void close();
    bool isClosed();

    void navigate(const Url& url, std::stop_token stop) override;
    BrowsePage observe(std::stop_token stop) override;
    bool isFresh(const BrowsePage& page, const BrowseControl* control,
                 std::stop_token stop) override;
    void perform(const BrowseControl& control, const BrowsePage& page,
                 const std::optional<std::string>& text, std::stop_token stop) override;
    // A JPEG of the visible page, or nothing on any failure.
    std::optional<Bytes> screenshot(std::stop_token stop) override;
    // A JPEG of the visible page at most `width` pixels wide (scaled down, never up), or nothing
    // on any failure.
    std::optional<Bytes> picture(int width, std::stop_token stop);

    // Presses the key named `name` ("enter", "tab", "arrowdown", … exactly as listed in the .cpp);
    // throws BrowseError noBrowser for any other name, sending nothing.
    void press(const std::string& name, std::stop_token stop);
    // Whether `press` knows the key `name`.
    static bool presses(std::string_view name);
    // Chooses `option` in the native list named `list` (or the page's only list); true when an
    // option was chosen.
    bool pick(const std::string& option, const std::string& list, std::stop_token stop);

    // The page record of one reading-script result; never fails (missing keys take defaults).
    static BrowsePage page(const Json& result);

  private:
    Json call(const std::string& method, const Json& params, std::stop_token stop,
              Clock::Duration timeout = commandTimeout);
    // The script's value, or nothing. Throws BrowseError stale when the script threw in the page
    // or the browser refused the evaluation (the page navigated away meanwhile).
    std::optional<Json> evaluate(const std::string& expression, std::stop_token stop,
                                 Clock::Duration timeout = commandTimeout);
    // The reading of a page whose thread stayed busy past the budget.
    static BrowsePage tooLarge();
    static std::string freshness(const BrowsePage& page, const BrowseControl* control);
    void waitForLoad(Clock::TimePoint deadline, std::stop_token stop);
    void pause(Clock::Duration duration, std::stop_token stop);
    // Sends `commands` to the page in order without waiting between them.
    void callInOrder(const std::vector<DevToolsTransport::Command>& commands, std::stop_token stop);
    // A left click's input events at (x, y) in viewport pixels.
    static std::vector<DevToolsTransport::Command> clickAt(double x, double y);

    std::shared_ptr<DevToolsTransport> connection_;
    std::string session_;
    Clock& clock_;
    std::mutex mutex_;
    std::optional<BrowseControl> lastInput_;
};

}  // namespace tovin
