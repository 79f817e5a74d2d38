#include "TovinApp/Dictation/Dictation.h"

#include <gtest/gtest.h>

#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinVoice/Transcription/VoiceError.h"

namespace tovin {
namespace {

TEST(DictationTest, JoinTrimsBothSidesAndPutsOneSpaceBetween) {
    const struct {
        const char* before;
        const char* spoken;
        const char* joined;
    } cases[] = {
        {"", "", ""},
        {" \n", "\t ", ""},
        {"  Hello ", "", "Hello"},
        {"Hello", " \n", "Hello"},
        {"", "  world ", "world"},
        {"\n", "world", "world"},
        {"Hello \n", "   world", "Hello world"},
        {"Hello", "world", "Hello world"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dictation::join(c.before, c.spoken), c.joined)
            << "'" << c.before << "' + '" << c.spoken << "'";
    }
}

struct DictationFixture {
    DictationFixture() {
        tidyOff.tidyDictation = false;
        tidyOn.tidyDictation = true;
    }
    std::shared_ptr<test::FakeVoiceInput> voice = std::make_shared<test::FakeVoiceInput>();
    std::shared_ptr<test::FakeTidying> tidying = std::make_shared<test::FakeTidying>();
    std::vector<std::string> errors;
    Dictation dictation{Dictation::Services{
        voice, tidying, [this](const std::string& line) { errors.push_back(line); }}};
    std::shared_ptr<test::FakeField> bar = std::make_shared<test::FakeField>("Hello  ");
    std::shared_ptr<test::FakeField> home = std::make_shared<test::FakeField>("Draft");
    TovinSettings tidyOff;
    TovinSettings tidyOn;
};

// Each script drives one dictation of the command bar, which held "Hello  ", and says what the
// bar's text is at the end.
TEST(DictationTest, OneDictationFromPressToFieldText) {
    const struct {
        const char* name;
        std::function<void(DictationFixture&)> script;
        const char* barText;
        Dictation::Phase phase;
    } cases[] = {
        {"live words appear after the earlier text, the final text replaces them",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.voice->hear("", "wor");
             EXPECT_EQ(f.bar->text(), "Hello wor");
             f.voice->hear("world");
             EXPECT_EQ(f.bar->text(), "Hello world");
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->finished("world peace");
         },
         "Hello world peace", Dictation::Phase::off},
        {"an empty final text keeps the live words, whole",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.voice->hear("world");
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->finished("");
         },
         "Hello world", Dictation::Phase::off},
        {"a failed finish keeps the live words too",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.voice->hear("world");
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->finished(std::nullopt);
         },
         "Hello world", Dictation::Phase::off},
        {"nothing said at all leaves the trimmed earlier text",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->finished("");
         },
         "Hello", Dictation::Phase::off},
        {"cancel puts the text back exactly, white space included",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.voice->hear("world");
             f.dictation.cancel();
             EXPECT_EQ(f.voice->calls.back(), "cancel");
         },
         "Hello  ", Dictation::Phase::off},
        {"the finishing press decides tidying; presses and cancel while tidying do nothing",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.dictation.toggle("commandBar", f.bar, f.tidyOn);
             f.voice->finished("um world");
             EXPECT_EQ(f.tidying->asked, std::vector<std::string>{"um world"});
             EXPECT_EQ(f.dictation.mic("commandBar"), MicState::tidying);
             EXPECT_EQ(f.dictation.mic("home"), MicState::off);
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.dictation.toggle("home", f.home, f.tidyOff);
             f.dictation.cancel();
             EXPECT_EQ(f.dictation.phase(), Dictation::Phase::tidying);
             EXPECT_EQ(f.home->text(), "Draft");
             f.tidying->answer("World.");
         },
         "Hello World.", Dictation::Phase::off},
        {"another field pressed while one listens does nothing",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->listen();
             f.dictation.toggle("home", f.home, f.tidyOff);
             EXPECT_EQ(f.dictation.mic("home"), MicState::off);
             EXPECT_EQ(f.dictation.mic("commandBar"), MicState::dictating);
             EXPECT_EQ(std::count(f.voice->calls.begin(), f.voice->calls.end(), "access"), 1);
             f.voice->hear("world");
             EXPECT_EQ(f.home->text(), "Draft");
         },
         "Hello world", Dictation::Phase::listening},
        {"a session that ends late after cancel starts nothing and writes nothing",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->allow();
             f.dictation.cancel();
             f.voice->started();
             EXPECT_EQ(std::count(f.voice->calls.begin(), f.voice->calls.end(), "microphone"), 0);
             f.voice->hear("world");
         },
         "Hello  ", Dictation::Phase::off},
        {"a finish before the transcriber started never starts the microphone",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->allow();
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.voice->started();
             EXPECT_EQ(std::count(f.voice->calls.begin(), f.voice->calls.end(), "microphone"), 0);
             f.voice->finished("world");
         },
         "Hello world", Dictation::Phase::off},
        {"a permission answer after cancel starts no transcriber",
         [](DictationFixture& f) {
             f.dictation.toggle("commandBar", f.bar, f.tidyOff);
             f.dictation.cancel();
             f.voice->allow();
             EXPECT_EQ(std::count(f.voice->calls.begin(), f.voice->calls.end(), "start"), 0);
             EXPECT_FALSE(f.dictation.problem());
         },
         "Hello  ", Dictation::Phase::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictationFixture fixture;
        c.script(fixture);
        EXPECT_EQ(fixture.bar->text(), c.barText);
        EXPECT_EQ(fixture.dictation.phase(), c.phase);
    }
}

