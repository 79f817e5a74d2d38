#pragma once

#include <memory>
#include <mutex>

namespace tovin {

class LiveTranscriber;

// Captures the sound server's default input (PulseAudio, or PipeWire's pulse server) as 16 kHz
// mono 16-bit audio and hands every 1024-frame piece to a transcriber, from a capture thread of
// its own.
class Microphone {
  public:
    Microphone();
    ~Microphone();

    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // True when a sound server answers and offers a capture source.
    static bool requestAccess();

    bool isRunning() const;
    // Opens the record stream and starts capturing into `transcriber`, which must outlive the
    // capture (until stop() or the next start). A running capture is stopped first. Throws when
    // the sound server cannot be reached.
    void start(LiveTranscriber& transcriber);
    // Stops capturing at once: no buffer reaches the transcriber after it returns. Harmless when
    // stopped.
    void stop();

  private:
    struct Capture;

    mutable std::mutex mutex_;
    std::shared_ptr<Capture> capture_;
};

}  // namespace tovin
