#include "TovinUI/Form/LinkButton.h"

#include "TovinUI/Style.h"

namespace tovin {

LinkButton::LinkButton(const QString& text, std::function<void()> onClick, QWidget* parent)
    : QPushButton(text, parent), onClick_(std::move(onClick)) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick_) {
            onClick_();
        }
    });
    followStyle(this, [this] {
        QFont font = qFont(Typography::body());
        setFont(font);
        setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; "
                                     "text-align: left; background: transparent; }"
                                     "QPushButton:hover { text-decoration: underline; }")
                          .arg(qColor(Palette::accent()).name(QColor::HexArgb)));
    });
}

}  // namespace tovin
