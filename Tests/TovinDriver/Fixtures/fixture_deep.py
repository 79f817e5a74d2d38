# A GTK 3 window ("Fixture Deep") whose controls sit at different depths: a button under twelve
# nested boxes, a field beside them near the top, and a hidden box whose button shows nowhere.
import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Fixture Deep")
outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
window.add(outer)
outer.pack_start(Gtk.Button(label="Top"), False, False, 0)
inner = outer
for level in range(12):
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    inner.pack_start(box, False, False, 0)
    inner = box
inner.pack_start(Gtk.Button(label="Deep"), False, False, 0)
hidden = Gtk.Box()
hidden.pack_start(Gtk.Button(label="Hidden"), False, False, 0)
outer.pack_start(hidden, False, False, 0)
entry = Gtk.Entry()
entry.set_text("Last")
outer.pack_start(entry, False, False, 0)
window.connect("destroy", Gtk.main_quit)

end_with_owner(Gtk.main_quit)

window.show_all()
hidden.hide()
Gtk.main()
