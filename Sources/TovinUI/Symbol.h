#pragma once

#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QPixmap>

class QColor;

namespace tovin {

// The symbol images the interface draws by name ("circle.dotted.circle", "pin.fill"): each name is
// an icon of the desktop's symbolic icon theme (Adwaita as the fallback theme) or, where Adwaita
// has none, a one-colour drawing of our own. Drawn at any size in one colour.
//
// "1.circle", "12.circle" and so on, a ring around a number, are drawn here for any position.
//
// Threads: the main thread only (Qt's icon loading), but for `Ahead`.
class Symbol {
  public:
    // A symbol as its theme or drawing has it, before any tint: `size` device-independent pixels
    // square for a screen of `devicePixelRatio`, in the icon theme it was drawn from.
    struct Shape {
        std::string name;
        int size = 0;
        qreal devicePixelRatio = 1;
        QString theme;
        QImage image;
    };

    // Every name the interface uses.
    static std::vector<std::string_view> names();

    // The icon for a name, for controls and menus: drawn, whenever it is drawn, in the text colour
    // of the appearance of the moment (a selected row's or a disabled control's for those modes).
    // A null icon for a name we do not know, or one the icon theme does not have.
    static QIcon icon(std::string_view name);

    // The symbol `size` device-independent pixels square in `tint`, for a screen of
    // `devicePixelRatio`; a transparent pixmap for a name we do not know. Drawn once per name,
    // size, tint and ratio while the desktop keeps its icon theme.
    static QPixmap pixmap(std::string_view name, int size, const QColor& tint,
                          qreal devicePixelRatio = 1);
    // `pixmap` as a button's icon, one for each name, size, tint and ratio while the desktop keeps
    // its icon theme: Qt keeps the pictures it draws of an icon in its pixmap cache under that
    // icon, so a new icon for every button of every page would add to the cache with each page
    // made.
    static QIcon tintedIcon(std::string_view name, int size, const QColor& tint,
                            qreal devicePixelRatio = 1);

    // Points Qt at the desktop's icon themes (Adwaita where the desktop names none of its own, and
    // as the fallback), as every lookup here does first; for other views that draw theme icons
    // by name (file icons).
    static void useIconTheme();

    // Reads the icon theme's index ahead of the first themed icon (its first reading is the slow
    // part). Qt's icon loader takes no lock: called on another thread, nothing may use a themed
    // icon until it has returned.
    static void readIconTheme();

    // Symbols drawn ahead of their first use, off the main thread, in two steps: `find` looks
    // their drawings up (under `readIconTheme`'s rule: nothing else uses a themed icon
    // meanwhile); `draw` then draws their shapes, and may run while other threads use icons,
    // themed ones too. A name we do not know, or one that draws nothing there, has no shape.
    class Ahead {
      public:
        static Ahead find(const std::vector<std::pair<std::string_view, int>>& symbols,
                          qreal devicePixelRatio);
        std::vector<Shape> draw() const;

      private:
        struct Found {
            std::string name;
            int size = 0;
            QIcon icon;  // this object's own: no other holds its engine
        };
        std::vector<Found> found_;
        qreal devicePixelRatio_ = 1;
        QString theme_;
    };
    // Shapes being drawn ahead: the first drawing that needs a symbol waits for them and keeps
    // them, so that `pixmap` and `tintedIcon` only tint them. A shape of another icon theme than
    // the desktop's of then is left out.
    static void drawAhead(std::future<std::vector<Shape>> shapes);

  private:
    static QPixmap draw(std::string_view name, int size, const QColor& tint,
                        qreal devicePixelRatio);
};

}  // namespace tovin
