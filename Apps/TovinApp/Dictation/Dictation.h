#pragma once

#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinUI/Input/MicState.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

class DictationTidying;
class FieldText;
class VoiceInput;
struct TovinSettings;

// Speaking into one of the app's message fields: the first press of a field's microphone button
// listens and writes the words into the field live, after what it already held; the second press
// stops, tidies the words when the person asked for that, and writes the final text. Nothing is
// sent. One field dictates at a time. Views observe it for each field's button (`mic`) and for the
// notice that says why dictation stopped.
//
// Threads: the main thread only. The transcriber and the microphone work on the voice input's
// worker; each of their results comes back as a posted step that first checks it still belongs
// to the dictation that asked, so a step of an abandoned dictation changes nothing.
class Dictation {
  public:
    enum class Phase { off, listening, tidying };

    struct Services {
        std::shared_ptr<VoiceInput> voice;
        std::shared_ptr<DictationTidying> tidying;
        // Where a failure is written for the developer; empty: the system log.
        std::function<void(const std::string&)> logError;
    };

    explicit Dictation(Services services);
    ~Dictation();
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // The button of the field `owner` was pressed. `settings` of the press that finishes decide
    // whether the words are tidied.
    void toggle(const std::string& owner, std::shared_ptr<FieldText> text,
                const TovinSettings& settings);
    // Abandons a dictation that listens and puts the field's text back exactly; nothing otherwise.
    void cancel();
    MicState mic(std::string_view owner) const;

    Phase phase() const { return phase_; }
    const std::optional<std::string>& owner() const { return owner_; }
    const std::optional<std::string>& problem() const { return problem_; }
    bool needsMicrophone() const { return needsMicrophone_; }
    // The notice's Dismiss button.
    void dismissProblem();

    // The field's earlier text and the spoken words, each trimmed, joined with one space.
    static std::string join(std::string_view before, std::string_view spoken);

    using Token = ObserverList<>::Token;
    [[nodiscard]] Token observe(std::function<void()> observer);

  private:
    struct Snapshot;
    void start(const std::string& owner, std::shared_ptr<FieldText> text);
    void finish(const TovinSettings& settings);
    void reset();
    void failed(std::exception_ptr failure);
    bool listeningIn(std::uint64_t session) const;
    // Runs `change` and tells observers when anything they see differs afterwards.
    void changing(const std::function<void()>& change);
    Snapshot snapshot() const;

    Services services_;
    Phase phase_ = Phase::off;
    std::optional<std::string> owner_;
    std::optional<std::string> problem_;
    bool needsMicrophone_ = false;
    std::shared_ptr<FieldText> text_;
    std::string before_;
    // The spoken part the live updates last wrote into the field.
    std::string liveWords_;
    std::uint64_t session_ = 0;
    ObserverList<> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovin
