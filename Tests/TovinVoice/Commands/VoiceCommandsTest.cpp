#include "TovinVoice/Commands/TalkKeyGesture.h"
#include "TovinVoice/Commands/VoiceCommands.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

struct IntentCase {
    const char* phrase;
    bool approvalVisible;
    VoiceIntent expected;
};

TEST(VoiceCommandsTest, DecidesTheIntentOfAPhrase) {
    const IntentCase cases[] = {
        {"Stop!", false, VoiceIntent::stop()},
        {"STOP", false, VoiceIntent::stop()},
        {"stop.", false, VoiceIntent::stop()},
        {"Stop, Tovin", false, VoiceIntent::stop()},
        {"Stopp", false, VoiceIntent::stop()},
        {"Arr\u00eate", false, VoiceIntent::stop()},   // precomposed
        {"Arre\u0302te", false, VoiceIntent::stop()},  // with a combining circumflex
        {"Stop 2", false, VoiceIntent::stop()},
        {"please stop", false, VoiceIntent::say("please stop")},
        {"Tovin stop", false, VoiceIntent::say("Tovin stop")},
        {"Yes, confirm", true, VoiceIntent::confirm()},
        {"Confirm", false, VoiceIntent::nothing()},
        {"Don\u2019t", true, VoiceIntent::cancel()},
        {"don't", true, VoiceIntent::cancel()},
        {"dont", true, VoiceIntent::cancel()},
        {"Don\u2019t", false, VoiceIntent::say("Don\u2019t")},
        {"No.", true, VoiceIntent::cancel()},
        {"No.", false, VoiceIntent::say("No.")},
        {"Best\u00e4tigen", true, VoiceIntent::confirm()},
        {"bestatigen", true, VoiceIntent::confirm()},
        {"Annulla", true, VoiceIntent::cancel()},
        {"123 ?", true, VoiceIntent::nothing()},
        {"", false, VoiceIntent::nothing()},
        {" \n\t", true, VoiceIntent::nothing()},
        {"  Book a table for 2.\n", false, VoiceIntent::say("Book a table for 2.")},
    };
    for (const IntentCase& c : cases) {
        EXPECT_EQ(VoiceCommands::intent(c.phrase, c.approvalVisible), c.expected)
            << c.phrase << (c.approvalVisible ? " (approval on screen)" : "");
    }
}

TEST(VoiceCommandsTest, NormalisesToLettersAndPlainApostrophes) {
    EXPECT_EQ(VoiceCommands::normalize("  Yes,   CONFIRM!! "), "yes confirm");
    EXPECT_EQ(VoiceCommands::normalize("Don\u2019t 42"), "don't");
    EXPECT_EQ(VoiceCommands::normalize("?!"), "");
}

using Event = TalkKeyGesture::Event;

struct GestureStep {
    bool down;
    int atMs;
    Event expected;
};

TEST(TalkKeyGestureTest, TellsHoldsFromDoubleTaps) {
    struct Scenario {
        const char* name;
        std::vector<GestureStep> steps;
    };
    const Scenario scenarios[] = {
        {"hold for a second", {{true, 0, Event::startHolding}, {false, 1000, Event::endHolding}}},
        {"double tap",
         {{true, 0, Event::startHolding},
          {false, 100, Event::endHolding},
          {true, 400, Event::toggleHandsFree},
          {false, 450, Event::none}}},
        {"taps too far apart",
         {{true, 0, Event::startHolding},
          {false, 100, Event::endHolding},
          {true, 600, Event::startHolding}}},
        {"a hold is no tap",
         {{true, 0, Event::startHolding},
          {false, 300, Event::endHolding},
          {true, 500, Event::startHolding}}},
        {"limits are inclusive",
         {{true, 0, Event::startHolding},
          {false, 250, Event::endHolding},
          {true, 650, Event::toggleHandsFree}}},
        {"release without a press", {{false, 0, Event::none}, {true, 100, Event::startHolding}}},
    };
    const Clock::TimePoint origin{std::chrono::hours(1)};
    for (const Scenario& scenario : scenarios) {
        TalkKeyGesture gesture;
        for (const GestureStep& step : scenario.steps) {
            const Clock::TimePoint at = origin + std::chrono::milliseconds(step.atMs);
            EXPECT_EQ(step.down ? gesture.keyDown(at) : gesture.keyUp(at), step.expected)
                << scenario.name << " at " << step.atMs << " ms";
        }
    }
}

}  // namespace
}  // namespace tovin
