#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The key chords this desktop has set to open a terminal or a run dialog, read where the desktops
// keep them in GSettings: GNOME's and Cinnamon's "terminal" media key and "panel-run-dialog"
// window-manager binding, MATE's window manager's "run-command-terminal" and "panel-run-dialog",
// and the custom bindings of GNOME and Cinnamon whose command starts a terminal or a run dialog.
// KDE and Xfce keep theirs elsewhere; their shipped chords are the gates' fixed list.
//
// A schema or key that is not installed is skipped (GSettings would abort the process on it).
// Reads only; any thread may call, and each call reads afresh, so a binding the person changes
// counts at the next key press.
namespace tovin::DesktopKeyBindings {

// Where the bindings are read from instead of the process's GSettings: a folder of compiled
// schemas and a GSettings key file (GLib's "keyfile" back end, rooted at "/").
struct Store {
    std::filesystem::path schemas;
    std::filesystem::path keyfile;
};

// The accelerators as GSettings writes them ("<Primary><Alt>t", "<Alt>F2"), in the order read,
// from the process's GSettings or, while an Override lives, from its store.
std::vector<std::string> launchers();
std::vector<std::string> launchers(const Store& store);

// Whether a command line starts a terminal or a run dialog: its program (the first word, without
// its folder) is a known terminal or launcher, or an installed app whose desktop entry says it is
// a terminal.
bool startsLauncher(const std::string& command);

// Makes launchers() read `store` while it lives (tests). One at a time; made and destroyed on
// one thread.
class Override {
  public:
    explicit Override(Store store);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;
};

}  // namespace tovin::DesktopKeyBindings
