#include "TovinApp/Dictation/Dictation.h"

#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Input/FieldText.h"
#include "TovinVoice/Transcription/VoiceError.h"

#include <syslog.h>

namespace tovin {

struct Dictation::Snapshot {
    Phase phase;
    std::optional<std::string> owner;
    std::optional<std::string> problem;
    bool needsMicrophone;
    bool operator==(const Snapshot&) const = default;
};

Dictation::Dictation(Services services) : services_(std::move(services)) {
    if (!services_.logError) {
        services_.logError = [](const std::string& line) {
            ::openlog("app.tovin", LOG_PID, LOG_USER);
            ::syslog(LOG_ERR, "dictation: %s", line.c_str());
        };
    }
}

Dictation::~Dictation() {
    *alive_ = false;
    if (phase_ == Phase::listening) {
        services_.voice->stopMicrophone();
        services_.voice->cancel();
    }
}

Dictation::Snapshot Dictation::snapshot() const {
    return Snapshot{phase_, owner_, problem_, needsMicrophone_};
}

void Dictation::changing(const std::function<void()>& change) {
    const Snapshot was = snapshot();
    change();
    if (!(snapshot() == was)) {
        observers_.notify();
    }
}

Dictation::Token Dictation::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

std::string Dictation::join(std::string_view before, std::string_view spoken) {
    const std::string earlier = text::trimWhitespaceAndNewlines(before);
    const std::string words = text::trimWhitespaceAndNewlines(spoken);
    if (!earlier.empty() && !words.empty()) {
        return earlier + " " + words;
    }
    return earlier.empty() ? words : earlier;
}

MicState Dictation::mic(std::string_view owner) const {
    if (!owner_ || *owner_ != owner) {
        return MicState::off;
    }
    switch (phase_) {
        case Phase::listening:
            return MicState::dictating;
        case Phase::tidying:
            return MicState::tidying;
        case Phase::off:
            break;
    }
    return MicState::off;
}

void Dictation::dismissProblem() {
    changing([&] { problem_.reset(); });
}

void Dictation::toggle(const std::string& owner, std::shared_ptr<FieldText> text,
                       const TovinSettings& settings) {
    if (phase_ == Phase::listening && owner_ == owner) {
        finish(settings);
        return;
    }
    if (phase_ != Phase::off) {
        return;
    }
    start(owner, std::move(text));
    if (settings.tidyDictation) {
        services_.tidying->warmUp(settings.assistant);
    }
}

bool Dictation::listeningIn(std::uint64_t session) const {
    return session == session_ && phase_ == Phase::listening;
}

void Dictation::start(const std::string& owner, std::shared_ptr<FieldText> text) {
    const std::uint64_t session = ++session_;
    changing([&] {
        owner_ = owner;
        text_ = std::move(text);
        before_ = text_ ? text_->text() : std::string();
        liveWords_.clear();
        problem_.reset();
        needsMicrophone_ = false;
        phase_ = Phase::listening;
    });
    std::weak_ptr<bool> alive = alive_;
    auto onTranscript = [this, alive, session](const Transcript& transcript) {
        if (alive.expired() || !listeningIn(session) || !text_) {
            return;
        }
        liveWords_ = transcript.text();
        text_->setText(join(before_, liveWords_));
    };
    auto onMicrophone = [this, alive, session](std::exception_ptr failure) {
        if (alive.expired() || !listeningIn(session) || !failure) {
            return;
        }
        services_.voice->cancel();
        failed(failure);
    };
    auto onStarted = [this, alive, session, onMicrophone](std::exception_ptr failure) {
        // A dictation that ended while the transcriber started never starts the microphone; the
        // transcriber is finished or cancelled by the request that ended it, queued behind.
        if (alive.expired() || !listeningIn(session)) {
            return;
        }
        if (failure) {
            failed(failure);
            return;
        }
        services_.voice->startMicrophone(onMicrophone);
    };
    services_.voice->requestAccess([this, alive, session, onTranscript, onStarted](bool allowed) {
        if (alive.expired() || !listeningIn(session)) {
            return;
        }
        if (!allowed) {
            changing([&] {
                needsMicrophone_ = true;
                problem_ = loc(
                    "Tovin can’t hear you. Check that a microphone is connected and not muted in "
                    "your sound settings.");
                reset();
            });
            return;
        }
        services_.voice->start(onTranscript, onStarted);
    });
}

void Dictation::failed(std::exception_ptr failure) {
    changing([&] {
        try {
            std::rethrow_exception(failure);
        } catch (const VoiceError& error) {
            if (error.kind() == VoiceError::Kind::unsupportedLocale) {
                problem_ = formatText(loc("Dictation isn’t available in %@ on this computer."),
                                      {error.locale()});
            }
        } catch (...) {
        }
        if (!problem_) {
            services_.logError("Dictation failed: " + voiceFailureText(failure));
            problem_ = loc("Dictation stopped. Try again.");
        }
        reset();
    });
}

void Dictation::finish(const TovinSettings& settings) {
    services_.voice->stopMicrophone();
    changing([&] { phase_ = Phase::tidying; });
    const std::uint64_t session = session_;
    std::weak_ptr<bool> alive = alive_;
    const bool tidy = settings.tidyDictation;
    services_.voice->finish([this, alive, session, tidy,
                             assistant = settings.assistant](std::optional<std::string> final) {
        if (alive.expired() || session != session_ || phase_ != Phase::tidying) {
            return;
        }
        std::string spoken = final.value_or(std::string());
        // An empty final text (or a failed finish) keeps the words the live updates wrote.
        if (text::trimWhitespaceAndNewlines(spoken).empty()) {
            spoken = liveWords_;
        }
        auto write = [this, alive, session](const std::string& words) {
            if (alive.expired() || session != session_ || phase_ != Phase::tidying) {
                return;
            }
            changing([&] {
                if (text_) {
                    text_->setText(join(before_, words));
                }
                reset();
            });
        };
        if (tidy) {
            services_.tidying->tidy(spoken, assistant, write);
        } else {
            write(spoken);
        }
    });
}

void Dictation::cancel() {
    if (phase_ != Phase::listening) {
        return;
    }
    services_.voice->stopMicrophone();
    services_.voice->cancel();
    changing([&] {
        if (text_) {
            text_->setText(before_);
        }
        reset();
    });
}

void Dictation::reset() {
    phase_ = Phase::off;
    owner_.reset();
    text_.reset();
}

}  // namespace tovin
