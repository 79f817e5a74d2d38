#include "TovinApp/Dictation/PushToTalk.h"

#include <gtest/gtest.h>

#include "Support/ManualExecutor.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <algorithm>

namespace tovin {
namespace {

using std::chrono::milliseconds;
using Key = TovinSettings::TalkKey;

// The command bar as push-to-talk drives it; submitting starts the trimmed text through the store.
class PushToTalkFakeBar final : public WalkthroughBar {
  public:
    explicit PushToTalkFakeBar(PrototypeStore& store) : store_(store) {}
    void show() override { shown = true; }
    std::string text() const override { return text_; }
    void setText(std::string text) override { text_ = std::move(text); }
    void submit() override {
        submitted.push_back(text_);
        const std::string request = text::trimWhitespaceAndNewlines(text_);
        if (!request.empty()) {
            store_.start(request);
            text_.clear();
            shown = false;
        }
    }
    void hide() override {
        shown = false;
        ++hides;
    }
    MicState mic() const override { return mic_; }
    void setMic(MicState mic) override {
        mic_ = mic;
        mics.push_back(mic);
    }

    bool shown = false;
    int hides = 0;
    std::vector<std::string> submitted;
    std::vector<MicState> mics;

  private:
    PrototypeStore& store_;
    std::string text_;
    MicState mic_ = MicState::off;
};

struct PushToTalkFixture {
    explicit PushToTalkFixture(bool withRunningTask, bool tidy = false) {
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        std::vector<TovinTask> tasks;
        for (const TovinTask& task : PrototypeStore::sampleTasks()) {
            if (task.state == TaskState::needsYou ||
                (withRunningTask && task.state == TaskState::running)) {
                tasks.push_back(task);
            }
        }
        store =
            std::make_unique<PrototypeStore>(tasks, std::vector<Routine>{}, std::move(services));
        TovinSettings settings = store->settings();
        settings.talkKey = Key::rightOption;
        settings.tidyDictation = tidy;
        store->setSettings(settings);
        bar = std::make_shared<PushToTalkFakeBar>(*store);
        talk = std::make_unique<PushToTalk>(
            bar, *store,
            PushToTalk::Services{voice, tidying, &clock,
                                 [this](const std::string& line) { infos.push_back(line); },
                                 [this](const std::string& line) { errors.push_back(line); }});
    }

