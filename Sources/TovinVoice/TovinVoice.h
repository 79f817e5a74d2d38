#pragma once

#include <string_view>

namespace tovin {

// The voice module: speech from the microphone or a file turned into text on this computer,
// dictation clean-up, spoken commands and the talk-key gesture.
struct TovinVoice {
    static constexpr std::string_view name = "TovinVoice";
};

}  // namespace tovin
