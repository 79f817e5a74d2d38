# A GTK 3 window of many buttons ("Fixture Buttons"), for timing a look at a large accessible
# tree. The number of buttons is the first argument (default 480).
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

count = int(sys.argv[1]) if len(sys.argv) > 1 else 480
window = Gtk.Window(title="Fixture Buttons")
grid = Gtk.Grid()
window.add(grid)
for i in range(count):
    grid.attach(Gtk.Button(label="B" + str(i)), i % 24, i // 24, 1, 1)
window.connect("destroy", Gtk.main_quit)

# Ends with the program that started it.
owner = int(os.environ.get("TOVIN_FIXTURE_OWNER", "0"))


def owner_gone():
    try:
        os.kill(owner, 0)
    except ProcessLookupError:
        Gtk.main_quit()
        return False
    return True


if owner > 0:
    GLib.timeout_add(250, owner_gone)

window.show_all()
Gtk.main()
