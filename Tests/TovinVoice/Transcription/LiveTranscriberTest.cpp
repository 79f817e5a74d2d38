#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/SpeechRecognizer.h"
#include "TovinVoice/Transcription/VoiceError.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>

namespace tovin {
namespace {

// A recogniser that hears a word in every buffer whose first sample is a known code, and silence
// in a buffer of zeros; it keeps every buffer it was given.
struct HeardAudio {
    std::mutex mutex;
    std::vector<AudioBuffer> buffers;
};

class WordCodeRecognizer final : public SpeechRecognizer {
  public:
    WordCodeRecognizer(std::shared_ptr<HeardAudio> heard, AudioFormat format,
                       std::map<int, std::string> words)
        : heard_(std::move(heard)), format_(format), words_(std::move(words)) {}

    void beginUtterance() override { utterance_.clear(); }
    void process(std::span<const std::int16_t> samples) override {
        {
            std::lock_guard lock(heard_->mutex);
            heard_->buffers.push_back(AudioBuffer{format_, {samples.begin(), samples.end()}});
        }
        speech_ = !samples.empty() && samples.front() != 0;
        if (speech_ && words_.contains(samples.front())) {
            utterance_ += words_.at(samples.front());
        }
    }
    bool inSpeech() override { return speech_; }
    std::string partialHypothesis() override { return utterance_; }
    std::string endUtterance() override { return std::exchange(utterance_, {}); }

  private:
    std::shared_ptr<HeardAudio> heard_;
    AudioFormat format_;
    std::map<int, std::string> words_;
    std::string utterance_;
    bool speech_ = false;
};

class WordCodeEngine final : public SpeechEngine {
  public:
    explicit WordCodeEngine(AudioFormat format = {16000, 1}, std::map<int, std::string> words = {})
        : format_(format), words_(std::move(words)) {}

    AudioFormat format() const override { return format_; }
    bool supports(const std::string& locale) const override { return locale.starts_with("en"); }
    void prepare() override {}
    std::unique_ptr<SpeechRecognizer> lend() override {
        return std::make_unique<WordCodeRecognizer>(heard, format_, words_);
    }

    std::vector<AudioBuffer> buffers() {
        std::lock_guard lock(heard->mutex);
        return heard->buffers;
    }

    const std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>();

