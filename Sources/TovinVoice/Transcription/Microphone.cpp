#include "TovinVoice/Transcription/Microphone.h"

#include "TovinPlatform/Core/Error.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"

#include <pulse/error.h>
#include <pulse/simple.h>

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

struct Microphone::Capture {
    pa_simple* stream = nullptr;
    std::atomic<bool> stopping{false};
    std::thread thread;

    ~Capture() {
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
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
    int error = 0;
    pa_simple* stream = openRecordStream(&error);
    if (stream == nullptr) {
        throw Error(std::string("The microphone could not be opened: ") + pa_strerror(error));
    }
    auto capture = std::make_unique<Capture>();
    capture->stream = stream;
    Capture* running = capture.get();
    capture->thread = std::thread([running, &transcriber] {
        std::vector<std::int16_t> samples(kCaptureFrames);
        while (!running->stopping) {
            int readError = 0;
            if (pa_simple_read(running->stream, samples.data(),
                               samples.size() * sizeof(std::int16_t), &readError) < 0) {
                return;
            }
            transcriber.append(AudioBuffer{{16000, 1}, samples});
        }
    });
    std::lock_guard lock(mutex_);
    capture_ = std::move(capture);
}

void Microphone::stop() {
    std::unique_ptr<Capture> capture;
    {
        std::lock_guard lock(mutex_);
        capture = std::move(capture_);
    }
    // The capture thread ends after its current read (at most one 64 ms piece).
    capture.reset();
}

}  // namespace tovin
