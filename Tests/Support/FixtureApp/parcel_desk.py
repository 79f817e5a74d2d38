# "Parcel Desk": a small GTK 4 form for the desktop-apps tests, a native Wayland client on a
# Wayland session and an X11 client on X11. It holds the controls a person fills in a form: a
# field, a drop-down (its options in a popover, a surface of its own), a check box that GTK 4
# gives no press action, a spin button, a read-only field and a button that stays disabled.
# "Send to courier" writes the form's state as JSON to the file named by PARCEL_DESK_STATE (the
# tests read what the app did there, not what the model says), and the window says "Sent".
# Ctrl+H opens "Handling Note" a moment later, as an app that prepares a dialog first: a field and
# a row of buttons, "Cancel" and a default button with no name, no tooltip and no icon, which
# writes the note as JSON to "<PARCEL_DESK_STATE>.note".
#
#     python3 parcel_desk.py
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

GLib.set_prgname("org.example.ParcelDesk")
GLib.set_application_name("Parcel Desk")
loop = GLib.MainLoop()
SERVICES = ["Standard", "Express", "Overnight"]


def labelled(widget, name):
    widget.update_property([Gtk.AccessibleProperty.LABEL], [name])
    return widget


def build():
    window = Gtk.Window(title="Parcel Desk")
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.set_default_size(520, 440)
    grid = Gtk.Grid(row_spacing=8, column_spacing=12)
    for side in ("top", "bottom", "start", "end"):
        getattr(grid, "set_margin_" + side)(16)
    window.set_child(grid)

    def row(at, caption, widget):
        grid.attach(Gtk.Label(label=caption, xalign=0), 0, at, 1, 1)
        widget.set_hexpand(True)
        grid.attach(widget, 1, at, 1, 1)

    recipient = labelled(Gtk.Entry(), "Recipient")
    # A proposed text, selected as a form does with a default a person is meant to replace.
    recipient.set_text("Name of the recipient")
    row(0, "Recipient", recipient)

    service = labelled(Gtk.DropDown.new_from_strings(SERVICES), "Service")
    row(1, "Service", service)

    weight = labelled(Gtk.SpinButton.new_with_range(0, 50, 1), "Weight (kg)")
    weight.set_value(1)
    row(2, "Weight (kg)", weight)

    insured = Gtk.CheckButton(label="Insured")
    grid.attach(insured, 1, 3, 1, 1)

    tracking = labelled(Gtk.Entry(), "Tracking number")
    tracking.set_text("TRK-20931")
    tracking.set_editable(False)
    row(4, "Tracking number", tracking)

    status = Gtk.Label(label="Not sent", xalign=0)
    status.update_property([Gtk.AccessibleProperty.LABEL], ["Status: Not sent"])

    def state():
        return {
            "recipient": recipient.get_text(),
            "service": SERVICES[service.get_selected()],
            "weight": weight.get_value_as_int(),
            "insured": insured.get_active(),
            "tracking": tracking.get_text(),
        }

    def send(*_):
        path = os.environ.get("PARCEL_DESK_STATE", "")
        if path:
            with open(path + ".part", "w") as out:
                json.dump(state(), out)
            os.replace(path + ".part", path)
        status.set_text("Sent")
        status.update_property([Gtk.AccessibleProperty.LABEL], ["Status: Sent"])

    buttons = Gtk.Box(spacing=8)
    print_label = Gtk.Button(label="Print label")
    print_label.set_sensitive(False)  # no printer here
    buttons.append(print_label)
    courier = Gtk.Button(label="Send to courier")
    courier.connect("clicked", send)
    buttons.append(courier)
    grid.attach(buttons, 1, 5, 1, 1)
    grid.attach(status, 1, 6, 1, 1)

    def note_dialog():
        dialog = Gtk.Window(title="Handling Note", transient_for=window, modal=True)
        dialog.set_default_size(360, 160)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
        for side in ("top", "bottom", "start", "end"):
            getattr(box, "set_margin_" + side)(14)
        dialog.set_child(box)
        box.append(Gtk.Label(label="Note", xalign=0))
        field = labelled(Gtk.Entry(), "Note")
        field.set_activates_default(True)
        box.append(field)
        row = Gtk.Box(spacing=8, halign=Gtk.Align.END)
        cancel = Gtk.Button(label="Cancel")
        cancel.connect("clicked", lambda *_: dialog.destroy())
        keep = Gtk.Button()
        keep.set_size_request(72, -1)

        def keep_note(*_):
            path = os.environ.get("PARCEL_DESK_STATE", "")
            if path:
                with open(path + ".note.part", "w") as out:
                    json.dump({"note": field.get_text()}, out)
                os.replace(path + ".note.part", path + ".note")
            dialog.destroy()

        keep.connect("clicked", keep_note)
        row.append(cancel)
        row.append(keep)
        box.append(row)
        dialog.set_default_widget(keep)
        dialog.present()
        return False

    shortcuts = Gtk.ShortcutController()
    shortcuts.add_shortcut(Gtk.Shortcut.new(
        Gtk.ShortcutTrigger.parse_string("<Control>h"),
        Gtk.CallbackAction.new(lambda *_: GLib.timeout_add(1200, note_dialog) and True)))
    window.add_controller(shortcuts)

    # The proposal is selected once the window has the focus: a selection made before that is
    # dropped when the focus comes (on Wayland it comes later).
    def propose(*_):
        if window.is_active() and not proposed["done"]:
            proposed["done"] = True
            recipient.grab_focus()
            recipient.select_region(0, -1)

    proposed = {"done": False}
    window.connect("notify::is-active", propose)
    window.present()
    propose()


# PARCEL_DESK_DELAY: seconds the app runs, on the accessibility bus, before it shows its window,
# as a large app takes to start.
delay = int(os.environ.get("PARCEL_DESK_DELAY", "0") or "0")
if delay > 0:
    GLib.timeout_add_seconds(delay, lambda: build() or False)
else:
    build()
end_with_owner(loop.quit)
loop.run()
