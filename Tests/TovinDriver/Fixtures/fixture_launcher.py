# A launcher that shows a splash screen of its own while the app it starts (the GTK 3 "Fixture
# Notes") shows the windows a person works in, as LibreOffice's does.
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gdk, Gtk  # noqa: E402

splash = Gtk.Window(title="Fixture Splash")
splash.set_type_hint(Gdk.WindowTypeHint.SPLASHSCREEN)
splash.set_default_size(300, 120)
splash.add(Gtk.Label(label="Starting…"))
splash.show_all()

here = os.path.dirname(os.path.abspath(__file__))
child = subprocess.Popen([sys.executable, os.path.join(here, "fixture_notes.py")])


def quit():
    child.terminate()
    Gtk.main_quit()


end_with_owner(quit)
Gtk.main()
