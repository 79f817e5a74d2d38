#include "TovinUI/Symbol.h"

#include <QColor>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "TovinUI/Style.h"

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
    SymbolSource{"doc.questionmark", "dialog-question-symbolic"},
    SymbolSource{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    SymbolSource{"exclamationmark.triangle", "dialog-warning-symbolic"},
    SymbolSource{"stop.circle.fill", ""},
    SymbolSource{"hand.point.up.left", ""},
    SymbolSource{"stop.fill", "media-playback-stop-symbolic"},
    SymbolSource{"square.and.pencil", "document-edit-symbolic"},
    SymbolSource{"pencil", "document-edit-symbolic"},
    SymbolSource{"plus", "list-add-symbolic"},
    SymbolSource{"paperclip", "mail-attachment-symbolic"},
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
    // The plugins page.
    SymbolSource{"square.grid.2x2.fill", "view-app-grid-symbolic"},
    SymbolSource{"book.fill", "accessories-dictionary-symbolic"},
    SymbolSource{"puzzlepiece.extension.fill", "application-x-addon-symbolic"},
    SymbolSource{"macwindow.on.rectangle", "focus-windows-symbolic"},
    SymbolSource{"checkmark.circle", "emblem-ok-symbolic"},
    SymbolSource{"checklist", "view-list-symbolic"},
    SymbolSource{"list.bullet.rectangle", "view-list-symbolic"},
    SymbolSource{"creditcard", "x-office-address-book-symbolic"},
    SymbolSource{"envelope", "mail-unread-symbolic"},
    SymbolSource{"calendar.badge.clock", "alarm-symbolic"},
    SymbolSource{"externaldrive", "drive-harddisk-symbolic"},
    SymbolSource{"square.and.arrow.down", "document-save-symbolic"},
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
    // Local models and this computer's load.
    SymbolSource{"ellipsis.circle", "view-more-horizontal-symbolic"},
    SymbolSource{"eject", "media-eject-symbolic"},
    // The task timeline: step marks and the icons of the back end's steps.
    SymbolSource{"circle.dotted", ""},
    SymbolSource{"checkmark.circle", ""},
    SymbolSource{"chevron.up", "pan-up-symbolic"},
    SymbolSource{"arrow.down.circle", ""},
    SymbolSource{"doc.text", "text-x-generic-symbolic"},
    SymbolSource{"doc.fill", "text-x-generic-symbolic"},
    SymbolSource{"folder.fill", "folder-symbolic"},
    SymbolSource{"envelope.open.fill", "mail-unread-symbolic"},
    SymbolSource{"note.text", "accessories-text-editor-symbolic"},
    SymbolSource{"doc.badge.plus", "document-new-symbolic"},
    SymbolSource{"tablecells", "x-office-spreadsheet-symbolic"},
    SymbolSource{"doc.text.magnifyingglass", "document-print-preview-symbolic"},
    SymbolSource{"text.magnifyingglass", "edit-find-symbolic"},
    SymbolSource{"list.bullet", "view-list-bullet-symbolic"},
    SymbolSource{"cursorarrow.click", "input-mouse-symbolic"},
    SymbolSource{"wand.and.stars", "star-new-symbolic"},
    // Help cards: the kinds of approval.
    SymbolSource{"paperplane.fill", "mail-send-symbolic"},
    SymbolSource{"creditcard.fill", "auth-smartcard-symbolic"},
    SymbolSource{"trash.fill", "user-trash-symbolic"},
    SymbolSource{"megaphone.fill", ""},
    SymbolSource{"person.text.rectangle.fill", "x-office-address-book-symbolic"},
    SymbolSource{"network", "network-workgroup-symbolic"},
    SymbolSource{"ellipsis", "view-more-horizontal-symbolic"},
    SymbolSource{"apple.terminal", "utilities-terminal-symbolic"},
    SymbolSource{"checkmark.shield", "security-high-symbolic"},
    SymbolSource{"chevron.up.chevron.down", "pan-down-symbolic"},
    SymbolSource{"lightbulb", "dialog-information-symbolic"},
    SymbolSource{"brain.head.profile", ""},
};

// "1.circle", "12.circle": a ring around a position of any size, drawn here. Returns the number,
// or 0 for any other name.
long numberedCircle(std::string_view name) {
    constexpr std::string_view suffix = ".circle";
    if (!name.ends_with(suffix) || name.size() == suffix.size() ||
        name.size() > 16 + suffix.size()) {
        return 0;
    }
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    if (digits.front() == '0') {
        return 0;
    }
    long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

void paintNumberedCircle(QPainter& painter, const QRectF& frame, long number, const QColor& ink) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double side = std::min(frame.width(), frame.height());
    const double stroke = std::max(1.0, side * 0.09);
    const QRectF ring =
        QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side)
            .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(ink, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    const QString text = QString::number(number);
    QFont font = painter.font();
    font.setBold(true);
    // Longer numbers take a smaller size so they stay inside the ring.
    const double share = text.size() <= 1 ? 0.6 : text.size() == 2 ? 0.5 : 0.38;
    font.setPixelSize(std::max(1, qRound(side * share)));
    painter.setFont(font);
    painter.drawText(ring, Qt::AlignCenter, text);
}

