#include "TovinUI/Symbol.h"

#include <QColor>
#include <QFile>
#include <QPainter>

#include <array>
#include <utility>

// Q_INIT_RESOURCE declares the resource's initialiser and must stand outside every namespace.
static void initTovinSymbolResources() {
    Q_INIT_RESOURCE(TovinSymbols);
}

namespace tovin {
namespace {

struct SymbolSource {
    std::string_view name;
    // An icon of the symbolic theme ("folder-symbolic"), or empty for our own drawing.
    const char* themeIcon;
};

// The drawings of our own are in TovinSymbols.qrc, named after the symbol.
constexpr std::array symbolSources{
    SymbolSource{"checkmark", "object-select-symbolic"},
    SymbolSource{"arrow.right", "go-next-symbolic"},
    SymbolSource{"circle", ""},
    SymbolSource{"xmark", "window-close-symbolic"},
    SymbolSource{"hand.raised.fill", ""},
    SymbolSource{"circle.dotted.circle", ""},
    SymbolSource{"clock", ""},
    SymbolSource{"checkmark.circle.fill", ""},
    SymbolSource{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    SymbolSource{"exclamationmark.triangle", "dialog-warning-symbolic"},
    SymbolSource{"stop.circle.fill", ""},
    SymbolSource{"hand.point.up.left", ""},
    SymbolSource{"stop.fill", "media-playback-stop-symbolic"},
    SymbolSource{"square.and.pencil", "document-edit-symbolic"},
    SymbolSource{"pencil", "document-edit-symbolic"},
    SymbolSource{"plus", "list-add-symbolic"},
    SymbolSource{"person.crop.circle.badge.plus", "contact-new-symbolic"},
    SymbolSource{"folder", "folder-symbolic"},
    SymbolSource{"folder.badge.plus", "folder-new-symbolic"},
    SymbolSource{"folder.badge.minus", ""},
    SymbolSource{"folder.badge.gearshape", ""},
    SymbolSource{"circle.fill", "media-record-symbolic"},
    SymbolSource{"pin", "view-pin-symbolic"},
    SymbolSource{"pin.fill", "view-pin-symbolic"},
    SymbolSource{"pin.slash", ""},
    SymbolSource{"xmark.circle.fill", ""},
    SymbolSource{"repeat", "media-playlist-repeat-symbolic"},
    SymbolSource{"brain", ""},
    SymbolSource{"archivebox", "package-x-generic-symbolic"},
    SymbolSource{"tray", ""},
    SymbolSource{"tray.and.arrow.up", "send-to-symbolic"},
    SymbolSource{"trash", "user-trash-symbolic"},
    SymbolSource{"curlybraces", ""},
    SymbolSource{"doc.richtext", "x-office-document-symbolic"},
    SymbolSource{"chart.xyaxis.line", ""},
    SymbolSource{"chevron.left.forwardslash.chevron.right", ""},
    SymbolSource{"chevron.down", "pan-down-symbolic"},
    SymbolSource{"chevron.right", "pan-end-symbolic"},
    SymbolSource{"person.crop.circle", "avatar-default-symbolic"},
    SymbolSource{"finder", "system-file-manager-symbolic"},
    SymbolSource{"macwindow", "focus-windows-symbolic"},
    SymbolSource{"safari", "web-browser-symbolic"},
    SymbolSource{"magnifyingglass", "system-search-symbolic"},
    SymbolSource{"calendar", "x-office-calendar-symbolic"},
    SymbolSource{"gearshape", "emblem-system-symbolic"},
    SymbolSource{"puzzlepiece.extension", "application-x-addon-symbolic"},
    SymbolSource{"desktopcomputer", "computer-symbolic"},
    SymbolSource{"eye", "view-reveal-symbolic"},
    SymbolSource{"link", "insert-link-symbolic"},
    SymbolSource{"key.fill", "dialog-password-symbolic"},
    SymbolSource{"arrow.up.forward.app", "window-new-symbolic"},
    SymbolSource{"mic.slash", "microphone-disabled-symbolic"},
    // The settings window.
    SymbolSource{"globe", ""},
    SymbolSource{"safari.fill", ""},
    SymbolSource{"keyboard.fill", "input-keyboard-symbolic"},
    SymbolSource{"circle.lefthalf.filled", ""},
    SymbolSource{"brain.fill", ""},
    SymbolSource{"text.bubble.fill", ""},
    SymbolSource{"brain.head.profile.fill", ""},
    SymbolSource{"info.circle", ""},
    SymbolSource{"info.circle.fill", ""},
    SymbolSource{"lock.fill", ""},
    SymbolSource{"minus.circle", ""},
    SymbolSource{"plus.circle.fill", ""},
    SymbolSource{"point.3.connected.trianglepath.dotted", ""},
    SymbolSource{"shield.lefthalf.filled", "security-high-symbolic"},
    SymbolSource{"sparkle.magnifyingglass", ""},
    SymbolSource{"scope", ""},
    // Task panel parts.
    SymbolSource{"terminal", "utilities-terminal-symbolic"},
    SymbolSource{"camera", "camera-web-symbolic"},
    SymbolSource{"keyboard", "input-keyboard-symbolic"},
    SymbolSource{"doc", "text-x-generic-symbolic"},
    // Replies and messages.
    SymbolSource{"exclamationmark.circle", "emblem-important-symbolic"},
    SymbolSource{"doc.on.doc", "edit-copy-symbolic"},
    SymbolSource{"arrow.clockwise", "view-refresh-symbolic"},
    // Message fields.
    SymbolSource{"mic", ""},
    SymbolSource{"mic.fill", "audio-input-microphone-symbolic"},
    SymbolSource{"text.badge.checkmark", "tools-check-spelling-symbolic"},
    SymbolSource{"arrow.up", ""},
};

// Qt finds the desktop's icon themes through its platform theme; where that gives no folders
// (the offscreen platform, a bare X server), the XDG data folders are searched as freedesktop's
// icon-theme rules say. A theme that is not set, or the bare "hicolor", falls back to Adwaita.
void ensureSymbolSetup() {
    static const bool done = [] {
        initTovinSymbolResources();
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs =
            QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(u':', Qt::SkipEmptyParts);
        if (dataDirs.isEmpty()) {
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        }
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons)) {
                paths << icons;
            }
        }
        QIcon::setThemeSearchPaths(paths);
        const QString adwaita = QStringLiteral("Adwaita");
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeName(adwaita);
        }
        if (QIcon::fallbackThemeName().isEmpty() ||
            QIcon::fallbackThemeName() == QStringLiteral("hicolor")) {
            QIcon::setFallbackThemeName(adwaita);
        }
        return true;
    }();
    (void)done;
}

}  // namespace

void Symbol::useIconTheme() {
    ensureSymbolSetup();
}

std::vector<std::string_view> Symbol::names() {
    std::vector<std::string_view> names;
    names.reserve(symbolSources.size());
    for (const SymbolSource& source : symbolSources) {
        names.push_back(source.name);
    }
    return names;
}

QIcon Symbol::icon(std::string_view name) {
    ensureSymbolSetup();
    for (const SymbolSource& source : symbolSources) {
        if (source.name != name) {
            continue;
        }
        if (*source.themeIcon != '\0') {
            return QIcon::fromTheme(QString::fromLatin1(source.themeIcon));
        }
        const QString path = QStringLiteral(":/tovin/symbols/") +
                             QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                             QStringLiteral(".svg");
        return QFile::exists(path) ? QIcon(path) : QIcon();
    }
    return QIcon();
}

QPixmap Symbol::pixmap(std::string_view name, int size, const QColor& tint,
                       qreal devicePixelRatio) {
    const int device = std::max(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    const QIcon source = icon(name);
    if (!source.isNull()) {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        source.paint(&painter, QRect(0, 0, device, device));
        // Symbolic icons are drawn in one grey; keep their shape and take the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), tint);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

}  // namespace tovin
