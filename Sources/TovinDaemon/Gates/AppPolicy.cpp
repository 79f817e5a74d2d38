#include "TovinDaemon/Gates/AppPolicy.h"

#include <algorithm>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin::AppPolicy {

namespace {

using IdSet = std::set<std::string, std::less<>>;

// An identifier with a dot is a bundle or desktop-entry id and never matches a name.
bool isNamedAmong(std::string_view app, const std::vector<std::string>& names) {
    if (app.find('.') != std::string_view::npos) {
        return false;
    }
    const std::string normalized = Vocabulary::normalize(app);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return Vocabulary::contains(name, normalized);
    });
}

}  // namespace

const IdSet& blocked() {
    static const IdSet ids{
        "app.tovin.mac",
        "com.googlecode.iterm2",
        "dev.warp.Warp-Stable",
        "com.mitchellh.ghostty",
        "com.1password.1password",
        "com.agilebits.onepassword7",
        "com.bitwarden.desktop",
        "com.lastpass.LastPass",
        // The desktop-entry ids of the same kinds on Debian: this app, terminals, settings,
        // password managers, file managers and system utilities.
        std::string(desktopId),
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.kde.konsole",
        "xfce4-terminal",
        "debian-xterm",
        "org.gnome.Settings",
        "org.gnome.seahorse.Application",
        "org.keepassxc.KeePassXC",
        "org.gnome.Nautilus",
        "org.kde.dolphin",
        "thunar",
        "org.gnome.SystemMonitor",
        "org.gnome.DiskUtility",
    };
    return ids;
}

const std::vector<std::string>& blockedNames() {
    static const std::vector<std::string> names{"tovin",
                                                "terminal",
                                                "iterm",
                                                "iterm2",
                                                "warp",
                                                "ghostty",
                                                "system settings",
                                                "system preferences",
                                                "keychain access",
                                                "passwords",
                                                "1password",
                                                "bitwarden",
                                                "lastpass",
                                                "script editor",
                                                "automator",
                                                "shortcuts",
                                                "finder",
                                                "messages",
                                                "activity monitor",
                                                "disk utility",
                                                "console"};
    return names;
}

const IdSet& talking() {
    static const IdSet ids{
        "com.microsoft.Outlook",
        "com.microsoft.teams2",
        "com.microsoft.teams",
        "com.tinyspeck.slackmacgap",
        "us.zoom.xos",
        "net.whatsapp.WhatsApp",
        "desktop.WhatsApp",
        "ru.keepcoder.Telegram",
        "com.hnc.Discord",
        "com.readdle.smartemail-Mac",
        "com.google.Chrome.app.meet",
        // The desktop-entry ids of mail and chat apps on Debian.
        "thunderbird",
        "org.gnome.Evolution",
        "org.gnome.Geary",
        "signal-desktop",
        "org.telegram.desktop",
    };
    return ids;
}

const std::vector<std::string>& talkingNames() {
    static const std::vector<std::string> names{"outlook", "teams",    "mail",     "slack",
                                                "zoom",    "whatsapp", "telegram", "discord",
                                                "spark",   "facetime", "meet"};
    return names;
}

const IdSet& sendKeys() {
    static const IdSet keys{"return", "enter", "kp_enter", "keypad_enter"};
    return keys;
}

const IdSet& deleteKeys() {
    static const IdSet keys{"delete", "backspace", "forward_delete", "forwarddelete", "del"};
    return keys;
}

bool isBlocked(std::string_view app) {
    if (blocked().contains(app) || isNamedAmong(app, blockedNames())) {
        return true;
    }
    // Terminals and system settings by what their desktop entry says they are, whatever they are
    // called: the lists above only know some of them. A program that runs in a terminal opens
    // one, and mostly has a way to run any command from there (Vim's ":!"); so does an entry
    // whose command starts a terminal ("xterm -e vim").
    if (const auto entry = DesktopEntries::find(app)) {
        const std::vector<std::string> kinds = DesktopEntries::categories(*entry);
        const auto has = [&](std::string_view kind) {
            return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
        };
        return (has("Settings") && has("System")) || DesktopEntries::isTerminal(*entry);
    }
    return false;
}

bool talksToPeople(std::string_view app) {
    return talking().contains(app) || isNamedAmong(app, talkingNames());
}

std::optional<Url> appURL(std::string_view app) {
    if (app.empty()) {
        return std::nullopt;
    }
    const auto entry = DesktopEntries::find(app);
    if (!entry) {
        return std::nullopt;
    }
    return Url::fromFilePath(entry->string());
}

std::string name(std::string_view app) {
    if (!app.empty()) {
        if (const auto entry = DesktopEntries::find(app)) {
            if (auto found = DesktopEntries::name(*entry)) {
                return *found;
            }
        }
    }
    return std::string(app);
}

}  // namespace tovin::AppPolicy
