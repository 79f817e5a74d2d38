#include "TovinMac/Plugins/PluginRow.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

#include "TovinCore/Localization/Loc.h"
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

constexpr int kRowIconSize = 48;
constexpr double kRowTileRadius = 12;

QString rowText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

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

// ---- RowDetail

RowDetail::RowDetail(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    followStyle(this, [this] {
        setFont(qFont(Typography::status()));
        updateGeometry();
        update();
    });
}

std::vector<QString> RowDetail::lines(int width) const {
    std::vector<QString> shown;
    if (text_.isEmpty() || width <= 0) {
        return shown;
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    for (std::size_t i = 0; i < spans.size() && i < 2; ++i) {
        QString piece = text_.mid(spans[i].first, spans[i].second);
        if (i == 1 && spans.size() > 2) {
            // The second line takes the rest, cut to fit.
            piece = fontMetrics().elidedText(text_.mid(spans[i].first).simplified(), Qt::ElideRight,
                                             width);
        }
        shown.push_back(piece.trimmed());
    }
    return shown;
}

int RowDetail::shownLines() const {
    return static_cast<int>(lines(width()).size());
}

int RowDetail::heightForWidth(int width) const {
    const int count = std::max<std::size_t>(1, lines(width).size());
    return count * fontMetrics().lineSpacing();
}

QSize RowDetail::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().lineSpacing()};
}

QSize RowDetail::minimumSizeHint() const {
    return {40, fontMetrics().lineSpacing()};
}

void RowDetail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(qColor(Palette::secondaryText()));
    int y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fontMetrics().lineSpacing();
    }
}

// ---- PluginRow

PluginRow::PluginRow(const std::string& title, const std::string& detail, QWidget* icon,
                     QWidget* action, QWidget* parent)
    : QWidget(parent), icon_(icon), action_(action) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    auto* frame = new QWidget;
    frame->setFixedSize(kRowIconSize, kRowIconSize);
    auto* frameBox = new QVBoxLayout(frame);
    frameBox->setContentsMargins(0, 0, 0, 0);
    frameBox->addWidget(icon, 0, Qt::AlignCenter);
    line->addWidget(frame, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(rowText(title));
    title_->setTextFormat(Qt::PlainText);
    detail_ = new RowDetail(rowText(detail));
    texts->addWidget(title_);
    texts->addWidget(detail_);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(action, 0, Qt::AlignVCenter);
    setAccessibleName(title_->text());
    setAccessibleDescription(detail_->text());
    followStyle(this, [this] {
        title_->setFont(qFont(Typography::headline()));
        setTextColor(title_, qColor(Palette::primaryText()));
    });
}

PluginRow::PluginRow(std::string_view symbol, const std::string& title, const std::string& detail,
                     QWidget* action, QWidget* parent)
    : PluginRow(title, detail, new SymbolTile(symbol), action, parent) {}

// ---- SymbolTile

SymbolTile::SymbolTile(std::string_view symbol, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    setFixedSize(kRowIconSize, kRowIconSize);
    followStyle(this, [this] { update(); });
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, rect(), kRowTileRadius);
    paintContrastBorder(painter, rect(), kRowTileRadius, appearanceInForce().increasedContrast);
    // The title-2 text style: 22 points.
    const int size = 22;
    const QPixmap symbol =
        Symbol::pixmap(symbol_, size, qColor(Palette::secondaryText()), devicePixelRatioF());
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), symbol);
}

// ---- BrandIcon

BrandIcon::BrandIcon(const CatalogApp& app, QWidget* parent) : QWidget(parent), app_(app) {
    setFixedSize(kRowIconSize, kRowIconSize);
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
    if (const std::optional<std::string> app = DesktopEntries::defaultApp("text/calendar")) {
        if (const auto entry = DesktopEntries::find(*app)) {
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
            appIcon_ = calendarIcon(kRowIconSize, ratio);
        }
        painter.drawPixmap(rect(), appIcon_);
        return;
    }
    paintCardSurface(painter, rect(), kRowTileRadius);
    paintContrastBorder(painter, rect(), kRowTileRadius, appearanceInForce().increasedContrast);
    QSvgRenderer* renderer = mark(*app_.brand);
    if (renderer == nullptr) {
        return;
    }
    // The mark as a template: its shape in the brand's colour, 12 points in from every side.
    const int side = kRowIconSize - 24;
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

// ---- CatalogRow

QWidget* capsuleButton(const QString& text, std::function<void()> onClick) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("capsule"));
    QObject::connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick) {
            onClick();
        }
    });
    return button;
}

CatalogRow::CatalogRow(const CatalogApp& app, bool added, bool waiting, std::function<void()> onAdd,
                       std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
    QWidget* action = nullptr;
    if (waiting) {
        auto* text = new QLabel(rowText("Waiting for you in your browser…"));
        text->setTextFormat(Qt::PlainText);
        followStyle(text, [text] {
            text->setFont(qFont(Typography::caption()));
            setTextColor(text, qColor(Palette::secondaryText()));
        });
        action = text;
    } else if (added) {
        auto* button = new QPushButton(rowText("Added"));
        auto* menu = new QMenu(button);
        QAction* remove = menu->addAction(rowText("Remove"));
        QObject::connect(remove, &QAction::triggered, button, [onRemove = std::move(onRemove)] {
            if (onRemove) {
                onRemove();
            }
        });
        button->setMenu(menu);
        action = button;
    } else {
        action = capsuleButton(rowText("Add"), std::move(onAdd));
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    row_ = new PluginRow(app.shownName(), app.summary, new BrandIcon(app), action);
    box->addWidget(row_);
}

QString CatalogRow::actionText() const {
    if (auto* label = qobject_cast<QLabel*>(row_->action())) {
        return label->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(row_->action())) {
        return button->text();
    }
    return {};
}

}  // namespace tovin
