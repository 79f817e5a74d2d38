#pragma once

#include <array>
#include <optional>

#include "TovinUI/TextSize.h"

// The visual vocabulary of every window: colours, fonts, lengths and animation timings that views
// take instead of literal values. Plain values with no drawing; Style.h turns them into Qt's.
// Lengths are in points, which are Qt's device-independent pixels.
namespace tovin {

// A colour with components from 0 to 1, in sRGB.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour that follows the desktop's light or dark appearance.
struct AdaptiveColor {
    Rgba light;
    Rgba dark;

    // The same in both appearances.
    static constexpr AdaptiveColor fixed(Rgba color) { return AdaptiveColor{color, color}; }
    const Rgba& resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }

    friend bool operator==(const AdaptiveColor&, const AdaptiveColor&) = default;
};

// The desktop's standard colours that the tokens are made of, each with a light and a dark value.
enum class SystemColor {
    primary,
    secondary,
    blue,
    orange,
    green,
    red,
    teal,
    purple,
    pink,
    gray,
    indigo,
    white,
    accent,
    selectedControlText,
    separator,
    textBackground,
    quaternaryLabel,
    selectedContentBackground,
    quaternaryFill,
    windowBackground,
};

AdaptiveColor systemColor(SystemColor color);

namespace Palette {

// The product colour, the same in both appearances; also the coral specialist tint.
AdaptiveColor brand();
AdaptiveColor accent();
AdaptiveColor primaryText();
AdaptiveColor secondaryText();
AdaptiveColor selectedText();
AdaptiveColor running();
AdaptiveColor needsYou();
AdaptiveColor done();
AdaptiveColor failed();
AdaptiveColor idle();
AdaptiveColor separator();
AdaptiveColor screenBackground();
// Fills and strokes page backgrounds only (and the ring around a mascot's status dot).
AdaptiveColor windowBackground();
AdaptiveColor quietFill();
AdaptiveColor selection();
AdaptiveColor bubble();
// The person's bubble inverts the page: main-text fill, text-background text.
AdaptiveColor personBubble();
AdaptiveColor personBubbleText();
AdaptiveColor tileOrange();
AdaptiveColor tileGreen();
AdaptiveColor tileTeal();
AdaptiveColor tileBlue();
AdaptiveColor tilePurple();
AdaptiveColor tilePink();
AdaptiveColor tileGray();
AdaptiveColor codeKeyword();
AdaptiveColor codeString();
AdaptiveColor codeNumber();
AdaptiveColor onAccent();
// Series colours of charts: gray, purple, orange, pink, teal, indigo.
std::array<AdaptiveColor, 6> chart();

}  // namespace Palette

namespace Spacing {
inline constexpr double half = 4;
inline constexpr double s = 8;
inline constexpr double m = 16;
inline constexpr double l = 24;
inline constexpr double xl = 32;
inline constexpr double xxl = 48;
}  // namespace Spacing

namespace Radius {
inline constexpr double control = 8;
inline constexpr double card = 16;
inline constexpr double panel = 24;
}  // namespace Radius

namespace Metrics {
inline constexpr double commandBarWidth = 640;
inline constexpr double taskCardWidth = 360;
inline constexpr double liveScreenAspect = 1.6;
inline constexpr double liveScreenMaxHeight = 300;
inline constexpr double sidebarMinWidth = 220;
inline constexpr double detailMinWidth = 480;
inline constexpr double rowIcon = 24;
inline constexpr double chipIcon = 16;
inline constexpr double conversationWidth = 820;
inline constexpr double bubbleInset = 64;
inline constexpr double avatar = 28;
inline constexpr double avatarSmall = 20;
inline constexpr double sendButton = 28;
inline constexpr double panelMinWidth = 300;
inline constexpr double panelIdealWidth = 380;
inline constexpr double panelMaxWidth = 640;
}  // namespace Metrics

// An animation's timing.
struct Animation {
    enum class Curve { easeOut, linear };

    Curve curve = Curve::easeOut;
    double seconds = 0;
    bool repeatsForever = false;  // restarting from the beginning, never reversing

    friend bool operator==(const Animation&, const Animation&) = default;
};

namespace Motion {
Animation quick();
Animation standard();
Animation shimmer();
// No animation while the person asks for reduced motion, so the change happens at once.
std::optional<Animation> standard(bool reduceMotion);
}  // namespace Motion

// The desktop's text styles, with the sizes of our table.
enum class TextStyle { caption, callout, body, headline, title3, title2, title1, largeTitle };

// A font a view draws with: the size in points, before Qt rounds it to pixels.
struct FontToken {
    enum class Weight { regular, semibold };

    double size = 13;
    Weight weight = Weight::regular;
    bool monospaced = false;

    friend bool operator==(const FontToken&, const FontToken&) = default;
};

namespace Typography {

// The preferred size and weight of a text style in the application's font.
FontToken preferred(TextStyle style);

// The style's preferred size times `scale`, rounded to the nearest whole point with halves away
// from zero; the style's own size at scale 1.
FontToken scaled(TextStyle style, double scale = TextSize::shared().scale());

// Read afresh on every call, so each reflects the text size in force.
FontToken caption(double scale = TextSize::shared().scale());
FontToken body(double scale = TextSize::shared().scale());
FontToken status(double scale = TextSize::shared().scale());
FontToken title(double scale = TextSize::shared().scale());
FontToken headline(double scale = TextSize::shared().scale());
FontToken code(double scale = TextSize::shared().scale());
FontToken commandInput(double scale = TextSize::shared().scale());
FontToken output(double scale = TextSize::shared().scale());
FontToken message(double scale = TextSize::shared().scale());
FontToken heading(double scale = TextSize::shared().scale());
// 32 points times the scale, not rounded.
FontToken symbolLarge(double scale = TextSize::shared().scale());

}  // namespace Typography

// The identifier of the app's preview window.
namespace PreviewScene {
inline constexpr const char* id = "preview";
}

}  // namespace tovin
