#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>
#include <vector>

namespace tovin::testing {

// Whether a colour reads as dark on a dark window: a text or symbol drawn in it is dark on dark.
inline bool darkOnDark(const QColor& color) {
    return color.alphaF() > 0.4 && color.lightnessF() < 0.35;
}

// The mean colour of a picture's opaque pixels (a symbol's ink); transparent when it has none.
inline QColor inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double red = 0;
    double green = 0;
    double blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alphaF() > 0.5) {
                red += pixel.redF();
                green += pixel.greenF();
                blue += pixel.blueF();
                ++count;
            }
        }
    }
    if (count == 0) {
        return QColor(0, 0, 0, 0);
    }
    return QColor::fromRgbF(static_cast<float>(red / count), static_cast<float>(green / count),
                            static_cast<float>(blue / count));
}

// What of `root` is drawn dark while the dark appearance is in force: the text of each label,
// button and field shown, a field's placeholder, and the symbols of buttons and labels, each named
// by its class and text. Widgets under `skip` (a part that draws its own light background) are
// left out.
inline std::vector<std::string> darkTexts(QWidget* root, const std::vector<QWidget*>& skip = {}) {
    std::vector<std::string> dark;
    const auto skipped = [&](QWidget* widget) {
        for (QWidget* part : skip) {
            if (widget == part || part->isAncestorOf(widget)) {
                return true;
            }
        }
        return false;
    };
    const auto name = [](QWidget* widget, const QString& text) {
        return std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\"";
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || skipped(widget)) {
            continue;
        }
        const QPalette& palette = widget->palette();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty() && darkOnDark(palette.color(QPalette::WindowText))) {
                dark.push_back(name(widget, label->text()));
            }
            const QPixmap symbol = label->pixmap();
            if (!symbol.isNull() && darkOnDark(inkOf(symbol.toImage()))) {
                dark.push_back(name(widget, "(symbol)"));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty() && darkOnDark(palette.color(QPalette::ButtonText))) {
                dark.push_back(name(widget, button->text()));
            }
            if (!button->icon().isNull()) {
                const QImage symbol = button->icon().pixmap(button->iconSize()).toImage();
                if (darkOnDark(inkOf(symbol))) {
                    dark.push_back(name(widget, button->text() + " (symbol)"));
                }
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            if (!field->text().isEmpty() && darkOnDark(palette.color(QPalette::Text))) {
                dark.push_back(name(widget, field->text()));
            }
            if (field->text().isEmpty() && !field->placeholderText().isEmpty() &&
                darkOnDark(palette.color(QPalette::PlaceholderText))) {
                dark.push_back(name(widget, field->placeholderText()));
            }
        }
    }
    return dark;
}

}  // namespace tovin::testing
