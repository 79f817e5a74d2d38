#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QIcon>
#include <QPixmap>

class QColor;

namespace tovin {

// The symbol images the interface draws by name ("circle.dotted.circle", "pin.fill"): each name is
// an icon of the desktop's symbolic icon theme (Adwaita as the fallback theme) or, where Adwaita
// has none, a one-colour drawing of our own. Drawn at any size in one colour.
//
// "1.circle", "12.circle" and so on, a ring around a number, are drawn here for any position.
//
// Threads: the main thread only (Qt's icon loading).
class Symbol {
  public:
    // Every name the interface uses.
    static std::vector<std::string_view> names();

    // The icon for a name; a null icon for a name we do not know.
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

  private:
    static QPixmap draw(std::string_view name, int size, const QColor& tint,
                        qreal devicePixelRatio);
};

}  // namespace tovin
