#include "TovinApp/Shell/MenuBarIcon.h"

#include <QPainter>

#include <cstdlib>
#include <map>
#include <string_view>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"

namespace tovin::MenuBarIcon {
namespace {

QImage draw(Image kind, bool light) {
    QImage made(width, height, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    QPainter painter(&made);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor ink = light ? QColor(255, 255, 255) : QColor(0, 0, 0);
    if (kind == Image::dimmed) {
        ink.setAlphaF(0.7);
    }
    painter.setBrush(ink);
    // In points at twice the scale: an 18 × 16 outline centred in the 20 × 18 frame.
    const QRectF frame(2, 2, 36, 32);
    painter.drawPath(MascotShape::path(frame));
    if (kind == Image::badged) {
        // A 6-point dot at the top-trailing corner, 2 points right and 1 point up.
        // Its edge past the image is cut, as the frame cuts it.
        painter.drawEllipse(QRectF(frame.right() - 12 + 4, frame.top() - 2, 12, 12));
    }
    return made;
}

}  // namespace

Look look(const std::optional<TaskState>& state) {
    if (state == TaskState::needsYou) {
        return {Image::badged, loc("Tovin needs you")};
    }
    if (state == TaskState::running) {
        return {Image::dimmed, loc("Tovin is working")};
    }
    return {Image::plain, loc("Tovin")};
}

const QImage& image(Image kind, bool light) {
    static std::map<std::pair<Image, bool>, QImage> drawn;
    auto found = drawn.find({kind, light});
    if (found == drawn.end()) {
        found = drawn.emplace(std::pair{kind, light}, draw(kind, light)).first;
    }
    return found->second;
}

bool darkPanel() {
    if (appearanceSource().current().dark) {
        return true;
    }
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop != nullptr && std::string_view(desktop).find("GNOME") != std::string_view::npos;
}

}  // namespace tovin::MenuBarIcon
