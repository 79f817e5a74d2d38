#include "TovinVoice/Transcription/Microphone.h"

#include "TovinLazy/voice.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <thread>
#include <vector>

namespace tovin {

namespace {

constexpr std::size_t kCaptureFrames = 1024;

pa_simple* openRecordStream(int* error) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 16000;
    spec.channels = 1;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kCaptureFrames * sizeof(std::int16_t));
    return pa_simple_new(nullptr, "Tovin", PA_STREAM_RECORD, nullptr, "Dictation", &spec, nullptr,
                         &attributes, error);
}

}  // namespace

// Shared by the microphone and its capture thread. A read blocks until the source delivers, and a
// source that falls silent (a pipe, a suspended device) may never deliver again, so stopping never
// waits for the thread: it only makes sure that no buffer reaches the transcriber afterwards. The
// thread frees the stream when its read returns.
struct Microphone::Capture {
    pa_simple* stream = nullptr;
    std::mutex mutex;
    bool stopping = false;

    ~Capture() {
        if (stream != nullptr) {
            pa_simple_free(stream);
        }
    }
};

Microphone::Microphone() = default;

Microphone::~Microphone() {
    stop();
}

bool Microphone::requestAccess() {
    if (tovin_lazy_voice_load() != nullptr) {
        return false;
    }
    int error = 0;
    pa_simple* stream = openRecordStream(&error);
    if (stream == nullptr) {
        return false;
    }
    pa_simple_free(stream);
    return true;
}

bool Microphone::isRunning() const {
    std::lock_guard lock(mutex_);
    return capture_ != nullptr;
}

void Microphone::start(LiveTranscriber& transcriber) {
    stop();
    // The sound server's library loads at the first recording.
    if (const char* failure = tovin_lazy_voice_load()) {
        throw Error(std::string("The microphone could not be opened: ") + failure);
    }
    int error = 0;
    pa_simple* stream = openRecordStream(&error);
    if (stream == nullptr) {
        throw Error(std::string("The microphone could not be opened: ") + pa_strerror(error));
    }
    auto capture = std::make_shared<Capture>();
    capture->stream = stream;
    std::thread([capture, &transcriber] {
        std::vector<std::int16_t> samples(kCaptureFrames);
        while (true) {
            int readError = 0;
            if (pa_simple_read(capture->stream, samples.data(),
                               samples.size() * sizeof(std::int16_t), &readError) < 0) {
                return;
            }
            std::lock_guard lock(capture->mutex);
            if (capture->stopping) {
                return;
            }
            transcriber.append(AudioBuffer{{16000, 1}, samples});
        }
    }).detach();
    std::lock_guard lock(mutex_);
    capture_ = std::move(capture);
}

void Microphone::stop() {
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard lock(mutex_);
        capture = std::move(capture_);
    }
    if (capture) {
        std::lock_guard lock(capture->mutex);
        capture->stopping = true;
    }
}

}  // namespace tovin
