// The tests' headless GNOME session only. A session starts in the overview, where no window a
// test opens is seen or reaches the pointer until someone leaves it; a person's first click
// does that, a test has none. And a test must know when the shell has finished starting: this
// writes the session's displays to $XDG_RUNTIME_DIR/tovin-session-ready once it has.
/* exported init */
const { GLib } = imports.gi;
const Main = imports.ui.main;

class Extension {
    enable() {
        if (!Main.layoutManager._startingUp) {
            this._announce();
            return;
        }
        const hadOverview = Main.sessionMode.hasOverview;
        Main.sessionMode.hasOverview = false;
        const id = Main.layoutManager.connect('startup-complete', () => {
            Main.layoutManager.disconnect(id);
            Main.sessionMode.hasOverview = hadOverview;
            this._announce();
        });
    }

    disable() {
    }

    // Xwayland may still be on its way when the shell is: the file waits for its DISPLAY.
    _announce() {
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => {
            const wayland = GLib.getenv('WAYLAND_DISPLAY');
            const x11 = GLib.getenv('DISPLAY');
            if (!wayland || !x11)
                return GLib.SOURCE_CONTINUE;
            const ready = GLib.build_filenamev([GLib.get_user_runtime_dir(), 'tovin-session-ready']);
            // XWayland lets in the clients that bring its key (XAUTHORITY).
            const key = GLib.getenv('XAUTHORITY');
            const lines = `WAYLAND_DISPLAY=${wayland}\nDISPLAY=${x11}\n` +
                (key ? `XAUTHORITY=${key}\n` : '');
            // Written whole or not at all (a new file renamed over it).
            GLib.file_set_contents(ready, lines);
            return GLib.SOURCE_REMOVE;
        });
    }
}

function init() {
    return new Extension();
}
