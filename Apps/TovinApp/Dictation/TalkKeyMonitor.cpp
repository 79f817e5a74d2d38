#include "TovinApp/Dictation/TalkKeyMonitor.h"

#include "TovinPlatform/Concurrency/MainExecutor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <thread>

namespace tovin {

namespace {

// The keycodes whose first keysym is `keysym`.
std::set<int> talkKeyCodesFor(Display* display, KeySym keysym) {
    int low = 0;
    int high = 0;
    XDisplayKeycodes(display, &low, &high);
    std::set<int> codes;
    for (int code = low; code <= high; ++code) {
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0) == keysym) {
            codes.insert(code);
        }
    }
    return codes;
}

}  // namespace

struct TalkKeyMonitor::Reader {
    Display* display = nullptr;
    int opcode = 0;
    int wake = -1;
    std::shared_ptr<MainExecutor> main;
    Handler handler;
    std::set<int> rightAlt;
    std::set<int> rightSuper;
    std::thread thread;

    ~Reader() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0) {
            ::close(wake);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    void readKeymap() {
        rightAlt = talkKeyCodesFor(display, XK_Alt_R);
        if (rightAlt.empty()) {
            rightAlt = talkKeyCodesFor(display, XK_ISO_Level3_Shift);
        }
        rightSuper = talkKeyCodesFor(display, XK_Super_R);
    }

    void report(int keycode, bool down) {
        TovinSettings::TalkKey key;
        if (rightAlt.contains(keycode)) {
            key = TovinSettings::TalkKey::rightOption;
        } else if (rightSuper.contains(keycode)) {
            key = TovinSettings::TalkKey::rightCommand;
        } else {
            return;
        }
        main->post([handler = handler, key, down] { handler(key, down); });
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    readKeymap();
                    continue;
                }
                XGenericEventCookie* cookie = &event.xcookie;
                if (cookie->type != GenericEvent || cookie->extension != opcode ||
                    !XGetEventData(display, cookie)) {
                    continue;
                }
                if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                    report(raw->detail, cookie->evtype == XI_RawKeyPress);
                }
                XFreeEventData(display, cookie);
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }
};

TalkKeyMonitor::TalkKeyMonitor(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

TalkKeyMonitor::~TalkKeyMonitor() = default;

std::unique_ptr<TalkKeyMonitor> TalkKeyMonitor::start(std::shared_ptr<MainExecutor> main,
                                                      Handler handler, const std::string& display) {
    auto reader = std::make_unique<Reader>();
    reader->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (reader->display == nullptr) {
        return nullptr;
    }
    int event = 0;
    int error = 0;
    // Announcing 2.2 gets raw events even while another client grabs the keyboard (2.1 and later).
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(reader->display, "XInputExtension", &reader->opcode, &event, &error) ||
        XIQueryVersion(reader->display, &major, &minor) != Success) {
        return nullptr;
    }
    reader->wake = ::eventfd(0, EFD_CLOEXEC);
    if (reader->wake < 0) {
        return nullptr;
    }
    reader->main = std::move(main);
    reader->handler = std::move(handler);
    reader->readKeymap();

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(reader->display, DefaultRootWindow(reader->display), &mask, 1);
    XSync(reader->display, False);

    Reader* running = reader.get();
    reader->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<TalkKeyMonitor>(new TalkKeyMonitor(std::move(reader)));
}

}  // namespace tovin
