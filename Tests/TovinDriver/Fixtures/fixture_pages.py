# "Fixture Pages": a GTK 4 window whose pages are switched by libadwaita's view switcher, as
# GNOME's own apps switch theirs. GTK reports no change of the tree when another page shows: the
# page's widgets were there all along, unshown.

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Adw", "1")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Adw, GLib, Gtk  # noqa: E402

GLib.set_prgname("fixture-pages")
loop = GLib.MainLoop()


def build():
    window = Gtk.Window(title="Fixture Pages")
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.set_default_size(420, 260)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.set_child(box)
    stack = Adw.ViewStack()
    stack.add_titled(Gtk.Button(label="Add Place"), "places", "Places")
    timer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    timer.append(Gtk.Label(label="Select Duration"))
    timer.append(Gtk.Button(label="Start Timer"))
    stack.add_titled(timer, "timer", "Timer")
    switcher = Adw.ViewSwitcher(stack=stack, policy=Adw.ViewSwitcherPolicy.WIDE)
    box.append(switcher)
    stack.set_vexpand(True)
    box.append(stack)
    window.present()


Adw.init()
build()

end_with_owner(loop.quit)

loop.run()
