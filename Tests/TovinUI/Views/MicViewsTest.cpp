#include "TovinUI/Input/MicIndicator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(MicViewsTest, EachStateHasItsSymbolColourPulseTextsAndButtonState) {
    testing::qtTestApp();
    const auto appearance = testing::useFixedAppearance();
    struct Case {
        MicState state;
        const char* symbol;
        AdaptiveColor color;
        bool pulses;
        const char* text;
        const char* buttonLabel;
        const char* buttonHelp;
        bool enabled;
    };
    const Case cases[] = {
        {MicState::off, "mic", Palette::secondaryText(), false, "Hold Right Alt to speak",
         "Dictate", "Dictate: speak and Tovin writes it here", true},
        {MicState::holding, "mic.fill", Palette::needsYou(), true, "Listening", "Dictate",
         "Dictate: speak and Tovin writes it here", true},
        {MicState::handsFree, "mic.fill", Palette::needsYou(), true,
         "Listening hands-free. Say Stop to halt.", "Dictate",
         "Dictate: speak and Tovin writes it here", true},
        {MicState::dictating, "mic.fill", Palette::needsYou(), true,
         "Listening. Click to stop, Esc to cancel.", "Stop dictating",
         "Stop dictating (Esc cancels)", true},
        {MicState::tidying, "text.badge.checkmark", Palette::secondaryText(), true,
         "Tidying what you said", "Dictate", "Dictate: speak and Tovin writes it here", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MicLook look = micLook(c.state);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.color, c.color);

        int clicks = 0;
        MicButton button(c.state, [&] { ++clicks; });
        button.show();
        appearance->set(Appearance{false, false, false});
        EXPECT_EQ(button.indicator()->isPulsing(), c.pulses);
        EXPECT_EQ(button.indicator()->accessibleName(), c.text);
        EXPECT_EQ(button.indicator()->toolTip(), c.text);
        EXPECT_EQ(button.accessibleName(), c.buttonLabel);
        EXPECT_EQ(button.toolTip(), c.buttonHelp);
        EXPECT_EQ(button.isEnabled(), c.enabled);
        button.click();
        EXPECT_EQ(clicks, c.enabled ? 1 : 0);
        appearance->set(Appearance{false, true, false});
        EXPECT_FALSE(button.indicator()->isPulsing()) << "reduced motion stops every pulse";

        // Without an action: the indicator alone, with its own texts, taking no clicks.
        MicButton bare(c.state, nullptr);
        EXPECT_FALSE(bare.hasAction());
        EXPECT_EQ(bare.accessibleName(), c.text);
        EXPECT_EQ(bare.toolTip(), c.text);
        EXPECT_TRUE(bare.testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(bare.focusPolicy(), Qt::NoFocus);
    }
}

TEST(MicViewsTest, ThePulseFadesToAThirdAndBackEachSecondOnTheInjectedClock) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    EXPECT_DOUBLE_EQ(micPulseOpacity(0), 1.0);
    EXPECT_NEAR(micPulseOpacity(0.5), 0.35, 1e-12);
    EXPECT_NEAR(micPulseOpacity(0.25), 0.675, 1e-12);
    EXPECT_NEAR(micPulseOpacity(1.75), 0.675, 1e-12);

    double seconds = 100.5;
    MicIndicator indicator(MicState::holding, nullptr, [&] { return Date(seconds); });
    EXPECT_NEAR(indicator.opacity(), 0.35, 1e-9);
    seconds = 101;
    EXPECT_NEAR(indicator.opacity(), 1.0, 1e-9);
    seconds = 100.5;
    indicator.setState(MicState::off);
    EXPECT_DOUBLE_EQ(indicator.opacity(), 1.0);
}

TEST(MicViewsTest, OnlyTheCircleOfTheButtonTakesClicks) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    int clicks = 0;
    MicButton button(MicState::off, [&] { ++clicks; });
    button.resize(MicButton::side, MicButton::side);
    button.show();
    const auto clickAt = [&](QPoint at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &down);
        QApplication::sendEvent(&button, &up);
    };
    clickAt(QPoint(1, 1));
    EXPECT_EQ(clicks, 0);
    clickAt(QPoint(14, 14));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace tovin