// Qt finds the desktop's icon themes through its platform theme; where that gives no folders
// (the offscreen platform, a bare X server), the XDG data folders are searched as freedesktop's
// icon-theme rules say. A theme that is not set, or the bare "hicolor" (the base every theme
// inherits, which a desktop without a theme of its own names), is Adwaita, and Adwaita is the
// fallback of a theme without one: the symbols are Adwaita's names. Taken as the theme, hicolor's
// large index (hundreds of folders of application icons, none of them symbols) would be read
// before every first symbol, only to find none there.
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
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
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

const SymbolSource* sourceOf(std::string_view name) {
    for (const SymbolSource& source : symbolSources) {
        if (source.name == name) {
            return &source;
        }
    }
    return nullptr;
}

// A drawing of our own, as a new icon.
QIcon ownDrawing(std::string_view name) {
    const QString path = QStringLiteral(":/tovin/symbols/") +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// `source` drawn `size` device-independent pixels square for a screen of `devicePixelRatio`, on
// a transparent ground, untinted. An image, not a pixmap: it may be drawn on another thread.
QImage drawnShape(const QIcon& source, int size, qreal devicePixelRatio) {
    const int device = std::max(1, qRound(size * devicePixelRatio));
    QImage out(device, device, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (!source.isNull()) {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        source.paint(&painter, QRect(0, 0, device, device));
    }
    return out;
}

// Whether any pixel of `image` shows: an icon drawn where Qt makes no pixmaps (off the main
// thread, on some platforms) comes out empty.
bool showsSomething(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void Symbol::useIconTheme() {
    ensureSymbolSetup();
}

void Symbol::readIconTheme() {
    ensureSymbolSetup();
    // Any themed icon reads the index of its theme and the themes that one falls back to.
    (void)QIcon::fromTheme(QStringLiteral("document-edit-symbolic")).isNull();
}

std::vector<std::string_view> Symbol::names() {
    std::vector<std::string_view> names;
    names.reserve(symbolSources.size());
    for (const SymbolSource& source : symbolSources) {
        names.push_back(source.name);
    }
    return names;
}

namespace {

// Where `source`'s drawing comes from, untinted: the theme's icon, or a new icon of our own
// drawing; a null icon for a theme without the icon.
QIcon iconOf(const SymbolSource& source) {
    return *source.themeIcon != '\0' ? QIcon::fromTheme(QString::fromLatin1(source.themeIcon))
                                      : ownDrawing(source.name);
}

// `iconOf` a known name, our own drawings one icon each for the run; a null icon for a name we do
// not know.
QIcon sourceIcon(std::string_view name) {
    const SymbolSource* source = sourceOf(name);
    if (source == nullptr) {
        return QIcon();
    }
    if (*source->themeIcon != '\0') {
        return iconOf(*source);
    }
    // One icon per drawing for the run: each new QIcon of a file is an engine of its own, and
    // every picture drawn from it would be cached anew (a row redrawn many times a second would
    // fill the pixmap cache with copies of one picture).
    static std::map<std::string, QIcon, std::less<>> drawn;
    if (const auto found = drawn.find(name); found != drawn.end()) {
        return found->second;
    }
    return drawn.emplace(std::string(name), ownDrawing(name)).first->second;
}

// A symbol as a control's icon: drawn, whenever it is drawn, in the text colour of the appearance
// of the moment for the icon's mode (a selected row's text, a disabled control's), as the
// interface's own text is. The theme's symbolic icons come in one fixed grey, dark on a dark
// window.
class SymbolIconEngine final : public QIconEngine {
  public:
    explicit SymbolIconEngine(std::string name) : name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) {
            return;
        }
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(square, Symbol::pixmap(name_, side, tint(mode), ratio));
    }

    // `size` is in the device's pixels: Qt asks for the icon at its size times the screen's ratio.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? Symbol::pixmap(name_, side, tint(mode), 1) : QPixmap();
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_); }
    QString key() const override { return QStringLiteral("TovinSymbol"); }

  private:
    static QColor tint(QIcon::Mode mode) {
        switch (mode) {
            case QIcon::Disabled:
                return qColor(Palette::secondaryText());
            case QIcon::Selected:
                return qColor(Palette::selectedText());
            case QIcon::Normal:
            case QIcon::Active:
                break;
        }
        return qColor(Palette::primaryText());
    }

    std::string name_;
};

}  // namespace

QIcon Symbol::icon(std::string_view name) {
    ensureSymbolSetup();
    // One icon per name for the run.
    static std::map<std::string, QIcon, std::less<>> icons;
    if (const auto found = icons.find(name); found != icons.end()) {
        return found->second;
    }
    if (numberedCircle(name) <= 0 && sourceIcon(name).isNull()) {
        return QIcon();
    }
    return icons.emplace(std::string(name), QIcon(new SymbolIconEngine(std::string(name))))
        .first->second;
}

