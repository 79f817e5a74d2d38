#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Browser/AskedDownload.h"
#include "Browser/HeldCards.h"
#include "Browser/PageDialogs.h"
#include "McpServer.h"

namespace tovin {
class DevToolsConnection;
class DevToolsFailure;
class PipedBrowser;
}  // namespace tovin

namespace tovin::driver {

class X11Desktop;
struct ScreenRect;

// The browsers the driver drives: Chromium on a private profile that the driver starts with a
// DevTools pipe (and relays to the app), or one that the app started so and relays to the driver,
// each reached over its browser-wide DevTools connection. No browser of ours listens on a port.
// Tabs are DevTools page targets and their ids are the target ids, so the app's own page engine,
// attached by the same id, drives the same tab.
//
// A page is read by one script in the driver's own world of the page (invisible to the page's
// scripts): the part of the page in and near the viewport, as an outline for the app's page
// mapper. Element references are "<document token>:<n>": an element keeps its reference across
// readings for as long as it stays in its document. A reference is stale once its element is gone
// or its page has loaded a new document.
//
// Frames are read in place (AgentBrowsersFrames.cpp): each frame the reading lists, of the page's
// own origin or another, in the page's process or one of its own (reached through a flat session
// of its target), is read by the same script in a world of the driver's in that frame, and its
// lines follow a line naming its origin. Its references are its own document's; acting on them
// is acting in the frame. A frame that can't be entered stays one line, marked unread.
//
// Acting is a person's acting (AgentBrowsersActs.cpp): a click is the browser's own mouse press
// and release where the element shows, refused when something covers it there; typing is key
// strokes into a text field, or for a field that takes its value whole (a date, a number, a list)
// the value set as the field's own control sets it. Every typing is read back, and refused with
// the field's value when it did not take (code "browser_not_done", as is a covered click). A
// scroll down on a page whose reading the limit cut inside the view brings the first control it
// left out to the top of the view; a scroll up moves as far the other way.
//
// Bounded against heavy and hostile pages: a reading takes at most `readBudget` (past it, what was
// read comes with a first line saying the page is too large to read whole); a tab whose page
// does not answer within `answerLimit` is closed and the address asked for opened in a new tab
// when it is navigated away from or back; downloads are refused (and the next reading says so)
// except while the app allows them for its own download step, and then only the file the step's
// link names is saved (see AskedDownload). JavaScript dialogs are answered
// as they open (see PageDialogs) and named in the next reading; a page that keeps opening them
// is left for a new tab.
//
// Each tool blocks until done. Not thread-safe: the MCP server calls one tool at a time (a
// browser's download events, which come on its connection's thread, are kept behind a mutex).
class AgentBrowsers {
  public:
    // Documents whose references are still known, per tab.
    static constexpr std::size_t documentsPerTab = 16;
    // The longest a reading of a page takes, and the longest a page may take to answer before it
    // counts as stuck. The first reading of a page of a hundred thousand elements lays it out,
    // which takes a loaded machine some ten seconds: the budget leaves room for that.
    static constexpr std::chrono::seconds readBudget{20};
    static constexpr std::chrono::seconds answerLimit{3};

    // `app`: the process whose window a started browser opens beside (the app that started the
    // driver).
    explicit AgentBrowsers(X11Desktop& desktop, pid_t app = ::getppid());
    ~AgentBrowsers();
    AgentBrowsers(const AgentBrowsers&) = delete;
    AgentBrowsers& operator=(const AgentBrowsers&) = delete;

    // $XDG_DATA_HOME/TovinDriver/BrowserProfiles/<name>. Throws ToolFailure when `name` is not
    // one plain path component.
    static std::filesystem::path profileFolder(const std::string& name);
    static constexpr const char* profileMarker = ".tovin-driver-owned-profile.json";

