# A GTK 3 window ("Fixture List") of one list of many rows, "Row 1" onwards: more than a reading
# of a window takes. The number of rows is the first argument (default 5000).
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
window = Gtk.Window(title="Fixture List")
window.set_default_size(400, 500)
scrolled = Gtk.ScrolledWindow()
rows = Gtk.ListBox()
for i in range(1, count + 1):
    rows.add(Gtk.Label(label="Row " + str(i), xalign=0))
# FIXTURE_LIST_STATE names a file that holds the chosen row's text, for a test to check what a
# task chose.
state = os.environ.get("FIXTURE_LIST_STATE")


def chosen(_box, row):
    if state and row is not None:
        with open(state, "w") as out:
            out.write(row.get_child().get_label())


rows.connect("row-selected", chosen)
scrolled.add(rows)
window.add(scrolled)
window.connect("destroy", Gtk.main_quit)

end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