TEST(DictationTest, ARefusedMicrophoneShowsTheNoticeUntilTheNextDictation) {
    DictationFixture f;
    int told = 0;
    auto token = f.dictation.observe([&] { ++told; });
    f.dictation.toggle("home", f.home, f.tidyOn);
    EXPECT_EQ(f.tidying->warmUps, 1);
    f.voice->allow(false);
    EXPECT_EQ(f.dictation.phase(), Dictation::Phase::off);
    EXPECT_EQ(f.dictation.problem(),
              "Tovin can’t hear you. Check that a microphone is connected and not muted in your "
              "sound settings.");
    EXPECT_TRUE(f.dictation.needsMicrophone());
    EXPECT_EQ(f.home->text(), "Draft");
    EXPECT_EQ(told, 2);

    f.dictation.toggle("home", f.home, f.tidyOff);
    EXPECT_FALSE(f.dictation.problem());
    EXPECT_FALSE(f.dictation.needsMicrophone());
    EXPECT_EQ(f.dictation.mic("home"), MicState::dictating);
}

TEST(DictationTest, AFailedStartNamesTheLanguageOrAsksToTryAgain) {
    {
        DictationFixture f;
        f.dictation.toggle("home", f.home, f.tidyOff);
        f.voice->allow();
        f.voice->started(std::make_exception_ptr(VoiceError::unsupportedLocale("it_IT")));
        EXPECT_EQ(f.dictation.problem(), "Dictation isn’t available in it_IT on this computer.");
        EXPECT_FALSE(f.dictation.needsMicrophone());
        EXPECT_TRUE(f.errors.empty());
        EXPECT_EQ(f.dictation.phase(), Dictation::Phase::off);
    }
    {
        DictationFixture f;
        f.dictation.toggle("home", f.home, f.tidyOff);
        f.voice->allow();
        f.voice->started();
        f.voice->microphoneStarted(std::make_exception_ptr(std::runtime_error("no server")));
        EXPECT_EQ(f.dictation.problem(), "Dictation stopped. Try again.");
        EXPECT_EQ(f.errors, std::vector<std::string>{"Dictation failed: no server"});
        EXPECT_EQ(f.voice->calls.back(), "cancel");
        EXPECT_EQ(f.home->text(), "Draft");
        f.dictation.dismissProblem();
        EXPECT_FALSE(f.dictation.problem());
    }
}

}  // namespace
}  // namespace tovin