    ToolResult prepare(const nlohmann::json& arguments);
    ToolResult state(const nlohmann::json& arguments);
    ToolResult navigate(const nlohmann::json& arguments);
    ToolResult click(const nlohmann::json& arguments);
    ToolResult type(const nlohmann::json& arguments);
    ToolResult pointer(const nlohmann::json& arguments);
    ToolResult back(const nlohmann::json& arguments);
    ToolResult downloads(const nlohmann::json& arguments);
    // "browser_windows": the windows of the browser of "pid" as the browser itself knows them
    // (DevTools' own window ids and sizes; their places too, except on Wayland, where only the
    // compositor knows them). The same on X11, XWayland and Wayland.
    ToolResult windows(const nlohmann::json& arguments);
    // "browser_window_state": the windows of the browser of "pid" minimised ("state":
    // "minimized") or shown again ("normal") behind the app's window.
    ToolResult windowState(const nlohmann::json& arguments);
    // The requests of the tab's browser held for carrying card details typed in this run: listed
    // (each with the origin it goes to), or with "send" true let go and with "send" false failed,
    // never sent.
    ToolResult heldRequests(const nlohmann::json& arguments);

  private:
    // What the next reading of a browser's tabs must tell: downloads refused, tabs replaced.
    struct Notices {
        std::mutex mutex;
        bool refusing = true;
        std::map<std::string, std::string> starting;  // download guid → its file's name
        std::vector<std::string> lines;
    };
    struct Browser {
        pid_t pid = 0;
        std::filesystem::path folder;
        std::shared_ptr<PipedBrowser> owned;  // the browsers the driver started: their pipe
        std::shared_ptr<DevToolsConnection> connection;
        std::map<std::string, std::string> sessions;  // target id → flat session id
        std::map<std::string, std::int64_t> worlds;   // target id → the driver's world's context
        // What the last reading of a target's document learnt of its closed shadow roots: whether
        // the page was small enough to look for them, and those already tried in the driver's
        // world (handed, or found to belong to another document). A later reading of a small page
        // asks for the count and the reading in one trip.
        struct ClosedRootsSeen {
            bool small = false;
            std::set<std::int64_t> tried;
        };
        std::map<std::string, ClosedRootsSeen> closedRoots;  // target id → its document's
        std::shared_ptr<Notices> notices = std::make_shared<Notices>();
        bool placed = false;  // its first window is where placeWindow put it
        std::shared_ptr<PageDialogs> dialogs = std::make_shared<PageDialogs>();
        // The tabs opened blank in place of a page that kept opening dialogs, while they still
        // show that blank page: each reading of one says why it is there (the first one's notice,
        // which says it too, may be taken by a look that only checks what changed).
        std::set<std::string> leftForDialogs;
        std::shared_ptr<AskedDownload> asked = std::make_shared<AskedDownload>();
        std::shared_ptr<HeldCards> cards = std::make_shared<HeldCards>();
    };
    struct Tab {
        Browser* browser = nullptr;
        std::string target;
        std::string session;
    };
    struct Element {
        Tab tab;  // where its document is: the page, or a frame of it
        std::string objectId;
        Tab top;            // the page, which takes the input events
        std::string token;  // its document's
    };
    // A frame's document read in place: the page it belongs to (its target), the frame, the
    // session it was read through (the page's, or a flat session of a frame's own target), and
    // the frame element that holds it (the parent document's token and number).
    struct FrameDocument {
        std::string target;
        std::string frame;
        std::string session;
        std::string parentToken;
        std::int64_t owner = 0;
    };
    struct Point {
        double x = 0;
        double y = 0;
    };

    // A window of a browser, from DevTools (Browser.getWindowForTarget of its page targets).
    struct ShownWindow {
        std::int64_t id = 0;
        std::string title;  // of its first titled tab
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<ShownWindow> windowsOf(Browser& browser);
    // Gives the browser's (first) window these bounds, through DevTools: the window manager's
    // request, as the browser's own first placement is. Not on Wayland.
    void moveWindow(Browser& browser, const ScreenRect& bounds);
    // Opens the first window of a browser started without one ("--no-startup-window"), at
    // `bounds` when given, without taking the keyboard focus: the window manager then leaves the
    // focused window (Tovin's) in front, which a browser's own first window never does.
    void openWindow(Browser& browser, const ScreenRect* bounds);
    // Once per browser: its first window opened or moved beside the app's window (behind it
    // where there is no room beside it), or left to the compositor on Wayland.
    void placeWindow(Browser& browser);

