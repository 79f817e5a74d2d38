#include "TovinApp/Dictation/PushToTalk.h"

#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/TalkKeyMonitor.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinVoice/Transcription/Transcript.h"

#include <fmt/format.h>
#include <syslog.h>

#include <algorithm>

namespace tovin {

namespace {

void pushToTalkSyslog(int priority, const std::string& line) {
    ::openlog("app.tovin", LOG_PID, LOG_USER);
    ::syslog(priority, "voice: %s", line.c_str());
}

}  // namespace

PushToTalk::PushToTalk(std::shared_ptr<WalkthroughBar> commandBar, PrototypeStore& store,
                       Services services)
    : commandBar_(std::move(commandBar)), store_(store), services_(std::move(services)) {
    if (services_.clock == nullptr) {
        services_.clock = &SystemClock::shared();
    }
    if (!services_.logInfo) {
        services_.logInfo = [](const std::string& line) { pushToTalkSyslog(LOG_INFO, line); };
    }
    if (!services_.logError) {
        services_.logError = [](const std::string& line) { pushToTalkSyslog(LOG_ERR, line); };
    }
}

PushToTalk::~PushToTalk() {
    monitor_.reset();
    *alive_ = false;
    if (listening_) {
        services_.voice->stopMicrophone();
        services_.voice->cancel();
    }
}

void PushToTalk::install(std::shared_ptr<MainExecutor> main, const std::string& display) {
    std::weak_ptr<bool> alive = alive_;
    monitor_ = TalkKeyMonitor::start(
        std::move(main),
        [this, alive](TovinSettings::TalkKey key, bool down) {
            if (!alive.expired()) {
                handle(key, down);
            }
        },
        display);
    services_.voice->prepare();
}

void PushToTalk::handle(TovinSettings::TalkKey key, bool down) {
    if (key != store_.settings().talkKey || down == keyIsDown_) {
        return;
    }
    keyIsDown_ = down;
    const Clock::TimePoint now = services_.clock->now();
    switch (down ? gesture_.keyDown(now) : gesture_.keyUp(now)) {
        case TalkKeyGesture::Event::toggleHandsFree:
            handsFree_ = !handsFree_;
            if (!handsFree_) {
                finishListening();
            } else {
                if (!listening_) {
                    startListening(Mode::handsFree);
                }
                setMic(MicState::handsFree);
            }
            break;
        case TalkKeyGesture::Event::startHolding:
            if (!handsFree_) {
                startListening(Mode::holding);
            }
            break;
        case TalkKeyGesture::Event::endHolding:
            if (!handsFree_) {
                finishListening();
            }
            break;
        case TalkKeyGesture::Event::none:
            break;
    }
}

void PushToTalk::setMic(MicState mic) {
    if (commandBar_->mic() != mic) {
        commandBar_->setMic(mic);
    }
}

bool PushToTalk::approvalVisible() const {
    return store_.visibleApproval().has_value();
}

void PushToTalk::startListening(Mode mode) {
    const TovinSettings& settings = store_.settings();
    if (settings.tidyDictation) {
        services_.tidying->warmUp(settings.assistant);
    }
    commandBar_->setText("");
    shown_.clear();
    setMic(mode == Mode::holding ? MicState::holding : MicState::handsFree);
    commandBar_->show();
    handledSettled_.clear();
    consumed_ = 0;
    const std::uint64_t session = ++latest_;
    listening_ = session;

    std::weak_ptr<bool> alive = alive_;
    auto current = [this, alive, session] { return !alive.expired() && listening_ == session; };
    auto onMicrophone = [this, current](std::exception_ptr failure) {
        if (!current() || !failure) {
            return;
        }
        services_.logError("Listening failed: " + voiceFailureText(failure));
        setMic(MicState::off);
    };
    auto onStarted = [this, current, onMicrophone](std::exception_ptr failure) {
        // A session released while its transcriber started never starts the microphone: the
        // release's finish, queued behind, ends the transcription.
        if (!current()) {
            return;
        }
        if (failure) {
            services_.logError("Listening failed: " + voiceFailureText(failure));
            setMic(MicState::off);
            return;
        }
        services_.voice->startMicrophone(onMicrophone);
    };
    auto onTranscript = [this, alive, session](const Transcript& transcript) {
        if (!alive.expired()) {
            this->onTranscript(session, transcript);
        }
    };
    services_.voice->requestAccess([this, current, onStarted, onTranscript](bool allowed) {
        if (!current()) {
            return;
        }
        if (!allowed) {
            setMic(MicState::off);
            listening_.reset();
            return;
        }
        services_.voice->start(onTranscript, onStarted);
    });
}

void PushToTalk::onTranscript(std::uint64_t session, const Transcript& transcript) {
    if (listening_ != session) {
        return;
    }
    shown_ = transcript.text();
    commandBar_->setText(shown_);
    if (handsFree_) {
        actOnNewSettled(transcript.settled);
    }
}

void PushToTalk::actOnNewSettled(const std::string& settled) {
    const std::size_t handled = text::characterCount(handledSettled_);
    if (text::characterCount(settled) <= handled || !settled.starts_with(handledSettled_)) {
        return;
    }
    const std::string phrase = text::dropFirst(settled, handled);
    handledSettled_ = settled;
    const VoiceIntent intent = VoiceCommands::intent(phrase, approvalVisible());
    // Only a command is used up here; words said before a double tap or between commands still
    // belong to what the release sends.
    if (intent.kind == VoiceIntent::Kind::say) {
        return;
    }
    consumed_ = text::characterCount(settled);
    command(intent.kind);
}

void PushToTalk::command(VoiceIntent::Kind kind) {
    const std::optional<Uuid> approval = store_.visibleApproval();
    switch (kind) {
        case VoiceIntent::Kind::stop:
            store_.stopAll();
            break;
        case VoiceIntent::Kind::confirm:
            if (approval) {
                store_.approve(*approval, true);
            }
            break;
        case VoiceIntent::Kind::cancel:
            if (approval) {
                store_.decline(*approval);
            }
            break;
        case VoiceIntent::Kind::say:
        case VoiceIntent::Kind::nothing:
            break;
    }
}

void PushToTalk::finishListening() {
    const Clock::TimePoint releasedAt = services_.clock->now();
    services_.voice->stopMicrophone();
    setMic(MicState::off);
    handsFree_ = false;
    listening_.reset();
    // No later session exists yet; if one starts before the release work ends, it owns the bar.
    const std::uint64_t session = latest_;
    const std::size_t consumed = consumed_;
    std::weak_ptr<bool> alive = alive_;
    services_.voice->finish([this, alive, session, consumed, releasedAt,
                             lastSeen = shown_](std::optional<std::string> final) {
        if (!alive.expired()) {
            release(session, final ? *final : lastSeen, consumed, releasedAt);
        }
    });
}

void PushToTalk::release(std::uint64_t session, std::string final, std::size_t consumed,
                         Clock::TimePoint releasedAt) {
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock->now() - releasedAt);
    services_.logInfo(fmt::format("Key release to text: {} ms", took.count()));
    VoiceIntent intent = VoiceIntent::nothing();
    const std::string rest =
        text::dropFirst(final, std::min(consumed, text::characterCount(final)));
    // After commands, only what was said since counts; nothing said since is nothing to do, not
    // the commands once more.
    if (consumed == 0 || !text::trimWhitespaceAndNewlines(rest).empty()) {
        intent = VoiceCommands::intent(rest, approvalVisible());
    }
    act(intent, session);
}

