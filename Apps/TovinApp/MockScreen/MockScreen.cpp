#include "TovinApp/MockScreen/MockScreen.h"

#include <QPainter>
#include <QPainterPath>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, 4, 4);
    painter.fillPath(path, color);
}

}  // namespace

std::string MockScreen::address(const TovinTask& task) {
    if (const std::optional<std::string> site = PrototypeStore::site(task.request)) {
        return text::lowercased(*site) + ".it";
    }
    return std::string(placeholderAddress);
}

MockScreen::MockScreen(TovinTask task, QWidget* parent) : QWidget(parent), task_(std::move(task)) {
    setAccessibleName(QString::fromStdString(address(task_)));
}

void MockScreen::setTask(TovinTask task) {
    const bool changed = task.request != task_.request || task.help.has_value() != showsFieldBox();
    task_ = std::move(task);
    if (changed) {
        setAccessibleName(QString::fromStdString(address(task_)));
        update();
    }
}

void MockScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor quiet = qColor(Palette::quietFill());
    const QColor secondary = qColor(Palette::secondaryText());

    // The address bar.
    const QFont font = qFont(Typography::caption());
    const int barHeight = QFontMetrics(font).height() + 8;
    const QRect bar(0, 0, width(), barHeight);
    painter.fillRect(bar, quiet);
    const int lockSide = QFontMetrics(font).ascent();
    painter.drawPixmap(QRect(8, (barHeight - lockSide) / 2, lockSide, lockSide),
                       Symbol::pixmap("lock.fill", lockSide, secondary, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(secondary);
    const QRect text = bar.adjusted(8 + lockSide + 8, 0, -8, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(QString::fromStdString(address(task_)),
                                                   Qt::ElideRight, text.width()));

    // The page.
    const double left = 16;
    const double pageWidth = std::max(0.0, width() - 32.0);
    double y = barHeight + 16;
    QColor title = qColor(Palette::accent());
    title.setAlphaF(0.3);
    fillRounded(painter, QRectF(left, y, std::min(96.0, pageWidth), 16), title);
    y += 16 + 8;
    for (int line = 0; line < 4; ++line) {
        const double shortBy = (line % 2) * 48.0;
        fillRounded(painter, QRectF(left, y, std::max(0.0, pageWidth - shortBy), 8), quiet);
        y += 8 + 8;
    }
    if (showsFieldBox()) {
        QPen pen(qColor(Palette::needsYou()), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Drawn inside its edge: the stroke's middle runs a pixel in.
        painter.drawRoundedRect(QRectF(left + 1, y + 1, std::min(160.0, pageWidth) - 2, 22), 4, 4);
    }
}

}  // namespace tovin
