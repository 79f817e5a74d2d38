#include "TovinApp/Plugins/PluginRow.h"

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

namespace tovin {
namespace {

QString rowText(std::string_view text) {
    return QString::fromStdString(loc(text));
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
    painter.setPen(qColor(color_));
    int y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fontMetrics().lineSpacing();
    }
}

void RowDetail::setColor(AdaptiveColor color) {
    color_ = color;
    update();
}

// ---- PluginRow

PluginRow::PluginRow(const std::string& title, const std::string& detail, QWidget* icon,
                     QWidget* action, QWidget* parent)
    : QWidget(parent), icon_(icon), action_(action) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    auto* frame = new QWidget;
    frame->setFixedSize(PluginRow::iconSize, PluginRow::iconSize);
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
    setFixedSize(PluginRow::iconSize, PluginRow::iconSize);
    followStyle(this, [this] { update(); });
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, rect(), PluginRow::tileRadius);
    paintContrastBorder(painter, rect(), PluginRow::tileRadius,
                        appearanceInForce().increasedContrast);
    // The title-2 text style: 22 points.
    const int size = 22;
    const QPixmap symbol =
        Symbol::pixmap(symbol_, size, qColor(Palette::secondaryText()), devicePixelRatioF());
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), symbol);
}

// ---- capsuleButton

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

}  // namespace tovin
