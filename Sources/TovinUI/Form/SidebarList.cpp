#include "TovinUI/Form/SidebarList.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTileSize = 20;
constexpr double kTileRadius = 5;

}  // namespace

QPixmap sidebarTile(std::string_view symbol, const AdaptiveColor& tile, qreal devicePixelRatio) {
    const int device = qRound(kTileSize * devicePixelRatio);
    QPixmap out(device, device);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = qColor(tile);
    QLinearGradient gradient(0, 0, 0, kTileSize);
    gradient.setColorAt(0, base.lighter(118));
    gradient.setColorAt(1, base);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kTileSize, kTileSize), kTileRadius, kTileRadius);
    painter.fillPath(shape, gradient);
    // 11 points of symbol: its image is a little taller than the font's size.
    const int glyph = 13;
    const QPixmap mark =
        Symbol::pixmap(symbol, glyph, qColor(Palette::onAccent()), devicePixelRatio);
    painter.drawPixmap(QRectF((kTileSize - glyph) / 2.0, (kTileSize - glyph) / 2.0, glyph, glyph),
                       mark, QRectF(mark.rect()));
    return out;
}

SidebarList::SidebarList(std::vector<std::vector<Item>> groups, QWidget* parent)
    : QListWidget(parent), groups_(std::move(groups)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(kTileSize, kTileSize));
    setSpacing(1);
    setUniformItemSizes(false);
    bool first = true;
    for (const auto& group : groups_) {
        if (!first) {
            auto* gap = new QListWidgetItem(this);
            gap->setFlags(Qt::NoItemFlags);
            gap->setSizeHint(QSize(1, 10));
        }
        first = false;
        for (const Item& each : group) {
            auto* row = new QListWidgetItem(each.title, this);
            row->setData(kIdRole, QString::fromStdString(each.id));
            row->setSizeHint(QSize(1, 30));
        }
    }
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now) {
        if (selecting_ || now == nullptr || !onSelect_) {
            return;
        }
        onSelect_(now->data(kIdRole).toString().toStdString());
    });
    followStyle(this, [this] { redraw(); });
}

void SidebarList::redraw() {
    setFont(qFont(Typography::body()));
    int index = 0;
    for (const auto& group : groups_) {
        for (const Item& each : group) {
            while (index < count() && QListWidget::item(index)->flags() == Qt::NoItemFlags) {
                ++index;
            }
            if (index < count()) {
                // The same tile when the row is chosen: the style would tint it otherwise.
                const QPixmap tile = sidebarTile(each.symbol, each.tile, devicePixelRatioF());
                QIcon icon(tile);
                icon.addPixmap(tile, QIcon::Selected);
                QListWidget::item(index)->setIcon(icon);
            }
            ++index;
        }
    }
}

void SidebarList::select(const std::optional<std::string>& id) {
    selecting_ = true;
    QListWidgetItem* row = id ? item(*id) : nullptr;
    if (row != nullptr) {
        setCurrentItem(row);
    } else {
        setCurrentItem(nullptr);
        clearSelection();
    }
    selecting_ = false;
}

std::optional<std::string> SidebarList::selected() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.front()->data(kIdRole).toString().toStdString();
}

std::vector<std::string> SidebarList::ids() const {
    std::vector<std::string> found;
    for (int i = 0; i < count(); ++i) {
        const QVariant id = QListWidget::item(i)->data(kIdRole);
        if (id.isValid()) {
            found.push_back(id.toString().toStdString());
        }
    }
    return found;
}

QListWidgetItem* SidebarList::item(const std::string& id) const {
    const QString wanted = QString::fromStdString(id);
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* row = QListWidget::item(i);
        if (row->data(kIdRole).toString() == wanted && row->data(kIdRole).isValid()) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace tovin
