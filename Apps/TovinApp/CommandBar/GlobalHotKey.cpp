#include "TovinApp/CommandBar/GlobalHotKey.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace tovin {
namespace {

// The process's hot keys: one connection to the display, its socket watched on the main thread.
struct HotKeyWatcher {
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
        std::uint32_t id;
    };

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    // By id: the hot key that set the action, and the action.
    std::map<std::uint32_t, std::pair<const void*, std::function<void()>>> handlers;
    std::vector<Grab> grabs;
    // The last key released (key code, server time), to tell a held key's repeats.
    std::optional<std::pair<xcb_keycode_t, xcb_timestamp_t>> lastRelease;

    // CapsLock and NumLock (Mod2 on every common keymap) are left out of the comparison.
    static constexpr std::uint16_t lockMasks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
            const auto type = event->response_type & 0x7F;
            if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
                lastRelease = {release->detail, release->time};
                continue;
            }
            if (type != XCB_KEY_PRESS) {
                continue;
            }
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // A held key repeats as a release and a press at the same moment: one toggle per
            // press of the person's.
            if (lastRelease && lastRelease->first == press->detail &&
                lastRelease->second == press->time) {
                continue;
            }
            const auto state = static_cast<std::uint16_t>(press->state & ~lockMasks & 0xFF);
            for (const Grab& grab : grabs) {
                if (grab.keycode == press->detail && grab.modifiers == state) {
                    // Looked up again: an action may replace or drop handlers.
                    const auto handler = handlers.find(grab.id);
                    if (handler != handlers.end() && handler->second.second) {
                        const std::function<void()> action = handler->second.second;
                        action();
                    }
                    break;
                }
            }
        }
    }
};

HotKeyWatcher* hotKeyWatcher(bool make) {
    // Never destroyed: it lives as long as the process's grabs.
    static HotKeyWatcher* watcher = nullptr;
    static bool tried = false;
    if (watcher != nullptr || tried || !make) {
        return watcher;
    }
    tried = true;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.data == nullptr) {
        xcb_disconnect(connection);
        return nullptr;
    }
    watcher = new HotKeyWatcher;
    watcher->connection = connection;
    watcher->root = screens.data->root;
    watcher->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                          QSocketNotifier::Read);
    HotKeyWatcher* raw = watcher;
    QObject::connect(watcher->notifier.get(), &QSocketNotifier::activated, watcher->notifier.get(),
                     [raw] { raw->drain(); });
    // The connection stays open for the process's life; the system closes it at exit.
    return raw;
}

}  // namespace

GlobalHotKey::GlobalHotKey(std::uint32_t id, std::uint32_t keysym, std::uint16_t modifiers,
                           std::function<void()> action)
    : id_(id) {
    HotKeyWatcher* watcher = hotKeyWatcher(true);
    if (watcher == nullptr) {
        return;
    }
    watcher->handlers[id] = {this, std::move(action)};

    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(watcher->connection), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
        symbols ? xcb_key_symbols_get_keycode(symbols.get(), keysym) : nullptr, &std::free);
    if (!keycodes) {
        return;
    }
    registered_ = true;
    for (const xcb_keycode_t* keycode = keycodes.get(); *keycode != XCB_NO_SYMBOL; ++keycode) {
        for (const std::uint16_t locks :
             {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, std::uint16_t{XCB_MOD_MASK_2},
              std::uint16_t{XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}}) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(watcher->connection, 1, watcher->root,
                                     static_cast<std::uint16_t>(modifiers | locks), *keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Checked here, so a refusal (BadAccess) comes back as a value, never as an error
            // that ends the process.
            if (xcb_generic_error_t* error = xcb_request_check(watcher->connection, cookie)) {
                std::free(error);
                registered_ = false;
            }
        }
        watcher->grabs.push_back({*keycode, modifiers, id});
    }
    xcb_flush(watcher->connection);
    // Events read while waiting for the checks sit in the connection's queue, out of the
    // notifier's sight.
    QTimer::singleShot(0, watcher->notifier.get(), [watcher] { watcher->drain(); });
}

GlobalHotKey::~GlobalHotKey() {
    if (HotKeyWatcher* watcher = hotKeyWatcher(false)) {
        const auto handler = watcher->handlers.find(id_);
        if (handler != watcher->handlers.end() && handler->second.first == this) {
            watcher->handlers.erase(handler);
        }
    }
}

std::size_t GlobalHotKey::watchers() {
    return hotKeyWatcher(false) != nullptr ? 1 : 0;
}

}  // namespace tovin
