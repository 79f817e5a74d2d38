#include "TovinApp/CommandBar/CommandBarKey.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>

#include "TovinApp/CommandBar/GlobalHotKey.h"
#include "TovinApp/Services/Updater.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/GnomeShortcuts.h"
#include "TovinPlatform/Desktop/PortalShortcut.h"

namespace tovin {

const std::vector<std::string>& CommandBarKey::choices() {
    static const std::vector<std::string> chords = {std::string(defaultChord), "Ctrl+Alt+Space",
                                                    "Shift+Alt+Space"};
    return chords;
}

std::string CommandBarKey::chosen(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(defaultsKey);
    if (stored && std::find(choices().begin(), choices().end(), *stored) != choices().end()) {
        return *stored;
    }
    return std::string(defaultChord);
}

std::string CommandBarKey::freeChord(const std::string& chord) {
    for (const std::string& each : choices()) {
        if (each != chord && each != defaultChord) {
            return each;
        }
    }
    return choices().back();
}

std::string CommandBarKey::problem(const Status& status) {
    switch (status.state) {
        case State::ready:
            return {};
        case State::desktopsOwn:
            return status.chord +
                   " is one of your desktop\u2019s own shortcuts, so it never reaches Tovin. "
                   "Choose a free key, such as " +
                   freeChord(status.chord) + ".";
        case State::refused:
            return "Another program holds " + status.chord +
                   ", so it never reaches Tovin. Choose a free key, such as " +
                   freeChord(status.chord) + ".";
        case State::notAllowed:
            return "Your desktop didn\u2019t give " + status.chord +
                   " to Tovin, so it never reaches Tovin. Choose it again to be asked again, or "
                   "choose a free key, such as " +
                   freeChord(status.chord) + ".";
        case State::unavailable:
            break;
    }
    return "This desktop lets no app have a key of its own: open the command bar from "
           "Tovin\u2019s window with Ctrl+N.";
}

std::optional<CommandBarKey::X11Chord> CommandBarKey::x11Chord(std::string_view chord) {
    X11Chord made;
    std::string_view rest = chord;
    for (auto plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
        const std::string_view part = rest.substr(0, plus);
        rest.remove_prefix(plus + 1);
        if (part == "Alt") {
            made.modifiers |= XCB_MOD_MASK_1;
        } else if (part == "Ctrl") {
            made.modifiers |= XCB_MOD_MASK_CONTROL;
        } else if (part == "Shift") {
            made.modifiers |= XCB_MOD_MASK_SHIFT;
        } else if (part == "Super") {
            made.modifiers |= XCB_MOD_MASK_4;
        } else {
            return std::nullopt;
        }
    }
    if (rest == "Space") {
        made.keysym = XK_space;
    } else if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
        made.keysym = static_cast<std::uint32_t>(XK_a + (rest[0] - 'A'));
    } else {
        return std::nullopt;
    }
    return made;
}

CommandBarKey::Status CommandBarKey::install(const std::string& chord, const Installer& installer) {
    Status status{chord, Way::none, State::unavailable};
    if (installer.onGnome && installer.onGnome()) {
        // The shortcut is set even on a chord GNOME keeps: it works once the person frees it.
        status.way = Way::shortcut;
        const std::string accelerator = GnomeShortcuts::accelerator(chord);
        // The settings daemon splits the command as a shell would: the path is quoted whole.
        std::string quoted = "'";
        for (const char c : installer.program) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        const std::string command = quoted + "' " + std::string(commandBarSwitch);
        const bool written = installer.installShortcut &&
                             installer.installShortcut("tovin-command-bar", "Tovin command bar",
                                                       command, accelerator);
        if (installer.desktopHolder && installer.desktopHolder(accelerator)) {
            status.state = State::desktopsOwn;
        } else {
            status.state = written ? State::ready : State::unavailable;
        }
        return status;
    }
    if (installer.onPortal && installer.onPortal()) {
        status.way = Way::portal;
        status.state =
            installer.bindPortal && installer.bindPortal(chord) ? State::ready : State::unavailable;
        return status;
    }
    if (installer.grab) {
        status.way = Way::grab;
        status.state = installer.grab(chord) ? State::ready : State::refused;
    }
    return status;
}

CommandBarKey::Installer CommandBarKey::Installer::standard(
    std::function<void()> action, std::unique_ptr<GlobalHotKey>& grabbed,
    std::unique_ptr<PortalShortcut>& portal, std::function<void(State)> portalState) {
    Installer installer;
    installer.onGnome = [] { return GnomeShortcuts::available(); };
    installer.installShortcut = [](const std::string& id, const std::string& name,
                                   const std::string& command, const std::string& accelerator) {
        return GnomeShortcuts::install(id, name, command, accelerator);
    };
    installer.desktopHolder = [](const std::string& accelerator) {
        return GnomeShortcuts::holder(accelerator);
    };
    installer.onPortal = [] {
        return PortalShortcut::sessionUsesPortal() && PortalShortcut::offered();
    };
    installer.bindPortal = [action, &portal,
                            portalState = std::move(portalState)](const std::string& chord) {
        portal.reset();  // the shortcut of an earlier chord goes with its session
        PortalShortcut::Events events;
        events.activated = action;
        events.changed = [portalState](PortalShortcut::State now) {
            if (portalState) {
                portalState(now == PortalShortcut::State::refused  ? State::notAllowed
                            : now == PortalShortcut::State::failed ? State::unavailable
                                                                   : State::ready);
            }
        };
        portal = std::make_unique<PortalShortcut>("command-bar", "Show Tovin\u2019s command bar",
                                                  chord, std::move(events), "app.tovin.Tovin");
        return portal->state() != PortalShortcut::State::failed;
    };
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        installer.grab = [action = std::move(action), &grabbed](const std::string& chord) {
            const std::optional<X11Chord> keys = x11Chord(chord);
            if (!keys) {
                return false;
            }
            grabbed = std::make_unique<GlobalHotKey>(1, keys->keysym, keys->modifiers, action);
            return grabbed->registered();
        };
    }
    installer.program = Updater::runningProgram().string();
    return installer;
}

}  // namespace tovin
