#include "X11Input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "McpServer.h"
#include "X11Desktop.h"

namespace tovin::driver {

namespace {

struct X11InputNamedKey {
    const char* name;
    unsigned long keysym;
};

constexpr X11InputNamedKey kX11InputNamedKeys[] = {
    {"cmd", XK_Control_L},
    {"ctrl", XK_Control_L},
    {"control", XK_Control_L},
    {"command", XK_Control_L},
    {"option", XK_Alt_L},
    {"alt", XK_Alt_L},
    {"shift", XK_Shift_L},
    {"super", XK_Super_L},
    {"return", XK_Return},
    {"enter", XK_Return},
    {"escape", XK_Escape},
    {"esc", XK_Escape},
    {"delete", XK_BackSpace},
    {"backspace", XK_BackSpace},
    {"forwarddelete", XK_Delete},
    {"tab", XK_Tab},
    {"space", XK_space},
    {"up", XK_Up},
    {"down", XK_Down},
    {"left", XK_Left},
    {"right", XK_Right},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Prior},
    {"pagedown", XK_Next},
    {"insert", XK_Insert},
    {"capslock", XK_Caps_Lock},
    {"f1", XK_F1},
    {"f2", XK_F2},
    {"f3", XK_F3},
    {"f4", XK_F4},
    {"f5", XK_F5},
    {"f6", XK_F6},
    {"f7", XK_F7},
    {"f8", XK_F8},
    {"f9", XK_F9},
    {"f10", XK_F10},
    {"f11", XK_F11},
    {"f12", XK_F12},
};

bool x11InputIsModifier(unsigned long keysym) {
    return keysym == XK_Control_L || keysym == XK_Alt_L || keysym == XK_Shift_L ||
           keysym == XK_Super_L;
}

// The code points of UTF-8 text; a malformed byte stands for U+FFFD.
std::vector<char32_t> x11InputCodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + length > text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(valid ? point : 0xFFFD);
        i += valid ? length : 1;
    }
    return points;
}

unsigned long x11InputKeysymForCodePoint(char32_t point) {
    if (point == '\n' || point == '\r') {
        return XK_Return;
    }
    if (point == '\t') {
        return XK_Tab;
    }
    if ((point >= 0x20 && point <= 0x7E) || (point >= 0xA0 && point <= 0xFF)) {
        return point;  // Latin-1 keysyms are their code points
    }
    return 0x01000000UL | point;
}

// Whether the input focus rests on `window` or a window inside it.
bool x11InputFocusWithin(Display* dpy, Window window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    for (Window at = focus; at != None && at != PointerRoot;) {
        if (at == window) {
            return true;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, at, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        at = parent == root ? None : parent;
    }
    return false;
}

}  // namespace

X11Input::~X11Input() {
    if (borrowed_.empty()) {
        return;
    }
    try {
        Display* dpy = desktop_.display();
        KeySym none = NoSymbol;
        for (const auto& [keysym, keycode] : borrowed_) {
            XChangeKeyboardMapping(dpy, static_cast<int>(keycode), 1, &none, 1);
        }
        XSync(dpy, False);
    } catch (const std::exception&) {
        // The display is gone; so is the mapping.
    }
}

unsigned long X11Input::keysymForName(const std::string& name) {
    for (const auto& key : kX11InputNamedKeys) {
        if (name == key.name) {
            return key.keysym;
        }
    }
    const auto points = x11InputCodePoints(name);
    if (points.size() == 1 && points[0] != 0xFFFD) {
        return x11InputKeysymForCodePoint(points[0]);
    }
    return 0;
}

void X11Input::click(int x, int y, int button, int count) {
    moveTo(x, y);
    pressHere(button, count);
}

void X11Input::moveTo(int x, int y) {
    Display* dpy = desktop_.display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        throw ToolFailure("The X server offers no XTest extension; clicks cannot be sent.");
    }
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

void X11Input::pressHere(int button, int count) {
    Display* dpy = desktop_.display();
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    }
    XSync(dpy, False);
}

bool X11Input::isModifier(unsigned long keysym) {
    return x11InputIsModifier(keysym);
}

