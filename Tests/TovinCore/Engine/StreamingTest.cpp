#include "TovinCore/Engine/Streaming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tovin {
namespace {

using Progress = Streaming::WritingProgress;

TEST(StreamingTest, ChunksCarryTheirKindInTheFirstCharacter) {
    EXPECT_EQ(Streaming::thought("hmm"), "\uE000hmm");
    EXPECT_EQ(Streaming::status("Loading the assistant"), "\uE002Loading the assistant");
    EXPECT_EQ(Streaming::writing("write_file", 42, "/tmp/a.txt"),
              "\uE001write_file\x1F"
              "42\x1F/tmp/a.txt");

    const struct {
        std::string chunk;
        bool thinking;
        std::string text;
    } splits[] = {
        {Streaming::thought("step one"), true, "step one"},
        {"\uE000", true, ""},
        {"plain draft", false, "plain draft"},
        {"", false, ""},
        {"\uE000\u0301combined", false, "\uE000\u0301combined"},  // the marker is not alone
        {Streaming::status("x"), false, "\uE002x"},
    };
    for (const auto& c : splits) {
        EXPECT_EQ(Streaming::split(c.chunk), (Streaming::Split{c.thinking, c.text})) << c.chunk;
    }

    EXPECT_EQ(Streaming::statusLine(Streaming::status("Getting the assistant ready")),
              "Getting the assistant ready");
    EXPECT_EQ(Streaming::statusLine("\uE002"), "");
    for (const std::string& chunk : {Streaming::thought("x"), std::string(), std::string("plain"),
                                     std::string("\uE002\u0301x")}) {
        EXPECT_FALSE(Streaming::statusLine(chunk)) << chunk;
    }
}

TEST(StreamingTest, WritingProgressReadsBackOnlyWellFormedChunks) {
    const struct {
        std::string chunk;
        std::optional<Progress> progress;
    } cases[] = {
        {Streaming::writing("run_command", 1200, std::nullopt), Progress{"run_command", 1200, {}}},
        {Streaming::writing("write_file", 7, "notes/a.md"),
         Progress{"write_file", 7, "notes/a.md"}},
        {"\uE001\x1F"
         "3\x1Fp",
         Progress{"", 3, "p"}},
        {"\uE001t\x1F+5\x1F", Progress{"t", 5, {}}},
        {"\uE001t\x1F-5\x1F", Progress{"t", -5, {}}},
        {"\uE001t\x1F-9223372036854775808\x1F", Progress{"t", INT64_MIN, {}}},
        {"\uE001t\x1F"
         "9223372036854775808\x1F",
         std::nullopt},
        {"\uE001t\x1F"
         "12a\x1F",
         std::nullopt},
        {"\uE001t\x1F\x1F", std::nullopt},
        {"\uE001t\x1F+\x1F", std::nullopt},
        {"\uE001t\x1F+-5\x1F", std::nullopt},
        {"\uE001t\x1F 5\x1F", std::nullopt},
        {"\uE001t\x1F"
         "5\x1Fp\x1Fq",
         std::nullopt},
        {"\uE001t\x1F"
         "5",
         std::nullopt},
        {"\uE001\u0301t\x1F"
         "5\x1F",
         std::nullopt},
        {"", std::nullopt},
        {Streaming::status("t\x1F"
                           "5\x1F"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Streaming::writingProgress(c.chunk), c.progress) << c.chunk;
    }
}

TEST(StreamingTest, BindingIsSeenByItsScopeAndSpawnedWorkOnly) {
    EXPECT_FALSE(Streaming::onText());
    std::vector<std::string> received;
    std::mutex mutex;
    {
        Streaming::Binding binding([&](const std::string& chunk) {
            std::lock_guard lock(mutex);
            received.push_back(chunk);
        });
        ASSERT_TRUE(Streaming::onText());
        (*Streaming::onText())("draft");

        auto spawned = TaskContext::spawn([] {
            if (auto sink = Streaming::onText()) {
                (*sink)("from a spawned thread");
            }
        });
        spawned.join();
        std::thread([] { EXPECT_FALSE(Streaming::onText()); }).join();

        {
            Streaming::Binding hidden(nullptr);
            EXPECT_FALSE(Streaming::onText());
        }
        EXPECT_EQ(Streaming::onText(), binding.sink());
    }
    EXPECT_FALSE(Streaming::onText());
    EXPECT_EQ(received, (std::vector<std::string>{"draft", "from a spawned thread"}));
}

TEST(StreamingTest, ALateReaderThreadFindsTheSinkAliveAndClosed) {
    auto received = std::make_unique<std::vector<std::string>>();
    std::promise<void> inTime;
    std::promise<void> bindingOver;
    std::promise<bool> lateCallDone;
    std::jthread reader;
    {
        Streaming::Binding binding([target = received.get()](const std::string& chunk) {
            target->push_back(chunk);  // would touch freed memory after the binding
        });
        // An engine's reader thread that outlives the engine call it belongs to.
        reader = TaskContext::spawn([&, over = bindingOver.get_future()]() mutable {
            const auto sink = Streaming::onText();
            (*sink)("in time");
            inTime.set_value();
            over.wait();
            (*sink)("too late");
            lateCallDone.set_value(sink->isClosed());
        });
        inTime.get_future().wait();
    }
    EXPECT_EQ(*received, std::vector<std::string>{"in time"});
    received.reset();  // what the sink wrote to is gone
    bindingOver.set_value();
    auto done = lateCallDone.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

TEST(StreamingTest, EndingTheBindingWaitsForACallRunningElsewhere) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> bindingEnded{false};
    std::atomic<bool> endedBeforeRelease{true};

    std::optional<Streaming::Binding> binding;
    binding.emplace([&](const std::string&) {
        entered.set_value();
        released.wait();
    });
    auto caller = TaskContext::spawn([] { (*Streaming::onText())("chunk"); });
    entered.get_future().wait();

    std::jthread releaser([&, sink = binding->sink()] {
        while (!sink->isClosed()) {  // the binding has begun to end
            std::this_thread::yield();
        }
        endedBeforeRelease = bindingEnded.load();
        release.set_value();
    });
    binding.reset();
    bindingEnded = true;
    releaser.join();
    EXPECT_FALSE(endedBeforeRelease.load());
}

TEST(StreamingTest, TheSinkMayCloseItselfFromInsideACall) {
    int calls = 0;
    {
        Streaming::Binding binding([&](const std::string&) {
            ++calls;
            Streaming::onText()->close();  // must not wait for this very call
        });
        (*Streaming::onText())("one");
        (*Streaming::onText())("two");
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tovin
