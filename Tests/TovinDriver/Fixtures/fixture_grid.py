# A GTK 3 window ("Fixture Grid") shaped as a spreadsheet that draws its sheet itself: a name box
# to go to a cell, and the sheet, a drawing area that shows a grid of cells and offers none of
# them (no cells, rows or text) to accessibility.
import gi

gi.require_version("Gtk", "3.0")
from fixture_owner import end_with_owner  # noqa: E402
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Fixture Grid")
window.set_default_size(600, 400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
name = Gtk.Entry()
name.set_text("A1")
name.get_accessible().set_name("Name box")
box.pack_start(name, False, False, 0)


def draw(_area, context):
    context.set_source_rgb(1, 1, 1)
    context.paint()
    context.set_source_rgb(0.7, 0.7, 0.7)
    for x in range(0, 600, 80):
        context.move_to(x, 0)
        context.line_to(x, 400)
    for y in range(0, 400, 24):
        context.move_to(0, y)
        context.line_to(600, y)
    context.stroke()
    return False


sheet = Gtk.DrawingArea()
sheet.set_can_focus(True)
sheet.connect("draw", draw)
sheet.get_accessible().set_name("Sheet1")
scrolled = Gtk.ScrolledWindow()
scrolled.add(sheet)
box.pack_start(scrolled, True, True, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)

end_with_owner(Gtk.main_quit)

window.show_all()
Gtk.main()
