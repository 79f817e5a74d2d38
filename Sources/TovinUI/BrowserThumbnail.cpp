#include "TovinUI/BrowserThumbnail.h"

#include <QPainter>

#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

BrowserThumbnail::BrowserThumbnail(std::string symbol, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
    followStyle(this, [this] { update(); });
}

void BrowserThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), qColor(Palette::screenBackground()));
    const int side = QFontMetrics(qFont(Typography::title())).height();
    const QPixmap image =
        Symbol::pixmap(symbol_, side, qColor(Palette::secondaryText()), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), image);
}

}  // namespace tovin
