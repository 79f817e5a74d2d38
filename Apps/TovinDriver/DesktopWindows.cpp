#include "DesktopWindows.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>

#include "AppTools.h"
#include "AppToolsParts.h"
#include "McpServer.h"
#include "Screen/MutterScreen.h"
#include "Screen/PortalScreen.h"
#include "Screen/WindowArea.h"
#include "X11Input.h"

namespace tovin::driver {

namespace {

// A native window its toolkit says is active ranks from here.
constexpr int kActiveNative = 1 << 20;
// A dialog of the app whose window is active ranks above that window, though not active itself:
// the compositor keeps a dialog over the window it belongs to, and one opened without input (an
// accessibility action chose the menu item) is left without the focus.
constexpr int kOverActive = 1 << 21;

bool windowsActive(const WindowInfo& window) {
    return (window.zIndex & kActiveNative) != 0;
}

bool windowsIsDialogRole(const std::string& role) {
    return role == "dialog" || role == "alert" || role == "file chooser";
}

// Native windows are numbered from here: above every X11 id (29 bits), below JSON's exact range.
constexpr std::uint64_t kFirstNativeWindow = std::uint64_t{1} << 40;

// How long the pointer rests over a point before it presses: the toolkit sees it arrive (a new
// pointer device's first motion is not yet there when a press follows at once), and a page that
// changes under an arriving pointer has changed before the point is checked again.
constexpr auto kPointerSettle = std::chrono::milliseconds(150);

// Between the keys of a shortcut on a native window.
constexpr auto kChordGap = std::chrono::milliseconds(30);

constexpr std::string_view kUnseenApps =
    "Tovin can’t see windows of apps that don’t use accessibility on this desktop.";
constexpr std::string_view kAccessibilityOff =
    "Tovin can’t see the windows of apps on this desktop while accessibility is off. Turn on "
    "assistive technologies in your desktop’s accessibility settings, then try again.";

std::string windowsQuoted(const std::string& title) {
    return "“" + (title.empty() ? std::string("it") : title) + "”";
}

std::string windowsNotInFront(const WindowInfo& window) {
    return windowsQuoted(window.title) +
           " isn’t the window in front, and Tovin couldn’t bring it forward on this desktop. "
           "Bring it to the front, then try again.";
}

std::string windowsNoRemote(const WindowInfo& window) {
    return "This desktop gives Tovin no way to click or type keys into " +
           windowsQuoted(window.title) +
           ": it offers no remote control of the screen. Tovin can still press its buttons and "
           "fill its fields.";
}

std::string windowsNotFound(const WindowInfo& window) {
    return "Tovin couldn’t tell where " + windowsQuoted(window.title) +
           " is in the picture of the screen this desktop shares.";
}

std::string windowsNotInFrontForPicture(const WindowInfo& window) {
    return "Only the window in front can be pictured on this desktop, and " +
           windowsQuoted(window.title) + " isn’t in front.";
}

std::string windowsOutside(const std::string& label) {
    return windowsQuoted(label) +
           " lies outside the part of its window on the screen (scrolled away or hidden), so "
           "Tovin didn’t click it. Scroll to it first (scroll_in_app).";
}

bool windowsHas(std::uint64_t states, AtspiStateType state) {
    return (states >> static_cast<unsigned>(state) & 1U) != 0;
}

// A role a top-level object has when it is a window a person works in.
bool windowsIsWindowRole(const std::string& role) {
    // GTK 4 gives its file chooser dialog no role of a window ("filler").
    return role == "frame" || role == "dialog" || role == "alert" || role == "file chooser" ||
           role == "window" || role == "filler";
}

// The keysyms of a shortcut: modifiers, then one key.
std::vector<unsigned long> windowsChord(const std::vector<std::string>& names) {
    std::vector<unsigned long> keysyms;
    for (const std::string& name : names) {
        const unsigned long keysym = X11Input::keysymForName(name);
        if (keysym == 0) {
            throw ToolFailure("There is no key named \"" + name + "\".");
        }
        keysyms.push_back(keysym);
    }
    for (std::size_t i = 0; i + 1 < keysyms.size(); ++i) {
        if (!X11Input::isModifier(keysyms[i])) {
            throw ToolFailure("Only the last key of a shortcut may be other than a modifier.");
        }
    }
    return keysyms;
}

}  // namespace

struct DesktopWindows::Focused {
    std::unique_ptr<MutterScreen::FocusedWindow> session;
    PictureBox area;  // the window's own area in the session's picture
};

struct DesktopWindows::PortalView {
    ScreenFrame frame;
    PictureBox area;  // the window's own area in the picture
    double scale;     // the picture's pixels per point of the window's size
};

DesktopWindows::Hold::Hold(DesktopWindows& windows) : windows_(windows) {
    ++windows_.holds_;
}

DesktopWindows::Hold::~Hold() {
    if (--windows_.holds_ == 0) {
        windows_.held_.reset();
        windows_.heldWindow_ = 0;
    }
}

DesktopWindows::Focused& DesktopWindows::inputOn(const WindowInfo& window,
                                                 std::optional<Focused>& scratch) {
    if (holds_ > 0 && held_ && heldWindow_ == window.windowId) {
        return *held_;
    }
    if (holds_ > 0) {
        held_ = std::make_unique<Focused>(nativeInFront(window, true));
        heldWindow_ = window.windowId;
        return *held_;
    }
    scratch.emplace(nativeInFront(window, true));
    return *scratch;
}

DesktopWindows::DesktopWindows(X11Desktop& x11, X11Input& input, AccessibleApps& apps)
    : x11_(x11), input_(input), apps_(apps), nextNativeId_(kFirstNativeWindow) {}

DesktopWindows::~DesktopWindows() = default;

bool DesktopWindows::wayland() const {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') ||
           (type != nullptr && std::string_view(type) == "wayland");
}

NativeWay DesktopWindows::nativeWay() {
    if (!way_) {
        if (!wayland()) {
            way_ = NativeWay::none;
        } else if (MutterScreen::offered()) {
            way_ = NativeWay::mutter;
        } else if (PortalScreen::offered()) {
            way_ = NativeWay::portal;
        } else {
            way_ = NativeWay::absent;
        }
    }
    return *way_;
}

std::vector<WindowInfo> DesktopWindows::x11Windows() {
    if (nativeWay() == NativeWay::none) {
        return x11_.windows(std::nullopt);  // an X11 session without its display is an error
    }
    try {
        return x11_.windows(std::nullopt);
    } catch (const DisplayGone&) {
        return {};  // Wayland without XWayland
    }
}

std::vector<WindowInfo> DesktopWindows::nativeWindows(const std::vector<WindowInfo>& x11Windows) {
    std::vector<WindowInfo> found;
    if (nativeWay() == NativeWay::none) {
        return found;
    }
    accessibilitySeen_ = accessibilityReachable();
    if (!accessibilitySeen_) {
        return found;
    }
    std::vector<A11yWindow> frames;
    try {
        frames = apps_.state().reader.windows();
    } catch (const std::exception&) {
        accessibilitySeen_ = false;
        return found;
    }
    std::set<std::int64_t> x11Processes;
    for (const WindowInfo& window : x11Windows) {
        x11Processes.insert(window.pid);
    }
    const auto self = static_cast<std::int64_t>(getpid());
    std::map<std::int64_t, int> opened;  // windows of each app so far
    std::vector<bool> dialogs;           // of each window found
    appNames_.clear();
    for (const A11yWindow& frame : frames) {
        // The compositor's own surface, the driver itself, and apps already seen as X11 windows.
        if (frame.pid <= 0 || frame.pid == self || x11Processes.contains(frame.pid) ||
            frame.app == "gnome-shell" || !windowsIsWindowRole(frame.role) || !frame.box ||
            frame.box->width <= 0 || frame.box->height <= 0) {
            continue;
        }
        appNames_[frame.pid] = frame.app;
        auto known = nativeIds_.find(frame.ref);
        if (known == nativeIds_.end()) {
            known = nativeIds_.emplace(frame.ref, nextNativeId_++).first;
        }
        natives_[known->second] = Native{frame.ref, frame.app};
        WindowInfo window;
        window.pid = frame.pid;
        window.windowId = known->second;
        window.title = frame.name;
        // Wayland keeps a window's place on the screen to the compositor: only its size is known.
        window.width = frame.box->width;
        window.height = frame.box->height;
        window.onScreen = windowsHas(frame.states, ATSPI_STATE_VISIBLE) &&
                          !windowsHas(frame.states, ATSPI_STATE_ICONIFIED);
        // The active window first; among an app's others the one it opened last (a dialog over
        // its window: GTK 4 marks neither active while the dialog is up).
        window.zIndex = (windowsHas(frame.states, ATSPI_STATE_ACTIVE) ? kActiveNative : 0) +
                        opened[frame.pid]++;
        // GTK 4 gives its dialogs no role of their own: one that holds its app is one.
        window.dialog =
            windowsIsDialogRole(frame.role) || windowsHas(frame.states, ATSPI_STATE_MODAL);
        dialogs.push_back(window.dialog);
        found.push_back(std::move(window));
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        WindowInfo& dialog = found[i];
        const bool overActive =
            dialogs[i] && dialog.onScreen && !windowsActive(dialog) &&
            std::any_of(found.begin(), found.end(), [&](const WindowInfo& other) {
                return other.pid == dialog.pid && windowsActive(other);
            });
        if (overActive) {
            dialog.zIndex += kOverActive;
        }
    }
    return found;
}

std::vector<WindowInfo> DesktopWindows::windows(std::optional<std::int64_t> pid) {
    std::vector<WindowInfo> all = x11Windows();
    std::vector<WindowInfo> native = nativeWindows(all);
    all.insert(all.end(), native.begin(), native.end());
    if (pid) {
        // The process's own windows; a launcher's, which has none, are its child's: those of the
        // processes below it. A process with windows of its own is never handed its children's
        // (a program that opened another app's window over its own).
        // A launcher's splash screen is no window of its own: the app's windows come from its
        // child, and are what a person works in while the splash still shows (LibreOffice's
        // document recovery).
        const bool own = std::any_of(all.begin(), all.end(), [&](const WindowInfo& window) {
            return window.pid == *pid && !window.splash;
        });
        if (own) {
            std::erase_if(all, [&](const WindowInfo& window) { return window.pid != *pid; });
        } else {
            const std::set<std::int64_t> family = appsFamily(*pid, appsListProcesses());
            std::erase_if(all,
                          [&](const WindowInfo& window) { return !family.contains(window.pid); });
        }
        if (std::any_of(all.begin(), all.end(),
                        [](const WindowInfo& window) { return !window.splash; })) {
            std::erase_if(all, [](const WindowInfo& window) { return window.splash; });
        }
    }
    return all;
}

std::string DesktopWindows::unseenNote() {
    if (nativeWay() == NativeWay::none) {
        return "";
    }
    return std::string(accessibilitySeen_ ? kUnseenApps : kAccessibilityOff);
}

bool DesktopWindows::accessible(std::int64_t pid) {
    if (!accessibilityReachable()) {
        return false;
    }
    const std::set<std::int64_t> family = appsFamily(pid, appsListProcesses());
    try {
        const auto pids = apps_.state().reader.applicationPids();
        return std::any_of(pids.begin(), pids.end(),
                           [&](std::int64_t app) { return family.contains(app); });
    } catch (const std::exception&) {
        return false;
    }
}

WindowInfo DesktopWindows::target(std::int64_t pid, std::optional<std::uint64_t> named) {
    const auto list = windows(pid);
    if (named) {
        for (const WindowInfo& window : list) {
            if (window.windowId == *named) {
                return window;
            }
        }
        throw ToolFailure("That window of the app has closed. Look at the app again.");
    }
    const WindowInfo* front = nullptr;
    for (const WindowInfo& window : list) {
        if (window.onScreen && (!front || window.zIndex > front->zIndex)) {
            front = &window;
        }
    }
    if (front) {
        return *front;
    }
    if (nativeWay() == NativeWay::none || !list.empty()) {
        throw ToolFailure("The app has no window open.");
    }
    throw ToolFailure("The app has no window Tovin can see. " + unseenNote());
}

bool DesktopWindows::isNative(std::uint64_t windowId) const {
    return natives_.contains(windowId);
}

std::optional<A11yRef> DesktopWindows::frameOf(std::uint64_t windowId) const {
    const auto found = natives_.find(windowId);
    return found == natives_.end() ? std::nullopt : std::optional<A11yRef>(found->second.frame);
}

std::string DesktopWindows::windowClass(const WindowInfo& window) {
    if (const auto found = natives_.find(window.windowId); found != natives_.end()) {
        return found->second.app;
    }
    return x11_.windowClass(window.windowId);
}

// --- native windows through mutter ------------------------------------------------------------

std::optional<DesktopWindows::Focused> DesktopWindows::focusedNative(const WindowInfo& window,
                                                                     bool input) {
    // An X11 window in front means no native window is.
    try {
        if (x11_.activeWindow() != 0) {
            const auto x11 = x11_.windows(std::nullopt);
            const auto active = x11_.activeWindow();
            if (std::any_of(x11.begin(), x11.end(), [&](const WindowInfo& other) {
                    return other.windowId == active && other.onScreen;
                })) {
                return std::nullopt;
            }
        }
    } catch (const DisplayGone&) {
    }
    auto session = MutterScreen::focusedWindow(input);
    if (!session) {
        return std::nullopt;
    }
    // A window its toolkit calls active, or one of an app that calls none active (Qt on Wayland
    // forgets it once keys came through the desktop's remote input), may be one that draws its
    // own title bar around the area its frame measures.
    const auto frames = windows(std::nullopt);
    const bool saysActive = std::any_of(frames.begin(), frames.end(), [&](const auto& other) {
        return other.windowId == window.windowId && windowsActive(other);
    });
    const bool noneActive = std::none_of(frames.begin(), frames.end(), [&](const auto& other) {
        return isNative(other.windowId) && other.onScreen && windowsActive(other);
    });
    const auto area =
        windowArea(session->frame(), window.width, window.height, saysActive || noneActive);
    if (!area) {
        return std::nullopt;
    }
    // The picture shows a window of this size; another native window of the same size on the
    // screen could be the one in front instead, unless the toolkits say which is active.
    // A dialog over its app's active window may have the focus while its toolkit still calls
    // the window under it active (GTK 3): the picture, of the dialog's size, tells.
    const bool overActive = std::any_of(frames.begin(), frames.end(), [&](const auto& other) {
        return other.windowId == window.windowId && (other.zIndex & kOverActive) != 0;
    });
    bool twin = false, otherActive = false;
    for (const WindowInfo& other : frames) {
        if (other.windowId == window.windowId || !other.onScreen || !isNative(other.windowId)) {
            continue;
        }
        otherActive =
            otherActive || (windowsActive(other) && !(overActive && other.pid == window.pid));
        twin = twin || (std::abs(other.width - window.width) <= 2 &&
                        std::abs(other.height - window.height) <= 2);
    }
    if (otherActive || (twin && !saysActive)) {
        return std::nullopt;
    }
    return Focused{std::move(session), *area};
}

DesktopWindows::Focused DesktopWindows::nativeInFront(const WindowInfo& window, bool input) {
    switch (nativeWay()) {
        case NativeWay::mutter:
            break;
        case NativeWay::portal:
            // Its ways are taken before this; it has none to bring a window forward.
            throw ToolFailure(windowsNotInFront(window));
        case NativeWay::none:
        case NativeWay::absent:
            throw ToolFailure(windowsNoRemote(window));
    }
    try {
        if (auto focused = focusedNative(window, input)) {
            return std::move(*focused);
        }
    } catch (const ScreenTrouble& trouble) {
        throw ToolFailure(trouble.what());
    }
    // GNOME's app switcher is the one way to another window that its compositor leaves to a
    // program: Alt held, Tab pressed once for the app before, twice for the one before that…
    // Each try brings the next app of the list forward, so trying 1, 2, 3… presses visits them
    // all once.
    const auto all = windows(std::nullopt);
    const int tries = std::min<int>(
        8, static_cast<int>(std::count_if(all.begin(), all.end(),
                                          [](const WindowInfo& other) { return other.onScreen; })));
    constexpr unsigned long kAlt = 0xffe9, kTab = 0xff09;
    for (int presses = 1; presses <= tries; ++presses) {
        std::vector<std::pair<unsigned long, bool>> strokes{{kAlt, true}};
        for (int i = 0; i < presses; ++i) {
            strokes.emplace_back(kTab, true);
            strokes.emplace_back(kTab, false);
        }
        strokes.emplace_back(kAlt, false);
        try {
            MutterScreen::keys(strokes);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (auto focused = focusedNative(window, input)) {
                return std::move(*focused);
            }
        } catch (const ScreenTrouble& trouble) {
            throw ToolFailure(trouble.what());
        }
    }
    throw ToolFailure(windowsNotInFront(window));
}

std::optional<WindowInfo> DesktopWindows::bringToFront(std::int64_t pid) {
    const auto front = frontWindowOf(windows(pid));
    if (!front) {
        return std::nullopt;
    }
    if (isNative(front->windowId) && nativeWay() == NativeWay::portal) {
        if (!portalActive(*front)) {
            throw ToolFailure(windowsNotInFront(*front));
        }
    } else if (isNative(front->windowId)) {
        nativeInFront(*front, false);
    } else {
        x11_.activate(front->windowId);
    }
    return *front;
}

std::string DesktopWindows::picture(const WindowInfo& window, std::string& unavailable) {
    if (!isNative(window.windowId)) {
        return x11_.picture(window.windowId);
    }
    if (nativeWay() == NativeWay::portal) {
        if (portal().refused()) {
            unavailable = PortalScreen::kAllow;
            return "";
        }
        if (!portalActive(window)) {
            unavailable = windowsNotInFrontForPicture(window);
            return "";
        }
        try {
            if (const auto view = portalView(window)) {
                return framePng(view->frame, view->area);
            }
        } catch (const ScreenTrouble& trouble) {
            unavailable = trouble.what();
            return "";
        }
        unavailable = windowsNotFound(window);
        return "";
    }
    if (nativeWay() != NativeWay::mutter) {
        unavailable =
            "This desktop gives Tovin no pictures of " + windowsQuoted(window.title) + ".";
        return "";
    }
    // A look leaves the focus where it is: only the window in front can be taken.
    std::optional<Focused> focused;
    try {
        focused = focusedNative(window, false);
    } catch (const ScreenTrouble& trouble) {
        unavailable = trouble.what();
        return "";
    }
    if (!focused) {
        unavailable = windowsNotInFrontForPicture(window);
        return "";
    }
    return framePng(focused->session->frame(), focused->area);
}

void DesktopWindows::pointerClick(const WindowInfo& window, const PointerTarget& target,
                                  const std::function<void()>& beforePress) {
    const A11yExtents& box = target.windowBox;
    // The centre in the window's own area, counted from the frame's origin.
    const int inX = box.x - target.frameBox.x + box.width / 2;
    const int inY = box.y - target.frameBox.y + box.height / 2;
    if (!isNative(window.windowId)) {
        // The screen position: the toolkit's, where it gives one that is not just the window
        // position again (GTK 4 answers window coordinates whatever it is asked); else the window's
        // own area on the screen plus the window position.
        int x = 0, y = 0;
        if (target.screenBox && !(*target.screenBox == target.windowBox)) {
            x = target.screenBox->x + target.screenBox->width / 2;
            y = target.screenBox->y + target.screenBox->height / 2;
        } else {
            const auto [left, top] = x11_.areaOrigin(window.windowId);
            x = left + inX;
            y = top + inY;
        }
        if (x < window.x || y < window.y || x >= window.x + window.width ||
            y >= window.y + window.height) {
            throw ToolFailure(windowsOutside(target.label));
        }
        // Whatever window is in front at the point takes the click: the window manager is given
        // a moment to raise this one. The app's own popups (a drop-down's options, a menu) lie
        // over its window and take the click as the window would.
        x11_.activate(window.windowId);
        std::optional<WindowInfo> over;
        const auto ours = [&](const WindowInfo& other) {
            return other.windowId == window.windowId || (window.pid > 0 && other.pid == window.pid);
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            over.reset();
            for (const WindowInfo& other : x11_.windows(std::nullopt)) {
                if (other.onScreen && x >= other.x && y >= other.y && x < other.x + other.width &&
                    y < other.y + other.height && (!over || other.zIndex > over->zIndex)) {
                    over = other;
                }
            }
            if (!over || ours(*over)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (over && !ours(*over)) {
            throw ToolFailure(windowsQuoted(target.label) + " is covered by the window " +
                              windowsQuoted(over->title) + ", so Tovin didn’t click it.");
        }
        // From a point beside it first: a pointer already resting there moves nowhere, and a
        // toolkit that lost track of it (GTK 4, once a popover closed) takes a press without a
        // motion before it as landing nowhere.
        input_.moveTo(x > window.x ? x - 1 : x + 1, y);
        input_.moveTo(x, y);
        std::this_thread::sleep_for(kPointerSettle);
        beforePress();
        input_.pressHere(1, 1);
        return;
    }
    if (inX < 0 || inY < 0 || inX >= window.width || inY >= window.height) {
        throw ToolFailure(windowsOutside(target.label));
    }
    if (nativeWay() == NativeWay::portal) {
        if (!portalActive(window)) {
            throw ToolFailure(windowsNotInFront(window));
        }
        try {
            const auto view = portalView(window);
            if (!view) {
                throw ToolFailure(windowsNotFound(window) + " Tovin didn’t click " +
                                  windowsQuoted(target.label) + ".");
            }
            portal().pointerTo(view->area.x + (inX + (inX > 0 ? -1 : 1)) * view->scale,
                               view->area.y + inY * view->scale);
            portal().pointerTo(view->area.x + inX * view->scale, view->area.y + inY * view->scale);
            std::this_thread::sleep_for(kPointerSettle);
            beforePress();
            portal().press(1, 1);
        } catch (const ScreenTrouble& trouble) {
            throw ToolFailure(trouble.what());
        }
        return;
    }
    std::optional<Focused> scratch;
    Focused& focused = inputOn(window, scratch);
    if (inX >= focused.area.width || inY >= focused.area.height) {
        throw ToolFailure(windowsOutside(target.label));  // below or beside the screen's edge
    }
    focused.session->pointerTo(focused.area.x + inX + (inX > 0 ? -1 : 1), focused.area.y + inY);
    focused.session->pointerTo(focused.area.x + inX, focused.area.y + inY);
    std::this_thread::sleep_for(kPointerSettle);
    beforePress();
    focused.session->press(1, 1);
}

void DesktopWindows::keyStrokes(const WindowInfo& window,
                                const std::vector<std::vector<unsigned long>>& chords) {
    std::optional<Focused> scratch;
    Focused& focused = inputOn(window, scratch);
    for (const auto& chord : chords) {
        // A shortcut's keys a moment apart: pressed all at once, an app on Wayland may take the
        // key before it has taken its modifiers (LibreOffice's GTK dialogs lose Ctrl+A).
        const auto gap = chord.size() > 1 ? kChordGap : std::chrono::milliseconds(0);
        for (const unsigned long keysym : chord) {
            focused.session->key(keysym, true);
            std::this_thread::sleep_for(gap);
        }
        for (auto keysym = chord.rbegin(); keysym != chord.rend(); ++keysym) {
            focused.session->key(*keysym, false);
            std::this_thread::sleep_for(gap);
        }
    }
}

PortalScreen& DesktopWindows::portal() {
    if (!portal_) {
        portal_ = std::make_unique<PortalScreen>(PortalScreen::defaultTokenFile());
    }
    return *portal_;
}

bool DesktopWindows::portalActive(const WindowInfo& window) {
    const auto list = windows(window.pid);
    return std::any_of(list.begin(), list.end(), [&](const WindowInfo& other) {
        return other.windowId == window.windowId && windowsActive(other);
    });
}

std::optional<DesktopWindows::PortalView> DesktopWindows::portalView(const WindowInfo& window) {
    ScreenFrame frame = portal().frame();
    const double scale = portal().scale();
    const auto area = windowOnScreen(frame, static_cast<int>(std::lround(window.width * scale)),
                                     static_cast<int>(std::lround(window.height * scale)));
    if (!area) {
        return std::nullopt;
    }
    return PortalView{std::move(frame), *area, scale};
}

void DesktopWindows::portalKeys(const WindowInfo& window,
                                const std::vector<std::vector<unsigned long>>& chords) {
    // The portal sends keys to whatever has the focus: only a window whose toolkit says it is
    // active takes them.
    if (!portalActive(window)) {
        throw ToolFailure(windowsNotInFront(window));
    }
    std::vector<std::pair<unsigned long, bool>> strokes;
    for (const auto& chord : chords) {
        for (const unsigned long keysym : chord) {
            strokes.emplace_back(keysym, true);
        }
        for (auto keysym = chord.rbegin(); keysym != chord.rend(); ++keysym) {
            strokes.emplace_back(*keysym, false);
        }
    }
    try {
        portal().keys(strokes);
    } catch (const ScreenTrouble& trouble) {
        throw ToolFailure(trouble.what());
    }
}

void DesktopWindows::pressKeys(const WindowInfo& window, const std::vector<std::string>& names) {
    if (names.empty()) {
        throw ToolFailure("Which keys?");
    }
    if (!isNative(window.windowId)) {
        input_.pressKeys(window.windowId, names);
        return;
    }
    const auto chord = windowsChord(names);
    if (nativeWay() == NativeWay::portal) {
        portalKeys(window, {chord});
        return;
    }
    keyStrokes(window, {chord});
}

void DesktopWindows::typeText(const WindowInfo& window, const std::string& text) {
    if (!isNative(window.windowId)) {
        input_.typeText(window.windowId, text);
        return;
    }
    std::vector<std::vector<unsigned long>> chords;
    for (const unsigned long keysym : X11Input::keysymsForText(text)) {
        chords.push_back({keysym});
    }
    if (nativeWay() == NativeWay::portal) {
        portalKeys(window, chords);
        return;
    }
    keyStrokes(window, chords);
}

}  // namespace tovin::driver