  private:
    AudioFormat format_;
    std::map<int, std::string> words_;
};

AudioBuffer codeBuffer(int code, std::size_t frames = 160) {
    return AudioBuffer{{16000, 1},
                       std::vector<std::int16_t>(frames, static_cast<std::int16_t>(code))};
}

std::vector<Transcript> drain(Channel<Transcript>& updates) {
    std::vector<Transcript> all;
    while (std::optional<Transcript> next = updates.receive()) {
        all.push_back(*next);
    }
    return all;
}

TEST(TranscriptTest, TextJoinsTheNonEmptyPartsTrimmed) {
    EXPECT_EQ((Transcript{"", "hello"}.text()), "hello");
    EXPECT_EQ((Transcript{"Hello there", "how"}.text()), "Hello there how");
    EXPECT_EQ((Transcript{" \tHello", "you\t "}.text()), "Hello you");
    EXPECT_EQ((Transcript{}.text()), "");
}

TEST(LiveTranscriberTest, SpeechLocaleTakesTheInterfaceLanguageAndTheRegion) {
    struct LocaleCase {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* expected;
    };
    const LocaleCase cases[] = {
        {"language and region", {{"LANG", "it_CH.UTF-8"}}, "it_CH"},
        {"region of LC_ALL first", {{"LC_ALL", "fr_CA@euro"}, {"LANG", "it_IT"}}, "fr_CA"},
        {"no region", {{"LANG", "it"}}, "it"},
        {"no locale at all", {}, "en"},
        {"interface language not offered", {{"LANG", "de_AT.UTF-8"}}, "en_AT"},
    };
    for (const LocaleCase& c : cases) {
        MemoryUserDefaults defaults;
        auto environment = [&](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        EXPECT_EQ(LiveTranscriber::speechLocale(defaults, environment), c.expected) << c.name;
    }
}

TEST(LiveTranscriberTest, FailsWithItsOwnErrorValues) {
    auto engine = std::make_shared<WordCodeEngine>();
    LiveTranscriber italian("it_IT", engine);
    try {
        italian.start();
        FAIL() << "an Italian transcription started";
    } catch (const VoiceError& error) {
        EXPECT_EQ(error, VoiceError::unsupportedLocale("it_IT"));
    }
    EXPECT_THROW(italian.prepare(), VoiceError);

    LiveTranscriber idle("en_US", engine);
    try {
        idle.finish();
        FAIL() << "finish without start returned";
    } catch (const VoiceError& error) {
        EXPECT_EQ(error, VoiceError::notStarted());
    }
    EXPECT_NO_THROW(idle.cancel());

    idle.start();
    EXPECT_THROW(idle.start(), std::logic_error);
    idle.cancel();
}

TEST(LiveTranscriberTest, SettlesEachUtteranceAndFinishesWithAllOfThem) {
    auto engine = std::make_shared<WordCodeEngine>(
        AudioFormat{16000, 1}, std::map<int, std::string>{{1, "Hello"}, {2, " world "}, {3, "  "}});
    LiveTranscriber transcriber("en_US", engine);
    std::shared_ptr<Channel<Transcript>> updates = transcriber.start();
    for (int code : {1, 0, 2, 0, 3, 0, 1}) {
        transcriber.append(codeBuffer(code));
    }
    // The last word is still being spoken when the input ends: finish settles it too.
    EXPECT_EQ(transcriber.finish(), "Hello world Hello");

    const std::vector<Transcript> seen = drain(*updates);
    // A blank hypothesis empties the tentative text and settles nothing.
    const std::vector<Transcript> expected{{"", "Hello"},
                                           {"Hello", ""},
                                           {"Hello", "world"},
                                           {"Hello world", ""},
                                           {"Hello world", ""},
                                           {"Hello world", ""},
                                           {"Hello world", "Hello"},
                                           {"Hello world Hello", ""}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(transcriber.transcript(), (Transcript{"Hello world Hello", ""}));
}

TEST(LiveTranscriberTest, DropsAudioWhileNoTranscriptionIsOpen) {
    auto engine = std::make_shared<WordCodeEngine>();
    LiveTranscriber transcriber("en", engine);
    transcriber.append(codeBuffer(7));
    transcriber.start();
    const AudioBuffer spoken = codeBuffer(0, 1024);
    transcriber.append(spoken);
    transcriber.finish();
    transcriber.append(codeBuffer(9));
    // Only the buffer given while open arrived, and unchanged: it was already in the format.
    EXPECT_EQ(engine->buffers(), std::vector<AudioBuffer>{spoken});
}

TEST(LiveTranscriberTest, ConvertsOtherFormatsToMonoAtTheRecognisersRate) {
    EXPECT_EQ(LiveTranscriber::convertedCapacity(48000, 16000, 1024), 358u);

    auto engine = std::make_shared<WordCodeEngine>();
    LiveTranscriber transcriber("en_GB", engine);
    transcriber.start();
    for (int piece = 0; piece < 10; ++piece) {
        transcriber.append(AudioBuffer{{48000, 2}, std::vector<std::int16_t>(2 * 1024, 1000)});
    }
    transcriber.finish();
    std::size_t frames = 0;
    for (const AudioBuffer& buffer : engine->buffers()) {
        EXPECT_EQ(buffer.format, (AudioFormat{16000, 1}));
        EXPECT_LE(buffer.frameLength(), 358u);
        frames += buffer.frameLength();
    }
    // A third of the frames, less what the converter still holds back.
    EXPECT_GT(frames, 3000u);
    EXPECT_LE(frames, 3414u);
}

TEST(LiveTranscriberTest, ACancelledTranscriptionNeverReachesTheNext) {
    auto engine = std::make_shared<WordCodeEngine>(
        AudioFormat{16000, 1}, std::map<int, std::string>{{1, "old"}, {2, "new"}});
    LiveTranscriber transcriber("en", engine);
    std::shared_ptr<Channel<Transcript>> first = transcriber.start();
    transcriber.append(codeBuffer(1));
    transcriber.cancel();
    EXPECT_TRUE(first->closed());

    std::shared_ptr<Channel<Transcript>> second = transcriber.start();
    transcriber.append(codeBuffer(2));
    EXPECT_EQ(transcriber.finish(), "new");
    for (const Transcript& seen : drain(*second)) {
        EXPECT_EQ(seen.text().find("old"), std::string::npos);
    }
}

void writeSilentWav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(frames * 2);
    const std::vector<char> samples(frames * 2, 0);
    out.write(samples.data(), static_cast<std::streamsize>(samples.size()));
}

TEST(LiveTranscriberTest, FeedsAFileInTenthsOfASecondPacedOnTheClock) {
    test::TempDir folder;
    writeSilentWav(folder / "second.wav", 44100, 44100);
    auto engine = std::make_shared<WordCodeEngine>(AudioFormat{44100, 1});
    ManualClock clock;
    LiveTranscriber transcriber("en_US", engine, &clock);
    auto done = std::async(std::launch::async,
                           [&] { return transcriber.transcribe(folder / "second.wav"); });
    for (int pause = 0; pause < 10; ++pause) {
        // The reader is in its sleep after piece `pause` once that piece has arrived and it sleeps
        // (the next piece only comes after this sleep). It may also end early: get() tells why.
        while ((engine->buffers().size() != static_cast<std::size_t>(pause) + 1 ||
                clock.sleepers() == 0) &&
               done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        ASSERT_NE(done.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "ended after " << pause << " pieces: " << done.get();
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(done.get(), "");
    const std::vector<AudioBuffer> buffers = engine->buffers();
    ASSERT_EQ(buffers.size(), 10u);
    for (const AudioBuffer& buffer : buffers) {
        EXPECT_EQ(buffer.frameLength(), 4410u);
    }
}

}  // namespace
}  // namespace tovin
