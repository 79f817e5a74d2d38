#include "TovinApp/Plugins/BrandIcon.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>

#include "TovinApp/Plugins/PluginRow.h"
#include "TovinPlatform/Desktop/DesktopApps.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

// Q_INIT_RESOURCE declares the resource's initialiser and must stand outside every namespace.
static void initBrandResources() {
    Q_INIT_RESOURCE(Brands);
}

namespace tovin {
namespace {

// The marks loaded so far, by name; only the main thread touches it, and it is never emptied.
std::map<std::string, std::unique_ptr<QSvgRenderer>>& loadedMarks() {
    static std::map<std::string, std::unique_ptr<QSvgRenderer>> marks;
    return marks;
}

bool isHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

BrandIcon::BrandIcon(const CatalogApp& app, QWidget* parent) : QWidget(parent), app_(app) {
    setFixedSize(PluginRow::iconSize, PluginRow::iconSize);
    const auto* builtIn = std::get_if<CatalogApp::BuiltIn>(&app.setup);
    if (builtIn != nullptr && builtIn->kind != "apps") {
        rule_ = Rule::appIcon;
    } else if (app.brand && mark(*app.brand) != nullptr) {
        rule_ = Rule::mark;
    } else {
        rule_ = Rule::symbol;
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        tile_ = new SymbolTile(app.symbol);
        box->addWidget(tile_);
    }
    followStyle(this, [this] { update(); });
}

QSvgRenderer* BrandIcon::mark(const std::string& name) {
    auto& marks = loadedMarks();
    if (const auto found = marks.find(name); found != marks.end()) {
        return found->second.get();
    }
    static const bool resources = [] {
        initBrandResources();
        return true;
    }();
    (void)resources;
    // Names come from the catalogue; one that could climb out of the folder finds nothing.
    if (name.empty() || name.find('/') != std::string::npos) {
        return nullptr;
    }
    auto renderer = std::make_unique<QSvgRenderer>(
        QStringLiteral(":/Brands/") + QString::fromStdString(name) + QStringLiteral(".svg"));
    if (!renderer->isValid()) {
        return nullptr;
    }
    return marks.emplace(name, std::move(renderer)).first->second.get();
}

AdaptiveColor BrandIcon::color(const std::optional<std::string>& text) {
    if (!text || *text == "000000" || text->size() != 6 || !isHexDigits(*text)) {
        return Palette::primaryText();
    }
    const unsigned long value = std::stoul(*text, nullptr, 16);
    return AdaptiveColor::fixed(Rgba{static_cast<double>((value >> 16) & 255) / 255,
                                     static_cast<double>((value >> 8) & 255) / 255,
                                     static_cast<double>(value & 255) / 255, 1});
}

QPixmap BrandIcon::calendarIcon(int size, qreal devicePixelRatio) {
    Symbol::useIconTheme();
    QIcon icon;
    // Only a calendar app's icon: the desktop's handler of text in general is no calendar.
    if (const std::optional<DesktopApps::App> app = DesktopApps::fittingApp("text/calendar")) {
        std::string_view id = app->id;
        if (id.ends_with(".desktop")) {
            id.remove_suffix(8);
        }
        if (const auto entry = DesktopEntries::find(id)) {
            if (const std::optional<std::string> name = DesktopEntries::icon(*entry)) {
                const QString shown = QString::fromStdString(*name);
                icon = shown.startsWith(u'/') ? QIcon(shown) : QIcon::fromTheme(shown);
            }
        }
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("x-office-calendar"));
    }
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    return pixmap;
}

void BrandIcon::paintEvent(QPaintEvent*) {
    if (rule_ == Rule::symbol) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    if (rule_ == Rule::appIcon) {
        // The desktop's files are read once per row, not at every paint.
        if (appIcon_.isNull() || appIcon_.devicePixelRatio() != ratio) {
            appIcon_ = calendarIcon(PluginRow::iconSize, ratio);
        }
        painter.drawPixmap(rect(), appIcon_);
        return;
    }
    paintCardSurface(painter, rect(), PluginRow::tileRadius);
    paintContrastBorder(painter, rect(), PluginRow::tileRadius,
                        appearanceInForce().increasedContrast);
    QSvgRenderer* renderer = mark(*app_.brand);
    if (renderer == nullptr) {
        return;
    }
    // The mark as a template: its shape in the brand's colour, 12 points in from every side.
    const int side = PluginRow::iconSize - 24;
    QSizeF natural = renderer->defaultSize();
    natural.scale(side, side, Qt::KeepAspectRatio);
    QImage image((natural * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter drawing(&image);
        drawing.setRenderHint(QPainter::Antialiasing);
        renderer->render(&drawing, QRectF(QPointF(0, 0), natural));
        drawing.setCompositionMode(QPainter::CompositionMode_SourceIn);
        drawing.fillRect(QRectF(QPointF(0, 0), natural), qColor(color(app_.brandColor)));
    }
    painter.drawImage(QPointF((width() - natural.width()) / 2, (height() - natural.height()) / 2),
                      image);
}

}  // namespace tovin
