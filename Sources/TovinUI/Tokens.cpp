#include "TovinUI/Tokens.h"

#include <cmath>
#include <cstdint>

namespace tovin {
namespace {

constexpr Rgba rgb255(int red, int green, int blue, double alpha = 1) {
    return Rgba{red / 255.0, green / 255.0, blue / 255.0, alpha};
}

constexpr AdaptiveColor adaptive(Rgba light, Rgba dark) {
    return AdaptiveColor{light, dark};
}

}  // namespace

AdaptiveColor systemColor(SystemColor color) {
    switch (color) {
        case SystemColor::primary:
            return adaptive(rgb255(0, 0, 0, 0.85), rgb255(255, 255, 255, 0.85));
        case SystemColor::secondary:
            return adaptive(rgb255(0, 0, 0, 0.5), rgb255(255, 255, 255, 0.55));
        case SystemColor::blue:
            return adaptive(rgb255(0, 122, 255), rgb255(10, 132, 255));
        case SystemColor::orange:
            return adaptive(rgb255(255, 149, 0), rgb255(255, 159, 10));
        case SystemColor::green:
            return adaptive(rgb255(40, 180, 80), rgb255(48, 209, 88));
        case SystemColor::red:
            return adaptive(rgb255(255, 59, 48), rgb255(255, 69, 58));
        case SystemColor::teal:
            return adaptive(rgb255(48, 176, 199), rgb255(64, 200, 224));
        case SystemColor::purple:
            return adaptive(rgb255(175, 82, 222), rgb255(191, 90, 242));
        case SystemColor::pink:
            return adaptive(rgb255(255, 45, 85), rgb255(255, 55, 95));
        case SystemColor::gray:
            return adaptive(rgb255(142, 142, 147), rgb255(152, 152, 157));
        case SystemColor::indigo:
            return adaptive(rgb255(88, 86, 214), rgb255(94, 92, 230));
        case SystemColor::white:
            return AdaptiveColor::fixed(rgb255(255, 255, 255));
        case SystemColor::accent:
            return adaptive(rgb255(0, 122, 255), rgb255(10, 132, 255));
        case SystemColor::selectedControlText:
            return AdaptiveColor::fixed(rgb255(255, 255, 255));
        case SystemColor::separator:
            return adaptive(rgb255(0, 0, 0, 0.1), rgb255(255, 255, 255, 0.1));
        case SystemColor::textBackground:
            return adaptive(rgb255(255, 255, 255), rgb255(30, 30, 30));
        case SystemColor::quaternaryLabel:
            return adaptive(rgb255(0, 0, 0, 0.1), rgb255(255, 255, 255, 0.1));
        case SystemColor::selectedContentBackground:
            return adaptive(rgb255(0, 100, 225), rgb255(0, 88, 208));
        case SystemColor::quaternaryFill:
            return adaptive(rgb255(0, 0, 0, 0.05), rgb255(255, 255, 255, 0.06));
        case SystemColor::windowBackground:
            return adaptive(rgb255(246, 246, 246), rgb255(40, 40, 40));
    }
    return AdaptiveColor::fixed(rgb255(0, 0, 0));
}

namespace Palette {

AdaptiveColor brand() {
    return AdaptiveColor::fixed(Rgba{1.0, 0.25, 0.37, 1.0});
}
AdaptiveColor accent() {
    return systemColor(SystemColor::accent);
}
AdaptiveColor primaryText() {
    return systemColor(SystemColor::primary);
}
AdaptiveColor secondaryText() {
    return systemColor(SystemColor::secondary);
}
AdaptiveColor selectedText() {
    return systemColor(SystemColor::selectedControlText);
}
AdaptiveColor running() {
    return systemColor(SystemColor::blue);
}
AdaptiveColor needsYou() {
    return systemColor(SystemColor::orange);
}
AdaptiveColor done() {
    return systemColor(SystemColor::green);
}
AdaptiveColor failed() {
    return systemColor(SystemColor::red);
}
AdaptiveColor idle() {
    return systemColor(SystemColor::secondary);
}
AdaptiveColor separator() {
    return systemColor(SystemColor::separator);
}
AdaptiveColor screenBackground() {
    return systemColor(SystemColor::textBackground);
}
AdaptiveColor windowBackground() {
    return systemColor(SystemColor::windowBackground);
}
AdaptiveColor quietFill() {
    return systemColor(SystemColor::quaternaryLabel);
}
AdaptiveColor selection() {
    return systemColor(SystemColor::selectedContentBackground);
}
AdaptiveColor bubble() {
    return systemColor(SystemColor::quaternaryFill);
}
AdaptiveColor personBubble() {
    return systemColor(SystemColor::primary);
}
AdaptiveColor personBubbleText() {
    return systemColor(SystemColor::textBackground);
}
AdaptiveColor tileOrange() {
    return systemColor(SystemColor::orange);
}
AdaptiveColor tileGreen() {
    return systemColor(SystemColor::green);
}
AdaptiveColor tileTeal() {
    return systemColor(SystemColor::teal);
}
AdaptiveColor tileBlue() {
    return systemColor(SystemColor::blue);
}
AdaptiveColor tilePurple() {
    return systemColor(SystemColor::purple);
}
AdaptiveColor tilePink() {
    return systemColor(SystemColor::pink);
}
AdaptiveColor tileGray() {
    return systemColor(SystemColor::gray);
}
AdaptiveColor codeKeyword() {
    return systemColor(SystemColor::pink);
}
AdaptiveColor codeString() {
    return systemColor(SystemColor::red);
}
AdaptiveColor codeNumber() {
    return systemColor(SystemColor::blue);
}
AdaptiveColor onAccent() {
    return systemColor(SystemColor::white);
}

std::array<AdaptiveColor, 6> chart() {
    return {systemColor(SystemColor::gray),   systemColor(SystemColor::purple),
            systemColor(SystemColor::orange), systemColor(SystemColor::pink),
            systemColor(SystemColor::teal),   systemColor(SystemColor::indigo)};
}

}  // namespace Palette

namespace Motion {

Animation quick() {
    return Animation{Animation::Curve::easeOut, 0.15, false};
}
Animation standard() {
    return Animation{Animation::Curve::easeOut, 0.22, false};
}
Animation shimmer() {
    return Animation{Animation::Curve::linear, 1.8, true};
}

std::optional<Animation> standard(bool reduceMotion) {
    if (reduceMotion) {
        return std::nullopt;
    }
    return standard();
}

}  // namespace Motion

namespace Typography {

FontToken preferred(TextStyle style) {
    using Weight = FontToken::Weight;
    switch (style) {
        case TextStyle::caption:
            return FontToken{10, Weight::regular, false};
        case TextStyle::callout:
            return FontToken{12, Weight::regular, false};
        case TextStyle::body:
            return FontToken{13, Weight::regular, false};
        case TextStyle::headline:
            return FontToken{13, Weight::semibold, false};
        case TextStyle::title3:
            return FontToken{15, Weight::regular, false};
        case TextStyle::title2:
            return FontToken{17, Weight::regular, false};
        case TextStyle::title1:
            return FontToken{22, Weight::regular, false};
        case TextStyle::largeTitle:
            return FontToken{26, Weight::regular, false};
    }
    return FontToken{};
}

FontToken scaled(TextStyle style, double scale) {
    FontToken font = preferred(style);
    if (scale != 1.0) {
        // std::round rounds halves away from zero: 19.5 becomes 20.
        font.size = std::round(font.size * scale);
    }
    return font;
}

namespace {

FontToken withWeight(FontToken font, FontToken::Weight weight) {
    font.weight = weight;
    return font;
}

FontToken monospaced(FontToken font) {
    font.monospaced = true;
    return font;
}

}  // namespace

FontToken caption(double scale) {
    return scaled(TextStyle::caption, scale);
}
FontToken body(double scale) {
    return scaled(TextStyle::body, scale);
}
FontToken status(double scale) {
    return scaled(TextStyle::callout, scale);
}
FontToken title(double scale) {
    return withWeight(scaled(TextStyle::title3, scale), FontToken::Weight::semibold);
}
FontToken headline(double scale) {
    return scaled(TextStyle::headline, scale);
}
FontToken code(double scale) {
    return monospaced(scaled(TextStyle::callout, scale));
}
FontToken commandInput(double scale) {
    return scaled(TextStyle::title2, scale);
}
FontToken output(double scale) {
    return monospaced(scaled(TextStyle::caption, scale));
}
FontToken message(double scale) {
    return scaled(TextStyle::title3, scale);
}
FontToken heading(double scale) {
    return withWeight(scaled(TextStyle::title1, scale), FontToken::Weight::semibold);
}
FontToken symbolLarge(double scale) {
    return FontToken{32 * scale, FontToken::Weight::regular, false};
}

}  // namespace Typography

}  // namespace tovin
