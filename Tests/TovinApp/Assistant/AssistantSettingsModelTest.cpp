#include "TovinApp/Assistant/AssistantSettingsModel.h"

#include <gtest/gtest.h>

#include "AssistantFixture.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

class AssistantSettingsModelTest : public ::testing::Test {
  protected:
    AssistantSettingsModel& model() {
        if (!model_) {
            model_ = std::make_unique<AssistantSettingsModel>(fixture.services);
        }
        return *model_;
    }
    const AssistantSettings& assistant() { return fixture.store->settings().assistant; }

    test::AssistantFixture fixture;
    std::unique_ptr<AssistantSettingsModel> model_;
};

TEST_F(AssistantSettingsModelTest, EachServiceRemembersItsOwnIdAndStartsWithItsFirstSuggestion) {
    model().chooseService(OnlineService::openAI);
    model().setModel("gpt-typed-by-me");
    model().chooseService(OnlineService::anthropic);
    EXPECT_EQ(model().model(), OnlineServices::defaultModel(OnlineService::anthropic));
    model().chooseService(OnlineService::openAI);
    EXPECT_EQ(model().model(), "gpt-typed-by-me");

    model().chooseService(OnlineService::custom);
    EXPECT_EQ(model().model(), "");
    EXPECT_EQ(model().modelPlaceholder(), "Assistant id");
    EXPECT_TRUE(model().showsAddress());
    EXPECT_FALSE(model().showsSuggestions());
    EXPECT_FALSE(model().showsBrowseAll());
    EXPECT_FALSE(model().showsBackups());
    EXPECT_NE(model().modeFooter().find("go to your server."), std::string::npos);
    EXPECT_NE(model().onlineFooter().find("go to the server above."), std::string::npos);

    model().chooseService(OnlineService::openRouter);
    EXPECT_FALSE(model().showsAddress());
    EXPECT_TRUE(model().showsSuggestions());
    EXPECT_TRUE(model().showsBrowseAll());
    EXPECT_TRUE(model().showsBackups());
}

// The wait for the first word: Automatic says what it means for the mode in force; a choice is
// stored beside the other assistant settings and read back as the engines' limit, and Automatic
// clears it again.
TEST_F(AssistantSettingsModelTest, TheWaitForTheFirstWordIsShownStoredAndUsed) {
    EXPECT_EQ(model().firstWordChoices().front(),
              (std::pair<std::string, std::int64_t>{"Automatic (1 minute)", 0}));
    EXPECT_EQ(model().firstWordChoices().back(),
              (std::pair<std::string, std::int64_t>{"20 minutes", 1200}));
    model().setMode(AssistantMode::onThisComputer);
    EXPECT_EQ(model().firstWordChoices().front().first, "Automatic (5 minutes)");
    EXPECT_EQ(assistant().firstWordLimit(true), std::chrono::minutes(5));

    model().setFirstWordSeconds(120);
    EXPECT_EQ(model().firstWordSeconds(), 120);
    EXPECT_EQ(assistant().firstWordLimit(true), std::chrono::minutes(2));
    EXPECT_EQ(assistant().firstWordLimit(false), std::chrono::minutes(2));
    const std::string stored = encodeJsonText(assistant());
    EXPECT_NE(stored.find("\"firstWordSeconds\":120"), std::string::npos) << stored;
    EXPECT_EQ(decodeJsonText<AssistantSettings>(stored), assistant());

    model().setFirstWordSeconds(0);
    EXPECT_FALSE(assistant().firstWordSeconds.has_value());
    EXPECT_EQ(encodeJsonText(assistant()).find("firstWordSeconds"), std::string::npos);
    // A value written by hand is used within 1 second and the longest choice.
    AssistantSettings odd = assistant();
    odd.firstWordSeconds = 5;
    EXPECT_EQ(odd.firstWordLimit(false), std::chrono::seconds(5));
    odd.firstWordSeconds = -3;
    EXPECT_EQ(odd.firstWordLimit(true), std::chrono::seconds(1));
    odd.firstWordSeconds = 100000;
    EXPECT_EQ(odd.firstWordLimit(false), std::chrono::minutes(20));
}

