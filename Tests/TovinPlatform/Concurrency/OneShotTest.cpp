#include "TovinPlatform/Concurrency/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovin {
namespace {

TEST(OneShotTest, RacingResumersAnswerExactlyOnce) {
    for (int round = 0; round < 50; ++round) {
        auto [answer, resume] = OneShot<int>::make();
        std::latch start(2);
        std::atomic<int> wins = 0;
        std::atomic<int> winner = 0;
        auto race = [&, resume = resume](int value) mutable {
            start.arrive_and_wait();
            if (resume.resume(value)) {
                ++wins;
                winner = value;
            }
        };
        std::thread first(race, 1);
        std::thread second(race, 2);
        first.join();
        second.join();
        ASSERT_EQ(wins, 1);
        EXPECT_EQ(answer.wait(), winner);
        EXPECT_FALSE(resume.resume(3));
    }
}

TEST(OneShotTest, StopWakesABlockedWaiterWithCancelled) {
    auto [answer, resume] = OneShot<std::string>::make();
    std::stop_source stop;
    std::thread waiter(
        [&, &answer = answer] { EXPECT_THROW(answer.wait(stop.get_token()), Cancelled); });
    stop.request_stop();
    waiter.join();

    // The stopped wait left the continuation unanswered: it can still be answered and taken.
    EXPECT_TRUE(resume.resume("late"));
    EXPECT_EQ(answer.wait(), "late");
}

TEST(OneShotTest, AnAnswerAlreadyThereWinsOverAStop) {
    auto [answer, resume] = OneShot<int>::make();
    resume.resume(7);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(answer.wait(stop.get_token()), 7);
}

TEST(OneShotTest, AnswerFromAnotherThreadWakesTheWaiter) {
    auto [answer, resume] = OneShot<int>::make();
    std::thread producer([resume = resume]() mutable { resume.resume(42); });
    EXPECT_EQ(answer.wait(), 42);
    producer.join();
}

TEST(OneShotTest, DestroyingEveryResumerBreaksThePromise) {
    auto [answer, resume] = OneShot<int>::make();
    auto copy = resume;
    resume = {};
    EXPECT_FALSE(answer.ready()) << "a surviving copy can still answer";

    std::thread dropper([copy = std::move(copy)]() mutable { copy = {}; });
    EXPECT_THROW(answer.wait(), BrokenPromise);
    dropper.join();
}

TEST(OneShotTest, FailRethrowsTheGivenErrorToTheWaiter) {
    struct Refused : Error {
        Refused() : Error("refused") {}
    };
    auto [answer, resume] = OneShot<int>::make();
    EXPECT_TRUE(resume.fail(std::make_exception_ptr(Refused())));
    EXPECT_FALSE(resume.resume(1));
    EXPECT_THROW(answer.wait(), Refused);
}

// The answering thread lets go of the error as it answers: the waiter, which rethrows it and reads
// it, is the one that frees it, never a thread that may still be returning from its answer while
// the waiter reads (ThreadSanitizer saw the free as a race; a busy machine makes the free land
// under the reader).
TEST(OneShotTest, AFailedAnswerIsFreedByTheWaiterThatReadsIt) {
    // Notes the thread that frees the last copy of the error (the one the OneShot holds).
    struct Freed {
        std::atomic<std::thread::id>* on;
        ~Freed() { *on = std::this_thread::get_id(); }
    };
    struct Noted : Error {
        explicit Noted(std::shared_ptr<Freed> freed)
            : Error(std::string(200, 'x')), freed(std::move(freed)) {}
        std::shared_ptr<Freed> freed;
    };
    for (int round = 0; round < 100; ++round) {
        std::atomic<std::thread::id> freedOn;
        auto [answer, resume] = OneShot<int>::make();
        std::thread answering([resume = std::move(resume), &freedOn]() mutable {
            auto freed = std::make_shared<Freed>(&freedOn);
            std::exception_ptr error = std::make_exception_ptr(Noted(std::move(freed)));
            resume.fail(std::move(error));
        });
        try {
            answer.wait();
            ADD_FAILURE() << "no error";
        } catch (const Noted& error) {
            EXPECT_EQ(std::string(error.what()).find('y'), std::string::npos);
        }
        answering.join();
        ASSERT_EQ(freedOn.load(), std::this_thread::get_id()) << "round " << round;
    }
}

TEST(OneShotTest, TryGetTakesTheAnswerOnceWithoutBlocking) {
    auto [answer, resume] = OneShot<std::unique_ptr<int>>::make();
    EXPECT_EQ(answer.tryGet(), std::nullopt);
    resume.resume(std::make_unique<int>(5));
    EXPECT_TRUE(answer.ready());
    auto got = answer.tryGet();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, 5);
    EXPECT_FALSE(answer.ready());
    EXPECT_THROW(answer.wait(), std::logic_error);
}

TEST(OneShotTest, VoidContinuationResumesAndBreaks) {
    auto [handBack, resume] = OneShot<void>::make();
    EXPECT_FALSE(handBack.tryGet());
    EXPECT_TRUE(resume.resume());
    EXPECT_FALSE(resume.resume());
    EXPECT_TRUE(handBack.tryGet());

    auto [never, dropped] = OneShot<void>::make();
    dropped = {};
    EXPECT_THROW(never.wait(), BrokenPromise);
}

}  // namespace
}  // namespace tovin