    Browser& adopt(pid_t pid);
    Browser* live(pid_t pid);
    DevToolsConnection& connect(Browser& browser);
    nlohmann::json command(Browser& browser, const std::string& method,
                           const nlohmann::json& params,
                           const std::optional<std::string>& session = std::nullopt,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
    nlohmann::json command(const Tab& tab, const std::string& method, const nlohmann::json& params);
    // Runtime.evaluate in the driver's world of the tab's document, made again for a new document.
    nlohmann::json evaluate(const Tab& tab, const std::string& expression, bool byValue,
                            bool awaitPromise = false,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15));
    [[noreturn]] void failed(const Tab& tab, const DevToolsFailure& failure);
    nlohmann::json pageTargets(Browser& browser);
    Tab tab(const std::string& target);
    Tab tabOf(const nlohmann::json& arguments);
    std::string loaderId(const Tab& tab);
    Element element(const nlohmann::json& arguments);
    // One of the acts of the page script Acts.js on the element: its result (awaited when the
    // act gives a promise).
    nlohmann::json act(const Element& element, const std::string& name,
                       const nlohmann::json& argument, bool awaited = false);
    // The element of a document by its number, in the driver's world of that document: its
    // object id, empty when it is gone.
    std::string objectOf(const Tab& document, const std::string& token, std::int64_t number);
    // The left button pressed and let go at a point of the page's view, where the pointer is.
    void press(const Tab& page, const Point& at);
    // Key strokes into the focused element, replacing its content when asked; `name` is the
    // field's, for the sentence when it takes no focus.
    void typeKeys(const Element& target, const std::string& text, bool replace,
                  const std::string& name);
    ToolResult binding(const nlohmann::json& arguments);
    ToolResult snapshot(const nlohmann::json& arguments);
    ToolResult launch(const std::string& name);

    // Frames (AgentBrowsersFrames.cpp). The reading of `document` with the readings of the
    // frames it lists put in place under their lines, `depth` frames deep in the tab `page`.
    nlohmann::json withFrames(const Tab& document, nlohmann::json reading, int depth,
                              const std::string& page);
    // Where a frame of a document is read and acted on: its parent's session for a frame in the
    // parent's process, else a flat session of the frame's own target. Throws ToolFailure.
    Tab frameTab(const Tab& parent, const std::string& frameId);
    // The tab of a frame document read before; refuses a stale reference when it has gone.
    Tab frameTab(const FrameDocument& document);
    // The tab of a document read before, by its token: the page's or a frame's.
    Tab documentTab(const std::string& token);
    // Keeps a document's token for the references of the tab `target`.
    void keepDocument(const std::string& token, const std::string& target);
    // Scrolls the frames around the element into the middle of their parents' views, outermost
    // first.
    void showFrames(const Element& element);
    // Where the element's document lies in the page's view; refuses naming what covers the
    // frames there when the point `at` (in the element's document) is covered in a document
    // around it.
    Point frameOffset(const Element& element, const Point& at);
    // Makes sure the element's frame holds the keyboard focus: a press on it when it does not.
    void focusFrame(const Element& element);

