#pragma once

#include "TovinCore/Settings/TovinSettings.h"
#include "TovinUI/Input/MicState.h"
#include "TovinVoice/Commands/TalkKeyGesture.h"
#include "TovinVoice/Commands/VoiceCommands.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovin {

class Clock;
class MainExecutor;
class TalkKeyMonitor;
class DictationTidying;
class PrototypeStore;
class VoiceInput;
class WalkthroughBar;
struct Transcript;

// Talking to the app from anywhere on the desktop by holding the talk key: the command bar opens
// and shows the words as they are heard; the release steers the first running task or sends the
// words as a new request, and the spoken commands stop, confirm and cancel act at once. A double
// tap switches hands-free listening, in which every newly settled phrase is checked for those
// commands as it comes.
//
// Threads: the main thread only. Key events arrive there from the key monitor; the transcriber's
// results are posted there. Every listening session has a number: a result of an older session
// never starts the microphone, and the work after a release never hides, clears or submits the
// bar of a later session.
class PushToTalk {
  public:
    struct Services {
        std::shared_ptr<VoiceInput> voice;
        std::shared_ptr<DictationTidying> tidying;
        Clock* clock = nullptr;  // none: the steady system clock
        // The developer's log lines (category "voice"); empty: the system log.
        std::function<void(const std::string&)> logInfo;
        std::function<void(const std::string&)> logError;
    };

    PushToTalk(std::shared_ptr<WalkthroughBar> commandBar, PrototypeStore& store,
               Services services);
    ~PushToTalk();
    PushToTalk(const PushToTalk&) = delete;
    PushToTalk& operator=(const PushToTalk&) = delete;

    // Starts watching the talk keys anywhere on the desktop (nothing without an X display) and
    // gets the transcriber ready ahead of the first press. Called once.
    void install(std::shared_ptr<MainExecutor> main, const std::string& display = {});
    // A press (`down`) or release of one of the keys that can be the talk key.
    void handle(TovinSettings::TalkKey key, bool down);

  private:
    enum class Mode { holding, handsFree };

    void startListening(Mode mode);
    void finishListening();
    void onTranscript(std::uint64_t session, const Transcript& transcript);
    void actOnNewSettled(const std::string& settled);
    void release(std::uint64_t session, std::string final, std::size_t consumed,
                 Clock::TimePoint releasedAt);
    void act(const VoiceIntent& intent, std::uint64_t session);
    // A spoken stop, confirm or cancel; anything else does nothing here.
    void command(VoiceIntent::Kind kind);
    bool approvalVisible() const;
    void setMic(MicState mic);
    bool isLatest(std::uint64_t session) const { return session == latest_; }

    std::shared_ptr<WalkthroughBar> commandBar_;
    PrototypeStore& store_;
    Services services_;
    TalkKeyGesture gesture_;
    bool keyIsDown_ = false;
    bool handsFree_ = false;
    // The session that listens now, if any; `latest_` is the last one started.
    std::optional<std::uint64_t> listening_;
    std::uint64_t latest_ = 0;
    // The settled text of the listening session already checked for commands, and how many of
    // its characters belong to phrases that were commands (which a release must not see again).
    std::string handledSettled_;
    std::size_t consumed_ = 0;
    // The text the bar last showed for the listening session.
    std::string shown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<TalkKeyMonitor> monitor_;
};

}  // namespace tovin
