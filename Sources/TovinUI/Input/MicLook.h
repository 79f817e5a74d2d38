#pragma once

#include <string_view>

#include "TovinUI/Input/MicState.h"
#include "TovinUI/Tokens.h"

// How a microphone shows each `MicState`, as plain values the indicator and the button draw: one
// table, so the composer, the command bar and every other message field look and read alike.
// Pure; any thread.
namespace tovin {

struct MicLook {
    std::string_view symbol;  // a Symbol name
    AdaptiveColor color;
    bool pulses = false;  // while the desktop does not ask for reduced motion
    // The indicator's accessibility label and hover help, shown as written (never looked up):
    // the talk key it names is always Right Alt, whichever key the settings choose.
    std::string_view text;
};

MicLook micLook(MicState state);

// Whether the indicator pulses now: a state that pulses, and motion not reduced.
bool micPulses(MicState state, bool reduceMotion);

// The opacity of a pulsing symbol `seconds` into the pulse clock: 1, down to 0.35 half a second
// later and back to 1 at each whole second, smoothly.
double micPulseOpacity(double seconds);

// The button around the indicator: clickable except while the words are tidied; its label and
// help (English keys, looked up by the view) say "stop" only while dictating.
bool micButtonEnabled(MicState state);
std::string_view micButtonLabel(MicState state);
std::string_view micButtonHelp(MicState state);

}  // namespace tovin