void PushToTalk::act(const VoiceIntent& intent, std::uint64_t session) {
    auto hide = [this, session] {
        if (isLatest(session) && !listening_) {
            commandBar_->hide();
        }
    };
    if (intent.kind != VoiceIntent::Kind::say) {
        command(intent.kind);
        hide();
        return;
    }
    const auto& tasks = store_.tasks();
    const auto running = std::find_if(tasks.begin(), tasks.end(), [](const TaskEntry& task) {
        return task.state == TaskState::running;
    });
    if (running != tasks.end()) {
        store_.steer(running->id(), intent.text);
        if (isLatest(session) && !listening_) {
            commandBar_->setText("");
        }
        hide();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto send = [this, alive, session](const std::string& request) {
        if (alive.expired()) {
            return;
        }
        if (isLatest(session) && !listening_) {
            setMic(MicState::off);
            commandBar_->setText(request);
            commandBar_->submit();
        } else if (const std::string trimmed = text::trimWhitespaceAndNewlines(request);
                   !trimmed.empty()) {
            // A later session has the bar: the request goes without touching it.
            store_.start(trimmed);
        }
    };
    const TovinSettings& settings = store_.settings();
    if (settings.tidyDictation) {
        if (isLatest(session) && !listening_) {
            setMic(MicState::tidying);
        }
        services_.tidying->tidy(intent.text, settings.assistant, send);
    } else {
        send(intent.text);
    }
}

}  // namespace tovin
