#include "TovinUI/AppFont.h"

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <cmath>
#include <optional>

#include "TovinUI/TextSize.h"

namespace tovin::AppFont {

void followTextSize() {
    // Made first, so that it outlives the token below at exit.
    TextSize& textSize = TextSize::shared();
    static std::optional<QFont> desktopFont;
    static TextSize::Token following;
    if (desktopFont || QCoreApplication::instance() == nullptr) {
        return;
    }
    desktopFont = QApplication::font();
    const auto apply = [&textSize] {
        QFont font = *desktopFont;
        const double scale = textSize.scale();
        if (font.pixelSize() > 0) {
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
        } else {
            font.setPointSizeF(font.pointSizeF() * scale);
        }
        QApplication::setFont(font);
    };
    apply();
    following = textSize.observe(apply);
}

}  // namespace tovin::AppFont
