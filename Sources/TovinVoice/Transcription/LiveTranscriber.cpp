#include "TovinVoice/Transcription/LiveTranscriber.h"

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinVoice/Transcription/SpeechRecognizer.h"
#include "TovinVoice/Transcription/VoiceError.h"
#include "TovinLazy/voice.h"
#include "TovinPlatform/Core/Error.h"

#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace tovin {

namespace {

// The region of a POSIX locale name ("it_CH.UTF-8@euro" → "CH"), if it names one.
std::optional<std::string> localeRegion(const InterfaceLanguage::Environment& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> value = environment(name);
        if (!value || value->empty()) {
            continue;
        }
        std::string_view locale = *value;
        locale = locale.substr(0, locale.find_first_of(".@"));
        const std::size_t separator = locale.find_first_of("_-");
        if (separator == std::string_view::npos || separator + 1 >= locale.size()) {
            return std::nullopt;
        }
        return std::string(locale.substr(separator + 1));
    }
    return std::nullopt;
}

struct SrcStateFree {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

}  // namespace

struct LiveTranscriber::Session {
    std::shared_ptr<Channel<AudioBuffer>> input = std::make_shared<Channel<AudioBuffer>>();
    std::shared_ptr<Channel<Transcript>> updates = std::make_shared<Channel<Transcript>>();
    std::unique_ptr<SpeechRecognizer> recognizer;
    std::stop_source stop;
    std::mutex joinMutex;
    std::thread thread;

    void join() {
        std::lock_guard lock(joinMutex);
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// The part of the transcriber that the capture thread reaches: the open transcription's input and
// the converter to its format, all behind one lock so a buffer is either fed whole or dropped.
class LiveTranscriber::Feeder {
  public:
    void open(AudioFormat format, std::shared_ptr<Channel<AudioBuffer>> input) {
        std::lock_guard lock(mutex_);
        format_ = format;
        input_ = std::move(input);
        converter_.reset();
    }

    void close() {
        std::lock_guard lock(mutex_);
        if (input_) {
            input_->close();
        }
        input_.reset();
        converter_.reset();
    }

    void feed(const AudioBuffer& buffer) {
        std::lock_guard lock(mutex_);
        if (!input_ || !format_ || buffer.format.channels <= 0 || buffer.format.sampleRate <= 0) {
            return;
        }
        if (buffer.format == *format_) {
            input_->send(buffer);
            return;
        }
        if (!converter_ || converter_->from != buffer.format) {
            int error = 0;
            converter_ =
                Converter{buffer.format, std::unique_ptr<SRC_STATE, SrcStateFree>(src_new(
                                             SRC_SINC_MEDIUM_QUALITY, format_->channels, &error))};
        }
        if (!converter_->state) {
            return;
        }
        const std::size_t frames = buffer.frameLength();
        if (frames == 0) {
            return;
        }
        std::vector<float> mono(frames);
        const auto channels = static_cast<std::size_t>(buffer.format.channels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += static_cast<float>(buffer.samples[frame * channels + channel]) / 32768.0f;
            }
            mono[frame] = sum / static_cast<float>(channels);
        }
        // The analyser takes mono; a wider target is filled with the same samples.
        const auto outChannels = static_cast<std::size_t>(format_->channels);
        std::vector<float> in(frames * outChannels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < outChannels; ++channel) {
                in[frame * outChannels + channel] = mono[frame];
            }
        }
        const std::size_t capacity =
            convertedCapacity(buffer.format.sampleRate, format_->sampleRate, frames);
        std::vector<float> out(capacity * outChannels);
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = static_cast<long>(frames);
        data.data_out = out.data();
        data.output_frames = static_cast<long>(capacity);
        data.src_ratio = format_->sampleRate / buffer.format.sampleRate;
        data.end_of_input = 0;
        if (src_process(converter_->state.get(), &data) != 0 || data.output_frames_gen <= 0) {
            return;
        }
        AudioBuffer converted{*format_, {}};
        converted.samples.resize(static_cast<std::size_t>(data.output_frames_gen) * outChannels);
        src_float_to_short_array(out.data(), converted.samples.data(),
                                 static_cast<int>(converted.samples.size()));
        input_->send(std::move(converted));
    }

  private:
    struct Converter {
        AudioFormat from;
        std::unique_ptr<SRC_STATE, SrcStateFree> state;
    };

    std::mutex mutex_;
    std::optional<AudioFormat> format_;
    std::shared_ptr<Channel<AudioBuffer>> input_;
    std::optional<Converter> converter_;
};

std::string LiveTranscriber::speechLocale(const UserDefaults& defaults,
                                          const InterfaceLanguage::Environment& environment) {
    std::string identifier(InterfaceLanguage::choose(defaults, environment));
    if (identifier.empty()) {
        identifier = "en";
    }
    if (std::optional<std::string> region = localeRegion(environment)) {
        identifier += "_" + *region;
    }
    return identifier;
}

