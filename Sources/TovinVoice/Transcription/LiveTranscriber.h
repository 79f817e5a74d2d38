#pragma once

#include "TovinCore/Localization/InterfaceLanguage.h"
#include "TovinPlatform/Concurrency/Channel.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinVoice/Transcription/AudioBuffer.h"
#include "TovinVoice/Transcription/Transcript.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovin {

class SpeechEngine;
class UserDefaults;

// Turns audio into the running transcript on this computer, one transcription at a time.
//
// Threads: `append` may be called from any thread (in practice a capture thread) and never waits
// for more than the feeder's lock. The other operations may block (loading a model, waiting for
// the last result) and are called off the main thread. Each transcription has its own decoder
// thread and its own transcript stream, so one that winds down after `cancel()` never touches the
// next.
class LiveTranscriber {
  public:
    // The locale to listen in: the interface language with the region of the environment's
    // locale (LC_ALL, LC_MESSAGES, then LANG), for example "it_CH"; the bare language without one.
    static std::string speechLocale(
        const UserDefaults& defaults,
        const InterfaceLanguage::Environment& environment = InterfaceLanguage::processEnvironment);

    // The output capacity in frames for converting `frames` frames at `fromRate` to `toRate`.
    static std::size_t convertedCapacity(double fromRate, double toRate, std::size_t frames);

    // A transcriber for `locale` ("en_US"); the engine defaults to the process's pocketsphinx.
    explicit LiveTranscriber(std::string locale, std::shared_ptr<SpeechEngine> engine = nullptr,
                             Clock* clock = nullptr);
    virtual ~LiveTranscriber();

    LiveTranscriber(const LiveTranscriber&) = delete;
    LiveTranscriber& operator=(const LiveTranscriber&) = delete;

    const std::string& locale() const { return locale_; }

    // Checks that this locale can be listened in and that the model is loaded, without starting.
    // Throws VoiceError::unsupportedLocale or the engine's error.
    virtual void prepare();
    // Starts a transcription. The channel carries a whole snapshot for every result and closes
    // when the transcription ends. Throws std::logic_error while a transcription is running.
    virtual std::shared_ptr<Channel<Transcript>> start();
    // Hands one buffer to the open transcription, converting it to the recogniser's format;
    // dropped when no transcription is open or it cannot be converted. Never fails.
    void append(const AudioBuffer& buffer);
    // Ends the transcription once all audio given so far is recognised; returns the final text.
    // Throws VoiceError::notStarted when idle.
    virtual std::string finish();
    // Ends the transcription at once, dropping pending audio. Harmless when idle.
    virtual void cancel();
    // A whole transcription fed from an audio file at its own pace, in 0.1 s pieces.
    std::string transcribe(const std::filesystem::path& file);

    // The current (or last) transcription's transcript.
    Transcript transcript() const;

  private:
    struct Session;
    class Feeder;

    void checkLocale() const;
    void decode(Session& session);
    void receive(const Session& session, const std::string& text, bool isFinal);

    const std::string locale_;
    const std::shared_ptr<SpeechEngine> engine_;
    Clock& clock_;
    const std::unique_ptr<Feeder> feeder_;

    mutable std::mutex mutex_;
    std::shared_ptr<Session> session_;
    Transcript transcript_;
};

}  // namespace tovin
