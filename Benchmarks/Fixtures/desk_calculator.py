# A GTK 3 calculator ("Bench Calculator"): a display and a grid of keys whose presses change the
# display, for timing a look at a calculator and a press on an idle app.
import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Bench Calculator")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
window.add(box)
display = Gtk.Entry()
display.set_editable(False)
display.set_text("0")
box.pack_start(display, False, False, 0)
grid = Gtk.Grid()
box.pack_start(grid, True, True, 0)
keys = ["MC", "MR", "M+", "M-", "C", "7", "8", "9", "/", "CE", "4", "5", "6", "*", "%",
        "1", "2", "3", "-", "1/x", "0", ".", "+/-", "+", "="]


def press(button):
    shown = display.get_text()
    display.set_text(button.get_label() if shown == "0" else (shown + button.get_label())[-30:])


for i, key in enumerate(keys):
    button = Gtk.Button(label=key)
    button.connect("clicked", press)
    grid.attach(button, i % 5, i // 5, 1, 1)
window.connect("destroy", Gtk.main_quit)

end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