TEST_F(AssistantSettingsModelTest, TheAppFooterSaysEachSentenceOnce) {
    const std::string lead = "Any app with an OpenAI-compatible server on this computer.";
    const std::vector<std::pair<LocalAssistant::App, std::string>> cases = {
        {LocalAssistant::App::ollama, lead + " In a terminal: ollama pull qwen3.5:9b."},
        {LocalAssistant::App::other, lead},
    };
    for (const auto& [app, footer] : cases) {
        TovinSettings settings = fixture.store->settings();
        settings.assistant.local = LocalAssistant::make(app);
        fixture.store->setSettings(settings);
        EXPECT_EQ(model().appFooter(), footer);
    }
}

TEST_F(AssistantSettingsModelTest, TheSameServiceAgainKeepsTheRecordButStartsTheKeyOver) {
    model().chooseService(OnlineService::openAI);
    ASSERT_TRUE(fixture.keys.save("sk-old", OnlineService::openAI));
    model().chooseService(OnlineService::openAI);  // reads the key again
    model().changeKey();
    model().setKeyDraft("sk-half-typed");
    model().runCheck();
    ASSERT_EQ(model().check().kind, CheckState::Kind::checking);
    const TovinSettings before = fixture.store->settings();

    model().chooseService(OnlineService::openAI);

    EXPECT_EQ(fixture.store->settings(), before);
    EXPECT_EQ(model().keyDraft(), "");
    EXPECT_FALSE(model().changingKey());
    EXPECT_EQ(model().check(), CheckState::idle());
}

TEST_F(AssistantSettingsModelTest, SuggestionsAreMarkedOnlyByTheTypedIdExactly) {
    model().chooseService(OnlineService::mistral);
    model().setModel("");
    for (const bool cheap : {false, true}) {
        for (const ModelSuggestion& suggestion : model().suggestions(cheap)) {
            EXPECT_EQ(suggestion.cheap, cheap);
            EXPECT_FALSE(model().isChosen(suggestion)) << suggestion.id;
        }
    }
    const ModelSuggestion first = model().suggestions(false).front();
    model().setModel(" " + first.id);
    EXPECT_FALSE(model().isChosen(first));
    model().setModel(first.id);
    EXPECT_TRUE(model().isChosen(first));
    EXPECT_EQ(AssistantSettingsModel::suggestionTitle(first),
              first.name + " \u2014 " + first.detail);
}

TEST_F(AssistantSettingsModelTest, RemovingABackupRemovesEveryCopyOfIt) {
    fixture.editAssistant([](AssistantSettings& a) { a.fallbacks = {"x/a", "x/b", "x/a"}; });
    model().removeBackup("x/a");
    EXPECT_EQ(assistant().fallbacks, std::vector<std::string>{"x/b"});
}

TEST_F(AssistantSettingsModelTest, AnyTypedKeyEnablesSavingAndChecking) {
    model().chooseService(OnlineService::groq);
    EXPECT_FALSE(model().canSaveKey());
    EXPECT_FALSE(model().canCheck());
    model().runCheck();  // nothing typed, nothing stored: nothing happens
    EXPECT_EQ(model().check(), CheckState::idle());
    EXPECT_TRUE(fixture.jobs.empty());

    model().setKeyDraft("   ");
    EXPECT_TRUE(model().canSaveKey());
    EXPECT_TRUE(model().canCheck());
}

