#include "TovinApp/Dictation/PushToTalk.h"

#include <gtest/gtest.h>

#include "Support/FocusLock.h"
#include "Support/ManualExecutor.h"
#include "Support/PrivateSoundServer.h"
#include "Support/TempDir.h"
#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinVoice/Transcription/Microphone.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace tovin {
namespace {

// What the bar and the voice input saw, in order: a failure shows how far the session came.
using EndToEndLog = std::vector<std::string>;

class EndToEndBar final : public WalkthroughBar {
  public:
    explicit EndToEndBar(EndToEndLog& log) : log_(log) {}
    void show() override {
        shown = true;
        log_.push_back("show");
    }
    std::string text() const override { return text_; }
    void setText(std::string text) override {
        text_ = std::move(text);
        log_.push_back("text \"" + text_ + "\"");
    }
    void submit() override {
        submitted = text_;
        log_.push_back("submit");
    }
    void hide() override {
        shown = false;
        log_.push_back("hide");
    }
    MicState mic() const override { return mic_; }
    void setMic(MicState mic) override {
        mic_ = mic;
        log_.push_back("mic " + std::to_string(static_cast<int>(mic)));
    }

    bool shown = false;
    std::optional<std::string> submitted;

  private:
    EndToEndLog& log_;
    std::string text_;
    MicState mic_ = MicState::off;
};

// The real voice input, telling the test when the microphone runs and what was heard.
class MicrophoneWatch final : public VoiceInput {
  public:
    MicrophoneWatch(std::shared_ptr<VoiceInput> inner, EndToEndLog& log)
        : inner_(std::move(inner)), log_(log) {}
    void prepare() override { inner_->prepare(); }
    void requestAccess(std::function<void(bool)> done) override {
        inner_->requestAccess(std::move(done));
    }
    void start(std::function<void(Transcript)> each, Done done) override {
        inner_->start(
            [this, each](Transcript transcript) {
                heard = transcript;
                log_.push_back("heard \"" + transcript.settled + "\" + \"" + transcript.tentative +
                               "\"");
                each(std::move(transcript));
            },
            std::move(done));
    }
    void startMicrophone(Done done) override {
        inner_->startMicrophone([this, done](std::exception_ptr failure) {
            running = failure == nullptr;
            log_.push_back(running ? "microphone" : "microphone failed");
            done(failure);
        });
    }
    void stopMicrophone() override { inner_->stopMicrophone(); }
    void finish(std::function<void(std::optional<std::string>)> done) override {
        inner_->finish([this, done](std::optional<std::string> text) {
            log_.push_back("final \"" + text.value_or("(failed)") + "\"");
            done(std::move(text));
        });
    }
    void cancel() override { inner_->cancel(); }

    bool running = false;
    Transcript heard;

  private:
    std::shared_ptr<VoiceInput> inner_;
    EndToEndLog& log_;
};

std::string joinedLog(const EndToEndLog& log) {
    std::string joined;
    for (const std::string& line : log) {
        joined += "\n  " + line;
    }
    return joined;
}

void runSoundTool(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs the main executor's closures until `done` holds; false when real time ran out first.
bool pumpUntil(test::ManualExecutor& main, const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        if (main.runReady() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

TEST(PushToTalkIntegrationTest, HoldingRightAltAndSayingStopStopsEveryTask) {
    // Keys pressed by another test program on this display would reach the monitor too.
    test::DriverFocusLock focus;
    test::TempDir folder;
    const auto spoken = folder / "stop.wav";
    const auto raw = folder / "stop.raw";
    runSoundTool("espeak-ng -v en-us -s 160 -w '" + spoken.string() + "' stop");
    // Undithered, so every run hears the same samples: sox's dither noise differs on every run,
    // and with it the recogniser now and then hears "top" or "stop that".
    runSoundTool("sox -D '" + spoken.string() + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" +
                 raw.string() + "' pad 0.5 1.5");
    test::PrivateSoundServer server(folder);
    ASSERT_TRUE(server.started());
    Display* keyboard = XOpenDisplay(nullptr);
    ASSERT_NE(keyboard, nullptr) << "needs an X display";

    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store(PrototypeStore::sampleTasks(), {}, std::move(services));
    TovinSettings settings = store.settings();
    settings.tidyDictation = false;
    store.setSettings(settings);
    auto running = [&] {
        return std::count_if(store.tasks().begin(), store.tasks().end(), [](const TaskEntry& task) {
            return task.state == TaskState::running;
        });
    };
    ASSERT_GT(running(), 0);

    EndToEndLog log;
    auto bar = std::make_shared<EndToEndBar>(log);
    auto voice = std::make_shared<MicrophoneWatch>(
        std::make_shared<LiveVoiceInput>(
            main, [] { return std::string("en_US"); }, std::make_shared<Microphone>()),
        log);
    PushToTalk talk(bar, store, {voice, dictationTidying(main)});
    talk.install(main);

    const KeyCode rightAlt = XKeysymToKeycode(keyboard, XK_Alt_R);
    XTestFakeKeyEvent(keyboard, rightAlt, True, CurrentTime);
    XSync(keyboard, False);
    // A failed step must not leave the key held for the tests that use the display next.
    std::unique_ptr<Display, void (*)(Display*)> keyHeld(keyboard, [](Display* display) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Alt_R), False, CurrentTime);
        XCloseDisplay(display);
    });
    ASSERT_TRUE(pumpUntil(*main, [&] { return voice->running; })) << joinedLog(log);
    EXPECT_EQ(bar->mic(), MicState::holding);
    EXPECT_TRUE(bar->shown);
    // Spoken only now that the microphone records, as a person speaks once the bar shows.
    {
        std::ifstream in(raw, std::ios::binary);
        server.play(std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    // The key goes up once the word is settled, as a person lets go after speaking: a release
    // in the middle of the word would stop the microphone before the word's end is heard.
    EXPECT_TRUE(pumpUntil(*main, [&] { return voice->heard.settled.starts_with("stop"); }))
        << joinedLog(log);
    EXPECT_TRUE(bar->text().starts_with("stop")) << bar->text();
    XTestFakeKeyEvent(keyboard, rightAlt, False, CurrentTime);
    XSync(keyboard, False);
    EXPECT_TRUE(pumpUntil(*main, [&] { return running() == 0; })) << joinedLog(log);
    EXPECT_TRUE(pumpUntil(*main, [&] { return !bar->shown; })) << joinedLog(log);
    EXPECT_FALSE(bar->submitted);
}

}  // namespace
}  // namespace tovin
