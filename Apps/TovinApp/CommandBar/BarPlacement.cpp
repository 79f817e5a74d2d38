#include "TovinApp/CommandBar/BarPlacement.h"

namespace tovin {

BarPoint placeBar(double width, double height, const std::optional<BarMainWindow>& main,
                  const std::optional<BarRect>& detail, const std::optional<BarRect>& primary,
                  BarPoint current) {
    if (main && main->available) {
        const BarRect& screen = *main->available;
        const BarRect reference =
            detail.value_or(BarRect{0, 0, main->content.width, main->content.height});
        double x = main->content.x + reference.x + reference.width * 0.5 - width * 0.5;
        if (x < screen.x) {
            x = screen.x;
        }
        if (x > screen.right() - width) {
            x = screen.right() - width;
        }
        double y = main->content.y + reference.y + 72;
        if (y + height > screen.bottom()) {
            y = screen.bottom() - height;
        }
        return {x, y};
    }
    if (primary) {
        return {primary->x + primary->width * 0.5 - width * 0.5,
                primary->y + primary->height * (1 - 0.66) - height};
    }
    return current;
}

}  // namespace tovin