TEST_F(AssistantSettingsModelTest, ASavedKeyIsEmptiedFromTheFieldAndCheckedAtOnce) {
    model().chooseService(OnlineService::openAI);
    const int version = fixture.store->keyVersion();
    model().setKeyDraft("  sk-live  ");
    model().saveKey();
    EXPECT_EQ(fixture.keys.load(OnlineService::openAI), "sk-live");
    EXPECT_EQ(fixture.store->keyVersion(), version + 1);
    EXPECT_EQ(model().keyDraft(), "");
    EXPECT_TRUE(model().hasKey());
    EXPECT_FALSE(model().showsKeyField());
    EXPECT_EQ(model().check().kind, CheckState::Kind::checking);
    EXPECT_EQ(fixture.jobs.size(), 1U);
}

TEST_F(AssistantSettingsModelTest, AKeyTheKeyringRefusesStaysTyped) {
    model().chooseService(OnlineService::openAI);
    fixture.secretStore->setFailAdds(true);
    model().setKeyDraft("sk-refused");
    model().saveKey();
    EXPECT_EQ(model().keyDraft(), "sk-refused");
    EXPECT_FALSE(model().hasKey());
    EXPECT_EQ(model().check(), CheckState::idle());
    EXPECT_TRUE(fixture.jobs.empty());
}

TEST_F(AssistantSettingsModelTest, TurningOffRemovesOnlyTheChosenServicesKey) {
    ASSERT_TRUE(fixture.keys.save("gsk-1", OnlineService::groq));
    ASSERT_TRUE(fixture.keys.save("sk-2", OnlineService::openAI));
    model().chooseService(OnlineService::groq);
    fixture.editAssistant([](AssistantSettings& a) { a.fallbacks = {"x/a"}; });
    const TovinSettings before = fixture.store->settings();
    ASSERT_TRUE(model().hasKey());

    model().turnOff();

    EXPECT_FALSE(model().hasKey());
    EXPECT_TRUE(model().showsKeyField());
    EXPECT_EQ(fixture.store->settings(), before);
    EXPECT_FALSE(fixture.keys.exists(OnlineService::groq));
    EXPECT_TRUE(fixture.keys.exists(OnlineService::openAI));
    // Opened again later: still no key.
    model_.reset();
    EXPECT_FALSE(model().hasKey());
}

TEST_F(AssistantSettingsModelTest, TheInternetSwitchKeepsItsValueWhileCommandsAreOff) {
    model().setCommandsOnline(true);
    model().setCommands(false);
    EXPECT_FALSE(assistant().commands);
    EXPECT_TRUE(model().commandsOnline());
    model().setCommands(true);
    EXPECT_TRUE(model().commandsOnline());
    EXPECT_TRUE(fixture.defaults->boolean("tovin.commands.alwaysOnline"));
}

TEST_F(AssistantSettingsModelTest, TheTraceSwitchIsAbsentFromAReleaseBuild) {
    fixture.release = true;
    fixture.traceOn = true;
    EXPECT_FALSE(model().showsTraceSwitch());
    EXPECT_FALSE(model().tracing());
    model().setTracing(true);
    EXPECT_TRUE(fixture.traceSets.empty());
}

TEST_F(AssistantSettingsModelTest, TheTraceFolderIsMadeBeforeItIsShown) {
    fixture.traceOn = true;
    EXPECT_TRUE(model().showsTraceSwitch());
    EXPECT_TRUE(model().tracing());
    model().showTraceFolder();
    const std::filesystem::path folder = fixture.home.path() / "Logs" / "Tovin";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(fixture.openedFolders, std::vector<std::filesystem::path>{folder});
    model().setTracing(false);
    EXPECT_EQ(fixture.traceSets, std::vector<bool>{false});
    EXPECT_FALSE(model().tracing());
}

TEST_F(AssistantSettingsModelTest, ShowingTheWelcomeAgainChangesNoSetting) {
    fixture.defaults->set("onboardingDone", true);
    const TovinSettings before = fixture.store->settings();
    model().showWelcomeAgain();
    EXPECT_FALSE(fixture.defaults->boolean("onboardingDone"));
    EXPECT_EQ(fixture.windows, std::vector<std::string>{"onboarding"});
    EXPECT_EQ(fixture.store->settings(), before);
}

}  // namespace
}  // namespace tovin
