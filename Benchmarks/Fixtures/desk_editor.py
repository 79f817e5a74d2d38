# A GTK 3 editor window ("Bench Editor") holding a document of many lines (the first argument,
# default 2000), with a tool bar and a status line, for timing a look at an editor.
import sys

import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

lines = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
window = Gtk.Window(title="Bench Editor")
window.set_default_size(700, 500)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
window.add(box)
bar = Gtk.Box(spacing=4)
for label in ("Open", "Save", "Undo", "Redo", "Find", "Replace"):
    bar.pack_start(Gtk.Button(label=label), False, False, 0)
box.pack_start(bar, False, False, 0)
view = Gtk.TextView()
view.get_buffer().set_text(
    "\n".join("Line %d of the document, with a few words on it." % (n + 1) for n in range(lines)))
scroller = Gtk.ScrolledWindow()
scroller.add(view)
box.pack_start(scroller, True, True, 0)
box.pack_start(Gtk.Label(label="Ln 1, Col 1"), False, False, 0)
window.connect("destroy", Gtk.main_quit)

end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
