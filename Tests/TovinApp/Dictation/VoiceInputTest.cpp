#include "TovinApp/Dictation/VoiceInput.h"

#include <gtest/gtest.h>

#include "Support/QueueExecutor.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"
#include "TovinVoice/Transcription/SpeechRecognizer.h"

namespace tovin {
namespace {

class SilentRecognizer final : public SpeechRecognizer {
  public:
    void beginUtterance() override {}
    void process(std::span<const std::int16_t>) override {}
    bool inSpeech() override { return false; }
    std::string partialHypothesis() override { return {}; }
    std::string endUtterance() override { return {}; }
};

class SilentEngine final : public SpeechEngine {
  public:
    AudioFormat format() const override { return {16000, 1}; }
    bool supports(const std::string&) const override { return true; }
    void prepare() override {}
    std::unique_ptr<SpeechRecognizer> lend() override {
        return std::make_unique<SilentRecognizer>();
    }
};

// A transcriber whose first finish fails and leaves the transcription running, as a recogniser
// that throws on its way out would.
class FinishFailsOnceTranscriber final : public LiveTranscriber {
  public:
    explicit FinishFailsOnceTranscriber(const std::string& locale)
        : LiveTranscriber(locale, std::make_shared<SilentEngine>()) {}
    std::string finish() override {
        if (failNext_) {
            failNext_ = false;
            throw std::runtime_error("recogniser failed");
        }
        return LiveTranscriber::finish();
    }

  private:
    bool failNext_ = true;
};

TEST(VoiceInputTest, AFailedFinishLeavesTheTranscriberReadyForTheNextSession) {
    auto main = std::make_shared<test::QueueExecutor>();
    LiveVoiceInput voice(
        main, [] { return std::string("en_US"); }, std::make_shared<Microphone>(),
        [](const std::string& locale) {
            return std::make_unique<FinishFailsOnceTranscriber>(locale);
        });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<std::exception_ptr> started;
        voice.start([](const Transcript&) {},
                    [&](std::exception_ptr failure) { started = failure; });
        main->runUntil([&] { return started.has_value(); });
        EXPECT_EQ(*started, nullptr);
        bool finished = false;
        std::optional<std::string> text;
        voice.finish([&](std::optional<std::string> final) {
            finished = true;
            text = std::move(final);
        });
        main->runUntil([&] { return finished; });
        EXPECT_EQ(text.has_value(), round == 1);
    }
}

}  // namespace
}  // namespace tovin