std::size_t LiveTranscriber::convertedCapacity(double fromRate, double toRate, std::size_t frames) {
    return static_cast<std::size_t>(std::ceil(toRate / fromRate * static_cast<double>(frames))) +
           16;
}

LiveTranscriber::LiveTranscriber(std::string locale, std::shared_ptr<SpeechEngine> engine,
                                 Clock* clock)
    : locale_(std::move(locale)),
      engine_(engine ? std::move(engine) : pocketsphinxEngine()),
      clock_(clock ? *clock : SystemClock::shared()),
      feeder_(std::make_unique<Feeder>()) {}

LiveTranscriber::~LiveTranscriber() {
    cancel();
}

void LiveTranscriber::checkLocale() const {
    if (!engine_->supports(locale_)) {
        throw VoiceError::unsupportedLocale(locale_);
    }
}

void LiveTranscriber::prepare() {
    checkLocale();
    // The recogniser's and the sound files' libraries load at the first dictation.
    if (const char* failure = tovin_lazy_voice_load()) {
        throw Error(std::string("Dictation cannot start: ") + failure);
    }
    engine_->prepare();
}

std::shared_ptr<Channel<Transcript>> LiveTranscriber::start() {
    prepare();
    {
        std::lock_guard lock(mutex_);
        if (session_) {
            throw std::logic_error("A transcription is already running");
        }
    }
    auto session = std::make_shared<Session>();
    session->recognizer = engine_->lend();
    std::lock_guard lock(mutex_);
    if (session_) {
        throw std::logic_error("A transcription is already running");
    }
    session_ = session;
    transcript_ = {};
    feeder_->open(engine_->format(), session->input);
    session->thread = std::thread([this, current = session.get()] { decode(*current); });
    return session->updates;
}

void LiveTranscriber::append(const AudioBuffer& buffer) {
    feeder_->feed(buffer);
}

void LiveTranscriber::decode(Session& session) {
    SpeechRecognizer& recognizer = *session.recognizer;
    const std::stop_token stop = session.stop.get_token();
    recognizer.beginUtterance();
    bool speaking = false;
    std::string shown;
    try {
        while (std::optional<AudioBuffer> buffer = session.input->receive(stop)) {
            recognizer.process(buffer->samples);
            if (recognizer.inSpeech()) {
                speaking = true;
                std::string partial = recognizer.partialHypothesis();
                if (partial != shown) {
                    shown = partial;
                    receive(session, partial, false);
                }
            } else if (speaking) {
                receive(session, recognizer.endUtterance(), true);
                recognizer.beginUtterance();
                speaking = false;
                shown.clear();
            }
        }
        receive(session, recognizer.endUtterance(), true);
    } catch (const Cancelled&) {
        recognizer.endUtterance();
    }
    session.updates->close();
}

void LiveTranscriber::receive(const Session& session, const std::string& text, bool isFinal) {
    const std::string trimmed = text::trimWhitespace(text);
    std::lock_guard lock(mutex_);
    if (session_.get() != &session) {
        return;
    }
    if (isFinal) {
        if (!trimmed.empty()) {
            transcript_.settled =
                transcript_.settled.empty() ? trimmed : transcript_.settled + " " + trimmed;
        }
        transcript_.tentative.clear();
    } else {
        transcript_.tentative = trimmed;
    }
    session.updates->send(transcript_);
}

std::string LiveTranscriber::finish() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (!session) {
        throw VoiceError::notStarted();
    }
    feeder_->close();
    session->join();
    std::lock_guard lock(mutex_);
    std::string text = transcript_.text();
    if (session_ == session) {
        session_.reset();
    }
    session->updates->close();
    return text;
}

void LiveTranscriber::cancel() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = std::move(session_);
        session_.reset();
    }
    if (!session) {
        return;
    }
    feeder_->close();
    session->stop.request_stop();
    session->input->close();
    session->join();
    session->updates->close();
}

std::string LiveTranscriber::transcribe(const std::filesystem::path& file) {
    prepare();
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound(sf_open(file.c_str(), SFM_READ, &info),
                                                      &sf_close);
    if (!sound) {
        throw std::runtime_error("Cannot read the audio file " + file.string() + ": " +
                                 sf_strerror(nullptr));
    }
    const AudioFormat format{static_cast<double>(info.samplerate), info.channels};
    const auto piece = static_cast<sf_count_t>(info.samplerate / 10);
    const std::shared_ptr<Channel<Transcript>> updates = start();
    sf_count_t position = 0;
    while (position < info.frames && piece > 0) {
        AudioBuffer buffer{format, {}};
        buffer.samples.resize(static_cast<std::size_t>(piece * info.channels));
        const sf_count_t read = sf_readf_short(sound.get(), buffer.samples.data(), piece);
        if (read <= 0) {
            break;
        }
        position += read;
        buffer.samples.resize(static_cast<std::size_t>(read * info.channels));
        append(buffer);
        clock_.sleepFor(std::chrono::milliseconds(100), {});
    }
    return finish();
}

Transcript LiveTranscriber::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

}  // namespace tovin
