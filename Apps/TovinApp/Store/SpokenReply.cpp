#include "TovinApp/Store/SpokenReply.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>

#include "TovinLazy/espeak.h"

namespace tovin::SpokenReply {
namespace {

// Made once; false when the synthesizer could not start (no data, no sound output).
bool spokenReplySynthesizer() {
    static const bool ready = [] {
        // The synthesizer's library loads at the first reply spoken.
        if (tovin_lazy_espeak_load() != nullptr) {
            return false;
        }
        const int rate = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0);
        return rate > 0;
    }();
    return ready;
}

}  // namespace

void say(const std::string& text, bool enabled) {
    if (!enabled || text.empty() || !spokenReplySynthesizer()) {
        return;
    }
    espeak_Cancel();
    // Asynchronous: returns at once and speaks on the synthesizer's own thread.
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 nullptr);
}

}  // namespace tovin::SpokenReply
