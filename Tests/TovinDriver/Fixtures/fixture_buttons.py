# A GTK 3 window of many buttons ("Fixture Buttons"), for timing a look at a large accessible
# tree. The number of buttons is the first argument (default 480).
import sys

import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

count = int(sys.argv[1]) if len(sys.argv) > 1 else 480
window = Gtk.Window(title="Fixture Buttons")
grid = Gtk.Grid()
window.add(grid)
for i in range(count):
    grid.attach(Gtk.Button(label="B" + str(i)), i % 24, i // 24, 1, 1)
window.connect("destroy", Gtk.main_quit)


end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