    // Has the network layer of the element's page (and frame) hold every request that may carry
    // the card details typed there, from now on.
    void watchCards(const Element& target);
    // Refuses the browser's downloads from now on and notes each one refused.
    void guardDownloads(Browser& browser);
    // The address the link of the element a download step clicks names; empty when it is no
    // link.
    std::string linkAddress(const nlohmann::json& arguments);
    // The page script's reading within `readBudget`; `partial` when it is not the whole of what the
    // script reads (the reading then may hold only the page's address and title).
    nlohmann::json readOutline(const Tab& page, bool& partial,
                               int limit = 0 /* the outline's own limit */);
    // Hands the closed shadow roots of the document to the driver's world `world` (as
    // `__tovinClosedRoots`, by their hosts), so that the page script reads a card form a page
    // closed to its scripts as the browser shows it. Within `deadline`; never fails.
    void handClosedRoots(const Tab& page, std::int64_t world,
                         std::chrono::steady_clock::time_point deadline);
    // The closed shadow roots of the page's document (by backend ids) that `candidates` hosts
    // counted in `world` may hold: each candidate asked about when they are few, the document
    // listed whole when they are many (unless its `elements` are too many to list). Nothing when
    // they can't be found within `deadline`.
    std::optional<std::vector<std::int64_t>> closedRootsOf(
        const Tab& page, std::int64_t world, std::size_t candidates, double elements,
        std::chrono::steady_clock::time_point deadline);
    // Hands the closed roots `closedRootsOf` finds to `world`, and those inside them in turn.
    // Whether any was new; nothing when they couldn't be looked for.
    std::optional<bool> handFoundRoots(const Tab& page, std::int64_t world, std::size_t candidates,
                                       double elements,
                                       std::chrono::steady_clock::time_point deadline);
    // Hands `roots` not yet tried in `world` to it, noting them as tried. Never fails.
    void handRoots(const Tab& page, std::int64_t world, const std::vector<std::int64_t>& roots,
                   std::chrono::steady_clock::time_point deadline);
    // The whole reading of a page the last reading found small in one trip: the element count
    // with the hosts that may hold closed roots, and the page script's reply, asked for at once;
    // the roots are looked for only when such hosts were counted, and the script runs again only
    // when a closed root came that its world did not have. Nothing when the trip can't be taken
    // (no earlier reading, a large page, a command that failed other than by time or a closed
    // link): the caller reads step by step.
    std::optional<nlohmann::json> readInOneTrip(const Tab& page, std::int64_t world,
                                                const std::string& script,
                                                std::chrono::steady_clock::time_point deadline);
    // The outline lines that lead the next reading: `standing` (a line the tab says at every
    // reading) when given, the too-large line, and the notices.
    std::string leadingLines(const Tab& page, bool partial, const std::string& standing = {});
    // Whether the page runs scripts again within `answerLimit`.
    bool answers(const Tab& page);
    // Opens `url` in a new tab of the same browser and closes the stuck one; the next reading
    // says why (`why`, else that the page stopped answering).
    ToolResult openInNewTab(const Tab& stuck, const std::string& url, const std::string& why = {});
    // Whether the page keeps opening JavaScript dialogs, and is left rather than read or
    // navigated (its script runs on between them).
    bool keepsOpeningDialogs(const Tab& page) const;
    // Waits (30 s at most) until the page's document is complete and `arrived` says it is the
    // one gone to (given its loader id and address); a page that stops answering meanwhile is left
    // loading, and the result's text says so after `done` — unless `whenBusy` gives another
    // result (the tab never left the page it showed, say).
    using Arrived = std::function<bool(const std::string& loader, const std::string& address)>;
    using WhenBusy = std::function<std::optional<ToolResult>()>;
    ToolResult loaded(const Tab& page, const Arrived& arrived, const std::string& done,
                      const WhenBusy& whenBusy = {});
    // The id of the history entry the tab shows, as the browser keeps it (it answers while the
    // page is busy); nothing when the browser doesn't say.
    std::optional<std::int64_t> shownEntry(const Tab& page);

    X11Desktop& desktop_;
    pid_t app_;
    std::map<pid_t, Browser> browsers_;
    std::map<std::string, std::string> documents_;                 // document token → target id
    std::map<std::string, std::deque<std::string>> tabDocuments_;  // target id → tokens
    std::map<std::string, FrameDocument> frameDocuments_;          // frame document token →
};

}  // namespace tovin::driver
