#pragma once

#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinUI/Input/FieldText.h"

#include <deque>
#include <string>
#include <vector>

namespace tovin::test {

// A voice input whose every answer the test gives by hand, in any order, as a slow worker might.
// `calls` records what was asked, in order.
class FakeVoiceInput final : public VoiceInput {
  public:
    void prepare() override { calls.push_back("prepare"); }
    void requestAccess(std::function<void(bool)> done) override {
        calls.push_back("access");
        access.push_back(std::move(done));
    }
    void start(std::function<void(Transcript)> each, Done done) override {
        calls.push_back("start");
        transcripts = std::move(each);
        starts.push_back(std::move(done));
    }
    void startMicrophone(Done done) override {
        calls.push_back("microphone");
        microphones.push_back(std::move(done));
    }
    void stopMicrophone() override { calls.push_back("stopMicrophone"); }
    void finish(std::function<void(std::optional<std::string>)> done) override {
        calls.push_back("finish");
        finishes.push_back(std::move(done));
    }
    void cancel() override { calls.push_back("cancel"); }

    // Answers the oldest waiting request of each kind.
    void allow(bool allowed = true) { pop(access)(allowed); }
    void started(std::exception_ptr failure = nullptr) { pop(starts)(failure); }
    void microphoneStarted(std::exception_ptr failure = nullptr) { pop(microphones)(failure); }
    void finished(std::optional<std::string> text) { pop(finishes)(std::move(text)); }
    void hear(std::string settled, std::string tentative = {}) {
        transcripts(Transcript{std::move(settled), std::move(tentative)});
    }
    // Runs the whole start of a session: access, transcriber, microphone.
    void listen() {
        allow();
        started();
        microphoneStarted();
    }

    std::vector<std::string> calls;
    std::deque<std::function<void(bool)>> access;
    std::deque<Done> starts;
    std::deque<Done> microphones;
    std::deque<std::function<void(std::optional<std::string>)>> finishes;
    std::function<void(Transcript)> transcripts;

  private:
    template <class F>
    static F pop(std::deque<F>& waiting) {
        F first = std::move(waiting.front());
        waiting.pop_front();
        return first;
    }
};

// Tidying that waits for the test; `helperModel` is what it names.
class FakeTidying final : public DictationTidying {
  public:
    std::optional<LocalModel> helper(const AssistantSettings&) const override {
        return helperModel;
    }
    void tidy(std::string text, const AssistantSettings&,
              std::function<void(std::string)> done) override {
        asked.push_back(text);
        pending.push_back(std::move(done));
    }
    void warmUp(const AssistantSettings&) override { ++warmUps; }

    void answer(const std::string& tidied) {
        auto done = std::move(pending.front());
        pending.pop_front();
        done(tidied);
    }

    std::optional<LocalModel> helperModel;
    std::vector<std::string> asked;
    std::deque<std::function<void(std::string)>> pending;
    int warmUps = 0;
};

class FakeField final : public FieldText {
  public:
    explicit FakeField(std::string text = {}) : text_(std::move(text)) {}
    std::string text() const override { return text_; }
    void setText(std::string text) override { text_ = std::move(text); }

  private:
    std::string text_;
};

}  // namespace tovin::test
