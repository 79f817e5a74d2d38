#include "X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

namespace tovin::driver {

namespace {

// Windows vanish between listing and asking; their errors are expected and not fatal.
int x11DesktopIgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Xlib ends the process after this handler returns; the client then sees its connection close.
int x11DesktopDisplayLost(Display*) {
    std::cerr << "tovin-driver: the connection to the X display was lost\n";
    std::_Exit(3);
}

Atom x11Atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// The values of a 32-bit property (windows, cardinals, atoms).
std::vector<unsigned long> x11LongProperty(Display* display, Window window, Atom property,
                                           Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

bool x11HasProperty(Display* display, Window window, Atom property) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &actualType, &format, &count, &after, &data) == Success &&
                       actualType != None;
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

std::string x11Title(Display* display, Window window) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, x11Atom(display, "_NET_WM_NAME"), 0, 1 << 16, False,
                           x11Atom(display, "UTF8_STRING"), &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (format == 8) {
            return title;
        }
    }
    XTextProperty text{};
    std::string title;
    if (XGetWMName(display, window, &text) != 0 && text.value != nullptr) {
        char** list = nullptr;
        int pieces = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &pieces) >= Success && list) {
            if (pieces > 0 && list[0] != nullptr) {
                title = list[0];
            }
            XFreeStringList(list);
        }
        XFree(text.value);
    }
    return title;
}

std::int64_t x11Pid(Display* display, Window window) {
    int eventBase = 0, errorBase = 0;
    if (XResQueryExtension(display, &eventBase, &errorBase)) {
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        std::int64_t pid = 0;
        if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count && pid == 0; ++i) {
                if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
                    pid = XResGetClientPid(&values[i]);
                }
            }
            XResClientIdsDestroy(count, values);
        }
        if (pid > 0) {
            return pid;
        }
    }
    const auto pids =
        x11LongProperty(display, window, x11Atom(display, "_NET_WM_PID"), XA_CARDINAL);
    return pids.empty() ? 0 : static_cast<std::int64_t>(pids.front());
}

// The application window inside a top-level window: the window itself, or under a reparenting
// window manager the descendant that carries WM_STATE.
Window x11ClientOf(Display* display, Window top, Atom wmState, int depth = 0) {
    if (x11HasProperty(display, top, wmState)) {
        return top;
    }
    if (depth > 3) {
        return None;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, top, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = count; i > 0 && found == None; --i) {
            found = x11ClientOf(display, children[i - 1], wmState, depth + 1);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

}  // namespace

X11Desktop::X11Desktop() = default;

X11Desktop::~X11Desktop() {
    pictureMemory_.reset();  // detached while the display is still open
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

_XDisplay* X11Desktop::display() {
    if (display_ == nullptr) {
        XSetErrorHandler(x11DesktopIgnoreErrors);
        XSetIOErrorHandler(x11DesktopDisplayLost);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            const char* name = std::getenv("DISPLAY");
            throw DisplayGone("No connection to the X display " +
                              std::string(name != nullptr ? name : "(DISPLAY is not set)") + ".");
        }
    }
    return display_;
}

std::vector<WindowInfo> X11Desktop::windows(std::optional<std::int64_t> pid) {
    Display* dpy = display();
    const Window root = DefaultRootWindow(dpy);
    const Atom wmState = x11Atom(dpy, "WM_STATE");
    const Atom netState = x11Atom(dpy, "_NET_WM_STATE");
    const Atom hidden = x11Atom(dpy, "_NET_WM_STATE_HIDDEN");
    const Atom windowType = x11Atom(dpy, "_NET_WM_WINDOW_TYPE");
    const Atom splashType = x11Atom(dpy, "_NET_WM_WINDOW_TYPE_SPLASH");
    const Atom dialogType = x11Atom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG");

    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count) == 0) {
        throw std::runtime_error("The X server did not list its windows.");
    }
    std::vector<Window> tops(children, children + count);  // bottom to top
    if (children != nullptr) {
        XFree(children);
    }
    // A window manager's stacking list ranks its clients; the server's own order ranks the rest.
    const auto stacking =
        x11LongProperty(dpy, root, x11Atom(dpy, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    std::vector<WindowInfo> found;
    for (size_t order = 0; order < tops.size(); ++order) {
        XWindowAttributes topAttributes{};
        if (XGetWindowAttributes(dpy, tops[order], &topAttributes) == 0 ||
            topAttributes.c_class != InputOutput || topAttributes.override_redirect) {
            continue;
        }
        Window client = x11ClientOf(dpy, tops[order], wmState);
        if (client == None) {
            client = tops[order];
        }
        WindowInfo info;
        info.windowId = client;
        info.title = x11Title(dpy, client);
        info.pid = x11Pid(dpy, client);
        if (info.title.empty() && info.pid == 0) {
            continue;  // the server's and toolkits' own helper windows
        }
        if (pid && info.pid != *pid) {
            continue;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(dpy, client, &attributes) == 0) {
            continue;
        }
        Window child = None;
        XTranslateCoordinates(dpy, client, root, 0, 0, &info.x, &info.y, &child);
        info.width = attributes.width;
        info.height = attributes.height;
        const auto states = x11LongProperty(dpy, client, netState, XA_ATOM);
        info.onScreen = topAttributes.map_state == IsViewable &&
                        attributes.map_state == IsViewable &&
                        std::find(states.begin(), states.end(), hidden) == states.end();
        const auto types = x11LongProperty(dpy, client, windowType, XA_ATOM);
        info.splash = std::find(types.begin(), types.end(), splashType) != types.end();
        Window over = None;
        info.dialog = std::find(types.begin(), types.end(), dialogType) != types.end() ||
                      (XGetTransientForHint(dpy, client, &over) != 0 && over != None);
        const auto ranked = std::find(stacking.begin(), stacking.end(), client);
        info.zIndex = ranked != stacking.end()
                          ? static_cast<int>(tops.size() + (ranked - stacking.begin()))
                          : static_cast<int>(order);
        found.push_back(std::move(info));
    }
    return found;
}

std::optional<WindowInfo> frontWindowOf(const std::vector<WindowInfo>& windows) {
    const auto front =
        std::max_element(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
            return std::pair(a.onScreen, a.zIndex) < std::pair(b.onScreen, b.zIndex);
        });
    return front == windows.end() ? std::nullopt : std::optional<WindowInfo>(*front);
}

std::optional<WindowInfo> X11Desktop::bringToFront(std::int64_t pid) {
    const auto front = frontWindowOf(windows(pid));
    if (front) {
        activate(front->windowId);
    }
    return front;
}

void X11Desktop::activate(std::uint64_t target) {
    Display* dpy = display();
    const Window root = DefaultRootWindow(dpy);
    const auto supported = x11LongProperty(dpy, root, x11Atom(dpy, "_NET_SUPPORTED"), XA_ATOM);
    const Atom activeAtom = x11Atom(dpy, "_NET_ACTIVE_WINDOW");
    if (std::find(supported.begin(), supported.end(), activeAtom) != supported.end()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = activeAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys without a timestamp
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(dpy, target);
        XSync(dpy, False);
        XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
    }
    XSync(dpy, False);
}

// A shared-memory segment attached on both sides. Kept for the next picture: a new segment
// costs a page fault for every page the first time it is read.
struct X11Desktop::PictureMemory {
    PictureMemory(Display* dpy, std::size_t size) : dpy_(dpy) {
        segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            return;
        }
        void* memory = shmat(segment_.shmid, nullptr, 0);
        // Marked for removal at once: it goes when both sides have detached, even after a crash.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (memory == reinterpret_cast<void*>(-1)) {
            return;
        }
        segment_.shmaddr = static_cast<char*>(memory);
        segment_.readOnly = False;
        attached_ = XShmAttach(dpy, &segment_) != False;
        XSync(dpy, False);
        if (attached_) {
            size_ = size;
        }
    }
    ~PictureMemory() {
        if (attached_) {
            XShmDetach(dpy_, &segment_);
            XSync(dpy_, False);
        }
        if (segment_.shmaddr != nullptr) {
            shmdt(segment_.shmaddr);
        }
    }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    Display* dpy_;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    std::size_t size_ = 0;  // 0 when shared memory can't serve
};

