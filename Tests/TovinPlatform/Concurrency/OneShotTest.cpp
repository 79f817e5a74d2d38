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
