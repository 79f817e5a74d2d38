#pragma once

#include <string>

namespace tovin {

// Short replies said aloud with the app's one speech synthesizer (espeak-ng, default voice, made
// on first use). A new sentence cuts off the one being said. Without a sound device, or when the
// synthesizer cannot start, nothing is heard and nothing fails.
//
// Threads: the main thread only.
namespace SpokenReply {

// Stops what is being said and says `text`, when `enabled` (the spoken-replies setting).
void say(const std::string& text, bool enabled);

}  // namespace SpokenReply
}  // namespace tovin
