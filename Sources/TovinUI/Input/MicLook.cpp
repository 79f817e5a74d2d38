#include "TovinUI/Input/MicLook.h"

#include <cmath>
#include <numbers>

namespace tovin {

MicLook micLook(MicState state) {
    switch (state) {
        case MicState::off:
            return {"mic", Palette::secondaryText(), false, "Hold Right Alt to speak"};
        case MicState::holding:
            return {"mic.fill", Palette::needsYou(), true, "Listening"};
        case MicState::handsFree:
            return {"mic.fill", Palette::needsYou(), true,
                    "Listening hands-free. Say Stop to halt."};
        case MicState::dictating:
            return {"mic.fill", Palette::needsYou(), true,
                    "Listening. Click to stop, Esc to cancel."};
        case MicState::tidying:
            return {"text.badge.checkmark", Palette::secondaryText(), true,
                    "Tidying what you said"};
    }
    return micLook(MicState::off);
}

bool micPulses(MicState state, bool reduceMotion) {
    return micLook(state).pulses && !reduceMotion;
}

double micPulseOpacity(double seconds) {
    constexpr double lowest = 0.35;
    const double phase = seconds - std::floor(seconds);
    const double down = (1 - std::cos(2 * std::numbers::pi * phase)) / 2;  // 0 → 1 → 0
    return 1 - (1 - lowest) * down;
}

bool micButtonEnabled(MicState state) {
    return state != MicState::tidying;
}

std::string_view micButtonLabel(MicState state) {
    return state == MicState::dictating ? "Stop dictating" : "Dictate";
}

std::string_view micButtonHelp(MicState state) {
    return state == MicState::dictating ? "Stop dictating (Esc cancels)"
                                        : "Dictate: speak and Tovin writes it here";
}

}  // namespace tovin
