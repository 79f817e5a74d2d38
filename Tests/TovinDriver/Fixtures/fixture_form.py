# "Fixture Form": a small GTK 4 window that is a native Wayland client on a Wayland session and an
# X11 client on X11. GTK 4 reports element boxes relative to its window whatever it is asked, and
# its "Star" label has no press action: a click reaches it only as a pointer click at the right
# place on the screen. Each action shows in the status label, which the tests read back.

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Adw", "1")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Adw, GLib, Gtk  # noqa: E402

GLib.set_prgname("fixture-form")
loop = GLib.MainLoop()


def build():
    window = Gtk.Window(title="Fixture Form")
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.set_default_size(460, 360)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    for side in ("top", "bottom", "start", "end"):
        getattr(box, "set_margin_" + side)(12)
    window.set_child(box)

    status = Gtk.Label(label="Ready")
    status.update_property([Gtk.AccessibleProperty.LABEL], ["Status: Ready"])

    def say(text):
        status.set_text(text)
        status.update_property([Gtk.AccessibleProperty.LABEL], ["Status: " + text])

    apply = Gtk.Button(label="Apply")
    apply.connect("clicked", lambda *_: say("Applied"))
    box.append(apply)

    name = Gtk.Entry()
    name.update_property([Gtk.AccessibleProperty.LABEL], ["Name"])
    name.connect("changed", lambda entry: say("Name: " + entry.get_text()))
    box.append(name)

    # A label with no press action whose click selects it: its state changes, and its words.
    star = Gtk.Label(label="Star")
    star.set_size_request(120, 40)
    star.set_halign(Gtk.Align.START)
    star.update_property([Gtk.AccessibleProperty.LABEL], ["Star"])
    star.update_state([Gtk.AccessibleState.SELECTED], [0])
    starred = {"on": False}

    def on_star(*_):
        starred["on"] = not starred["on"]
        star.set_text("Starred" if starred["on"] else "Star")
        star.update_state([Gtk.AccessibleState.SELECTED], [1 if starred["on"] else 0])
        say("Starred" if starred["on"] else "Unstarred")

    click = Gtk.GestureClick()
    click.connect("released", on_star)
    star.add_controller(click)
    box.append(star)

    # A short scrolled list whose last entry, "Far", lies below what the window shows: a click on
    # it cannot land.
    far_list = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    for i in range(30):
        far_list.append(Gtk.Label(label="Line " + str(i + 1)))
    far = Gtk.Label(label="Far")
    far.update_property([Gtk.AccessibleProperty.LABEL], ["Far"])
    far_click = Gtk.GestureClick()
    far_click.connect("released", lambda *_: say("Far clicked"))
    far.add_controller(far_click)
    far_list.append(far)
    scroller = Gtk.ScrolledWindow()
    scroller.set_min_content_height(80)
    scroller.set_max_content_height(80)
    scroller.set_child(far_list)
    box.append(scroller)

    # Before the status, a drop-down that is a row (libadwaita's): it shows its title, and its
    # chosen option in a list of one; its options come only when it opens.
    ring = Adw.ComboRow(title="Ring", model=Gtk.StringList.new(["Short", "Long"]))
    ring.connect("notify::selected", lambda row, _: say("Ring: " + row.get_selected_item().get_string()))
    rows = Gtk.ListBox()
    rows.set_size_request(200, -1)
    rows.append(ring)
    status_line = Gtk.Box(spacing=12)
    status_line.append(rows)
    status_line.append(status)
    box.append(status_line)

    # "Moving" makes room above itself when the pointer arrives, as lists that change under the
    # pointer do: a click at the place it had would land on "Inserted".
    moving_box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    moving = Gtk.Label(label="Moving")
    moving.set_size_request(120, 24)
    moving.set_halign(Gtk.Align.START)

    def clickable(label, said):
        click = Gtk.GestureClick()
        click.connect("released", lambda *_: say(said))
        label.add_controller(click)

    def on_enter(*_):
        if moving_box.get_first_child() is moving:
            inserted = Gtk.Label(label="Inserted")
            inserted.set_size_request(120, 40)
            inserted.set_halign(Gtk.Align.START)
            clickable(inserted, "Inserted clicked")
            moving_box.prepend(inserted)

    arrival = Gtk.EventControllerMotion()
    arrival.connect("enter", on_enter)
    moving.add_controller(arrival)
    clickable(moving, "Moving clicked")
    moving_box.append(moving)
    box.append(moving_box)

    # Ctrl+N anywhere in the window: a key that reaches the window only as a key.
    shortcuts = Gtk.ShortcutController()
    shortcuts.set_scope(Gtk.ShortcutScope.GLOBAL)
    shortcuts.add_shortcut(
        Gtk.Shortcut.new(
            Gtk.ShortcutTrigger.parse_string("<Control>n"),
            Gtk.CallbackAction.new(lambda *_: say("Hotkey new") or True),
        )
    )
    window.add_controller(shortcuts)
    window.present()


Adw.init()
build()


end_with_owner(loop.quit)

loop.run()
