#include "TovinDaemon/Gates/KeyChords.h"

#include <algorithm>
#include <array>
#include <utility>

#include "TovinPlatform/Desktop/DesktopKeyBindings.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::KeyChords {

namespace {

enum ChordModifier : unsigned { chordCtrl = 1, chordAlt = 2, chordShift = 4, chordSuper = 8 };

struct Chord {
    unsigned modifiers = 0;
    std::string key;
};

std::optional<unsigned> chordModifierNamed(std::string_view name) {
    static const std::array<std::pair<std::string_view, unsigned>, 20> names{{
        {"ctrl", chordCtrl},   {"control", chordCtrl}, {"ctl", chordCtrl},
        {"cmd", chordCtrl},    {"command", chordCtrl}, {"primary", chordCtrl},
        {"\u2318", chordCtrl}, {"\u2303", chordCtrl},  {"alt", chordAlt},
        {"option", chordAlt},  {"opt", chordAlt},      {"mod1", chordAlt},
        {"\u2325", chordAlt},  {"shift", chordShift},  {"\u21E7", chordShift},
        {"super", chordSuper}, {"meta", chordSuper},   {"win", chordSuper},
        {"logo", chordSuper},  {"mod4", chordSuper},
    }};
    for (const auto& [written, modifier] : names) {
        if (written == name) {
            return modifier;
        }
    }
    if (name == "windows" || name == "hyper") {
        return chordSuper;
    }
    return std::nullopt;
}

std::string chordKeyNamed(std::string name) {
    static const std::array<std::pair<std::string_view, std::string_view>, 8> aliases{{
        {"esc", "escape"},
        {"enter", "return"},
        {"kp_enter", "return"},
        {"del", "delete"},
        {"spacebar", "space"},
        {"pagedown", "page_down"},
        {"pageup", "page_up"},
        {"next", "page_down"},
    }};
    for (const auto& [written, key] : aliases) {
        if (written == name) {
            return std::string(key);
        }
    }
    return name;
}

std::string chordText(const Chord& chord) {
    std::string out;
    for (const auto& [bit, name] :
         {std::pair{chordCtrl, "ctrl"}, std::pair{chordAlt, "alt"}, std::pair{chordShift, "shift"},
          std::pair{chordSuper, "super"}}) {
        if ((chord.modifiers & bit) != 0) {
            out += name;
            out += '+';
        }
    }
    return out + chord.key;
}

// The modifiers and the keys that are not modifiers, from pieces written any way.
std::pair<unsigned, std::vector<std::string>> chordPieces(const std::vector<std::string>& keys) {
    unsigned modifiers = 0;
    std::vector<std::string> plain;
    for (const std::string& written : keys) {
        std::string piece;
        const auto flush = [&] {
            std::string name = text::lowercased(text::trimWhitespace(piece));
            piece.clear();
            if (name.empty()) {
                return;
            }
            if (const auto modifier = chordModifierNamed(name)) {
                modifiers |= *modifier;
            } else {
                plain.push_back(chordKeyNamed(std::move(name)));
            }
        };
        for (const char c : written) {
            if (c == '+' || c == ' ' || c == ',' || c == '\t') {
                flush();
            } else {
                piece += c;
            }
        }
        flush();
    }
    return {modifiers, std::move(plain)};
}

std::optional<Chord> chordFromWritten(std::string_view chord) {
    auto [modifiers, plain] = chordPieces({std::string(chord)});
    if (plain.size() != 1) {
        return std::nullopt;
    }
    return Chord{modifiers, std::move(plain.front())};
}

// A pressed chord opens what a bound one opens: the same key and modifiers, or those plus shift
// when the bound one has no shift.
bool chordMatches(const Chord& pressed, const Chord& bound) {
    if (pressed.key != bound.key) {
        return false;
    }
    if (pressed.modifiers == bound.modifiers) {
        return true;
    }
    return (bound.modifiers & chordShift) == 0 &&
           (pressed.modifiers & ~static_cast<unsigned>(chordShift)) == bound.modifiers;
}

bool chordOpensLauncher(const Chord& pressed) {
    for (const Desktop& desktop : shipped()) {
        for (const std::string_view written : desktop.chords) {
            if (const auto bound = chordFromWritten(written);
                bound && chordMatches(pressed, *bound)) {
                return true;
            }
        }
    }
    for (const std::string& accelerator : DesktopKeyBindings::launchers()) {
        const auto written = fromAccelerator(accelerator);
        if (!written) {
            continue;
        }
        if (const auto bound = chordFromWritten(*written); bound && chordMatches(pressed, *bound)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> fromKeys(const std::vector<std::string>& keys) {
    auto [modifiers, plain] = chordPieces(keys);
    if (plain.empty()) {
        return std::nullopt;
    }
    return chordText(Chord{modifiers, std::move(plain.back())});
}

std::optional<std::string> fromText(std::string_view keys) {
    return fromKeys({std::string(keys)});
}

std::optional<std::string> fromAccelerator(std::string_view accelerator) {
    unsigned modifiers = 0;
    const std::string trimmed = text::trimWhitespace(accelerator);
    std::string_view rest = trimmed;
    while (rest.starts_with('<')) {
        const auto close = rest.find('>');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string name = text::lowercased(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (name == "release") {
            continue;
        }
        const auto modifier = chordModifierNamed(name);
        if (!modifier) {
            return std::nullopt;
        }
        modifiers |= *modifier;
    }
    std::string key = text::lowercased(text::trimWhitespace(rest));
    if (key.empty() || chordModifierNamed(key)) {
        return std::nullopt;
    }
    return chordText(Chord{modifiers, chordKeyNamed(std::move(key))});
}

const std::vector<Desktop>& shipped() {
    static const std::vector<Desktop> desktops{
        {"GNOME", {"ctrl+alt+t", "alt+f2"}},
        {"KDE Plasma", {"ctrl+alt+t", "alt+f2", "alt+space"}},
        {"Xfce", {"ctrl+alt+t", "alt+f2", "alt+f3", "super+r"}},
        {"Cinnamon", {"ctrl+alt+t", "alt+f2"}},
        {"MATE", {"ctrl+alt+t", "alt+f2"}},
    };
    return desktops;
}

bool opensLauncher(std::string_view chord) {
    const auto pressed = chordFromWritten(chord);
    return pressed && chordOpensLauncher(*pressed);
}

bool opensLauncher(const std::vector<std::string>& keys) {
    const auto [modifiers, plain] = chordPieces(keys);
    // Keys pressed together all count: "alt", "f2", "x" presses alt+f2 on the way.
    return std::any_of(plain.begin(), plain.end(), [&, mods = modifiers](const std::string& key) {
        return chordOpensLauncher(Chord{mods, key});
    });
}

}  // namespace tovin::KeyChords