namespace {

// The picture of `window` through the shared segment, growing it when the window needs more;
// null when shared memory can't serve. The image's data is the segment's: not freed with it.
XImage* x11SharedImage(Display* dpy, Window window, const XWindowAttributes& attributes, int x,
                       int y, int width, int height,
                       std::unique_ptr<X11Desktop::PictureMemory>& memory) {
    if (XShmQueryExtension(dpy) == False) {
        return nullptr;
    }
    XShmSegmentInfo probe{};
    XImage* image = XShmCreateImage(dpy, attributes.visual, static_cast<unsigned>(attributes.depth),
                                    ZPixmap, nullptr, &probe, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image == nullptr) {
        return nullptr;
    }
    const std::size_t needed = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    if (!memory || memory->size_ < needed) {
        memory.reset();
        memory = std::make_unique<X11Desktop::PictureMemory>(dpy, needed);
    }
    if (memory->size_ < needed) {
        memory.reset();
        XDestroyImage(image);
        return nullptr;
    }
    image->obdata = reinterpret_cast<char*>(&memory->segment_);
    image->data = memory->segment_.shmaddr;
    if (XShmGetImage(dpy, window, image, x, y, AllPlanes) == False) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// Writes PNG rows handed out one at a time by `row(y)`, each `width` RGB pixels.
template <typename RowSource>
std::string x11EncodePngRows(int width, int height, int level, RowSource&& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        throw std::runtime_error("The PNG encoder could not start.");
    }
    png_infop info = png_create_info_struct(png);
    std::string out;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("The picture could not be encoded as PNG.");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // The Sub filter alone: on window pictures it packs within a few per cent of libpng's
    // adaptive choice, which tries all five filters on every row and costs twice the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 8);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, row(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::pair<int, int> X11Desktop::areaOrigin(std::uint64_t windowId) {
    Display* dpy = display();
    int left = 0, top = 0;
    Window child = None;
    XTranslateCoordinates(dpy, static_cast<Window>(windowId), DefaultRootWindow(dpy), 0, 0, &left,
                          &top, &child);
    // left, right, top, bottom
    const auto shadow = x11LongProperty(dpy, static_cast<Window>(windowId),
                                        x11Atom(dpy, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
    if (shadow.size() == 4) {
        left += static_cast<int>(shadow[0]);
        top += static_cast<int>(shadow[2]);
    }
    return {left, top};
}

std::uint64_t X11Desktop::activeWindow() {
    Display* dpy = display();
    const auto active =
        x11LongProperty(dpy, DefaultRootWindow(dpy), x11Atom(dpy, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return active.empty() ? 0 : active.front();
}

std::string X11Desktop::windowClass(std::uint64_t windowId) {
    XClassHint hint{};
    std::string result;
    if (XGetClassHint(display(), static_cast<Window>(windowId), &hint) != 0) {
        if (hint.res_class != nullptr) {
            result = hint.res_class;
        }
        if (hint.res_name != nullptr) {
            XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            XFree(hint.res_class);
        }
    }
    return result;
}

std::string X11Desktop::picture(std::uint64_t windowId, int pngLevel) {
    Display* dpy = display();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy, windowId, &attributes) == 0) {
        throw std::runtime_error("There is no window " + std::to_string(windowId) + ".");
    }
    if (attributes.map_state != IsViewable) {
        throw std::runtime_error("The window " + std::to_string(windowId) + " is not on screen.");
    }
    // Only the part on the screen: the server refuses a picture of any area outside it.
    int left = 0, top = 0;
    Window child = None;
    XTranslateCoordinates(dpy, windowId, DefaultRootWindow(dpy), 0, 0, &left, &top, &child);
    const int x = std::max(0, -left), y = std::max(0, -top);
    const int right = std::min(attributes.width, DisplayWidth(dpy, DefaultScreen(dpy)) - left);
    const int bottom = std::min(attributes.height, DisplayHeight(dpy, DefaultScreen(dpy)) - top);
    if (right <= x || bottom <= y) {
        throw std::runtime_error("The window " + std::to_string(windowId) + " is not on screen.");
    }
    // Through shared memory when the server offers it (no copy of the pixels through the
    // socket); otherwise, or when that fails, the plain request.
    const auto destroyImage = [](XImage* held) {
        if (held->obdata != nullptr) {
            held->data = nullptr;  // the shared segment's, kept for the next picture
        }
        XDestroyImage(held);
    };
    std::unique_ptr<XImage, decltype(destroyImage)> image(
        x11SharedImage(dpy, static_cast<Window>(windowId), attributes, x, y, right - x, bottom - y,
                       pictureMemory_),
        destroyImage);
    if (image == nullptr) {
        image.reset(XGetImage(dpy, windowId, x, y, static_cast<unsigned>(right - x),
                              static_cast<unsigned>(bottom - y), AllPlanes, ZPixmap));
        if (image == nullptr) {
            throw std::runtime_error("The picture of window " + std::to_string(windowId) +
                                     " could not be taken.");
        }
    }
    XImage* const source = image.get();
    const int width = source->width, height = source->height;
    const auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shiftOf(source->red_mask), gs = shiftOf(source->green_mask),
              bs = shiftOf(source->blue_mask);
    const bool fast = source->bits_per_pixel == 32 && source->red_mask == 0xff0000 &&
                      source->green_mask == 0xff00 && source->blue_mask == 0xff &&
                      source->byte_order == LSBFirst;
    // One row at a time, straight into the encoder: no copy of the whole picture.
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * 3);
    return x11EncodePngRows(width, height, pngLevel, [&](int y) {
        std::uint8_t* out = rgb.data();
        if (fast) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(source->data) +
                              static_cast<size_t>(y) * source->bytes_per_line;
            for (int x = 0; x < width; ++x) {
                out[x * 3] = row[x * 4 + 2];
                out[x * 3 + 1] = row[x * 4 + 1];
                out[x * 3 + 2] = row[x * 4];
            }
            return out;
        }
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(source, x, y);
            out[x * 3] = static_cast<std::uint8_t>((pixel & source->red_mask) >> rs);
            out[x * 3 + 1] = static_cast<std::uint8_t>((pixel & source->green_mask) >> gs);
            out[x * 3 + 2] = static_cast<std::uint8_t>((pixel & source->blue_mask) >> bs);
        }
        return out;
    });
}

std::string encodePng(const std::vector<std::uint8_t>& rgb, int width, int height, int level) {
    return x11EncodePngRows(width, height, level,
                            [&](int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; });
}

}  // namespace tovin::driver
