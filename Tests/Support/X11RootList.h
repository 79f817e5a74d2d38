#pragma once

// Include after every header that Xlib's macros (None, Bool, Status...) would rename.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace tovin::test {

// A window list the window manager keeps on the root window (_NET_CLIENT_LIST_STACKING, bottom
// first; _NET_ACTIVE_WINDOW); empty when there is none.
inline std::vector<Window> rootWindowList(Display* display, const char* property) {
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, property, False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* listed = reinterpret_cast<const Window*>(data);
        windows.assign(listed, listed + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return windows;
}

}  // namespace tovin::test
