#pragma once

#include "TovinVoice/Transcription/AudioBuffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tovin {

// One recogniser, lent to one transcription at a time. It takes audio in the analyser's format
// and tells whether speech is going on; an utterance's hypothesis is tentative while it lasts and
// final when it ends.
class SpeechRecognizer {
  public:
    virtual ~SpeechRecognizer() = default;

    virtual void beginUtterance() = 0;
    virtual void process(std::span<const std::int16_t> samples) = 0;
    // Whether voice detection hears speech in the current utterance.
    virtual bool inSpeech() = 0;
    // The best hypothesis so far of the current utterance.
    virtual std::string partialHypothesis() = 0;
    // Ends the utterance and returns its final hypothesis.
    virtual std::string endUtterance() = 0;
};

// Where recognisers come from: which locales it listens in, its model check, and the lending.
class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;

    // The audio format every recogniser of this engine takes.
    virtual AudioFormat format() const = 0;
    virtual bool supports(const std::string& locale) const = 0;
    // Makes sure the model is there; throws when it is not. It may be loaded only at the first
    // `lend`.
    virtual void prepare() = 0;
    // A recogniser for one transcription; it goes back to the engine when released.
    virtual std::unique_ptr<SpeechRecognizer> lend() = 0;
};

// The missing or unreadable model files, named so the person knows which package to install.
class SpeechModelMissing : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The process's one pocketsphinx engine with Debian's US-English model; any "en" locale.
// Loaded decoders are kept for the life of the process and reused.
std::shared_ptr<SpeechEngine> pocketsphinxEngine();

}  // namespace tovin