std::vector<unsigned long> X11Input::keysymsForText(const std::string& text) {
    std::vector<unsigned long> keysyms;
    for (const char32_t point : x11InputCodePoints(text)) {
        keysyms.push_back(x11InputKeysymForCodePoint(point));
    }
    return keysyms;
}

void X11Input::requireFocus(std::uint64_t window) {
    Display* dpy = desktop_.display();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy, window, &attributes) == 0) {
        throw ToolFailure("There is no window " + std::to_string(window) + "; no key was sent.");
    }
    if (attributes.map_state == IsViewable) {
        desktop_.activate(window);
    }
    // A window manager activates in its own time: give it a moment before refusing.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (x11InputFocusWithin(dpy, window)) {
            return;
        }
        if (attributes.map_state != IsViewable) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw ToolFailure("The window " + std::to_string(window) +
                      " does not hold the keyboard focus; no key was sent.");
}

std::pair<unsigned, bool> X11Input::keyFor(unsigned long keysym) {
    Display* dpy = desktop_.display();
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code != 0) {
        if (XkbKeycodeToKeysym(dpy, code, 0, 0) == keysym) {
            return {code, false};
        }
        if (XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym) {
            return {code, true};
        }
    }
    if (const auto found = borrowed_.find(keysym); found != borrowed_.end()) {
        return {found->second, false};
    }
    if (!spareFound_) {
        spareFound_ = true;
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(dpy, &low, &high);
        KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &perCode);
        for (int code = high; code >= low && map != nullptr; --code) {
            bool empty = true;
            for (int k = 0; k < perCode; ++k) {
                empty = empty && map[(code - low) * perCode + k] == NoSymbol;
            }
            if (empty) {
                spare_.push_back(static_cast<unsigned>(code));
            }
        }
        if (map != nullptr) {
            XFree(map);
        }
    }
    unsigned spare = 0;
    if (borrowed_.size() < spare_.size()) {
        spare = spare_[borrowed_.size()];
    } else if (!borrowed_.empty()) {
        // Every spare key is in use: the oldest gives its keysym up.
        const auto oldest = borrowed_.begin();
        spare = oldest->second;
        borrowed_.erase(oldest);
    } else {
        throw ToolFailure("No free key code is left to type this character.");
    }
    KeySym sym = keysym;
    XChangeKeyboardMapping(dpy, static_cast<int>(spare), 1, &sym, 1);
    XSync(dpy, False);
    borrowed_[keysym] = spare;
    return {spare, false};
}

void X11Input::tap(unsigned keycode, const std::vector<unsigned>& modifiers) {
    Display* dpy = desktop_.display();
    for (unsigned modifier : modifiers) {
        XTestFakeKeyEvent(dpy, modifier, True, CurrentTime);
    }
    XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    }
    XSync(dpy, False);
}

void X11Input::pressKeys(std::uint64_t window, const std::vector<std::string>& names) {
    if (names.empty()) {
        throw ToolFailure("Which keys?");
    }
    std::vector<unsigned long> keysyms;
    for (const std::string& name : names) {
        const unsigned long keysym = keysymForName(name);
        if (keysym == 0) {
            throw ToolFailure("There is no key named \"" + name + "\".");
        }
        keysyms.push_back(keysym);
    }
    requireFocus(window);
    std::vector<unsigned> modifiers;
    unsigned long main = keysyms.back();
    for (size_t i = 0; i + 1 < keysyms.size(); ++i) {
        if (!x11InputIsModifier(keysyms[i])) {
            throw ToolFailure("Only the last key of a shortcut may be other than a modifier.");
        }
        modifiers.push_back(keyFor(keysyms[i]).first);
    }
    const auto [code, shifted] = keyFor(main);
    if (shifted) {
        modifiers.push_back(keyFor(XK_Shift_L).first);
    }
    tap(code, modifiers);
}

void X11Input::typeText(std::uint64_t window, const std::string& text) {
    requireFocus(window);
    for (char32_t point : x11InputCodePoints(text)) {
        const auto [code, shifted] = keyFor(x11InputKeysymForCodePoint(point));
        std::vector<unsigned> modifiers;
        if (shifted) {
            modifiers.push_back(keyFor(XK_Shift_L).first);
        }
        tap(code, modifiers);
    }
}

}  // namespace tovin::driver
