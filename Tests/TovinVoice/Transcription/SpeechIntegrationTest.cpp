#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"

#include "Support/Deadline.h"
#include "Support/JumpingClock.h"
#include "Support/PrivateSoundServer.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace tovin {
namespace {

// Runs a shell command made only of our own fixed words and temporary paths.
void runTool(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Synthetic speech at 22.05 kHz, the rate espeak-ng writes.
std::filesystem::path speak(const test::TempDir& folder, const std::string& name,
                            const std::string& words) {
    const std::filesystem::path file = folder / (name + ".wav");
    runTool("espeak-ng -v en-us -s 160 -w '" + file.string() + "' '" + words + "'");
    return file;
}

std::size_t countWords(const std::string& text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ';
        words += (!space && !inWord) ? 1 : 0;
        inWord = !space;
    }
    return words;
}

TEST(SpeechIntegrationTest, HearsASpokenCommandWord) {
    test::TempDir folder;
    const std::filesystem::path stop = speak(folder, "stop", "stop");
    test::JumpingClock clock;
    LiveTranscriber transcriber("en_US", nullptr, &clock);
    // espeak-ng writes 22.05 kHz: the feeder converts it for the 16 kHz recogniser.
    EXPECT_EQ(transcriber.transcribe(stop), "stop");
}

TEST(SpeechIntegrationTest, ASecondOfSilenceEndsAnUtterance) {
    test::TempDir folder;
    const std::filesystem::path stop = speak(folder, "stop", "stop");
    const std::filesystem::path more = speak(folder, "more", "open the calendar please");
    const std::filesystem::path silence = folder / "silence.wav";
    const std::filesystem::path joined = folder / "joined.wav";
    runTool("sox -n -r 22050 -c 1 -b 16 '" + silence.string() + "' trim 0 1");
    runTool("sox '" + silence.string() + "' '" + stop.string() + "' '" + silence.string() + "' '" +
            more.string() + "' '" + silence.string() + "' '" + joined.string() + "'");

    const std::filesystem::path raw = folder / "joined.raw";
    // Without -D, sox dithers the conversion with fresh noise on every run, and the recogniser
    // hears a different word now and then ("top", "stop that").
    runTool("sox -D '" + joined.string() + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" +
            raw.string() + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

    LiveTranscriber transcriber("en_US");
    std::shared_ptr<Channel<Transcript>> updates = transcriber.start();
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const auto end =
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1024, samples.size()));
        transcriber.append(
            AudioBuffer{{16000, 1}, {samples.begin() + static_cast<std::ptrdiff_t>(at), end}});
    }
    const std::string text = transcriber.finish();
    std::vector<std::string> settledParts;
    while (std::optional<Transcript> next = updates->receive()) {
        if (!next->settled.empty() &&
            (settledParts.empty() || settledParts.back() != next->settled)) {
            settledParts.push_back(next->settled);
        }
    }
    // The recogniser misreads synthetic sentences: only the split is certain, not the words.
    EXPECT_EQ(settledParts.size(), 2u) << text;
    EXPECT_GE(countWords(text), 3u) << text;
}

TEST(SpeechIntegrationTest, MicrophoneFeedsTheTranscriberEndToEnd) {
    test::TempDir folder;
    const std::filesystem::path stop = speak(folder, "stop", "stop");
    const std::filesystem::path raw = folder / "stop.raw";
    runTool("sox -D '" + stop.string() + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" +
            raw.string() + "' pad 0.5 1.5");
    test::PrivateSoundServer server(folder);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(Microphone::requestAccess());

    LiveTranscriber transcriber("en_US");
    std::shared_ptr<Channel<Transcript>> updates = transcriber.start();
    Microphone microphone;
    microphone.start(transcriber);
    EXPECT_TRUE(microphone.isRunning());
    {
        std::ifstream in(raw, std::ios::binary);
        server.play(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    // The recogniser settles the word once the silence after it arrives.
    bool settled = false;
    Deadline deadline(std::chrono::seconds(20));
    try {
        while (std::optional<Transcript> next = updates->receive(deadline.token())) {
            if (!next->settled.empty()) {
                settled = true;
                break;
            }
        }
    } catch (const Cancelled&) {
    }
    microphone.stop();
    EXPECT_FALSE(microphone.isRunning());
    EXPECT_TRUE(settled);
    // Audio through a sound server arrives in its own pieces, and the recogniser may hear a short
    // word in the padding after; the spoken word must come first.
    EXPECT_THAT(transcriber.finish(), testing::StartsWith("stop"));
}

}  // namespace
}  // namespace tovin