    void press(milliseconds after = milliseconds(0)) {
        clock.advance(after);
        talk->handle(Key::rightOption, true);
    }
    void release(milliseconds after) {
        clock.advance(after);
        talk->handle(Key::rightOption, false);
    }
    // A tap, then a press soon after: hands-free listening with its session started.
    void doubleTap() {
        press();
        release(milliseconds(100));
        voice->finished("");
        voice->allow();  // the tap's session, answered too late to start anything
        press(milliseconds(200));
        release(milliseconds(100));
    }
    std::vector<TovinTask> inState(TaskState state) const {
        std::vector<TovinTask> found;
        for (const TaskEntry& task : store->tasks()) {
            if (task.state == state) {
                found.push_back(*store->task(task.id()));
            }
        }
        return found;
    }
    long count(const std::string& call) const {
        return std::count(voice->calls.begin(), voice->calls.end(), call);
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    ManualClock clock;
    std::shared_ptr<test::FakeVoiceInput> voice = std::make_shared<test::FakeVoiceInput>();
    std::shared_ptr<test::FakeTidying> tidying = std::make_shared<test::FakeTidying>();
    std::unique_ptr<PrototypeStore> store;
    std::shared_ptr<PushToTalkFakeBar> bar;
    std::vector<std::string> infos;
    std::vector<std::string> errors;
    std::unique_ptr<PushToTalk> talk;
};

TEST(PushToTalkTest, KeyEventsBecomeListeningSessions) {
    const struct {
        const char* name;
        std::function<void(PushToTalkFixture&)> script;
        long sessions;  // permission requests, one per session started
        MicState mic;
    } cases[] = {
        {"another key is ignored, even one of the talk keys",
         [](PushToTalkFixture& f) {
             f.talk->handle(Key::rightCommand, true);
             f.talk->handle(Key::function, true);
         },
         0, MicState::off},
        {"a repeated press with the key still down is no second press",
         [](PushToTalkFixture& f) {
             f.press();
             f.press(milliseconds(50));
             f.talk->handle(Key::rightCommand, true);
         },
         1, MicState::holding},
        {"a tap and a press 0.4 s after its release turn hands-free on",
         [](PushToTalkFixture& f) {
             f.press();
             f.release(milliseconds(250));
             f.press(milliseconds(400));
         },
         2, MicState::handsFree},
        {"a press more than 0.4 s after a tap is an ordinary hold",
         [](PushToTalkFixture& f) {
             f.press();
             f.release(milliseconds(250));
             f.press(milliseconds(401));
         },
         2, MicState::holding},
        {"holding during hands-free does nothing",
         [](PushToTalkFixture& f) {
             f.doubleTap();
             f.press(milliseconds(1000));
             f.release(milliseconds(1000));
         },
         2, MicState::handsFree},
        {"a second double tap ends hands-free",
         [](PushToTalkFixture& f) {
             f.doubleTap();
             f.press(milliseconds(1000));
             f.release(milliseconds(100));
             f.press(milliseconds(100));
         },
         2, MicState::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PushToTalkFixture f(false);
        c.script(f);
        EXPECT_EQ(f.count("access"), c.sessions);
        EXPECT_EQ(f.bar->mic(), c.mic);
    }
}

TEST(PushToTalkTest, WhatTheReleaseDoesWithTheWords) {
    const struct {
        const char* name;
        bool runningTask;
        std::optional<std::string> finalText;  // none: finish fails
        std::vector<std::string> requests;     // new tasks started
        bool steered;
        bool shown;
    } cases[] = {
        {"words with nothing running start a new task",
         false,
         "book a table",
         {"book a table"},
         false,
         false},
        {"words with a task running steer it, untidied", true, "cheaper ones", {}, true, false},
        {"silence hides the bar and starts nothing", false, "", {}, false, false},
        {"a failed finish sends the words last shown",
         false,
         std::nullopt,
         {"book a"},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PushToTalkFixture f(c.runningTask);
        const std::size_t tasksBefore = f.store->tasks().size();
        const auto running = f.inState(TaskState::running);
        f.press();
        EXPECT_TRUE(f.bar->shown);
        f.voice->listen();
        f.voice->hear("book", "a");
        EXPECT_EQ(f.bar->text(), "book a");
        f.release(milliseconds(2000));
        EXPECT_EQ(f.bar->mic(), MicState::off);
        EXPECT_EQ(f.voice->calls.back(), "finish");
        f.clock.advance(milliseconds(120));
        f.voice->finished(c.finalText);
        EXPECT_EQ(f.infos, std::vector<std::string>{"Key release to text: 120 ms"});
        EXPECT_EQ(f.store->tasks().size(), tasksBefore + c.requests.size());
        for (const std::string& request : c.requests) {
            EXPECT_EQ(f.store->tasks().back().request, request);
        }
        if (!running.empty()) {
            const TovinTask* task = f.store->storedTask(running.front().id());
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->steps.size(), running.front().steps.size() + (c.steered ? 1 : 0));
            EXPECT_EQ(task->steps.back().text, "cheaper ones");
        }
        EXPECT_EQ(f.bar->shown, c.shown);
        EXPECT_TRUE(f.tidying->asked.empty());
    }
}

TEST(PushToTalkTest, WithTidyingOnTheBarShowsTidyingUntilTheRequestGoes) {
    PushToTalkFixture f(false, true);
    f.press();
    EXPECT_EQ(f.tidying->warmUps, 1);
    f.voice->listen();
    f.release(milliseconds(1000));
    f.voice->finished("um book a table");
    EXPECT_EQ(f.bar->mic(), MicState::tidying);
    EXPECT_EQ(f.tidying->asked, std::vector<std::string>{"um book a table"});
    f.tidying->answer("Book a table");
    EXPECT_EQ(f.bar->mic(), MicState::off);
    EXPECT_EQ(f.bar->submitted, std::vector<std::string>{"Book a table"});
    EXPECT_EQ(f.store->tasks().back().request, "Book a table");
}

TEST(PushToTalkTest, HandsFreeCommandsActAtOnceAndAreNotRepeatedByTheRelease) {
    PushToTalkFixture f(true);
    const auto waiting = f.inState(TaskState::needsYou);
    ASSERT_GE(waiting.size(), 2u);
    f.doubleTap();
    f.voice->listen();

    // A stop word stops every unfinished task at once, and listening goes on.
    f.voice->hear("stop");
    EXPECT_TRUE(f.inState(TaskState::running).empty());
    EXPECT_EQ(f.bar->mic(), MicState::handsFree);
    EXPECT_EQ(f.count("stopMicrophone"), 1);  // the first tap's own short session

    // A restored store: put one approval card on screen and say "confirm" to it.
    PushToTalkFixture g(false);
    const auto cards = g.inState(TaskState::needsYou);
    g.doubleTap();
    g.voice->listen();
    g.store->setVisibleApproval(cards[0].id());
    g.voice->hear("confirm");
    EXPECT_EQ(g.inState(TaskState::needsYou).size(), cards.size() - 1);
    // Another card comes up; ending with nothing said since must not approve it.
    g.store->setVisibleApproval(cards[1].id());
    g.press(milliseconds(1000));
    g.release(milliseconds(100));
    g.press(milliseconds(100));
    g.voice->finished("confirm");
    EXPECT_EQ(g.inState(TaskState::needsYou).size(), cards.size() - 1);
    EXPECT_FALSE(g.bar->shown);
    EXPECT_TRUE(g.store->tasks().size() == cards.size());
}

TEST(PushToTalkTest, WordsSaidInHandsFreeAllReachTheRequest) {
    PushToTalkFixture f(false);
    f.doubleTap();
    f.voice->listen();
    f.voice->hear("book a table");
    f.voice->hear("book a table", "for two");
    f.press(milliseconds(1000));
    f.release(milliseconds(100));
    f.press(milliseconds(100));
    f.voice->finished("book a table for two");
    EXPECT_EQ(f.store->tasks().back().request, "book a table for two");

    // After a command, only what follows it is the request.
    PushToTalkFixture g(true);
    g.doubleTap();
    g.voice->listen();
    g.voice->hear("stop");
    g.voice->hear("stop please find flights");
    g.press(milliseconds(1000));
    g.release(milliseconds(100));
    g.press(milliseconds(100));
    g.voice->finished("stop please find flights");
    EXPECT_EQ(g.store->tasks().back().request, "please find flights");
}

TEST(PushToTalkTest, AnOldSessionNeverStartsTheMicrophoneNorHidesALaterOne) {
    PushToTalkFixture f(false);
    // The first tap's session is released before its transcriber has started.
    f.press();
    f.voice->allow();
    f.release(milliseconds(100));
    f.voice->started();
    EXPECT_EQ(f.count("microphone"), 0);
    // Hands-free begins before the tap's release work ends; that work must leave the bar alone.
    f.press(milliseconds(200));
    EXPECT_EQ(f.bar->mic(), MicState::handsFree);
    f.voice->finished("");
    EXPECT_TRUE(f.bar->shown);
    EXPECT_EQ(f.bar->hides, 0);
    f.voice->listen();
    f.voice->hear("hello");
    EXPECT_EQ(f.bar->text(), "hello");
}

TEST(PushToTalkTest, ARefusedOrFailedStartTurnsTheMicrophoneOff) {
    PushToTalkFixture f(false);
    f.press();
    f.voice->allow(false);
    EXPECT_EQ(f.bar->mic(), MicState::off);
    EXPECT_TRUE(f.bar->shown);
    EXPECT_TRUE(f.errors.empty());
    f.release(milliseconds(500));
    f.voice->finished(std::nullopt);
    EXPECT_FALSE(f.bar->shown);

    // After a failed finish, the next press starts a new session as usual.
    f.press(milliseconds(1000));
    f.voice->allow();
    f.voice->started(std::make_exception_ptr(std::runtime_error("busy")));
    EXPECT_EQ(f.errors, std::vector<std::string>{"Listening failed: busy"});
    EXPECT_EQ(f.bar->mic(), MicState::off);
    EXPECT_EQ(f.count("microphone"), 0);
}

}  // namespace
}  // namespace tovin
