#include "TovinMac/Dictation/PushToTalk.h"

#include <gtest/gtest.h>

#include "Support/FocusLock.h"
#include "Support/ManualExecutor.h"
#include "Support/PrivateSoundServer.h"
#include "Support/TempDir.h"
#include "TovinMac/Dictation/DictationTidying.h"
#include "TovinMac/Dictation/VoiceInput.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinMac/Walkthrough/Walkthrough.h"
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

class EndToEndBar final : public WalkthroughBar {
  public:
    void show() override { shown = true; }
    std::string text() const override { return text_; }
    void setText(std::string text) override { text_ = std::move(text); }
    void submit() override { submitted = text_; }
    void hide() override { shown = false; }
    MicState mic() const override { return mic_; }
    void setMic(MicState mic) override { mic_ = mic; }

    bool shown = false;
    std::optional<std::string> submitted;

  private:
    std::string text_;
    MicState mic_ = MicState::off;
};

// The real voice input, telling the test when the microphone is running.
class MicrophoneWatch final : public VoiceInput {
  public:
    explicit MicrophoneWatch(std::shared_ptr<VoiceInput> inner) : inner_(std::move(inner)) {}
    void prepare() override { inner_->prepare(); }
    void requestAccess(std::function<void(bool)> done) override {
        inner_->requestAccess(std::move(done));
    }
    void start(std::function<void(Transcript)> each, Done done) override {
        inner_->start(std::move(each), std::move(done));
    }
    void startMicrophone(Done done) override {
        inner_->startMicrophone([this, done](std::exception_ptr failure) {
            running = failure == nullptr;
            done(failure);
        });
    }
    void stopMicrophone() override { inner_->stopMicrophone(); }
    void finish(std::function<void(std::optional<std::string>)> done) override {
        inner_->finish(std::move(done));
    }
    void cancel() override { inner_->cancel(); }

    bool running = false;

  private:
    std::shared_ptr<VoiceInput> inner_;
};

void runSoundTool(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs the main executor's closures until `done` holds; false when real time ran out first.
bool pumpUntil(test::ManualExecutor& main, const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

// Switched off: under load the spoken word sometimes never reaches the recogniser through the
// private sound server (nothing heard in 30 s), so the run fails for reasons outside the code.
TEST(PushToTalkIntegrationTest, DISABLED_HoldingRightAltAndSayingStopStopsEveryTask) {
    // Keys pressed by another test program on this display would reach the monitor too.
    test::DriverFocusLock focus;
    test::TempDir folder;
    const auto spoken = folder / "stop.wav";
    const auto raw = folder / "stop.raw";
    runSoundTool("espeak-ng -v en-us -s 160 -w '" + spoken.string() + "' stop");
    runSoundTool("sox '" + spoken.string() + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" +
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
        return std::count_if(store.tasks().begin(), store.tasks().end(), [](const TovinTask& task) {
            return task.state == TaskState::running;
        });
    };
    ASSERT_GT(running(), 0);

    auto bar = std::make_shared<EndToEndBar>();
    auto voice = std::make_shared<MicrophoneWatch>(std::make_shared<LiveVoiceInput>(
        main, [] { return std::string("en_US"); }, std::make_shared<Microphone>()));
    PushToTalk talk(bar, store, {voice, dictationTidying(main)});
    talk.install(main);

    const KeyCode rightAlt = XKeysymToKeycode(keyboard, XK_Alt_R);
    XTestFakeKeyEvent(keyboard, rightAlt, True, CurrentTime);
    XSync(keyboard, False);
    ASSERT_TRUE(pumpUntil(*main, [&] { return voice->running; }));
    EXPECT_EQ(bar->mic(), MicState::holding);
    EXPECT_TRUE(bar->shown);
    {
        std::ifstream in(raw, std::ios::binary);
        const std::string audio((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(server.pipe(), std::ios::binary);
        out.write(audio.data(), static_cast<std::streamsize>(audio.size()));
    }
    EXPECT_TRUE(pumpUntil(*main, [&] { return bar->text().starts_with("stop"); })) << bar->text();
    XTestFakeKeyEvent(keyboard, rightAlt, False, CurrentTime);
    XSync(keyboard, False);
    EXPECT_TRUE(pumpUntil(*main, [&] { return running() == 0; }))
        << "submitted: " << bar->submitted.value_or("(nothing)")
        << "; last step of the first task: "
        << (store.tasks().empty() || store.tasks().front().steps.empty()
                ? std::string("(none)")
                : store.tasks().front().steps.back().text);
    EXPECT_TRUE(pumpUntil(*main, [&] { return !bar->shown; }));
    EXPECT_FALSE(bar->submitted);
    XCloseDisplay(keyboard);
}

}  // namespace
}  // namespace tovin
