#include "TovinApp/Dictation/VoiceInput.h"

#include "TovinPlatform/Concurrency/Channel.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"
#include "TovinVoice/Transcription/VoiceError.h"

#include <thread>

namespace tovin {

// Everything here is touched only on the worker, and by the destructor once the worker is gone.
struct LiveVoiceInput::State {
    std::shared_ptr<MainExecutor> main;
    std::function<std::string()> locale;
    std::shared_ptr<Microphone> microphone;
    MakeTranscriber makeTranscriber;
    std::unique_ptr<LiveTranscriber> transcriber;
    // Reads the open transcription's stream and posts each transcript; ends with the stream.
    std::thread reader;

    LiveTranscriber& transcriberFor(const std::string& wanted) {
        if (!transcriber || transcriber->locale() != wanted) {
            if (transcriber) {
                transcriber->cancel();
                joinReader();
            }
            transcriber = makeTranscriber(wanted);
        }
        return *transcriber;
    }

    void joinReader() {
        if (reader.joinable()) {
            reader.join();
        }
    }

    // A transcriber left mid-transcription by a failure would refuse every later start.
    void abandon() {
        if (transcriber) {
            transcriber->cancel();
        }
        joinReader();
    }
};

LiveVoiceInput::LiveVoiceInput(std::shared_ptr<MainExecutor> main,
                               std::function<std::string()> locale,
                               std::shared_ptr<Microphone> microphone,
                               MakeTranscriber makeTranscriber)
    : state_(std::make_shared<State>()), worker_(std::make_unique<SerialQueue>()) {
    state_->main = std::move(main);
    state_->locale = std::move(locale);
    state_->microphone = std::move(microphone);
    state_->makeTranscriber = makeTranscriber
                                  ? std::move(makeTranscriber)
                                  : MakeTranscriber([](const std::string& wanted) {
                                        return std::make_unique<LiveTranscriber>(wanted);
                                    });
}

LiveVoiceInput::~LiveVoiceInput() {
    auto state = state_;
    worker_->submit([state] {
        state->microphone->stop();
        state->abandon();
    });
    worker_.reset();
}

void LiveVoiceInput::prepare() {
    auto state = state_;
    worker_->submit([state] {
        try {
            state->transcriberFor(state->locale()).prepare();
        } catch (...) {
        }
    });
}

void LiveVoiceInput::requestAccess(std::function<void(bool)> done) {
    auto state = state_;
    worker_->submit([state, done = std::move(done)] {
        const bool allowed = Microphone::requestAccess();
        state->main->post([done, allowed] { done(allowed); });
    });
}

void LiveVoiceInput::start(std::function<void(Transcript)> each, Done done) {
    auto state = state_;
    worker_->submit([state, each = std::move(each), done = std::move(done)] {
        std::exception_ptr failure;
        try {
            LiveTranscriber& transcriber = state->transcriberFor(state->locale());
            auto updates = transcriber.start();
            // The last transcription has ended (or start would have refused), so its reader ends.
            state->joinReader();
            state->reader = std::thread([main = state->main, updates, each] {
                while (auto transcript = updates->receive()) {
                    main->post([each, value = std::move(*transcript)] { each(value); });
                }
            });
        } catch (...) {
            failure = std::current_exception();
            state->abandon();
        }
        state->main->post([done, failure] { done(failure); });
    });
}

void LiveVoiceInput::startMicrophone(Done done) {
    auto state = state_;
    worker_->submit([state, done = std::move(done)] {
        std::exception_ptr failure;
        try {
            if (!state->transcriber) {
                throw VoiceError::notStarted();
            }
            state->microphone->start(*state->transcriber);
        } catch (...) {
            failure = std::current_exception();
        }
        state->main->post([done, failure] { done(failure); });
    });
}

void LiveVoiceInput::stopMicrophone() {
    auto state = state_;
    worker_->submit([state] { state->microphone->stop(); });
}

void LiveVoiceInput::finish(std::function<void(std::optional<std::string>)> done) {
    auto state = state_;
    worker_->submit([state, done = std::move(done)] {
        std::optional<std::string> text;
        try {
            if (!state->transcriber) {
                throw VoiceError::notStarted();
            }
            text = state->transcriber->finish();
            state->joinReader();
        } catch (...) {
            state->abandon();
        }
        state->main->post([done, text] { done(text); });
    });
}

void LiveVoiceInput::cancel() {
    auto state = state_;
    worker_->submit([state] { state->abandon(); });
}

std::string voiceFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace tovin
