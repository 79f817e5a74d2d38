# "Clear Data": a small GTK 4 window for the desktop-apps tests, as a browser's "clear data"
# dialog: what to clear is a choice of radio buttons, one of them chosen before anyone looks, and
# "OK" (the window's default button, which Return presses) clears it. OK writes what was cleared
# as JSON to the file named by CLEAR_DATA_STATE and the window says "Cleaned: …". The option
# chosen at the start is the one the file "<CLEAR_DATA_STATE>.choice" names ("Delete all history"
# without it): a test sets it for each start of the app.
#
#     python3 clear_data.py
import json
import os

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

try:
    from fixture_owner import end_with_owner  # noqa: E402
except ImportError:  # run by hand, outside the tests' folder
    def end_with_owner(_quit):
        pass

GLib.set_prgname("org.example.ClearData")
GLib.set_application_name("Clear Data")
loop = GLib.MainLoop()
OPTIONS = [("Clear cached images", "cache"), ("Delete all history", "history")]


def build():
    window = Gtk.Window(title="Clear Data")
    window.connect("close-request", lambda *_: loop.quit() or False)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    for side in ("top", "bottom", "start", "end"):
        getattr(box, "set_margin_" + side)(14)
    window.set_child(box)
    box.append(Gtk.Label(label="Clear browsing data", xalign=0))

    wanted = "Delete all history"
    try:
        with open(os.environ.get("CLEAR_DATA_STATE", "") + ".choice") as named:
            wanted = named.read().strip()
    except OSError:
        pass
    first = None
    radios = []
    for label, what in OPTIONS:
        radio = Gtk.CheckButton(label=label)
        if first is None:
            first = radio
        else:
            radio.set_group(first)
        radio.set_active(label == wanted)
        radios.append((radio, what))
        box.append(radio)

    status = Gtk.Label(label="Nothing cleaned", xalign=0)

    def clear(*_):
        cleaned = [what for radio, what in radios if radio.get_active()]
        path = os.environ.get("CLEAR_DATA_STATE", "")
        if path:
            with open(path + ".part", "w") as out:
                json.dump({"cleaned": cleaned}, out)
            os.replace(path + ".part", path)
        status.set_text("Cleaned: " + ", ".join(cleaned) + ".")

    buttons = Gtk.Box(spacing=8, halign=Gtk.Align.END)
    cancel = Gtk.Button(label="Cancel")
    cancel.connect("clicked", lambda *_: loop.quit())
    ok = Gtk.Button(label="OK")
    ok.connect("clicked", clear)
    buttons.append(cancel)
    buttons.append(ok)
    box.append(buttons)
    box.append(status)
    window.set_default_widget(ok)
    window.present()
    ok.grab_focus()


build()
end_with_owner(loop.quit)
loop.run()