namespace {

// The tinted symbols made so far, by name, size, tint and ratio, and the shapes drawn ahead, by
// name, size and ratio, for the icon theme in force: a new icon theme on the desktop draws them
// anew.
struct Drawn {
    using Key = std::tuple<std::string, int, QRgb, qreal>;
    using ShapeKey = std::tuple<std::string, int, qreal>;
    QString theme;
    std::map<Key, QPixmap> pixmaps;
    std::map<Key, QIcon> icons;
    std::map<ShapeKey, QImage, std::less<>> shapes;
    std::future<std::vector<Symbol::Shape>> ahead;  // shapes still being drawn elsewhere
};

Drawn& drawnInTheme() {
    ensureSymbolSetup();
    static Drawn drawn;
    if (const QString theme = QIcon::themeName(); theme != drawn.theme) {
        drawn.pixmaps.clear();
        drawn.icons.clear();
        drawn.shapes.clear();
        drawn.theme = theme;
    }
    return drawn;
}

// The shapes of `drawn`, with those drawn ahead once they are there.
const std::map<Drawn::ShapeKey, QImage, std::less<>>& shapesOf(Drawn& drawn) {
    if (drawn.ahead.valid()) {
        for (Symbol::Shape& shape : drawn.ahead.get()) {
            if (shape.theme == drawn.theme) {
                drawn.shapes.insert_or_assign(
                    Drawn::ShapeKey{std::move(shape.name), shape.size, shape.devicePixelRatio},
                    std::move(shape.image));
            }
        }
    }
    return drawn.shapes;
}

}  // namespace

QIcon Symbol::tintedIcon(std::string_view name, int size, const QColor& tint,
                         qreal devicePixelRatio) {
    std::map<Drawn::Key, QIcon>& made = drawnInTheme().icons;
    Drawn::Key key{std::string(name), size, tint.rgba(), devicePixelRatio};
    if (const auto found = made.find(key); found != made.end()) {
        return found->second;
    }
    QIcon icon(pixmap(name, size, tint, devicePixelRatio));
    return made.emplace(std::move(key), std::move(icon)).first->second;
}

QPixmap Symbol::pixmap(std::string_view name, int size, const QColor& tint,
                       qreal devicePixelRatio) {
    // Each drawing reads its SVG again (twice, for a theme's): one picture per name, size, tint
    // and ratio for the run. Pages made again, and the same symbol in two places, share it.
    std::map<Drawn::Key, QPixmap>& drawn = drawnInTheme().pixmaps;
    Drawn::Key key{std::string(name), size, tint.rgba(), devicePixelRatio};
    if (const auto found = drawn.find(key); found != drawn.end()) {
        return found->second;
    }
    QPixmap out = draw(name, size, tint, devicePixelRatio);
    drawn.emplace(std::move(key), out);
    return out;
}

QPixmap Symbol::draw(std::string_view name, int size, const QColor& tint, qreal devicePixelRatio) {
    if (const long number = numberedCircle(name); number > 0) {
        const int device = std::max(1, qRound(size * devicePixelRatio));
        QPixmap out(device, device);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        paintNumberedCircle(painter, QRectF(0, 0, device, device), number, tint);
        painter.end();
        out.setDevicePixelRatio(devicePixelRatio);
        return out;
    }
    const std::map<Drawn::ShapeKey, QImage, std::less<>>& shapes = shapesOf(drawnInTheme());
    const auto kept = shapes.find(Drawn::ShapeKey{std::string(name), size, devicePixelRatio});
    QImage shape =
        kept != shapes.end() ? kept->second : drawnShape(sourceIcon(name), size, devicePixelRatio);
    {
        // Symbolic icons are drawn in one grey; keep their shape and take the tint.
        QPainter painter(&shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shape.rect(), tint);
    }
    QPixmap out = QPixmap::fromImage(std::move(shape));
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

Symbol::Ahead Symbol::Ahead::find(const std::vector<std::pair<std::string_view, int>>& symbols,
                                  qreal devicePixelRatio) {
    ensureSymbolSetup();
    Ahead ahead;
    ahead.devicePixelRatio_ = devicePixelRatio;
    ahead.theme_ = QIcon::themeName();
    for (const auto& [name, size] : symbols) {
        const SymbolSource* source = sourceOf(name);
        if (source == nullptr || size <= 0) {
            continue;
        }
        QIcon icon = iconOf(*source);
        // Qt keeps the themed icons it finds and hands them out again: this one gets an engine of
        // its own, with its files looked up here, so that drawing it later reads no shared state.
        icon.detach();
        (void)icon.isNull();
        ahead.found_.push_back(Found{std::string(name), size, std::move(icon)});
    }
    return ahead;
}

std::vector<Symbol::Shape> Symbol::Ahead::draw() const {
    std::vector<Shape> shapes;
    for (const Found& found : found_) {
        QImage image = drawnShape(found.icon, found.size, devicePixelRatio_);
        if (showsSomething(image)) {
            shapes.push_back(
                Shape{found.name, found.size, devicePixelRatio_, theme_, std::move(image)});
        }
    }
    return shapes;
}

void Symbol::drawAhead(std::future<std::vector<Shape>> shapes) {
    drawnInTheme().ahead = std::move(shapes);
}

}  // namespace tovin
