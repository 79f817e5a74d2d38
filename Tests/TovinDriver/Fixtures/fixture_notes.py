# "Fixture Notes": a small GTK 3 window whose accessible tree the driver's app tools are tried
# on. Each action shows in the status label, which the tests read back through the tree.

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Fixture Notes")
window.set_default_size(420, 320)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
window.add(box)

status = Gtk.Label(label="Not saved")

bar = Gtk.MenuBar()
file_item = Gtk.MenuItem.new_with_mnemonic("_File")
file_menu = Gtk.Menu()
new_item = Gtk.MenuItem.new_with_mnemonic("_New…")
new_item.connect("activate", lambda *_: status.set_text("New note"))
file_menu.append(new_item)


# A dialog of its own over the window, as an editor's search and replace is.
def open_find(*_):
    dialog = Gtk.Dialog(title="Find Notes", transient_for=window)
    dialog.add_button("_Close", Gtk.ResponseType.CLOSE)
    field = Gtk.Entry()
    field.get_accessible().set_name("Find what")
    dialog.get_content_area().pack_start(field, False, False, 0)
    dialog.connect("response", lambda shown, _response: shown.destroy())
    dialog.show_all()


find_item = Gtk.MenuItem.new_with_mnemonic("_Find…")
find_item.connect("activate", open_find)
file_menu.append(find_item)
file_item.set_submenu(file_menu)
bar.append(file_item)
box.pack_start(bar, False, False, 0)

save = Gtk.Button(label="Save")
save.connect("clicked", lambda *_: status.set_text("Saved"))
box.pack_start(save, False, False, 0)

# GTK's own file chooser, shown without a nested main loop so that the press answers at once.
def open_chooser(*_):
    chooser = Gtk.FileChooserDialog(title="Open Notes", parent=window,
                                    action=Gtk.FileChooserAction.OPEN)
    chooser.add_buttons("_Cancel", Gtk.ResponseType.CANCEL, "_Open", Gtk.ResponseType.ACCEPT)
    chooser.connect("response", lambda dialog, _response: dialog.destroy())
    chooser.show()


open_button = Gtk.Button(label="Open…")
open_button.connect("clicked", open_chooser)
box.pack_start(open_button, False, False, 0)

subject = Gtk.Entry()
subject.get_accessible().set_name("Subject")
subject.connect("changed", lambda entry: status.set_text("Subject: " + entry.get_text()))
box.pack_start(subject, False, False, 0)

# A file name as a save panel proposes it: only its stem selected as it takes the focus.
file_name = Gtk.Entry(text="note.txt")
file_name.get_accessible().set_name("File name")
file_name.connect("focus-in-event", lambda entry, _event: GLib.idle_add(lambda: entry.select_region(0, 4)) and False)
box.pack_start(file_name, False, False, 0)

# Buttons of an icon alone: one a tooltip names, two of icons the toolkit has no name for, told
# apart only by their place in the row.
icons = Gtk.Box(spacing=4)
bold = Gtk.Button.new_from_icon_name("format-text-bold", Gtk.IconSize.BUTTON)
bold.set_tooltip_text("Bold")
icons.pack_start(bold, False, False, 0)
for icon in ("tovin-fixture-left", "tovin-fixture-right"):
    icons.pack_start(Gtk.Button.new_from_icon_name(icon, Gtk.IconSize.BUTTON), False, False, 0)
box.pack_start(icons, False, False, 0)

# A field that writes what it is given in capitals: what it reads is not what was typed.
def to_capitals(entry):
    if entry.get_text() != entry.get_text().upper():
        entry.set_text(entry.get_text().upper())
code = Gtk.Entry()
code.get_accessible().set_name("Code")
code.connect("changed", to_capitals)
box.pack_start(code, False, False, 0)

password = Gtk.Entry()
password.set_visibility(False)
password.get_accessible().set_name("Password")
box.pack_start(password, False, False, 0)

# A drop-down one can type into, captioned by the label before it and tied to it by nothing else.
box.pack_start(Gtk.Label(label="Search for:"), False, False, 0)
search = Gtk.ComboBoxText.new_with_entry()
for option in ("alpha", "beta"):
    search.append_text(option)
search.get_child().connect("changed", lambda entry: status.set_text("Search: " + entry.get_text()))
box.pack_start(search, False, False, 0)

# A time as two numbers with a separator between them, which names neither.
clock = Gtk.Box(spacing=2)
clock.pack_start(Gtk.SpinButton.new_with_range(0, 23, 1), False, False, 0)
clock.pack_start(Gtk.Label(label="∶"), False, False, 0)
clock.pack_start(Gtk.SpinButton.new_with_range(0, 59, 1), False, False, 0)
box.pack_start(clock, False, False, 0)

# A page's sizes as a dialog lays them out: captions on the left of their fields, listed by the
# toolkit far from them (here after the other controls), and a choice of two.
sizes = Gtk.Grid(column_spacing=6)
width = Gtk.Entry(text="5 cm")
sizes.attach(width, 1, 0, 1, 1)
portrait = Gtk.RadioButton.new_with_label(None, "Portrait")
sizes.attach(portrait, 0, 1, 1, 1)
landscape = Gtk.RadioButton.new_with_label_from_widget(portrait, "Landscape")
landscape.connect("toggled", lambda button: status.set_text("Landscape" if button.get_active() else "Portrait"))
sizes.attach(landscape, 1, 1, 1, 1)
height = Gtk.SpinButton.new_with_range(0, 100, 1)
height.set_numeric(False)
height.set_value(5)
sizes.attach(height, 3, 0, 1, 1)
sizes.attach(Gtk.Label(label="Height:"), 2, 0, 1, 1)
sizes.attach(Gtk.Label(label="Width:"), 0, 0, 1, 1)
box.pack_start(sizes, False, False, 0)

box.pack_start(status, False, False, 0)

# A 3 × 3 table, "A1" to "C3"; GTK shows its cells without row objects.
cells = Gtk.ListStore(str, str, str)
for row in range(1, 4):
    cells.append([letter + str(row) for letter in "ABC"])
table = Gtk.TreeView(model=cells)
for column, letter in enumerate("ABC"):
    table.append_column(Gtk.TreeViewColumn(letter, Gtk.CellRendererText(), text=column))
table.get_accessible().set_name("Cells")
box.pack_start(table, False, False, 0)

# The note's body in a notebook that shows no tabs, as many editors hold their documents: GTK
# gives the page no box of its own, only its contents.
pages = Gtk.Notebook()
pages.set_show_tabs(False)
body = Gtk.TextView()
body.get_buffer().set_text("Dear Ada")
pages.append_page(body, None)
box.pack_start(pages, False, False, 0)


def on_key(_widget, event):
    if event.state & Gdk.ModifierType.CONTROL_MASK and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_n:
        status.set_text("Hotkey new")
        return True
    # Ctrl+F opens the Find dialog a moment after the keys, as a save panel comes after Ctrl+S.
    if event.state & Gdk.ModifierType.CONTROL_MASK and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_f:
        GLib.timeout_add(800, lambda: open_find() or False)
        return True
    return False


window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)



end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
